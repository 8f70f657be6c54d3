// The temporary file every workbook is written into: unnamed where the system allows it, else a
// hidden file whose name carries its process; what a process killed while writing leaves behind,
// and how a later process clears it.

#include "xlsx/temporary_file.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>  // waitpid
#include <unistd.h>    // fork, pipe, _exit
#endif

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_file.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::xlsx_detail {
namespace {

namespace fs = std::filesystem;
using testing::path_text;
using testing::temp_folder;

#ifdef __linux__
constexpr bool unnamed_expected = true;
#else
constexpr bool unnamed_expected = false;
#endif

/// Runs a test body with unnamed temporary files allowed or not, and allows them again after.
class temporaries_mode {
  public:
    explicit temporaries_mode(bool unnamed) { allow_unnamed_temporaries(unnamed); }
    ~temporaries_mode() { allow_unnamed_temporaries(true); }
    temporaries_mode(const temporaries_mode&) = delete;
    temporaries_mode& operator=(const temporaries_mode&) = delete;
};

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(path_text(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef _WIN32
/// This test program started again, suspended, so that it never runs a test; false when it could
/// not start.
bool start_suspended_copy(PROCESS_INFORMATION& info) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring line = L"\"" + std::wstring(self) + L"\"";
    return CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                          &startup, &info) != 0;
}
#endif

/// The id of a process that has just ended (and been reaped), so that no process has it now.
std::uint64_t ended_process_id() {
#ifdef _WIN32
    // Its handle stays open for the rest of the run, so that Windows gives the id to no other
    // process meanwhile.
    PROCESS_INFORMATION info{};
    if (!start_suspended_copy(info)) {
        ADD_FAILURE() << "the test program did not start again";
        return 0;
    }
    TerminateProcess(info.hProcess, 0);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    static std::vector<HANDLE> kept_open;
    kept_open.push_back(info.hProcess);
    return info.dwProcessId;
#else
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return static_cast<std::uint64_t>(child);
#endif
}

TEST(temporary_file, lives_unnamed_where_it_can_and_hidden_elsewhere_and_goes_when_dropped) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed allowed" : "hidden name");
        const temporaries_mode mode(unnamed);
        temp_folder folder;
        {
            temporary_file file(folder / "Свод по региону от 12_05_2025.xlsx");
            EXPECT_EQ(file.unnamed(), unnamed && unnamed_expected);
            std::ofstream(file.path(), std::ios::binary) << "данные";
            EXPECT_EQ(file_bytes(file.path()), "данные") << "the path opens the file for writing and reading";
            const std::vector<std::string> names = names_in(folder.path());
            if (file.unnamed()) {
                EXPECT_TRUE(names.empty());
            } else {
                ASSERT_EQ(names.size(), 1U);
                EXPECT_TRUE(names[0].starts_with(".~Свод по реги.")) << names[0];
                EXPECT_EQ(temporary_owner(names[0]), current_process_id()) << names[0];
            }
        }
        EXPECT_TRUE(names_in(folder.path()).empty());
    }
}

TEST(temporary_file, commit_puts_it_in_place_of_a_missing_or_an_existing_target) {
    for (const bool unnamed : {true, false}) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed allowed" : "hidden name") +
                         (existing ? ", target exists" : ", no target"));
            const temporaries_mode mode(unnamed);
            temp_folder folder;
            const fs::path target = folder / "out.xlsx";
            if (existing) {
                std::ofstream(target) << "previous run";
            }
            temporary_file file(target);
            std::ofstream(file.path(), std::ios::binary) << "new run";
            EXPECT_EQ(file_bytes(target), existing ? "previous run" : "") << "untouched until the commit";
            file.commit();
            EXPECT_EQ(file_bytes(target), "new run");
            EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"out.xlsx"});
        }
    }
}

