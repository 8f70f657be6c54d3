#include "cli/cli.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cli/inspect_command.hpp"
#include "cli/timing_sink.hpp"
#include "common/messages.hpp"
#include "common/outcome.hpp"
#include "common/paths.hpp"
#include "common/run_context.hpp"
#include "common/time_stamp.hpp"
#include "jobs/job_frame.hpp"
#include "jobs/job_table.hpp"

#include "common/windows_api.hpp"

namespace orvella::cli {

namespace {

/// The help before the jobs of the table.
constexpr std::string_view help_head =
    R"(Орвелла — обработка выгрузок портала «Работа в России» и мониторингов трудоустройства выпускников.

Запуск:
  orvella-cli [--now "ГГГГ-ММ-ДД ЧЧ:ММ:СС"] ЗАДАЧА ПАРАМЕТРЫ

Общий параметр:
  --now "ГГГГ-ММ-ДД ЧЧ:ММ:СС"  считать это время текущим (для свода дата свода — предыдущий день);
                               без него берётся текущее местное время.

Задачи:
)";

/// The help after the jobs of the table: the inspect command, what a run prints and its exit codes.
constexpr std::string_view help_tail =
    R"(  inspect ФАЙЛ  Показать, как программа читает книгу Excel (JSON со всеми непустыми ячейками)

Итог обработки печатается в стандартный вывод так же, как его показало бы окно сообщения;
ход работы (этапы и доля сделанного) — в стандартный поток ошибок.
Ctrl+C (SIGINT) или SIGTERM отменяет обработку: временные файлы удаляются, ничего не записывается.
Код завершения: 0 — успешно, 1 — ошибка, 2 — неверный вызов, 3 — обработка завершилась без сообщения,
130 — обработка отменена.
)";

/// The help: how to call the program, each job of the table with its tab, options and kinds, and
/// what a run prints.
std::string help_text(const jobs::job_table& table) {
    constexpr std::size_t name_width = 10;
    const std::string option_indent(16, ' ');
    std::string text(help_head);
    int tab = 0;
    jobs::for_each_row(table, [&](const auto& row) {
        ++tab;
        std::string name(row.name);
        name.resize(std::max(name.size(), name_width), ' ');
        text += "  " + name + "  " + std::string(row.help_title) + " (вкладка " + std::to_string(tab) + ")\n";
        if (!row.kinds.empty()) {
            text += option_indent + "--kind ";
            for (std::size_t idx = 0; idx < row.kinds.size(); ++idx) {
                text += (idx == 0 ? "" : "|") + std::string(row.kinds[idx].name);
            }
            text += " (по умолчанию " + std::string(row.kinds.front().name) + ")\n";
        }
        for (const std::string_view line : row.help) {
            text += option_indent + std::string(line) + '\n';
        }
    });
    text += help_tail;
    return text;
}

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
        case outcome::box::cancelled:
            out << result.text << '\n';
            return exit_cancelled;
        case outcome::box::none:
            break;
    }
    return exit_silent;
}

/// Prints where a run stands on standard error: "31% Подготовка вакансий региона… 1 024 из 48 000
/// строк". A line goes out when a stage begins, and otherwise when the whole percentage has moved
/// and a quarter of a second has passed since the last line, so a long stage prints a few lines a
/// second at most. Safe to call from the run's threads at once.
class status_printer {
  public:
    explicit status_printer(std::ostream& err) : err_(err) {}

    void print(const run_status& status) {
        const auto now = std::chrono::steady_clock::now();
        const int percent = static_cast<int>(std::floor(status.done * 100));
        std::lock_guard lock(mutex_);
        const bool moved = percent != last_percent_ && (!printed_ || now - last_time_ >= min_interval);
        if (!status.stage_begins && !moved) {
            return;
        }
        printed_ = true;
        last_percent_ = percent;
        last_time_ = now;
        err_ << percent << '%';
        if (!status.text.empty()) {
            err_ << ' ' << status.text;
        }
        err_ << '\n' << std::flush;
    }

  private:
    static constexpr std::chrono::milliseconds min_interval{250};

    std::ostream& err_;
    std::mutex mutex_;
    bool printed_ = false;
    int last_percent_ = -1;
    std::chrono::steady_clock::time_point last_time_;
};

run_context make_context(const date_time& now, std::ostream& err, std::shared_ptr<cancellation> cancel) {
    run_context context;
    context.now = now;
    context.trace = [&err](std::string_view line) { err << line << '\n' << std::flush; };
    auto printer = std::make_shared<status_printer>(err);
    context.status = [printer](const run_status& status) { printer->print(status); };
    context.timing = timing_sink_from_environment(err);
    context.cancel = std::move(cancel);
    return context;
}

