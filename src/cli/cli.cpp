#include "cli/cli.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/inspect_command.hpp"
#include "cli/timing_sink.hpp"
#include "common/messages.hpp"
#include "common/outcome.hpp"
#include "common/paths.hpp"
#include "common/time_stamp.hpp"
#include "jobs/job_table.hpp"

namespace orvella::cli {

namespace {

constexpr std::string_view help_text =
    R"(Орвелла — обработка выгрузок портала «Работа в России» и мониторингов трудоустройства выпускников.

Запуск:
  orvella-cli [--now "ГГГГ-ММ-ДД ЧЧ:ММ:СС"] ЗАДАЧА ПАРАМЕТРЫ

Общий параметр:
  --now "ГГГГ-ММ-ДД ЧЧ:ММ:СС"  считать это время текущим (для свода дата свода — предыдущий день);
                               без него берётся текущее местное время.

Задачи:
  summary     Свод Работа в России (вкладка 1)
                --export ФАЙЛ      выгрузка вакансий портала (csv, разделитель «|»), обязательно
                --region ТЕКСТ     название региона точно как на портале
                --out ПАПКА        конечная папка, обязательно
                --employers ФАЙЛ   необязательно: файл с работодателями
                --filters ФАЙЛ     необязательно: файл с параметрами фильтрации
                --tracked ФАЙЛ     необязательно: файл с отслеживаемыми вакансиями
  dynamics    Динамика Работа в России (вкладка 2)
                --first ФАЙЛ --second ФАЙЛ --out ПАПКА, обязательно
                --regions          сравнить данные 2 регионов (только по отраслям)
  series      Временные ряды по сводам (вкладка 3)
                --folder ПАПКА --out ПАПКА, обязательно; --tracked ФАЙЛ необязательно
  lists       Временные ряды по спискам вакансий (вкладка 4)
                --folder ПАПКА --columns ФАЙЛ --out ПАПКА, обязательно
                --sheet ТЕКСТ      название листа, из которого собираются вакансии
                --tracked ФАЙЛ     необязательно
  difference  Разница 2 таблиц (вкладка 5)
                --first ФАЙЛ --second ФАЙЛ --out ПАПКА, обязательно
                --first-sheet ТЕКСТ --second-sheet ТЕКСТ  названия листов с таблицами
  monitoring  Обработка мониторингов трудоустройства выпускников (вкладка 6)
                --kind form1|form2|form3|may2025|september2025 (по умолчанию form1)
                --folder ПАПКА --out ПАПКА, обязательно
  inspect ФАЙЛ  Показать, как программа читает книгу Excel (JSON со всеми непустыми ячейками)

Итог обработки печатается в стандартный вывод так же, как его показало бы окно сообщения;
ход работы — в стандартный поток ошибок.
Код завершения: 0 — успешно, 1 — ошибка, 2 — неверный вызов, 3 — обработка завершилась без сообщения.
)";

constexpr std::string_view later_job_text = "Эта обработка появится в следующей версии программы";

int usage_error(std::ostream& err, std::string_view problem) {
    err << "orvella-cli: " << problem << "\nПодробнее: orvella-cli --help\n";
    return exit_usage;
}

int report(const outcome& result, std::ostream& out) {
    switch (result.kind) {
        case outcome::box::information:
            out << result.text << '\n';
            return exit_information;
        case outcome::box::error:
            out << result.text << '\n';
            return exit_error;
        case outcome::box::none:
            break;
    }
    return exit_silent;
}

run_context make_context(const date_time& now, std::ostream& err) {
    run_context context;
    context.now = now;
    context.trace = [&err](std::string_view line) { err << line << '\n' << std::flush; };
    auto last_percent = std::make_shared<int>(-1);
    context.progress = [&err, last_percent](double share) {
        const int percent = static_cast<int>(std::floor(share * 100));
        if (percent != *last_percent) {
            *last_percent = percent;
            err << percent << "%\n" << std::flush;
        }
    };
    context.timing = timing_sink_from_environment(err);
    return context;
}

/// The later-version text; the call counts as a wrong one.
int later_job(std::ostream& out) {
    out << later_job_text << '\n';
    return exit_usage;
}

/// Reads a job's options from args[pos] on. Returns the exit status when the call ends here (a
/// usage error, or --help), no value when the job may go on.
template <class Input>
std::optional<int> read_options(const jobs::job_row<Input>& row, const std::vector<std::string>& args,
                                std::size_t pos, jobs::given_options& given, std::ostream& out,
                                std::ostream& err) {
    for (; pos < args.size(); ++pos) {
        const std::string& name = args[pos];
        if (name == "--help" || name == "-h") {
            out << help_text;
            return exit_information;
        }
        const jobs::job_option<Input>* option = row.find_option(name);
        if (option == nullptr) {
            return usage_error(err, "задача " + std::string(row.name) + " не знает параметра «" + name + "»");
        }
        if (option->kind == jobs::option_kind::flag) {
            given.flags.insert(name);
        } else {
            if (pos + 1 >= args.size()) {
                return usage_error(err, "после " + name + " нужно значение");
            }
            given.values[name] = args[++pos];
        }
    }
    return std::nullopt;
}

/// Runs one job of the table with the options that follow its name in args[pos] on.
template <class Input>
int run_job(const jobs::job_row<Input>& row, const std::vector<std::string>& args, std::size_t pos,
            const date_time& now, std::ostream& out, std::ostream& err) {
    jobs::given_options given;
    if (const std::optional<int> ended = read_options(row, args, pos, given, out, err)) {
        return *ended;
    }
    if (!row.available()) {
        return later_job(out);
    }
    const jobs::entry_operation<Input>* entry = &row.entry;
    if (!row.kinds.empty()) {
        const std::string_view kind_name = jobs::chosen_kind_name(row, given);
        const jobs::job_kind<Input>* kind = row.find_kind(kind_name);
        if (kind == nullptr) {
            return usage_error(
                err, "задача " + std::string(row.name) + " не знает вида «" + std::string(kind_name) + "»");
        }
        entry = &kind->entry;
    }
    if (!*entry) {
        return later_job(out);
    }

    const run_context context = make_context(now, err);
    const std::optional<Input> input = jobs::fill_input(row, given);
    if (!input) {
        return report(outcome::error(messages::choose_files), out);
    }
    return report((*entry)(*input, context), out);
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return run(args, jobs::standard_jobs(), out, err);
}

int run(const std::vector<std::string>& args, const jobs::job_table& table, std::ostream& out,
        std::ostream& err) {
    std::size_t pos = 0;
    date_time now = local_now();
    if (args.empty()) {
        return usage_error(err, "не указана задача");
    }
    if (args[0] == "--help" || args[0] == "-h") {
        out << help_text;
        return exit_information;
    }
    if (args[pos] == "--now") {
        if (pos + 1 >= args.size() || !parse_date_time(args[pos + 1], now)) {
            return usage_error(err, "после --now нужно время в виде \"ГГГГ-ММ-ДД ЧЧ:ММ:СС\"");
        }
        pos += 2;
    }
    if (pos >= args.size()) {
        return usage_error(err, "не указана задача");
    }
    const std::string job = args[pos++];

    if (job == "inspect") {
        if (pos + 1 != args.size()) {
            return usage_error(err, "inspect ждёт ровно один файл");
        }
        const std::string& file = args[pos];
        return run_inspect(utf8_path(file), out);
    }

    std::optional<int> status;
    jobs::for_each_row(table, [&](const auto& row) {
        if (row.name == job) {
            status = run_job(row, args, pos, now, out, err);
        }
    });
    if (!status) {
        return usage_error(err, "неизвестная задача «" + job + "»");
    }
    return *status;
}

}  // namespace orvella::cli
