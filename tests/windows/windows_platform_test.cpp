// What only Windows does to the program: paths in UTF-16 that may pass 260 characters, files that
// Excel holds open without sharing, processes ended by TerminateProcess, the console's code page
// and Ctrl+C, 64-bit file offsets and CRLF line ends. The suite is built for Windows only and runs
// there (here: under Wine).
#include <windows.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "common/messages.hpp"
#include "support/cli_runner.hpp"
#include "support/test_support.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella {
namespace {

namespace fs = std::filesystem;
using testing::data_file;
using testing::path_text;
using testing::temp_folder;
using testing::utf8_path;

using testing::cli_result;
using testing::run_cli;

std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_bytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path_text(file);
}

std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            found.insert(path_text(fs::relative(entry.path(), root)));
        }
    }
    return found;
}

/// The hidden temporary files (".~…tmp") anywhere under a folder.
std::vector<std::string> temporaries_under(const fs::path& root) {
    std::vector<std::string> found;
    for (const std::string& name : files_under(root)) {
        const std::string file = path_text(utf8_path(name).filename());
        if (file.starts_with(".~") && file.ends_with(".tmp")) {
            found.push_back(name);
        }
    }
    return found;
}

void write_sheet_rows(const fs::path& file, std::vector<std::vector<cell>> rows) {
    cell_workbook book;
    for (auto& row : rows) {
        book.sheets()[0].append(std::move(row));
    }
    book.save(file);
}

/// False where the system keeps paths to 260 characters (Windows without LongPathsEnabled); Wine
/// has no such limit and no RtlAreLongPathsEnabled.
bool long_paths_allowed() {
    using query = BOOLEAN(WINAPI*)();
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Through void(*)(), the type that casts to any function type without a warning.
    const auto allowed = ntdll != nullptr ? reinterpret_cast<query>(reinterpret_cast<void (*)()>(
                                                GetProcAddress(ntdll, "RtlAreLongPathsEnabled")))
                                          : nullptr;
    return allowed == nullptr || allowed() != 0;
}

/// The command-line tool beside the tests' build.
fs::path cli_program() {
    return utf8_path(ORVELLA_BINARY_DIR) / "src" / "cli" / "orvella-cli.exe";
}

/// A started orvella-cli.exe with its standard output in a file.
class cli_process {
  public:
    cli_process(const std::vector<std::string>& args, const fs::path& output, DWORD flags = 0) {
        std::wstring line = L"\"" + cli_program().wstring() + L"\"";
        for (const std::string& arg : args) {
            line += L" \"" + utf8_path(arg).wstring() + L"\"";
        }
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        out_ = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out_;
        startup.hStdError = out_;
        started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                  &startup, &info_) != 0;
    }
    ~cli_process() {
        if (started_) {
            TerminateProcess(info_.hProcess, 1);
            WaitForSingleObject(info_.hProcess, INFINITE);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
        CloseHandle(out_);
    }
    cli_process(const cli_process&) = delete;
    cli_process& operator=(const cli_process&) = delete;

    [[nodiscard]] bool started() const { return started_; }
    [[nodiscard]] DWORD id() const { return info_.dwProcessId; }
    [[nodiscard]] bool running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
    void terminate() const {
        TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, INFINITE);
    }
    /// The exit status, after waiting up to the given time (STILL_ACTIVE when it still runs).
    DWORD wait(std::chrono::milliseconds limit) const {
        WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count()));
        DWORD status = STILL_ACTIVE;
        GetExitCodeProcess(info_.hProcess, &status);
        return status;
    }

  private:
    HANDLE out_ = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION info_{};
    bool started_ = false;
};