TEST(temporary_file, only_names_of_the_exact_form_made_on_this_computer_have_an_owner) {
    const std::string made = temporary_name("Вакансии по региону.xlsx", 4242);
    ASSERT_EQ(temporary_owner(made), 4242U) << made;
    // The computer tag is the first half of the eight digits before ".tmp".
    const std::size_t tag_at = made.size() - 4 - 8;
    std::string other_computer = made;
    other_computer[tag_at] = other_computer[tag_at] == 'a' ? 'b' : 'a';
    const std::string tag = made.substr(tag_at, 8);

    struct name_case {
        std::string name;
        const char* reason;
    };
    const std::vector<name_case> strangers = {
        {other_computer, "made on another computer"},
        {".~Вакансии по.4242." + tag + ".TMP", "another ending"},
        {"~Вакансии по.4242." + tag + ".tmp", "not hidden"},
        {".~.4242." + tag + ".tmp", "no part of a target's name"},
        {".~Вакансии по.04242." + tag + ".tmp", "a process id with a leading zero"},
        {".~Вакансии по." + tag + ".tmp", "no process id (the form of earlier versions)"},
        {".~Вакансии по.42x2." + tag + ".tmp", "a process id with a letter"},
        {".~Вакансии по.12345678901." + tag + ".tmp", "a process id of eleven digits"},
        {".~Вакансии по.4242." + tag + "0.tmp", "nine digits after the id"},
        {".~Вакансии по.4242." + tag + ".tmp.bak", "something after .tmp"},
        {"Вакансии по региону.xlsx", "a workbook"},
    };
    for (const name_case& stranger : strangers) {
        SCOPED_TRACE(stranger.reason);
        EXPECT_EQ(temporary_owner(stranger.name), std::nullopt) << stranger.name;
    }
    EXPECT_EQ(temporary_owner(".~Вакансии.по.1." + tag + ".tmp"), 1U) << "dots inside the target's name";
}

/// A process other than this one that runs while the object lives: the parent on POSIX systems,
/// a suspended copy of this test program on Windows.
class other_running_process {
  public:
#ifdef _WIN32
    other_running_process() : started_(start_suspended_copy(info_)) {
        EXPECT_TRUE(started_) << "the test program did not start again";
    }
    ~other_running_process() {
        if (started_) {
            TerminateProcess(info_.hProcess, 0);
            CloseHandle(info_.hThread);
            CloseHandle(info_.hProcess);
        }
    }
    [[nodiscard]] std::uint64_t id() const {
        return info_.dwProcessId;
    }

  private:
    PROCESS_INFORMATION info_{};
    bool started_ = false;
#else
    other_running_process() = default;
    ~other_running_process() = default;
    [[nodiscard]] std::uint64_t id() const {
        return static_cast<std::uint64_t>(getppid());
    }
#endif
    other_running_process(const other_running_process&) = delete;
    other_running_process& operator=(const other_running_process&) = delete;
};

TEST(temporary_file, a_sweep_removes_only_hidden_files_of_processes_that_ended) {
    temp_folder folder;
    const fs::path target = folder / "Свод.xlsx";
    const std::uint64_t ended = ended_process_id();
    const other_running_process other;
    const std::string stale = temporary_name(target, ended);
    const std::string own = temporary_name(target, current_process_id());
    const std::string running = temporary_name(target, other.id());
    // Names of one process differ in their random digits only.
    std::string stale_folder = stale;
    while (stale_folder == stale) {
        stale_folder = temporary_name(target, ended);
    }
    std::string stale_link = stale;
    while (stale_link == stale || stale_link == stale_folder) {
        stale_link = temporary_name(target, ended);
    }
    for (const std::string& name :
         {stale, own, running, std::string("Свод.xlsx"), std::string(".~Свод.xlsx.tmp")}) {
        std::ofstream(folder / name) << "x";
    }
    fs::create_directory(folder / stale_folder);
    // A link of a stale name stays too; the Windows build's library cannot make links.
    std::error_code link_code;
    fs::create_symlink(folder / "Свод.xlsx", folder / stale_link, link_code);

    EXPECT_EQ(remove_stale_temporaries(folder.path()), 1U);
    std::vector<std::string> kept = {own, running, stale_folder, "Свод.xlsx", ".~Свод.xlsx.tmp"};
    if (!link_code) {
        kept.push_back(stale_link);
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(folder.path()), kept);
    EXPECT_EQ(file_bytes(folder / "Свод.xlsx"), "x");
}

