#include "cli/cli.hpp"

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "cli/inspect_command.hpp"
#include "cli/timing_sink.hpp"
#include "common/messages.hpp"
#include "common/outcome.hpp"
#include "common/paths.hpp"
#include "common/time_stamp.hpp"
#include "portal_summary/create_svod_portal.hpp"
#include "table_difference/orvella_difference.hpp"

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

/// What a job accepts: options that take a value, and flags that take none.
struct job_spec {
    std::set<std::string_view> values;
    std::set<std::string_view> flags;
    bool available = false;
};

const std::map<std::string_view, job_spec>& jobs() {
    static const std::map<std::string_view, job_spec> table{
        {"summary", {{"--export", "--region", "--out", "--employers", "--filters", "--tracked"}, {}, true}},
        {"dynamics", {{"--first", "--second", "--out"}, {"--regions"}, false}},
        {"series", {{"--folder", "--out", "--tracked"}, {}, false}},
        {"lists", {{"--folder", "--columns", "--sheet", "--out", "--tracked"}, {}, false}},
        {"difference", {{"--first", "--first-sheet", "--second", "--second-sheet", "--out"}, {}, true}},
        {"monitoring", {{"--kind", "--folder", "--out"}, {}, false}},
    };
    return table;
}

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

struct parsed_options {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    [[nodiscard]] std::optional<std::string> get(const std::string& name) const {
        const auto found = values.find(name);
        if (found == values.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    /// An optional file left out is passed as "Не выбрано".
    [[nodiscard]] std::string optional_file(const std::string& name) const {
        return get(name).value_or(std::string(messages::not_chosen));
    }
};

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

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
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

    const auto found = jobs().find(job);
    if (found == jobs().end()) {
        return usage_error(err, "неизвестная задача «" + job + "»");
    }
    const job_spec& spec = found->second;
    parsed_options options;
    for (; pos < args.size(); ++pos) {
        const std::string& name = args[pos];
        if (name == "--help" || name == "-h") {
            out << help_text;
            return exit_information;
        }
        if (spec.flags.contains(name)) {
            options.flags.insert(name);
        } else if (spec.values.contains(name)) {
            if (pos + 1 >= args.size()) {
                return usage_error(err, "после " + name + " нужно значение");
            }
            options.values[name] = args[++pos];
        } else {
            return usage_error(err, "задача " + job + " не знает параметра «" + name + "»");
        }
    }
    if (!spec.available) {
        out << later_job_text << '\n';
        return exit_usage;
    }

    const run_context context = make_context(now, err);
    if (job == "summary") {
        const auto export_file = options.get("--export");
        const auto folder = options.get("--out");
        if (!export_file || !folder) {
            return report(outcome::error(messages::choose_files), out);
        }
        const portal_summary::portal_run_input input{
            .export_file = *export_file,
            .employer_file = options.optional_file("--employers"),
            .output_dir = *folder,
            .region = options.get("--region").value_or(""),
            .filter_file = options.optional_file("--filters"),
            .tracked_file = options.optional_file("--tracked"),
        };
        return report(portal_summary::processing_data_portal(input, context), out);
    }
    if (job == "difference") {
        const auto first = options.get("--first");
        const auto second = options.get("--second");
        const auto folder = options.get("--out");
        if (!first || !second || !folder) {
            return report(outcome::error(messages::choose_files), out);
        }
        const table_difference::difference_input input{
            .first_file = *first,
            .first_sheet = options.get("--first-sheet").value_or(""),
            .second_file = *second,
            .second_sheet = options.get("--second-sheet").value_or(""),
            .output_dir = *folder,
        };
        return report(table_difference::prepare_diffrence(input, context), out);
    }
    return usage_error(err, "неизвестная задача «" + job + "»");
}

}  // namespace orvella::cli