/// An export of `copies` times the vacancies of the small test export (new ids each time), so
/// that a run lasts long enough to be interrupted.
void write_repeated_export(const fs::path& file, int copies) {
    const std::string sample = file_bytes(data_file("portal_svod/export_small.csv"));
    const std::size_t header_end = sample.find('\n') + 1;
    std::string body;
    std::ofstream out(file, std::ios::binary);
    out << sample.substr(0, header_end);
    const std::string rows = sample.substr(header_end);
    for (int copy = 0; copy < copies; ++copy) {
        // The id is the first field of each row: a prefix keeps the ids distinct.
        std::string block;
        std::size_t start = 0;
        while (start < rows.size()) {
            const std::size_t end = rows.find('\n', start);
            const std::size_t stop = end == std::string::npos ? rows.size() : end + 1;
            block += std::to_string(copy) + "x" + rows.substr(start, stop - start);
            start = stop;
        }
        out << block;
    }
}

// ---- Paths ---------------------------------------------------------------------------------------

/// A folder whose path, with Cyrillic letters and blanks in every part, passes 260 characters.
fs::path long_cyrillic_folder(const fs::path& root) {
    fs::path folder = root;
    for (int level = 1; folder.wstring().size() < 300; ++level) {
        folder /= utf8_path("Папка отдела аналитики № " + std::to_string(level) + " (рабочая)");
    }
    fs::create_directories(folder);
    return folder;
}

/// The files under a folder, as "/"-joined relative names, listed with the system's own calls and
/// the "\\?\" form of the path: the C library's folder listing stops at 260 characters.
std::set<std::string> files_under_long(const fs::path& root, const std::string& prefix = "") {
    std::set<std::string> found;
    WIN32_FIND_DATAW entry{};
    const std::wstring pattern = L"\\\\?\\" + fs::absolute(root).wstring() + L"\\*";
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return found;
    }
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::string shown = prefix + path_text(fs::path(name));
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            found.merge(files_under_long(root / fs::path(name), shown + "/"));
        } else {
            found.insert(shown);
        }
    } while (FindNextFileW(search, &entry) != 0);
    FindClose(search);
    return found;
}