// --- A writer killed on the way ------------------------------------------------------------

#ifdef _WIN32
TEST(temporary_file, a_killed_writer_leaves_the_previous_output_and_its_hidden_file_goes_next_run) {
    GTEST_SKIP() << "needs fork(), which Windows lacks; windows_kill in tests/windows ends a real run "
                    "with TerminateProcess instead";
}
#else

enum class kill_point { cells_written, package_written };

/// Forks a child that writes a workbook over `target` and is killed with SIGKILL once it reached
/// `point`; returns its process id once it has ended.
pid_t kill_a_writer(const fs::path& target, kill_point point) {
    int ready[2];
    if (::pipe(ready) != 0) {
        ADD_FAILURE() << "no pipe";
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        ::close(ready[0]);
        try {
            xlsx_file out(target, {.constant_memory = point == kill_point::cells_written});
            const std::size_t sheet = out.add_sheet("Sheet1");
            for (std::uint32_t row = 0; row < 2'000; ++row) {
                out.write(sheet, row, 0, cell("строка " + std::to_string(row)));
                out.write(sheet, row, 1, cell(110.00000000000001));  // rewritten by the number patch
            }
            if (point == kill_point::package_written) {
                out.write_temporary();
            }
            const char done = 1;
            if (::write(ready[1], &done, 1) != 1) {
                _exit(2);
            }
            pause();  // waits for the kill
        } catch (...) {
            _exit(3);
        }
        _exit(4);
    }
    ::close(ready[1]);
    char done = 0;
    const bool reached = ::read(ready[0], &done, 1) == 1;
    ::close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(reached) << "the writer ended before it was killed, status " << status;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return child;
}

TEST(temporary_file, a_killed_writer_leaves_the_previous_output_and_its_hidden_file_goes_next_run) {
    for (const bool unnamed : {true, false}) {
        for (const kill_point point : {kill_point::cells_written, kill_point::package_written}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed allowed" : "hidden name") +
                         (point == kill_point::cells_written ? ", killed while writing cells"
                                                             : ", killed before the commit"));
            const temporaries_mode mode(unnamed);
            temp_folder folder;
            const fs::path target = folder / "Вакансии по региону от 12_05_2025.xlsx";
            std::ofstream(target) << "previous run";

            const pid_t child = kill_a_writer(target, point);
            EXPECT_EQ(file_bytes(target), "previous run");
            std::vector<std::string> names = names_in(folder.path());
            if (unnamed && unnamed_expected) {
                EXPECT_EQ(names.size(), 1U) << "nothing is left beside the target";
            } else {
                ASSERT_EQ(names.size(), 2U);
                const std::string& hidden = names[0];  // ".~" sorts before the target's letters
                EXPECT_EQ(temporary_owner(hidden), static_cast<std::uint64_t>(child)) << hidden;
                if (point == kill_point::package_written) {
                    EXPECT_NO_THROW(read_sheet(folder.path() / hidden, "Sheet1")) << "the complete package";
                }
            }

            // The next workbook written into the folder clears what the killed writer left.
            write_table(folder / "Свод.xlsx", make_table({"a"}, {{1}}));
            names = names_in(folder.path());
            EXPECT_EQ(names,
                      (std::vector<std::string>{"Вакансии по региону от 12_05_2025.xlsx", "Свод.xlsx"}));
            EXPECT_EQ(file_bytes(target), "previous run");
        }
    }
}

#endif

}  // namespace
}  // namespace orvella::xlsx_detail
