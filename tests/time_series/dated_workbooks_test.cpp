// The pieces both time-series jobs share: the folder walk, the names and dates taken from file
// names, the calendar check and the value renames.

#include "time_series/dated_workbooks.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "support/test_support.hpp"

namespace orvella::time_series {
namespace {

namespace fs = std::filesystem;
using testing::temp_folder;

// The walk takes a folder's own files sorted by name, then goes into its subfolders: "а/2.xlsx"
// comes before "а/в/1.xlsx", and all of "а" before "б/0.xlsx". Capital "Я" precedes small "б", so
// the order is that of character codes, not of the alphabet. Names starting with "~$", other
// extensions and upper-case extensions are left out.
TEST(find_dated_workbooks, takes_a_folders_files_by_name_before_its_subfolders_with_the_jobs_extensions) {
    const temp_folder folder;
    fs::create_directories(folder / "б");
    fs::create_directories(folder / "а/в");
    for (const std::string_view name :
         {"Я.xlsx", "б.xlsm", "~$открыт.xlsx", "а/2.xlsx", "а/в/1.xlsx", "б/0.xlsx", "заметки.txt",
          "старый.xls", "а/в/~$1.xlsx", "ВЕРХНИЙ.XLSX", "а/в/3.xlsm"}) {
        // The stream is a temporary that closes at the end of the statement, so each file is on
        // disk with its one byte before the walk starts.
        std::ofstream(folder / name) << "x";
    }
    // A link to a folder is not walked: the folder would come twice (or forever). The Windows
    // build's library cannot make links; the rest holds there all the same.
    std::error_code link_code;
    // The overload with an error code keeps a refused link from throwing. The code is not checked
    // here because the expected lists are the same with and without the link.
    fs::create_directory_symlink(folder / "а", folder / "ссылка", link_code);

    struct row {
        std::string_view job;
        workbook_extensions extensions;
        std::vector<std::string> found;
    };
    for (const row& r : {
             row{"summaries",
                 summary_extensions,
                 {"Я.xlsx", "б.xlsm", "а/2.xlsx", "а/в/1.xlsx", "а/в/3.xlsm", "б/0.xlsx"}},
             row{"lists", list_extensions, {"Я.xlsx", "а/2.xlsx", "а/в/1.xlsx", "б/0.xlsx"}},
         }) {
        SCOPED_TRACE(r.job);
        std::vector<std::string> found;
        // Paths are compared relative to the temporary folder, so the expected names do not depend
        // on where that folder was made.
        for (const fs::path& file : find_dated_workbooks(folder.path(), r.extensions)) {
            found.push_back(testing::path_text(fs::relative(file, folder.path())));
        }
        // Comparing whole vectors checks the order as well as which files were taken.
        EXPECT_EQ(found, r.found);
    }
    // A folder that does not exist gives an empty list, not an exception, unlike a subfolder that
    // exists but cannot be listed.
    EXPECT_TRUE(find_dated_workbooks(folder / "нет такой", summary_extensions).empty());
}

// Reported entries follow the walk: the top folder's files by name, then the link among its
// entries, then what lies inside "а". The "~$" file and the text file are in neither job's list,
// as they are no look-alikes. The lists job also says nothing of "макрос 04_01_2025.XlsM", because
// ".xlsm" is not one of its extensions.
TEST(find_dated_workbooks, lists_each_look_alike_it_leaves_out_with_the_reason_in_walk_order) {
    const temp_folder folder;
    fs::create_directories(folder / "а");
    for (const std::string_view name :
         {"свод 01_01_2025.xlsx", "свод 02_01_2025.XLSX", "свод 03_01_2025.xlsx ", "макрос 04_01_2025.XlsM",
          "~$свод.XLSX", "заметки.txt", "а/б 05_01_2025.Xlsx"}) {
#ifdef _WIN32
        // Windows drops the blanks at the end of a file name: no such file can be made there.
        if (name.ends_with(' ')) {
            continue;
        }
#endif
        std::ofstream(folder / name) << "x";
    }
    std::error_code link_code;
    // The code is kept this time: it decides further down whether the link's entry can be
    // expected.
    fs::create_directory_symlink(folder / "а", folder / "ссылка", link_code);

    // The middle of the message. Each row puts the extension as found before it and the lower-case
    // one after it, as in "«.XlsM" and ".xlsm»".
    const std::string upper_case =
        "» написано не строчными буквами. Переименуйте файл так, чтобы его имя оканчивалось на «";
    const std::string blank =
        "Файл не обработан: после расширения «.xlsx» в имени файла стоит пробел. Уберите пробел в конце "
        "имени файла";
    const std::string link =
        "Папка не просмотрена: это ссылка на другую папку. Перенесите файлы из неё в папку с данными";
    struct row {
        std::string_view job;
        workbook_extensions extensions;
        std::vector<std::pair<std::string, std::string>> skipped;
    };
    // Rows are taken by value because entries that cannot occur on this machine are erased from
    // the expected list below.
    for (row r : {
             row{"summaries",
                 summary_extensions,
                 {{"макрос 04_01_2025.XlsM", "Файл не обработан: расширение «.XlsM" + upper_case + ".xlsm»"},
                  {"свод 02_01_2025.XLSX", "Файл не обработан: расширение «.XLSX" + upper_case + ".xlsx»"},
                  {"свод 03_01_2025.xlsx ", blank},
                  {"ссылка", link},
                  {"б 05_01_2025.Xlsx", "Файл не обработан: расширение «.Xlsx" + upper_case + ".xlsx»"}}},
             row{"lists",
                 list_extensions,
                 {{"свод 02_01_2025.XLSX", "Файл не обработан: расширение «.XLSX" + upper_case + ".xlsx»"},
                  {"свод 03_01_2025.xlsx ", blank},
                  {"ссылка", link},
                  {"б 05_01_2025.Xlsx", "Файл не обработан: расширение «.Xlsx" + upper_case + ".xlsx»"}}},
         }) {
        SCOPED_TRACE(r.job);
        // Without the link on disk there is nothing to report for it, so its entry is dropped from
        // the expectation.
        if (link_code) {
            std::erase_if(r.skipped, [&](const auto& entry) { return entry.second == link; });
        }
#ifdef _WIN32
        // The file with the trailing blank was not created on Windows, so its reason cannot come
        // up there.
        std::erase_if(r.skipped, [&](const auto& entry) { return entry.second == blank; });
#endif
        std::vector<skipped_entry> skipped;
        // The third argument is optional, as the walk above runs without it. The returned files do
        // not change with it; the look-alikes only go to the extra list.
        const std::vector<fs::path> found = find_dated_workbooks(folder.path(), r.extensions, &skipped);
        // This has to stop the test on failure, since front() on an empty vector is undefined.
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(testing::path_text(found.front().filename()), "свод 01_01_2025.xlsx");
        std::vector<std::pair<std::string, std::string>> got;
        for (const skipped_entry& entry : skipped) {
            // The name is the bare file name even for a file in a subfolder: "а/б 05_01_2025.Xlsx"
            // is expected as "б 05_01_2025.Xlsx".
            got.emplace_back(entry.name, entry.reason);
        }
        EXPECT_EQ(got, r.skipped);
    }
}

// With nothing skipped the usual text stays unchanged. Otherwise a line is added that quotes at
// most five names and counts the rest: seven entries give five names and "ещё 2".
TEST(no_workbooks_text, names_the_first_look_alikes_after_the_usual_text) {
    std::vector<skipped_entry> skipped;
    EXPECT_EQ(no_workbooks_text(skipped), no_excel_files_text);
    for (const char* name : {"1.XLSX", "2.XLSX", "3.XLSX", "4.XLSX", "5.XLSX", "6.XLSX", "7.XLSX"}) {
        skipped.push_back({name, name, "x"});
    }
    EXPECT_EQ(no_workbooks_text(skipped),
              std::string(no_excel_files_text) +
                  "\nНе обработаны файлы и папки с похожими именами: «1.XLSX», «2.XLSX», «3.XLSX», «4.XLSX», "
                  "«5.XLSX» и ещё 2");
}

// Skipping the closed folder quietly would give a result that lacks its workbook with no sign of
// it, so the walk has to throw.
TEST(find_dated_workbooks, refuses_a_subfolder_it_cannot_list_rather_than_leave_its_workbooks_out) {
    // An account that ignores permission bits, such as root, could still list the folder, and the
    // expected exception would not come.
    if (const auto reason = orvella::testing::permissions_unenforced()) {
        GTEST_SKIP() << *reason;
    }
    temp_folder folder;
    const fs::path closed = folder / "закрытая";
    fs::create_directories(closed);
    std::ofstream(closed / "свод 01_02_2025.xlsx") << "x";
    // The workbook has to be written before this, as nothing can be created in the folder once its
    // permissions are gone.
    fs::permissions(closed, fs::perms::none);
    EXPECT_THROW(find_dated_workbooks(folder.path(), summary_extensions), fs::filesystem_error);
    // Access is given back so that the folder can be cleaned up. EXPECT_THROW lets the test go on
    // after a failure, so this line is reached either way.
    fs::permissions(closed, fs::perms::owner_all);
}

// The file's own ending decides which extension is cut: "свод.xlsx.xlsm" keeps ".xlsx", while in
// "свод.xlsx.xlsx" both go. Blanks around the name are trimmed after the cut as well.
TEST(dated_workbook_name, cuts_the_file_name_at_its_extension_and_takes_the_first_date) {
    struct row {
        std::string_view file;
        workbook_extensions extensions;
        std::string_view name;
        std::optional<std::string> date;
    };
    // A date is two digits, two digits and four digits joined by underscores, wherever they stand:
    // "123_45_67890" gives "23.45.6789". A one-digit day or hyphens give no date, and of two dates
    // the first counts. Whether the day exists is not checked at this step.
    for (const row& r : {
             row{"Свод по региону от 12_05_2025.xlsx", summary_extensions, "Свод по региону от 12_05_2025",
                 "12.05.2025"},
             row{"  отчёт 01_02_2024 и 03_04_2025.xlsm", summary_extensions, "отчёт 01_02_2024 и 03_04_2025",
                 "01.02.2024"},
             row{"свод.xlsx.xlsx", summary_extensions, "свод", std::nullopt},
             row{"свод 1_05_2025.xlsx", summary_extensions, "свод 1_05_2025", std::nullopt},
             row{"свод 12-05-2025.xlsx", summary_extensions, "свод 12-05-2025", std::nullopt},
             row{"123_45_67890.xlsx", summary_extensions, "123_45_67890", "23.45.6789"},
             row{"  список 01_02_2024 .xlsx.xlsx", list_extensions, "список 01_02_2024", "01.02.2024"},
             row{"Вакансии по региону от 12_05_2025.xlsx", list_extensions,
                 "Вакансии по региону от 12_05_2025", "12.05.2025"},
             // Only the summaries cut a macro workbook's name at ".xlsm".
             row{"список.xlsm.xlsx", list_extensions, "список.xlsm", std::nullopt},
             row{"свод.xlsm.xlsx", summary_extensions, "свод.xlsm", std::nullopt},
             row{"свод.xlsx.xlsm", summary_extensions, "свод.xlsx", std::nullopt},
         }) {
        SCOPED_TRACE(r.file);
        const std::string name = dated_workbook_name(r.file, r.extensions);
        EXPECT_EQ(name, r.name);
        // The date is read from the name already cut, and comes back with dots in place of the
        // underscores.
        EXPECT_EQ(file_date_text(name), r.date);
    }
}

// This check follows the reading of the date from a name, which lets "23.45.6789" through. 2024 is
// a leap year and 2025 is not, so 29 February passes only for the first. Year 1 is accepted and
// year 0 refused.
TEST(calendar_date, takes_only_days_of_the_calendar) {
    for (const std::string_view text : {"29.02.2024", "31.12.2025", "01.01.0001"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(calendar_date(text));
    }
    for (const std::string_view text : {"29.02.2025", "31.02.2024", "00.05.2025", "12.13.2025", "31.04.2025",
                                        "01.01.0000", "23.45.6789", "1.02.2024", "aa.bb.cccc"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(calendar_date(text));
    }
    // The results compare as dates. As text, "31.12.2023" would come after "01.01.2024", because
    // "3" sorts after "0".
    EXPECT_LT(*calendar_date("31.12.2023"), *calendar_date("01.01.2024"));
}

// Only a cell whose entire text equals an old spelling changes. "Высшее образование" stays
// although it starts with the old name "Высшее", and a leading blank is enough to prevent a match.
// Numbers and empty cells pass unchanged, and each column has its own table, so "Высшее" means
// nothing to the schedule one.
TEST(rename_value, gives_the_new_spelling_of_a_whole_text_and_leaves_the_rest) {
    struct row {
        std::span<const value_rename> renames;
        cell value;
        cell renamed;
    };
    for (const row& r : {
             row{education_renames, cell("Высшее-бакалавриат"), cell("Высшее образование — бакалавриат")},
             row{education_renames, cell("Среднее"), cell("Среднее общее образование")},
             row{education_renames, cell("Общее образование"), cell("Основное общее образование")},
             row{education_renames, cell("Высшее образование"), cell("Высшее образование")},
             row{education_renames, cell(" Высшее"), cell(" Высшее")},
             row{schedule_renames, cell("Гибкий график"), cell("Режим гибкого рабочего времени")},
             row{schedule_renames, cell("Высшее"), cell("Высшее")},
             row{employment_type_renames, cell("Удаленная"), cell("Удалённая")},
             row{employment_type_renames, cell(std::int64_t{3}), cell(std::int64_t{3})},
             row{employment_type_renames, cell(), cell()},
         }) {
        SCOPED_TRACE(testing::describe(r.value));
        // rename_value changes the cell in place, so it works on a copy and the row keeps the
        // original.
        cell value = r.value;
        rename_value(r.renames, value);
        EXPECT_EQ(value, r.renamed);
    }
}

TEST(report_failures, gives_each_kind_of_failure_its_message_box) {
    // The caller supplies this text, and it is shown only for std::bad_alloc.
    constexpr std::string_view out_of_memory = "Не хватает памяти";
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    const std::error_code gone = std::make_error_code(std::errc::no_such_file_or_directory);
    const std::error_code other = std::make_error_code(std::errc::no_space_on_device);
    struct row {
        std::string_view what;
        std::function<void()> fail;
        std::string message;
    };
    // The error code matters for a failed write: a refused one gets the text of file_failure, a
    // vanished folder gets its own advice. A file error with no special text gets general advice
    // followed by the system's description, and an unexpected exception has its own words
    // appended.
    const std::vector<row> rows{
        {"missing value", [] { throw missing_key("Образование"); }, messages::not_found("('Образование',)")},
        {"write refused", [&] { throw cannot_write("книга", denied); }, file_failure(denied).text},
        {"write to a gone folder", [&] { throw cannot_write("книга", gone); },
         std::string(messages::move_input_to_root)},
        {"folder refused", [&] { throw std::filesystem::filesystem_error("папка", denied); },
         file_failure(denied).text},
        {"other file error", [&] { throw std::system_error(other); },
         std::string(messages::choose_short_output) + "\nНет места на диске"},
        {"out of memory", [] { throw std::bad_alloc(); }, std::string(out_of_memory)},
        {"no files", [] { throw NotFile(std::string(no_excel_files_text)); },
         std::string(no_excel_files_text)},
        {"unexpected", [] { throw std::logic_error("сбой"); }, std::string(unexpected_text) + "сбой"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The return is reached only if nothing was thrown. Its information outcome would then
        // differ from the expected error, so a swallowed failure shows up.
        const outcome result = report_failures(out_of_memory, [&] {
            r.fail();
            return outcome::info("не дошло");
        });
        EXPECT_EQ(result, outcome::error(r.message));
    }
    // When the work succeeds, its outcome is handed back unchanged.
    EXPECT_EQ(report_failures(out_of_memory, [] { return outcome::info(messages::success); }),
              outcome::info(messages::success));
    // Cancellation is no failure: it reaches the job frame as it is.
    EXPECT_THROW((void)report_failures(out_of_memory, []() -> outcome { throw cancelled{}; }), cancelled);
}

}  // namespace
}  // namespace orvella::time_series