TEST(windows_paths, every_job_reads_and_writes_cyrillic_paths_with_blanks_past_260_characters) {
    temp_folder root;
    const fs::path base = long_cyrillic_folder(root.path());
    ASSERT_GT(base.wstring().size(), 260U);
    const fs::path inputs = base / utf8_path("Исходные данные");
    const fs::path out = base / utf8_path("Результаты за май");
    fs::create_directories(inputs);
    const fs::path export_file = inputs / utf8_path("выгрузка вакансий.csv");
    fs::copy_file(data_file("portal_svod/export_small.csv"), export_file);
    write_sheet_rows(inputs / utf8_path("работодатели список.xlsx"),
                     {{"Организация", "ИНН"}, {"ООО «Ромашка»", "1234567890"}});
    const std::vector<std::string> summary_args{"--now",          "2025-05-13 10:00:00",  "summary",
                                                "--export",       path_text(export_file), "--region",
                                                "Республика Энск"};
    auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
        args.insert(args.end(), more);
        return args;
    };

    if (!long_paths_allowed()) {
        // The system keeps paths to 260 characters: the job says to move the files.
        const auto result = run_cli(with(summary_args, {"--out", path_text(out)}));
        EXPECT_EQ(result.status, cli::exit_error);
        EXPECT_EQ(result.out, std::string(messages::move_input_to_root) + "\n");
        return;
    }

    // The summary run: export, workbooks and folders.
    auto result = run_cli(with(summary_args, {"--out", path_text(out)}));
    ASSERT_EQ(result.status, cli::exit_information) << result.out << result.err;
    const std::string summaries = "Аналитика по вакансиям региона/12_05_2025/";
    const std::string lists = "Вакансии по региону от 12_05_2025.xlsx";
    const fs::path summary = out / utf8_path(summaries + "Свод по региону от 12_05_2025.xlsx");
    EXPECT_TRUE(files_under_long(out).contains(lists));
    EXPECT_EQ(read_sheet(summary, "Вакансии по отраслям", {.mode = read_mode::value}).rows.back(),
              (table_row{cell("Итого"), cell(8)}));

    // Employer files: their names are cut to fit 200 characters of path, so a folder this long
    // leaves no room and the run asks for a short output folder; in a short Cyrillic folder they
    // are written.
    const std::string employers = path_text(inputs / utf8_path("работодатели список.xlsx"));
    result = run_cli(
        with(summary_args, {"--out", path_text(out / utf8_path("работодатели")), "--employers", employers}));
    // The system's reason may follow on a line of its own.
    EXPECT_TRUE(result.out.starts_with(std::string(messages::choose_short_output) + "\n")) << result.out;
    const fs::path short_out = root.path() / utf8_path("Итоги по работодателям");
    result = run_cli(with(summary_args, {"--out", path_text(short_out), "--employers", employers}));
    ASSERT_EQ(result.status, cli::exit_information) << result.out << result.err;
    for (const char* name : {"Вакансии по организациям/12_05_2025/ООО «Ромашка».xlsx",
                             "Вакансии по организациям/12_05_2025/Общий файл.xlsx"}) {
        EXPECT_TRUE(files_under(short_out).contains(name)) << name;
    }

    // Jobs that take files: dynamics, the difference and inspect read and write at the long path.
    const fs::path second = inputs / utf8_path("Свод по региону от 13_05_2025.xlsx");
    fs::copy_file(summary, second);
    struct job {
        const char* name;
        std::vector<std::string> args;
        fs::path folder;
    };
    const std::vector<job> file_jobs{
        {"dynamics",
         {"dynamics", "--first", path_text(summary), "--second", path_text(second), "--out",
          path_text(out / utf8_path("динамика"))},
         out / utf8_path("динамика")},
        {"difference",
         {"difference", "--first", path_text(summary), "--first-sheet", "Вакансии по отраслям", "--second",
          path_text(second), "--second-sheet", "Вакансии по отраслям", "--out",
          path_text(out / utf8_path("разница"))},
         out / utf8_path("разница")},
    };
    for (const job& each : file_jobs) {
        SCOPED_TRACE(each.name);
        fs::create_directories(each.folder);
        result = run_cli(each.args);
        EXPECT_EQ(result.status, cli::exit_information) << result.out;
        const std::set<std::string> made = files_under_long(each.folder);
        ASSERT_EQ(made.size(), 1U) << result.out;
        EXPECT_FALSE(list_sheet_names(each.folder / utf8_path(*made.begin())).empty());
    }
    result = run_cli({"inspect", path_text(summary)});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("Вакансии по отраслям"), std::string::npos);

    // Jobs that list a folder: the C library's listing stops at 260 characters (past it, it may
    // even list another folder), so at the long path they give the message about long paths and
    // write nothing; in a short Cyrillic folder with blanks they run.
    const fs::path short_base = root.path() / utf8_path("Короткая папка с пробелами");
    for (const fs::path& folder : {base, short_base}) {
        const bool long_path = folder == base;
        SCOPED_TRACE(long_path ? "long path" : "short path");
        const fs::path summaries_folder = folder / utf8_path("своды за май");
        const fs::path lists_folder = folder / utf8_path("списки вакансий");
        const fs::path colleges = folder / utf8_path("мониторинг колледжей");
        for (const fs::path& made : {summaries_folder, lists_folder, colleges}) {
            fs::create_directories(made);
        }
        fs::copy_file(summary, summaries_folder / utf8_path("Свод по региону от 12_05_2025.xlsx"));
        fs::copy_file(second, summaries_folder / utf8_path("Свод по региону от 13_05_2025.xlsx"));
        fs::copy_file(out / utf8_path(lists), lists_folder / utf8_path(lists));
        const fs::path columns = folder / utf8_path("нужные колонки.xlsx");
        write_sheet_rows(columns, {{"Колонки"}, {"Вакансия"}, {"Работодатель"}});
        write_sheet_rows(colleges / utf8_path("колледж № 1.xlsx"), {{"не форма"}});
        const std::vector<job> folder_jobs{
            {"series",
             {"series", "--folder", path_text(summaries_folder), "--out",
              path_text(folder / utf8_path("ряды"))},
             folder / utf8_path("ряды")},
            {"lists",
             {"lists", "--folder", path_text(lists_folder), "--columns", path_text(columns), "--sheet",
              "Вакансии со всеми статусами", "--out", path_text(folder / utf8_path("списки"))},
             folder / utf8_path("списки")},
            {"monitoring",
             {"monitoring", "--kind", "form1", "--folder", path_text(colleges), "--out",
              path_text(folder / utf8_path("мониторинг"))},
             folder / utf8_path("мониторинг")},
        };
        for (const job& each : folder_jobs) {
            SCOPED_TRACE(each.name);
            fs::create_directories(each.folder);
            result = run_cli(each.args);
            if (long_path) {
                EXPECT_EQ(result.out, std::string(messages::move_input_to_root) + "\n");
                EXPECT_TRUE(files_under_long(each.folder).empty());
                continue;
            }
            EXPECT_NE(result.status, cli::exit_usage) << result.err;
            EXPECT_EQ(result.out.find(messages::move_input_to_root), std::string::npos) << result.out;
            const std::set<std::string> made = files_under_long(each.folder);
            ASSERT_FALSE(made.empty()) << result.out;
            for (const std::string& name : made) {
                EXPECT_FALSE(name.starts_with(".~")) << "a temporary file left: " << name;
                if (name.ends_with(".xlsx")) {
                    EXPECT_FALSE(list_sheet_names(each.folder / utf8_path(name)).empty()) << name;
                }
            }
        }
    }
}

