/*
 * Runs the whole portal summary job on small exports in temporary folders and checks two things:
 * the outcome value with its exact message, and the set of files and folders left on disk. A test
 * usually takes the default input from input_for, changes one field or file, runs with the clock
 * of may_13(), and expects names dated the day before, 12_05_2025. The failure tests also pin the
 * order of checks by giving one input two faults and expecting the message of the earlier check.
 * Inputs that a test creates go into a folder separate from the output, so that an empty output
 * folder proves nothing was written. The last two tests call the sorting and formula-guarding
 * steps directly on tables in memory.
 */
#include "portal_summary/create_svod_portal.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "common/messages.hpp"
#include "portal_summary/summary_fixtures.hpp"
#include "support/test_support.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::portal_summary {

using namespace vacancy_contract;
namespace {

namespace fs = std::filesystem;
using orvella::testing::data_file;
using orvella::testing::may_13;
using orvella::testing::prepared_table;
using orvella::testing::temp_folder;
using orvella::testing::tree;
using orvella::testing::write_rows;

// Must equal the region text of the sample export exactly, since a change of case or a trailing
// blank already makes the run fail.
constexpr std::string_view region = "Республика Энск";
// Holds both folder levels, the fixed name and the dated one below it, relative to the output
// folder.
constexpr std::string_view summary_folder = "Аналитика по вакансиям региона/12_05_2025";
constexpr std::string_view lists_name = "Вакансии по региону от 12_05_2025.xlsx";

using orvella::testing::path_text;

// A path built straight from narrow text takes the platform's own narrow encoding, which on
// Windows need not be UTF-8, so Cyrillic names that are joined to an output path go through this
// helper.
fs::path utf8(std::string_view text) {
    return orvella::testing::utf8_path(text);
}

// Gives a run that succeeds as it stands: the sample export, the matching region and the text "Не
// выбрано" for the three optional workbooks. An empty export_file argument means the sample, so a
// test that wants an empty export path has to set the field afterwards.
portal_run_input input_for(const fs::path& out, std::string_view export_file = {}) {
    return {
        .export_file = export_file.empty() ? path_text(data_file("portal_svod/export_small.csv"))
                                           : std::string(export_file),
        .employer_file = "Не выбрано",
        .output_dir = path_text(out),
        .region = std::string(region),
        .filter_file = "Не выбрано",
        .tracked_file = "Не выбрано",
    };
}

// Binary mode keeps the bytes as they are on disk, with no line-end translation, because the tests
// cut and edit the export by byte offset. A file that cannot be opened yields an empty string, not
// an error.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A copy of the sample export with header names replaced (an empty replacement drops nothing,
/// it renames the header so the column counts as missing).
fs::path export_with_headers(const temp_folder& dir,
                             std::vector<std::pair<std::string, std::string>> renames) {
    std::string text = read_text(data_file("portal_svod/export_small.csv"));
    const std::size_t header_end = text.find('\n');
    // The added bars at both ends let the first and last headers match like the inner ones, and
    // make a search hit whole names only, so "geo" cannot match inside a longer header.
    std::string header = "|" + text.substr(0, header_end) + "|";
    for (const auto& [from, to] : renames) {
        // Each name to be replaced must be present in the header, as the result of the search is
        // used unchecked. In "|id|salary|" the name "salary" is found at 3, so the replacement
        // starts at 4, after the bar, and gives "|id|pay|".
        const std::size_t at = header.find("|" + from + "|");
        header.replace(at + 1, from.size(), to);
    }
    // Drops the two added bars and joins the untouched rest of the file, which still begins with
    // its line feed.
    text = header.substr(1, header.size() - 2) + text.substr(header_end);
    const fs::path file = dir / "export.csv";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

/// A copy of the sample export changed by `edit`.
fs::path edited_export(const temp_folder& dir, const std::function<void(std::string&)>& edit) {
    // The edit works on a copy in memory, so the shared sample stays unchanged for other tests.
    // The result is called edited.csv, a name that some expected messages quote, and a second call
    // with the same folder overwrites the first file.
    std::string text = read_text(data_file("portal_svod/export_small.csv"));
    edit(text);
    const fs::path file = dir / "edited.csv";
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

/// The message of an export that ends inside the record starting on `line`.
std::string cut_off_message(int line) {
    return "Файл выгрузки, похоже, обрезан (скачан не полностью): он заканчивается посреди записи, которая "
           "начинается в строке " +
           std::to_string(line) + ". Скачайте выгрузку заново и запустите обработку снова";
}

/// The workbook reader's own reason for refusing a file.
std::string reader_reason(const fs::path& file) {
    // Taking the reason from the reader itself lets a test check how the run wraps it without
    // fixing the reader's wording. An accepted file is recorded as a test failure and gives an
    // empty reason; ADD_FAILURE is used because the fatal assertions need a function returning
    // void.
    try {
        (void)read_first_sheet(file);
    } catch (const not_a_workbook& e) {
        return e.what();
    }
    ADD_FAILURE() << "the reader took " << path_text(file);
    return {};
}

// Nine entries in all: the lists workbook, two folder levels and six summaries. The folders are
// listed because tree() is compared with this set as a whole, so a leftover file fails a test just
// as a missing one does.
std::set<std::string> all_outputs() {
    std::set<std::string> names{std::string(lists_name), "Аналитика по вакансиям региона",
                                std::string(summary_folder)};
    for (const char* base : {"Свод по региону", "Квотируемые", "Соцкатегории", "С предоставлением жилья",
                             "Трудовая мобильность", "Иностранцы"}) {
        names.insert(std::string(summary_folder) + "/" + base + " от 12_05_2025.xlsx");
    }
    return names;
}

TEST(processing_data_portal, writes_the_lists_workbook_and_six_summaries) {
    temp_folder out;
    const outcome result = processing_data_portal(input_for(out.path()), may_13());
    ASSERT_EQ(result, outcome::info(messages::success));
    EXPECT_EQ(tree(out.path()), all_outputs());
}

// Five minutes into 1 January 2026 the names must read 31_12_2025, so stepping back one day has to
// carry through both month and year. The date is checked in the lists file and in the folder name.
TEST(processing_data_portal, the_run_date_is_the_day_before) {
    temp_folder out;
    run_context context;
    context.now = date_time{2026, 1, 1, 0, 5, 0};
    ASSERT_EQ(processing_data_portal(input_for(out.path()), context).kind, outcome::box::information);
    EXPECT_TRUE(fs::exists(out / "Вакансии по региону от 31_12_2025.xlsx"));
    EXPECT_TRUE(fs::is_directory(out.path() / utf8("Аналитика по вакансиям региона/31_12_2025")));
}

// Each row applies one change to a valid input and expects an exact error plus an empty output
// folder. Rows with two faults fix which check comes first: a damaged export before the region, an
// unreadable employer file before the region, and the region before the columns other than
// regionName.
TEST(processing_data_portal, failures_before_writing_leave_nothing) {
    struct row {
        // Receives the input to alter and a folder for any files it needs; that folder is not the
        // output folder, which must stay empty.
        std::function<void(portal_run_input&, const temp_folder&)> change;
        std::string message;
        const char* reason;
    };
    const std::string not_region =
        "Не найден регион! Проверьте написание региона в соответствии с правилами сайта Работа в России";
    const std::vector<row> rows{
        {[](portal_run_input& in, const temp_folder&) { in.region = "республика энск"; }, not_region, "case"},
        {[](portal_run_input& in, const temp_folder&) { in.region = "Республика Энск "; }, not_region,
         "a blank"},
        {[](portal_run_input& in, const temp_folder&) { in.region = ""; }, not_region, "no region"},
        {[](portal_run_input& in, const temp_folder&) { in.export_file = ""; },
         std::string(messages::choose_short_output) + "\nПапка или файл не найдены",
         "a cancelled export picker"},
        {[](portal_run_input& in, const temp_folder& dir) { in.export_file = path_text(dir / "нет.csv"); },
         std::string(messages::choose_short_output) + "\nПапка или файл не найдены", "a missing export"},
        {[](portal_run_input& in, const temp_folder& dir) {
             // The missing column is shown as a one-element tuple, hence the comma before the
             // closing bracket in the expected text; with two names no trailing comma appears.
             in.export_file = path_text(export_with_headers(dir, {{"regionName", "region"}}));
         },
         "Не найдено значение ('regionName',)", "no region column"},
        {[](portal_run_input& in, const temp_folder& dir) {
             in.export_file = path_text(export_with_headers(dir, {{"salary", "pay"}, {"geo", "geo2"}}));
         },
         "Не найдено значение ('salary', 'geo')", "two missing columns in one tuple"},
        {[](portal_run_input& in, const temp_folder& dir) {
             in.export_file = path_text(export_with_headers(dir, {{"salary", "pay"}}));
             // "Энск" is only part of the region's name, so this also shows that a partial match
             // is not accepted.
             in.region = "Энск";
         },
         not_region, "the region is checked before the other columns"},
        {[](portal_run_input& in, const temp_folder& dir) {
             write_rows(dir / "params.xlsx", {{"Вакансия", "Отрасль"}, {"врач", "здрав"}});
             in.filter_file = path_text(dir / "params.xlsx");
         },
         "В файле параметров фильтрации обнаружены названия колонок, которых нет в файле Вакансии по "
         "региону.\n"
         "Запустите программу без использования файла фильтрации и укажите корректные названия колонок "
         "которые "
         "есть в файле Вакансии по региону",
         "unknown filter header"},
        {[](portal_run_input& in, const temp_folder& dir) {
             write_rows(dir / "params.xlsx",
                        {{"Вакансия", "Муниципалитет", "Регион", "Образование"}, {"врач"}});
             in.filter_file = path_text(dir / "params.xlsx");
         },
         "В файле параметров фильтрации найдено больше 3 колонок. Удалите лишние колонки",
         "four filter columns"},
        {[](portal_run_input& in, const temp_folder& dir) {
             write_rows(dir / "params.xlsx", {{"Вакансия"}, {"врач["}});
             in.filter_file = path_text(dir / "params.xlsx");
         },
         "В файле параметров фильтрации в колонке «Вакансия» значение «врач[» не является правильным "
         "регулярным "
         "выражением.\nИсправьте это значение (например, поставьте \\ перед скобкой) и запустите обработку "
         "снова",
         "a filter value that is no expression"},
        {[](portal_run_input& in, const temp_folder& dir) {
             // An interrupted download: the file ends inside the quoted JSON of the second vacancy.
             in.export_file = path_text(edited_export(
                 dir, [](std::string& text) { text.resize(text.find("\"{", text.find("\nvac-2")) + 5); }));
         },
         cut_off_message(3), "an export cut inside a quoted field"},
        {[](portal_run_input& in, const temp_folder& dir) {
             // A quote opened in the middle of the file and never closed swallows every record
             // after it; it is told before the region and the missing columns.
             in.export_file = path_text(edited_export(dir, [](std::string& text) {
                 text = "id|regionName|vacancyName\n1|Энск|a\n\n2|Энск|\"b\n3|Энск|c\n4|Энск|d\n";
             }));
             in.region = "Энскская";
         },
         cut_off_message(4), "an unclosed quote in the middle of the export"},
        {[](portal_run_input& in, const temp_folder& dir) {
             // Saved as "Unicode" by a text editor: UTF-16 with its byte order mark.
             in.export_file = path_text(edited_export(dir, [](std::string& text) {
                 // These two bytes are the little-endian byte order mark. The loop then widens
                 // each byte, not each character, so Cyrillic letters do not survive, which does
                 // no harm because the file must be refused for its encoding.
                 std::string utf16 = "\xFF\xFE";
                 for (const char c : text) {
                     utf16 += c;
                     utf16 += '\0';
                 }
                 text = utf16;
             }));
         },
         "Файл выгрузки «edited.csv» сохранён в кодировке UTF-16, а выгрузка читается в кодировке UTF-8. "
         "Сохраните файл в кодировке UTF-8 (например, в Блокноте: «Сохранить как», кодировка UTF-8) или "
         "скачайте выгрузку заново и запустите обработку снова",
         "a UTF-16 export"},
        {[](portal_run_input& in, const temp_folder& dir) {
             // Swapping the characters one for one leaves no line feed in the file, so it cannot
             // be split into lines in the usual way.
             in.export_file = path_text(edited_export(
                 dir, [](std::string& text) { std::replace(text.begin(), text.end(), '\n', '\r'); }));
         },
         "В файле выгрузки «edited.csv» строки разделены одним символом возврата каретки (CR), без перевода "
         "строки. Сохраните файл с концами строк Windows (CR LF) или Unix (LF) или скачайте выгрузку заново "
         "и "
         "запустите обработку снова",
         "an export with CR-only line ends"},
        {[](portal_run_input& in, const temp_folder& dir) { in.filter_file = path_text(dir / "нет.xlsx"); },
         std::string(messages::choose_short_output) + "\nПапка или файл не найдены", "a missing filter file"},
        {[](portal_run_input& in, const temp_folder& dir) { in.employer_file = path_text(dir / "нет.xlsx"); },
         std::string(messages::choose_short_output) + "\nПапка или файл не найдены",
         "a missing employer file"},
        {[](portal_run_input& in, const temp_folder& dir) {
             // The region is given in the wrong case as well, so the expected text proves that the
             // employer workbook is read before the region is looked up.
             std::ofstream(dir / "org.xlsx") << "not a workbook";
             in.employer_file = path_text(dir / "org.xlsx");
             in.region = "республика энск";
         },
         "Не удалось прочитать файл работодателей. Файл «org.xlsx» не является книгой Excel (.xlsx)",
         "an unreadable employer file fails before the region check"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.reason);
        // Fresh folders for each row keep one case's files from affecting the emptiness check of
        // the next.
        temp_folder out;
        temp_folder inputs;
        portal_run_input input = input_for(out.path());
        r.change(input, inputs);
        EXPECT_EQ(processing_data_portal(input, may_13()), outcome::error(r.message));
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

TEST(processing_data_portal, an_export_cut_at_any_byte_is_refused) {
    // An interrupted download ends anywhere: inside a quoted field, or mid-line in an unquoted one,
    // leaving a last record short of fields. Either way the run refuses the file and writes nothing.
    const std::string whole = read_text(data_file("portal_svod/export_small.csv"));
    for (const double share : {0.2, 0.35, 0.5, 0.65, 0.8}) {
        // The cut is a byte count, so it may also fall inside a multi-byte Cyrillic letter.
        const auto cut = static_cast<std::size_t>(static_cast<double>(whole.size()) * share);
        const std::string kept = whole.substr(0, cut);
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        // A cut just after a line feed would leave a shorter but complete export, which nothing
        // could tell from a whole one. If the sample changes and a share lands there, the test
        // stops here and does not report a misleading mismatch.
        ASSERT_NE(kept.back(), '\n');
        // The records of the sample export are one line each.
        const auto line = static_cast<int>(std::count(kept.begin(), kept.end(), '\n')) + 1;
        temp_folder out;
        temp_folder inputs;
        const fs::path file = edited_export(inputs, [&](std::string& text) { text = kept; });
        EXPECT_EQ(processing_data_portal(input_for(out.path(), path_text(file)), may_13()),
                  outcome::error(cut_off_message(line)));
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
    // Without its last line feed the file is whole: every record has all its fields.
    temp_folder out;
    temp_folder inputs;
    // Removes just the final line feed, the one shortening of the file that must still succeed.
    const fs::path file = edited_export(inputs, [](std::string& text) { text.pop_back(); });
    EXPECT_EQ(processing_data_portal(input_for(out.path(), path_text(file)), may_13()),
              outcome::info(messages::success));
}

TEST(processing_data_portal, an_unreadable_input_workbook_is_named_with_the_readers_reason) {
    // Each optional workbook, refused by the reader in one of its ways, is named by its role; the
    // reader's reason follows. Nothing is written, the tracked-vacancies file included.
    struct row {
        std::string role;
        // Makes the bad input at the given path: a folder in place of a file, an empty file, or a
        // file that starts with the ZIP signature but holds no archive.
        std::function<void(const fs::path&)> make;
        // Points to the member of the input that receives the path, so one loop serves the three
        // optional workbooks.
        std::string portal_run_input::*field;
    };
    const std::vector<row> rows{
        {"файл работодателей", [](const fs::path& file) { fs::create_directories(file); },
         &portal_run_input::employer_file},
        {"файл параметров фильтрации", [](const fs::path& file) { std::ofstream{file}; },
         &portal_run_input::filter_file},
        {"файл отслеживаемых вакансий",
         [](const fs::path& file) { std::ofstream(file, std::ios::binary) << "PK\x03\x04 cut short"; },
         &portal_run_input::tracked_file},
        {"файл отслеживаемых вакансий", [](const fs::path& file) { fs::create_directories(file); },
         &portal_run_input::tracked_file},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.role);
        temp_folder out;
        temp_folder inputs;
        const fs::path file = inputs / "input.xlsx";
        r.make(file);
        portal_run_input input = input_for(out.path());
        input.*r.field = path_text(file);
        // The role in the message must match the field that was set, so mixing up two of the
        // workbooks would fail here.
        EXPECT_EQ(processing_data_portal(input, may_13()),
                  outcome::error("Не удалось прочитать " + r.role + ". " + reader_reason(file)));
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

TEST(processing_data_portal, records_left_out_of_the_export_are_told_after_the_outcome) {
    // The second vacancy again, one field too many (an unquoted "|" in a text), after line 3; and a
    // record of another region with the same fault, which is not the region's loss.
    const auto add_surplus_lines = [](std::string& text) {
        // Each offset is the first byte after a line feed, that is, the start of that line.
        const std::size_t line_2 = text.find('\n') + 1;
        const std::size_t line_3 = text.find('\n', line_2) + 1;
        const std::size_t line_4 = text.find('\n', line_3) + 1;
        // One less than the distance between the two starts leaves out the line feed, so that the
        // surplus field can be appended to the same record.
        const std::string vacancy = text.substr(line_2, line_3 - line_2 - 1);
        std::string other = vacancy;
        // Searching with "|True" attached finds the region field itself, not the same words in
        // another text of the record. The length passed is that of the name alone, so the bar and
        // True stay.
        other.replace(other.find("Республика Энск|True"), std::string_view("Республика Энск").size(),
                      "Другой");
        text.insert(line_4, vacancy + "|лишнее\n" + other + "|лишнее\n" + vacancy + "|лишнее\n");
    };
    const std::string note =
        "\nПропущено записей выгрузки, которые не удалось прочитать (лишние поля или незакрытые кавычки): 2, "
        "первая — в строке 4";
    temp_folder inputs;
    {
        temp_folder out;
        portal_run_input input = input_for(out.path(), path_text(edited_export(inputs, add_surplus_lines)));
        EXPECT_EQ(processing_data_portal(input, may_13()),
                  outcome::info(std::string(messages::success) + note));
        EXPECT_EQ(tree(out.path()), all_outputs());
        // The surplus lines appear nowhere: the region keeps its six vacancies.
        EXPECT_EQ(read_sheet(out.path() / utf8(lists_name), "Вакансии со всеми статусами").rows.size(), 6U);
    }
    {
        // A run that fails afterwards tells them too.
        portal_run_input input = input_for(fs::path(), path_text(edited_export(inputs, add_surplus_lines)));
        // With no output folder the run fails only after the export has been read, so the skipped
        // records are already known and the note follows the error text.
        input.output_dir = "";
        EXPECT_EQ(processing_data_portal(input, may_13()),
                  outcome::error(std::string(messages::choose_short_output) + "\nПапка или файл не найдены" +
                                 note));
    }
}

TEST(processing_data_portal, a_lists_workbook_that_cannot_be_written_stops_before_the_summaries) {
    temp_folder out;
    // A folder with the workbook's name blocks the write without relying on file permissions.
    fs::create_directories(out.path() / utf8(lists_name));
    EXPECT_EQ(processing_data_portal(input_for(out.path()), may_13()),
              outcome::error(std::string(messages::choose_short_output) + "\nИмя файла занято папкой"));
    // No summary and no temporary file is left, and neither are the region folders the run
    // created before (as a full disk would leave them, empty).
    EXPECT_EQ(tree(out.path()), (std::set<std::string>{std::string(lists_name)}));
}

TEST(processing_data_portal, a_summary_that_cannot_be_written_keeps_the_files_before_it) {
    temp_folder out;
    const fs::path blocked = out.path() / utf8(summary_folder) / utf8("Соцкатегории от 12_05_2025.xlsx");
    // Also creates the region folders above it, so the run meets existing folders and must write
    // into them.
    fs::create_directories(blocked);
    EXPECT_EQ(processing_data_portal(input_for(out.path()), may_13()),
              outcome::error(std::string(messages::choose_short_output) + "\nИмя файла занято папкой"));
    std::set<std::string> expected{std::string(lists_name), "Аналитика по вакансиям региона",
                                   std::string(summary_folder), path_text(fs::relative(blocked, out.path()))};
    // Summaries are written in a fixed order, and these two come before the blocked one. The three
    // after it must be absent, and the files already written stay.
    for (const char* base : {"Свод по региону", "Квотируемые"}) {
        expected.insert(std::string(summary_folder) + "/" + base + " от 12_05_2025.xlsx");
    }
    EXPECT_EQ(tree(out.path()), expected);
}

TEST(processing_data_portal, a_tracked_file_failure_comes_before_any_output) {
    struct row {
        std::function<std::string(const temp_folder&)> make;
        std::string message;
    };
    const std::vector<row> rows{
        {[](const temp_folder& dir) { return path_text(dir / "нет.xlsx"); },
         std::string(messages::choose_short_output) + "\nПапка или файл не найдены"},
        {[](const temp_folder& dir) {
             // One cell holds several words separated by commas. The message names only «врач)»,
             // so each word is checked on its own as a regular expression.
             write_rows(dir / "tracked.xlsx", {{"A"}, {"повар, врач)"}});
             return path_text(dir / "tracked.xlsx");
         },
         "В файле отслеживаемых вакансий слово «врач)» не является правильным регулярным "
         "выражением.\nИсправьте "
         "это слово (например, поставьте \\ перед скобкой) и запустите обработку снова"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        temp_folder out;
        temp_folder inputs;
        portal_run_input input = input_for(out.path());
        input.tracked_file = r.make(inputs);
        EXPECT_EQ(processing_data_portal(input, may_13()), outcome::error(r.message));
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

TEST(processing_data_portal, a_region_without_approved_vacancies_writes_empty_lists_and_summaries) {
    temp_folder out;
    portal_run_input input = input_for(out.path());
    // This region has a single vacancy, which is not approved: the region is found, so the run
    // succeeds, but the approved list and the five lists beside it have no rows.
    input.region = "Энская область";
    ASSERT_EQ(processing_data_portal(input, may_13()), outcome::info(messages::success));
    const fs::path lists = out.path() / utf8(lists_name);
    const std::vector<std::string> sheets = list_sheet_names(lists);
    ASSERT_EQ(sheets,
              (std::vector<std::string>{"Только подтвержденные вакансии", "Квотируемые", "Для соц категорий",
                                        "С предоставлением жилья", "Трудовая мобильность", "Для иностранцев",
                                        "Вакансии со всеми статусами"}));
    // Covers the first six sheets; the seventh lists vacancies of every status and is checked
    // separately. Even an empty sheet must keep the full header row.
    for (std::size_t idx = 0; idx < 6; ++idx) {
        const table sheet = read_sheet(lists, sheets[idx]);
        EXPECT_EQ(sheet.columns, orvella::testing::prepared_column_names);
        EXPECT_TRUE(sheet.rows.empty());
    }
    EXPECT_EQ(read_sheet(lists, "Вакансии со всеми статусами").rows.size(), 1U);
    EXPECT_EQ(tree(out.path()), all_outputs());
}

TEST(processing_data_portal, the_filter_narrows_every_workbook) {
    temp_folder out;
    temp_folder inputs;
    write_rows(inputs / "params.xlsx", {{"Сфера деятельности"}, {"ЗДРАВ"}});
    portal_run_input input = input_for(out.path());
    input.filter_file = path_text(inputs / "params.xlsx");
    ASSERT_EQ(processing_data_portal(input, may_13()), outcome::info(messages::success));
    // This sheet shows the effect of the filter alone, since approval plays no part in it: two of
    // the region's six vacancies remain.
    const table all = read_sheet(out.path() / utf8(lists_name), "Вакансии со всеми статусами");
    std::vector<std::string> names;
    for (std::size_t row_idx = 0; row_idx < all.rows.size(); ++row_idx) {
        names.push_back(all.at(row_idx, "Вакансия").to_text());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Врач-терапевт", "Фельдшер"}));
}

// The stages must arrive in exactly this order. An employer workbook adds two of them:
// employer_files straight after reading, and employer_summary at the very end.
TEST(processing_data_portal, reports_its_stages_to_the_timing_sink) {
    // bench/run_summary_bench.sh reads these stage names.
    struct row {
        bool with_employers;
        std::vector<std::string> stages;
    };
    for (const row& r :
         {row{false, {"reading", "preparing", "writing_lists", "writing_summaries", "writing"}},
          row{true,
              {"reading", "employer_files", "preparing", "writing_lists", "writing_summaries", "writing",
               "employer_summary"}}}) {
        SCOPED_TRACE(r.with_employers);
        temp_folder out;
        temp_folder inputs;
        portal_run_input input = input_for(out.path());
        if (r.with_employers) {
            input.export_file = path_text(data_file("portal_org/export_org.csv"));
            write_rows(inputs / "employers.xlsx", {{"Организация", "ИНН"}, {"Ромашка", "7701000001"}});
            input.employer_file = path_text(inputs / "employers.xlsx");
        }
        run_context context = may_13();
        std::vector<std::string> stages;
        context.timing = [&](std::string_view stage, double seconds) {
            // Stores a copy of the name, because a string_view need not stay valid after the
            // callback returns.
            stages.emplace_back(stage);
            EXPECT_GE(seconds, 0.0) << stage;
        };
        ASSERT_EQ(processing_data_portal(input, context), outcome::info(messages::success));
        EXPECT_EQ(stages, r.stages);
    }
}

// The order follows character codes, not the alphabet: "=" is U+003D, "Ё" U+0401, "П" U+041F and
// "п" U+043F, so capitals come before small letters. The two rows named "повар" keep their order,
// 1 before 5, and so do the missing and the empty name, 2 before 6, which means the sort must be
// stable.
TEST(sort_by_vacancy, orders_by_code_point_with_unnamed_vacancies_last) {
    table data = prepared_table({
        {{"Вакансия", "повар"}, {"ID вакансии", "1"}},
        {{"Вакансия", cell()}, {"ID вакансии", "2"}},
        {{"Вакансия", "Повар"}, {"ID вакансии", "3"}},
        {{"Вакансия", "Ёлочник"}, {"ID вакансии", "4"}},
        {{"Вакансия", "повар"}, {"ID вакансии", "5"}},
        {{"Вакансия", ""}, {"ID вакансии", "6"}},
        {{"Вакансия", "=A1"}, {"ID вакансии", "7"}},
    });
    sort_by_vacancy(data);
    std::vector<std::string> ids;
    for (std::size_t row_idx = 0; row_idx < data.rows.size(); ++row_idx) {
        ids.emplace_back(data.at(row_idx, "ID вакансии").text());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"7", "4", "3", "1", "5", "2", "6"}));
}

// A leading blank turns a text that starts with "=" into plain text for a spreadsheet. The rows
// swap places as well, since "=" sorts before "С", so index 0 below is the second row given here.
TEST(prepare_for_writing, sorts_and_guards_formula_texts_of_the_text_columns_only) {
    table data = prepared_table({
        {{"Вакансия", "Сварщик"}, {"Требования", "=СУММ(A1)"}, {"Тип жилья", "=общежитие"}},
        {{"Вакансия", "=Повар"}, {"Бонусы", "=1+1"}, {"Муниципалитет", "Энск"}},
    });
    prepare_for_writing(data);
    ASSERT_EQ(data.rows.size(), 2U);
    EXPECT_EQ(data.at(0, "Вакансия"), cell(" =Повар"));
    EXPECT_EQ(data.at(0, "Бонусы"), cell(" =1+1"));
    EXPECT_EQ(data.at(0, "Муниципалитет"), cell("Энск"));
    EXPECT_EQ(data.at(1, "Требования"), cell(" =СУММ(A1)"));
    EXPECT_EQ(data.at(1, "Тип жилья"), cell("=общежитие")) << "not one of the fourteen text columns";
    // The number must still be a number cell after the step, not text; its value 1 is not set
    // above, so it comes from prepared_table.
    EXPECT_EQ(data.at(1, "Количество рабочих мест"), cell(1));
}

}  // namespace
}  // namespace orvella::portal_summary