/// The cancellation the stop signals request while a job runs. A lock-free atomic pointer, so the
/// handler only reads it and sets an atomic flag, as a signal handler may.
std::atomic<cancellation*> signal_cancellation{nullptr};

extern "C" void on_stop_signal(int signal_number) {
    if (cancellation* cancel = signal_cancellation.load()) {
        cancel->request();
    }
    // A second signal ends the process at once: a killed run leaves no temporary file either.
    std::signal(signal_number, SIG_DFL);
}

/// While it lives, SIGINT and SIGTERM (and Ctrl+Break on Windows) request the cancellation.
class signal_guard {
  public:
    explicit signal_guard(cancellation* cancel) {
        signal_cancellation.store(cancel);
        for (const int signal_number : stop_signal_numbers) {
            std::signal(signal_number, on_stop_signal);
        }
    }
    ~signal_guard() {
        for (const int signal_number : stop_signal_numbers) {
            std::signal(signal_number, SIG_DFL);
        }
        signal_cancellation.store(nullptr);
    }
    signal_guard(const signal_guard&) = delete;
    signal_guard& operator=(const signal_guard&) = delete;

  private:
#ifdef SIGBREAK
    static constexpr int stop_signal_numbers[] = {SIGINT, SIGTERM, SIGBREAK};
#else
    static constexpr int stop_signal_numbers[] = {SIGINT, SIGTERM};
#endif
};

/// The later-version text; the call counts as a wrong one.
int later_job(std::ostream& out) {
    out << later_job_text << '\n';
    return exit_usage;
}

/// Reads a job's options from args[pos] on. Returns the exit status when the call ends here (a
/// usage error, or --help), no value when the job may go on.
template <class Input>
std::optional<int> read_options(const jobs::job_row<Input>& row, const std::vector<std::string>& args,
                                std::size_t pos, jobs::given_options& given, std::string_view help,
                                std::ostream& out, std::ostream& err) {
    for (; pos < args.size(); ++pos) {
        const std::string& name = args[pos];
        if (name == "--help" || name == "-h") {
            out << help;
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
            std::string_view help, const date_time& now, std::ostream& out, std::ostream& err,
            stop_signals signals) {
    jobs::given_options given;
    if (const std::optional<int> ended = read_options(row, args, pos, given, help, out, err)) {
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

    const std::optional<Input> input = jobs::fill_input(row, given);
    if (!input) {
        return report(outcome::error(messages::choose_files), out);
    }
    const auto cancel = std::make_shared<cancellation>();
    const run_context context = make_context(now, err, cancel);
    std::optional<signal_guard> stopping;
    if (signals == stop_signals::handled) {
        stopping.emplace(cancel.get());
    }
    const outcome result = jobs::run_entry(*entry, *input, context);
    stopping.reset();
    return report(result, out);
}

}  // namespace

namespace {

int run_with(const std::vector<std::string>& args, const jobs::job_table& table, std::ostream& out,
             std::ostream& err, stop_signals signals) {
    std::size_t pos = 0;
    date_time now = local_now();
    if (args.empty()) {
        return usage_error(err, "не указана задача");
    }
    const std::string help = help_text(table);
    if (args[0] == "--help" || args[0] == "-h") {
        out << help;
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
        // As after any other job, the help is asked for, not a file of that name ("./--help" is one).
        if (pos < args.size() && (args[pos] == "--help" || args[pos] == "-h")) {
            out << help;
            return exit_information;
        }
        if (pos + 1 != args.size()) {
            return usage_error(err, "inspect ждёт ровно один файл");
        }
        const std::string& file = args[pos];
        return run_inspect(utf8_path(file), out);
    }

    std::optional<int> status;
    jobs::for_each_row(table, [&](const auto& row) {
        if (row.name == job) {
            status = run_job(row, args, pos, help, now, out, err, signals);
        }
    });
    if (!status) {
        return usage_error(err, "неизвестная задача «" + job + "»");
    }
    return *status;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return run_with(args, jobs::standard_jobs(), out, err, stop_signals::ignored);
}

int run(const std::vector<std::string>& args, const jobs::job_table& table, std::ostream& out,
        std::ostream& err) {
    return run_with(args, table, out, err, stop_signals::ignored);
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, stop_signals signals) {
    return run_with(args, jobs::standard_jobs(), out, err, signals);
}

void prepare_console() {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
}

}  // namespace orvella::cli