// ---- Files held open by Excel --------------------------------------------------------------------

/// Holds a file open as Excel does: no other handle may read, write or delete it meanwhile.
class excel_lock {
  public:
    explicit excel_lock(const fs::path& file)
        : handle_(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~excel_lock() {
        if (held()) {
            CloseHandle(handle_);
        }
    }
    excel_lock(const excel_lock&) = delete;
    excel_lock& operator=(const excel_lock&) = delete;
    [[nodiscard]] bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

TEST(windows_locked_files, a_workbook_open_in_excel_gives_the_close_excel_message_and_keeps_the_output) {
    temp_folder dir;
    const fs::path first = dir / "первая таблица.xlsx";
    const fs::path second = dir / "вторая таблица.xlsx";
    fs::copy_file(data_file("difference/lo_difference_first.xlsx"), first);
    fs::copy_file(data_file("difference/lo_difference_second.xlsx"), second);
    const fs::path out = dir / "итог";
    fs::create_directories(out);
    const std::string sheet = list_sheet_names(first).front();
    const std::vector<std::string> args{"--now",
                                        "2026-12-18 09:30:15",
                                        "difference",
                                        "--first",
                                        path_text(first),
                                        "--first-sheet",
                                        sheet,
                                        "--second",
                                        path_text(second),
                                        "--second-sheet",
                                        list_sheet_names(second).front(),
                                        "--out",
                                        path_text(out)};
    // The system's reason follows on a line of its own (a file held by another program, or no access).
    const std::string close_excel = messages::close_excel("(13, 'Permission denied')") + "\n";
    const auto asks_to_close_excel = [&](const std::string& text) {
        return text.starts_with(close_excel) && text.size() > close_excel.size() && text.ends_with("\n");
    };

    {
        SCOPED_TRACE("an input held open");
        const excel_lock lock(first);
        ASSERT_TRUE(lock.held());
        const auto result = run_cli(args);
        EXPECT_EQ(result.status, cli::exit_error);
        EXPECT_TRUE(asks_to_close_excel(result.out)) << result.out;
        EXPECT_TRUE(fs::is_empty(out));
    }

    auto result = run_cli(args);
    ASSERT_EQ(result.status, cli::exit_information) << result.out;
    const std::set<std::string> written = files_under(out);
    ASSERT_EQ(written.size(), 1U);
    const fs::path output = out / utf8_path(*written.begin());
    const std::string before = file_bytes(output);

    {
        SCOPED_TRACE("the output of the same name held open");
        const excel_lock lock(output);
        ASSERT_TRUE(lock.held());
        result = run_cli(args);
        EXPECT_EQ(result.status, cli::exit_error);
        EXPECT_TRUE(asks_to_close_excel(result.out)) << result.out;
        EXPECT_TRUE(temporaries_under(out).empty());
    }
    EXPECT_EQ(files_under(out), written);
    EXPECT_EQ(file_bytes(output), before) << "the earlier output stays whole";
}

// ---- A killed run ----------------------------------------------------------------------------------

TEST(windows_kill, a_terminated_run_leaves_only_temporaries_that_the_next_run_removes) {
    temp_folder dir;
    const fs::path export_file = dir / "большая выгрузка.csv";
    write_repeated_export(export_file, 20000);
    const fs::path out = dir / "итог";
    fs::create_directories(out);
    const std::vector<std::string> args{
        "--now",    "2025-05-13 10:00:00", "summary", "--export",    path_text(export_file),
        "--region", "Республика Энск",     "--out",   path_text(out)};

    // An earlier run's outputs, which a killed run must leave whole.
    auto result = run_cli(args);
    ASSERT_EQ(result.status, cli::exit_information) << result.out;
    const std::set<std::string> outputs = files_under(out);
    const fs::path lists = out / utf8_path("Вакансии по региону от 12_05_2025.xlsx");
    const std::string lists_before = file_bytes(lists);

    // Killed while it writes: as soon as a temporary file shows, or at the latest near its end.
    bool seen_temporary = false;
    {
        cli_process run(args, dir / "вывод.txt");
        ASSERT_TRUE(run.started());
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (run.running() && std::chrono::steady_clock::now() < give_up) {
            if (!temporaries_under(out).empty()) {
                seen_temporary = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        run.terminate();
    }
    EXPECT_TRUE(seen_temporary) << "the run ended before it wrote anything";
    EXPECT_EQ(file_bytes(lists), lists_before) << "a killed run leaves the earlier output whole";

    // The next run (a new process, as the next start of the program is) removes what the killed
    // one left, and writes everything again.
    {
        cli_process next(args, dir / "вывод.txt");
        ASSERT_TRUE(next.started());
        EXPECT_EQ(next.wait(std::chrono::seconds(120)), static_cast<DWORD>(cli::exit_information))
            << file_bytes(dir / "вывод.txt");
    }
    EXPECT_EQ(temporaries_under(out), std::vector<std::string>{});
    EXPECT_EQ(files_under(out), outputs);
}

// ---- The console ------------------------------------------------------------------------------

TEST(windows_console, russian_texts_reach_the_console_as_utf8) {
    temp_folder dir;
    const fs::path output = dir / "вывод.txt";
    {
        cli_process help({"--help"}, output);
        ASSERT_TRUE(help.started());
        EXPECT_EQ(help.wait(std::chrono::seconds(60)), 0U);
    }
    const std::string text = file_bytes(output);
    EXPECT_NE(text.find("Ctrl+C (SIGINT) или SIGTERM отменяет обработку"), std::string::npos) << text;

    // On a console the program switches the output code page to UTF-8, so that the console shows
    // the bytes above as Cyrillic letters; this process stands in for the console's owner.
    FreeConsole();
    ASSERT_NE(AllocConsole(), 0);
    if (GetConsoleOutputCP() == 0) {
        FreeConsole();
        GTEST_SKIP() << "this system's console keeps no code page (Wine without a terminal); the "
                        "bytes above are checked";
    }
    SetConsoleOutputCP(866);
    cli::prepare_console();
    EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    FreeConsole();
}

TEST(windows_console, ctrl_c_and_ctrl_break_cancel_a_run_with_status_130_leaving_nothing_behind) {
    // The console delivers Ctrl+C and Ctrl+Break to the C library as SIGINT and SIGBREAK, on a
    // thread of its own; raising them from another thread while the run reads its export does
    // the same to the program's handlers.
    temp_folder dir;
    const fs::path export_file = dir / "выгрузка.csv";
    write_repeated_export(export_file, 40000);
    for (const int stop : {SIGINT, SIGBREAK}) {
        SCOPED_TRACE(stop);
        const fs::path out = dir / ("итог " + std::to_string(stop));
        fs::create_directories(out);
        write_bytes(out / "прежний файл.txt", "прежний");
        std::ostringstream text;
        std::ostringstream progress;
        int status = -1;
        std::thread run([&] {
            status = cli::run({"--now", "2025-05-13 10:00:00", "summary", "--export", path_text(export_file),
                               "--region", "Республика Энск", "--out", path_text(out)},
                              text, progress, cli::stop_signals::handled);
        });
        // The handlers are in place once the run has begun reading, well within a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::raise(stop);
        run.join();
        EXPECT_EQ(status, cli::exit_cancelled) << text.str();
        EXPECT_EQ(text.str(), std::string(messages::run_cancelled) + "\n");
        EXPECT_EQ(files_under(out), std::set<std::string>{"прежний файл.txt"});
    }
}

// ---- Large files and line ends -------------------------------------------------------------------

TEST(windows_export, an_export_past_4_gib_is_read_to_its_end) {
    temp_folder dir;
    const fs::path export_file = dir / "выгрузка 5 ГБ.csv";
    const std::string sample = file_bytes(data_file("portal_svod/export_small.csv"));
    const std::size_t header_end = sample.find('\n') + 1;
    {
        // The header, 4.2 GB of another region's rows, then the region's six vacancies.
        std::ofstream out(export_file, std::ios::binary);
        out << sample.substr(0, header_end);
        std::string filler_row = sample.substr(header_end, sample.find('\n', header_end) + 1 - header_end);
        const std::string region = "Республика Энск";
        filler_row.replace(filler_row.find(region), region.size(), "Другая область");
        std::string block;
        while (block.size() < (std::size_t{8} << 20)) {
            block += filler_row;
        }
        const std::uint64_t target = (std::uint64_t{4} << 30) + (std::uint64_t{64} << 20);
        for (std::uint64_t written = 0; written < target; written += block.size()) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        out << sample.substr(header_end);
        ASSERT_TRUE(out.good());
    }
    ASSERT_GT(fs::file_size(export_file), std::uint64_t{4} << 30);
    const fs::path out = dir / "итог";
    const auto result =
        run_cli({"--now", "2025-05-13 10:00:00", "summary", "--export", path_text(export_file), "--region",
                 "Республика Энск", "--out", path_text(out)});
    fs::remove(export_file);
    ASSERT_EQ(result.status, cli::exit_information) << result.out;
    const fs::path summary =
        out / utf8_path("Аналитика по вакансиям региона/12_05_2025/Свод по региону от 12_05_2025.xlsx");
    EXPECT_EQ(read_sheet(summary, "Вакансии по отраслям", {.mode = read_mode::value}).rows.back(),
              (table_row{cell("Итого"), cell(8)}));
}

TEST(windows_export, crlf_line_ends_give_the_same_workbooks_as_lf) {
    const std::string lf = file_bytes(data_file("portal_svod/export_small.csv"));
    ASSERT_EQ(lf.find('\r'), std::string::npos);
    std::string crlf;
    for (const char ch : lf) {
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    }
    temp_folder dir;
    std::vector<std::map<std::string, table>> readings;
    for (const auto& [name, bytes] : {std::pair{"lf", lf}, std::pair{"crlf", crlf}}) {
        SCOPED_TRACE(name);
        const fs::path export_file = dir / (std::string(name) + ".csv");
        write_bytes(export_file, bytes);
        const fs::path out = dir / (std::string(name) + " итог");
        const auto result =
            run_cli({"--now", "2025-05-13 10:00:00", "summary", "--export", path_text(export_file),
                     "--region", "Республика Энск", "--out", path_text(out)});
        ASSERT_EQ(result.status, cli::exit_information) << result.out;
        std::map<std::string, table> reading;
        for (const std::string& file : files_under(out)) {
            for (const std::string& sheet : list_sheet_names(out / utf8_path(file))) {
                reading[file + " | " + sheet] = read_sheet(out / utf8_path(file), sheet);
            }
        }
        readings.push_back(std::move(reading));
    }
    ASSERT_EQ(readings.size(), 2U);
    ASSERT_FALSE(readings[0].empty());
    for (const auto& [key, sheet] : readings[0]) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(readings[1].contains(key));
        EXPECT_EQ(readings[1].at(key).columns, sheet.columns);
        EXPECT_EQ(readings[1].at(key).rows, sheet.rows);
    }
}

}  // namespace
}  // namespace orvella
