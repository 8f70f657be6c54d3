/*
 * Tests the command line from its arguments to its results: exit status, exact message texts, and
 * the files left in the output folder. Most tests call run_cli() with a list of arguments, give
 * the job a fresh temp_folder, and read the workbooks back to compare sheets, columns and cells.
 * The summary and employer tests share one small export and build their arguments with
 * summary_args(), whose --now keeps the run independent of the clock. The stop signal test starts
 * the built program as a process of its own, since it has to send that process a real signal.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "cli/cli.hpp"
#include "common/messages.hpp"
#include "portal_summary/summary_fixtures.hpp"
#include "support/cli_runner.hpp"
#include "support/test_support.hpp"
#include "vacancy_contract/vacancy_columns.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::cli {
namespace {

namespace fs = std::filesystem;
using orvella::testing::data_file;
using orvella::testing::temp_folder;
using orvella::testing::utf8_path;

using orvella::testing::cli_result;
using orvella::testing::run_cli;

using orvella::testing::path_text;

// Each wrong call must leave standard output empty and point to --help on standard error. The
// reason in a row serves only to name the case when it fails.
TEST(cli_usage, wrong_calls_are_usage_errors) {
    struct row {
        std::vector<std::string> args;
        const char* reason;
    };
    const row rows[] = {
        {{}, "no job"},
        {{"frobnicate"}, "unknown job"},
        {{"difference", "--frist", "a.xlsx"}, "unknown option"},
        {{"difference", "--first"}, "option without value"},
        {{"--now", "2026-13-01 00:00:00", "difference"}, "impossible time"},
        {{"--now"}, "--now without value"},
        {{"inspect"}, "inspect without file"},
        {{"inspect", "a.xlsx", "b.xlsx"}, "inspect with two files"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.reason);
        const auto result = run_cli(r.args);
        EXPECT_EQ(result.status, exit_usage);
        EXPECT_TRUE(result.out.empty());
        EXPECT_NE(result.err.find("orvella-cli --help"), std::string::npos);
    }
}

TEST(cli_usage, help_names_every_job) {
    const auto result = run_cli({"--help"});
    EXPECT_EQ(result.status, 0);
    for (const char* job :
         {"summary", "dynamics", "series", "lists", "difference", "monitoring", "inspect"}) {
        SCOPED_TRACE(job);
        EXPECT_NE(result.out.find(job), std::string::npos);
    }
}

// The help wins wherever it stands after the job, even where the job lacks its required arguments,
// as with inspect and no file.
TEST(cli_usage, help_after_a_job_is_the_help_not_an_input) {
    const std::string help = run_cli({"--help"}).out;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"summary", "--help"}, std::vector<std::string>{"inspect", "--help"},
          std::vector<std::string>{"inspect", "-h"},
          std::vector<std::string>{"--now", "2026-12-15 09:30:05", "inspect", "--help"}}) {
        // The last but one argument is the job's name in each row, so the trace shows summary or
        // inspect. A row therefore needs at least two arguments.
        SCOPED_TRACE(args[args.size() - 2]);
        const auto result = run_cli(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, help);
    }
}

// Each row leaves out a different one of --first, --second and --out. Unlike a usage error, this
// ends with exit_error and its message goes to standard output.
TEST(cli_difference, a_required_path_left_out_gives_the_shell_message) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"difference", "--second", "b.xlsx", "--out", "."},
          std::vector<std::string>{"difference", "--first", "a.xlsx", "--out", "."},
          std::vector<std::string>{"difference", "--first", "a.xlsx", "--second", "b.xlsx"}}) {
        const auto result = run_cli(args);
        EXPECT_EQ(result.status, exit_error);
        EXPECT_EQ(result.out, std::string(messages::choose_files) + "\n");
    }
}

TEST(cli_difference, compares_two_workbooks_saved_by_libreoffice) {
    temp_folder out;
    // The time 09:30:05 given as --now comes back in the workbook's name as 09_30_05, which lets
    // the test know the name beforehand.
    const auto result =
        run_cli({"--now", "2026-12-15 09:30:05", "difference", "--first",
                 path_text(data_file("difference/lo_difference_first.xlsx")), "--first-sheet", "Лист1",
                 "--second", path_text(data_file("difference/lo_difference_second.xlsx")), "--second-sheet",
                 "Лист1", "--out", path_text(out.path())});
    // The assertion stops the test here on a failed run and prints the program's output, since the
    // checks below need the workbook.
    ASSERT_EQ(result.status, exit_information) << result.out;
    EXPECT_EQ(result.out, "Таблицы успешно обработаны\n");

    const fs::path book = out / "Разница между 2 таблицами 09_30_05.xlsx";
    ASSERT_TRUE(fs::exists(book));
    // Cells are keyed by sheet name, then by row and column, both counted from 1. An absent key
    // means that the sheet has no such cell.
    std::map<std::string, std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>> cells;
    for (const auto& sheet : read_workbook_texts(book)) {
        for (const auto& item : sheet.cells) {
            cells[sheet.name][{item.row, item.column}] = item.text;
        }
    }
    // Rows 2, 4 and 5 differ, in the columns Трудоустроено, Доля and Примечание.
    const auto& by_columns = cells["По колонкам"];
    // Each differing column takes two cells under its heading, the first table's value and then
    // the second's, so the headings stand in columns 2, 4 and 6.
    EXPECT_EQ(by_columns.at({1, 2}), "Трудоустроено");
    EXPECT_EQ(by_columns.at({1, 4}), "Доля");
    EXPECT_EQ(by_columns.at({1, 6}), "Примечание");
    // Column 1 holds the number of the differing row, and the rows follow one another without
    // gaps: rows 2, 4 and 5 land in sheet rows 4, 5 and 6. For row 2 the values 20 and 22 stand
    // side by side.
    EXPECT_EQ(by_columns.at({4, 1}), "2");
    EXPECT_EQ(by_columns.at({4, 2}), "20");
    EXPECT_EQ(by_columns.at({4, 3}), "22");
    EXPECT_EQ(by_columns.at({5, 1}), "4");
    // Column 7 is the second table's value of Примечание; its partner in column 6 was empty in the
    // first table and so has no cell.
    EXPECT_EQ(by_columns.at({5, 7}), "уточнить");
    EXPECT_FALSE(by_columns.contains({5, 6})) << "an empty cell stays empty";
    EXPECT_EQ(by_columns.at({6, 1}), "5");
    EXPECT_FALSE(by_columns.contains({7, 1})) << "three differing rows only";

    const auto& values = cells["Значение разницы"];
    EXPECT_EQ(values.at({4, 4}), "2");
    // 22 is 110 percent of 20, and the next cell holds the change, 110 - 100 = 10. The long tail
    // is what 22 / 20 * 100 gives in double arithmetic, so the text is compared with all its
    // digits and not rounded.
    EXPECT_EQ(values.at({4, 5}), "110.00000000000001");
    EXPECT_EQ(values.at({4, 6}), "10");
    EXPECT_EQ(values.at({4, 9}), "0.07999999999999996");
    EXPECT_EQ(values.at({5, 4}), "3");
    EXPECT_EQ(values.at({5, 5}), "75");
    // A fall gives a negative change: 75 - 100 = -25.
    EXPECT_EQ(values.at({5, 6}), "-25");
    EXPECT_EQ(values.at({6, 4}), "5");
    EXPECT_FALSE(values.contains({6, 5})) << "no percentage of a zero";
}

// Both tables have 5 columns and differ only in rows, 4 against 3, which is enough to refuse the
// comparison. The message names both sizes, and the output folder must stay empty.
TEST(cli_difference, a_shape_mismatch_writes_nothing) {
    temp_folder out;
    const auto result = run_cli(
        {"difference", "--first", path_text(data_file("difference/lo_difference_first.xlsx")),
         "--first-sheet", "Лист1", "--second", path_text(data_file("difference/lo_difference_short.xlsx")),
         "--second-sheet", "Лист1", "--out", path_text(out.path())});
    EXPECT_EQ(result.status, exit_error);
    EXPECT_EQ(
        result.out,
        "Не совпадают размеры таблиц, В первой таблице 4-стр. и 5-кол.\nВо второй таблице 3-стр. и 5-кол.\n");
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST(cli_inspect, prints_the_reading_as_json_and_refuses_non_workbooks) {
    const auto good = run_cli({"inspect", path_text(data_file("difference/lo_difference_short.xlsx"))});
    EXPECT_EQ(good.status, 0);
    EXPECT_NE(good.out.find("\"sheets\""), std::string::npos);
    EXPECT_NE(good.out.find("\"Лист1\""), std::string::npos);
    EXPECT_NE(good.out.find("Электромонтёр"), std::string::npos);

    // The stream below is a temporary, closed at the end of its statement, so the text is on disk
    // before the program reads it. The name ends in .xlsx but the content is plain text;
    // absent.xlsx is never created.
    temp_folder folder;
    { std::ofstream(folder / "plain.xlsx") << "id|regionName\n1|Республика Энск\n"; }
    for (const fs::path& bad : {folder / "plain.xlsx", folder / "absent.xlsx"}) {
        SCOPED_TRACE(path_text(bad));
        const auto refused = run_cli({"inspect", path_text(bad)});
        EXPECT_EQ(refused.status, 1);
        // rfind with position 0 looks only at the start, so this checks that the output begins
        // with the error object.
        EXPECT_EQ(refused.out.rfind("{\"error\": ", 0), 0U) << refused.out;
    }
}

// The summary job, end to end on a small export: tests/data/portal_svod/export_small.csv holds six
// vacancies of «Республика Энск» (five approved) and one of another region.

const std::string summary_folder = "Аналитика по вакансиям региона/12_05_2025";
// The names carry 12 May 2025 although summary_args() passes 13 May as --now, so this date is not
// the day of the run.
const std::string summary_lists = "Вакансии по региону от 12_05_2025.xlsx";

// Writes the rows to the workbook's first sheet, the first row serving as the header. The rows are
// taken by value so that each can be moved into the sheet; they may differ in length, as a row
// with only its first cell does.
void write_sheet_rows(const fs::path& file, std::vector<std::vector<cell>> rows) {
    cell_workbook book;
    for (auto& row : rows) {
        book.sheets()[0].append(std::move(row));
    }
    book.save(file);
}

// The region's name is at index 6, and a later test overwrites it there, so a new argument belongs
// in extra, which goes at the end, and not among the first nine.
std::vector<std::string> summary_args(const fs::path& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--now",
                                  "2025-05-13 10:00:00",
                                  "summary",
                                  "--export",
                                  path_text(data_file("portal_svod/export_small.csv")),
                                  "--region",
                                  "Республика Энск",
                                  "--out",
                                  path_text(out)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Folders are listed as well as files, so an empty folder left behind shows up too. The set makes
// the comparison independent of the order in which the directory is walked.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        found.insert(path_text(fs::relative(entry.path(), root)));
    }
    return found;
}

// Gives one text for each row in the sheet's order, so a comparison checks sorting as well as
// content. An unfilled cell comes out as an empty string.
std::vector<std::string> column_of(const table& data, std::string_view column) {
    std::vector<std::string> values;
    for (std::size_t row_idx = 0; row_idx < data.rows.size(); ++row_idx) {
        values.push_back(data.at(row_idx, column).to_text());
    }
    return values;
}

TEST(cli_summary, writes_the_lists_workbook_the_summaries_and_the_tracked_workbooks) {
    temp_folder out;
    temp_folder inputs;
    // The first line looks for two words and excludes a third; the second line has no exclusion,
    // so its row is one cell short.
    write_sheet_rows(inputs / "tracked.xlsx",
                     {{"Слова", "Исключения"}, {"врач, фельдшер", "терапевт"}, {"повар"}});
    const auto result = run_cli(summary_args(out.path(), {"--tracked", path_text(inputs / "tracked.xlsx")}));
    ASSERT_EQ(result.status, exit_information) << result.out << result.err;
    EXPECT_EQ(result.out, std::string(messages::success) + "\n");

    // The set starts with the lists workbook and the two nested folders, since files_under()
    // reports folders too. The loop adds two workbooks for each of the six bases, which makes 15
    // names, and the exact comparison also catches a file that should not be there.
    std::set<std::string> expected{summary_lists, "Аналитика по вакансиям региона", summary_folder};
    // Pairs of the summary's name and the tracked workbook's name. They differ only for the whole
    // region, Свод по региону against Полный список.
    const std::vector<std::pair<std::string, std::string>> bases{
        {"Свод по региону", "Полный список"},
        {"Квотируемые", "Квотируемые"},
        {"Соцкатегории", "Соцкатегории"},
        {"С предоставлением жилья", "С предоставлением жилья"},
        {"Трудовая мобильность", "Трудовая мобильность"},
        {"Иностранцы", "Иностранцы"}};
    for (const auto& [base, tracked] : bases) {
        expected.insert(summary_folder + "/" + base + " от 12_05_2025.xlsx");
        expected.insert(summary_folder + "/Отслеживаемые вакансии_" + tracked + ".xlsx");
    }
    EXPECT_EQ(files_under(out.path()), expected);

    // The lists workbook: seven sheets of the 53 prepared columns, sorted by name, unnamed last.
    const fs::path lists = out / summary_lists;
    const std::vector<std::string> sheets = list_sheet_names(lists);
    EXPECT_EQ(sheets,
              (std::vector<std::string>{"Только подтвержденные вакансии", "Квотируемые", "Для соц категорий",
                                        "С предоставлением жилья", "Трудовая мобильность", "Для иностранцев",
                                        "Вакансии со всеми статусами"}));
    const std::vector<std::string>& prepared = testing::prepared_column_names;
    // One list for each sheet, in the order of the sheet names above, because the loop uses the
    // same index for both. The name with a leading blank sorts first, and Водитель appears only in
    // the last sheet, which takes vacancies of every status.
    const std::vector<std::vector<std::string>> names{
        {" =СУММ(A1)", "Врач-терапевт", "Повар", "Фельдшер", ""},
        {"Врач-терапевт", "Фельдшер"},
        {" =СУММ(A1)", "Фельдшер"},
        {"Фельдшер"},
        {"Фельдшер"},
        {"Фельдшер"},
        {" =СУММ(A1)", "Водитель", "Врач-терапевт", "Повар", "Фельдшер", ""}};
    for (std::size_t idx = 0; idx < sheets.size(); ++idx) {
        SCOPED_TRACE(sheets[idx]);
        const table sheet = read_sheet(lists, sheets[idx], {.mode = read_mode::value});
        EXPECT_EQ(sheet.columns, prepared);
        EXPECT_EQ(column_of(sheet, "Вакансия"), names[idx]);
    }
    // Row indices follow the sorted names of the first sheet: 0 is the formula-like name, 2 is
    // Повар and 4 is the unnamed vacancy.
    const table approved = read_sheet(lists, sheets[0], {.mode = read_mode::value});
    EXPECT_EQ(approved.at(0, "Вакансия"), cell(" =СУММ(A1)"))
        << "a leading = is stored as a text, after a blank";
    EXPECT_EQ(approved.at(2, "Количество рабочих мест"), cell(3));
    EXPECT_EQ(approved.at(2, "Минимальная зарплата"), cell(25000));
    // A salary of exactly 25000 belongs to the band that starts there, so the lower bound is
    // included.
    EXPECT_EQ(approved.at(2, "Категория минимальной зарплаты"), cell("25-50 тысяч"));
    EXPECT_EQ(approved.at(2, "Краткое название работодателя"), cell("ИП ПЕТРОВ П.П."));
    EXPECT_EQ(approved.at(4, "Сфера деятельности"), cell("Не указана сфера деятельности"));

    // The region summary.
    const fs::path summary =
        out.path() / utf8_path(summary_folder) / utf8_path("Свод по региону от 12_05_2025.xlsx");
    const std::vector<std::string> summary_sheets = list_sheet_names(summary);
    // This must hold before front() and back() are used, as they are undefined on an empty vector.
    ASSERT_EQ(summary_sheets.size(), 22U);
    EXPECT_EQ(summary_sheets.front(), "Отслеживаемые вакансии");
    EXPECT_EQ(summary_sheets.back(), "Требуемый опыт по работодателям");
    const table tracked = read_sheet(summary, "Отслеживаемые вакансии", {.mode = read_mode::value});
    // The counts are work places and not vacancies: Повар is one vacancy with 3 places, and 2 + 3
    // gives the total of 5. Врач-терапевт matches the word врач but is left out by the exclusion
    // терапевт.
    EXPECT_EQ(tracked.rows,
              (std::vector<table_row>{
                  {cell("врач,фельдшер"), cell(2)}, {cell("повар"), cell(3)}, {cell("Итого"), cell(5)}}));
    const table industries = read_sheet(summary, "Вакансии по отраслям", {.mode = read_mode::value});
    EXPECT_EQ(industries.columns, (std::vector<std::string>{"Сфера деятельности", "Количество вакансий"}));
    // The total 3 + 3 + 1 + 1 = 8 comes from five approved vacancies, again because places are
    // counted. The vacancy without an industry gets a line of its own and is not dropped.
    EXPECT_EQ(industries.rows, (std::vector<table_row>{{cell("Здравоохранение"), cell(3)},
                                                       {cell("Общественное питание"), cell(3)},
                                                       {cell("Информационные технологии"), cell(1)},
                                                       {cell("Не указана сфера деятельности"), cell(1)},
                                                       {cell("Итого"), cell(8)}}));
    const table salaries = read_sheet(summary, "Зарплата по отраслям", {.mode = read_mode::value});
    EXPECT_EQ(salaries.rows.front(), (table_row{cell("Здравоохранение"), cell(62500), cell(62500)}));
    const table dynamics = read_sheet(summary, "Вакансии для динамики", {.mode = read_mode::value});
    // The unnamed vacancy, empty in the lists workbook, is written here as Не заполнено and still
    // comes last.
    EXPECT_EQ(column_of(dynamics, "Вакансия"),
              (std::vector<std::string>{" =СУММ(A1)", "Врач-терапевт", "Повар", "Фельдшер", "Не заполнено"}));

    // A subset's summary counts only its rows; its tracked workbook lists the kept vacancies.
    const fs::path quoted =
        out.path() / utf8_path(summary_folder) / utf8_path("Квотируемые от 12_05_2025.xlsx");
    // The two vacancies of this subset, Врач-терапевт and Фельдшер, are both in healthcare, so one
    // line with 3 places equals the total.
    EXPECT_EQ(read_sheet(quoted, "Вакансии по отраслям", {.mode = read_mode::value}).rows,
              (std::vector<table_row>{{cell("Здравоохранение"), cell(3)}, {cell("Итого"), cell(3)}}));
    const fs::path tracked_lists =
        out.path() / utf8_path(summary_folder) / utf8_path("Отслеживаемые вакансии_Полный список.xlsx");
    // Each line of the tracked file gets a sheet named by its number. Sheet 1 keeps only Фельдшер,
    // since the exclusion removes Врач-терапевт here as well.
    EXPECT_EQ(list_sheet_names(tracked_lists), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(column_of(read_sheet(tracked_lists, "1"), "Вакансия"), (std::vector<std::string>{"Фельдшер"}));
}

TEST(cli_summary, each_failure_gives_its_message_and_writes_nothing) {
    const std::string not_region =
        "Не найден регион! Проверьте написание региона в соответствии с правилами сайта Работа в России\n";
    struct row {
        // The arguments are built by a function because they need folders that the loop creates
        // anew for each row. The filter cases also write their parameter file inside it, before
        // the program runs.
        std::function<std::vector<std::string>(const fs::path& out, const temp_folder& inputs)> args;
        std::string message;
        const char* reason;
    };
    const std::vector<row> rows{
        {[](const fs::path& out, const temp_folder&) {
             auto args = summary_args(out);
             // Index 6 is the region's name in summary_args(). The match is case sensitive, so the
             // name in small letters is not found.
             args[6] = "республика энск";
             return args;
         },
         not_region, "the region in another case"},
        {[](const fs::path& out, const temp_folder&) {
             auto args = summary_args(out);
             // Two blanks between the words also break the match: the name is compared as typed.
             args[6] = "Республика  Энск";
             return args;
         },
         not_region, "the region with an extra blank"},
        {[](const fs::path& out, const temp_folder&) {
             // Built by hand, since summary_args() puts in a region every time. A region left out
             // gives the same message as one not found.
             return std::vector<std::string>{"summary", "--export",
                                             path_text(data_file("portal_svod/export_small.csv")), "--out",
                                             path_text(out)};
         },
         not_region, "no region given"},
        {[](const fs::path& out, const temp_folder&) {
             return std::vector<std::string>{"summary", "--region", "Республика Энск", "--out",
                                             path_text(out)};
         },
         std::string(messages::choose_files) + "\n", "no export given"},
        {[](const fs::path& out, const temp_folder& inputs) {
             // Сфера деятельности is a column of the lists, Отрасль is not, and one unknown header
             // is enough to refuse the whole file.
             write_sheet_rows(inputs / "params.xlsx", {{"Сфера деятельности", "Отрасль"}, {"здрав", "x"}});
             return summary_args(out, {"--filters", path_text(inputs / "params.xlsx")});
         },
         "В файле параметров фильтрации обнаружены названия колонок, которых нет в файле Вакансии по "
         "региону.\n"
         "Запустите программу без использования файла фильтрации и укажите корректные названия колонок "
         "которые "
         "есть в файле Вакансии по региону\n",
         "an unknown filter header"},
        {[](const fs::path& out, const temp_folder& inputs) {
             // Four headers are one over the limit of 3; only the first column has a value, so
             // empty columns are counted too.
             write_sheet_rows(inputs / "params.xlsx",
                              {{"Сфера деятельности", "Муниципалитет", "Вакансия", "Регион"}, {"здрав"}});
             return summary_args(out, {"--filters", path_text(inputs / "params.xlsx")});
         },
         "В файле параметров фильтрации найдено больше 3 колонок. Удалите лишние колонки\n",
         "a four-column filter file"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.reason);
        temp_folder out;
        temp_folder inputs;
        const auto result = run_cli(r.args(out.path(), inputs));
        EXPECT_EQ(result.status, exit_error);
        EXPECT_EQ(result.out, r.message);
        // The parameter files are in inputs and not in out, so the output folder can be expected
        // to be entirely empty.
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

TEST(cli_summary, an_output_that_cannot_be_written_keeps_what_came_before) {
    temp_folder out;
    // A folder stands where the lists workbook goes.
    fs::create_directory(out / summary_lists);
    // The message has two lines: the general advice about the output, then the particular cause,
    // here a folder holding the file's name.
    const auto result = run_cli(summary_args(out.path()));
    EXPECT_EQ(result.status, exit_error);
    EXPECT_EQ(result.out, std::string(messages::choose_short_output) + "\nИмя файла занято папкой\n");
    // No summary follows it, and the region folder created before it goes again, empty.
    EXPECT_EQ(files_under(out.path()), (std::set<std::string>{summary_lists}));
}

// The summary job with an employer file: the employer files, "Общий файл.xlsx" and the employer
// summary beside the region's workbooks.

TEST(cli_employers, writes_the_employer_files_the_joint_workbook_and_the_employer_summary) {
    temp_folder out;
    temp_folder inputs;
    // The second INN is a number and not a text, and at twelve digits it needs 64 bits. The colon
    // in that employer's name cannot stay in a file name on every platform, and the last employer
    // matches no vacancy of the export.
    write_sheet_rows(inputs / "employers.xlsx", {{"Организация", "ИНН"},
                                                 {"ООО «Ромашка»", "1234567890"},
                                                 {"ИП Петров: Энск", cell(std::int64_t{770000000001})},
                                                 {"Без вакансий", "0000000000"}});
    const auto result =
        run_cli(summary_args(out.path(), {"--employers", path_text(inputs / "employers.xlsx")}));
    ASSERT_EQ(result.status, exit_information) << result.out << result.err;
    EXPECT_EQ(result.out, std::string(messages::success) + "\n");

    const std::string employers = "Вакансии по организациям/12_05_2025";
    const std::string svod_folder = "Аналитика по вакансиям выбранных работодателей/12_05_2025";
    const std::string svod = svod_folder + "/Свод по выбранным работодателям от 12_05_2025.xlsx";
    const std::set<std::string> found = files_under(out.path());
    // The colon becomes an underscore, so ИП Петров: Энск is saved as ИП Петров_ Энск.xlsx. The
    // name comes from the employer file, not from the export, which has ИП ПЕТРОВ П.П.
    for (const std::string& name : {employers + "/ООО «Ромашка».xlsx", employers + "/ИП Петров_ Энск.xlsx",
                                    employers + "/Общий файл.xlsx", svod, summary_lists}) {
        EXPECT_TRUE(found.contains(name)) << name;
    }
    // An employer without vacancies gets no workbook at all, not even an empty one.
    EXPECT_FALSE(found.contains(employers + "/Без вакансий.xlsx"));

    const table own = read_sheet(out / (employers + "/ИП Петров_ Энск.xlsx"), "Sheet1");
    EXPECT_EQ(column_of(own, "Вакансия"), (std::vector<std::string>{"Повар"}));
    const fs::path joint = out / (employers + "/Общий файл.xlsx");
    EXPECT_EQ(
        list_sheet_names(joint),
        (std::vector<std::string>{"Общий список", "Квотируемые", "Для соц категорий",
                                  "С предоставлением жилья", "Трудовая мобильность", "Для иностранцев"}));
    const table all = read_sheet(joint, "Общий список");
    EXPECT_EQ(all.columns.front(), "Организация");
    // The 53 prepared columns and Организация in front of them make 54.
    EXPECT_EQ(all.columns.size(), 54U);
    const table romashka = read_sheet(out / (employers + "/ООО «Ромашка».xlsx"), "Sheet1");
    // The joint list is made of the rows of both employers' files, so its length is the sum of
    // theirs.
    EXPECT_EQ(all.rows.size(), own.rows.size() + romashka.rows.size());
    const std::vector<std::string> svod_sheets = list_sheet_names(out / svod);
    // The region's summary has 22 sheets and starts with the tracked vacancies; this one has 19
    // and starts with the industries.
    EXPECT_EQ(svod_sheets.size(), 19U);
    EXPECT_EQ(svod_sheets.front(), "Вакансии по отраслям");
    EXPECT_EQ(svod_sheets.back(), "Требуемый опыт по работодателям");
}

// The file is named but never created. The output folder stays empty, so not even the region's
// workbooks are left when the employer file is missing.
TEST(cli_employers, a_missing_employer_file_writes_nothing) {
    temp_folder out;
    temp_folder inputs;
    const auto result = run_cli(summary_args(out.path(), {"--employers", path_text(inputs / "нет.xlsx")}));
    EXPECT_EQ(result.status, exit_error);
    EXPECT_EQ(result.out, std::string(messages::choose_short_output) + "\nПапка или файл не найдены\n");
    EXPECT_TRUE(fs::is_empty(out.path()));
}

#ifndef _WIN32
// ---- Stop signals ---------------------------------------------------------------------------

extern "C" char** environ;

// Reads until the end of the stream and does not ask for the size first, which suits the files
// under /proc. A file that cannot be opened gives an empty string, as happens once the process is
// gone.
std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The program's standard error is a pipe the test has filled: its first progress line, written
/// once its run has begun with the stop signals handled, holds it in write() while the signal
/// arrives; the test then empties the pipe and the run goes on to its next report. (The export is a
/// plain file: the program reads no FIFO.)
TEST(cli_signals, a_stop_signal_cancels_the_run_with_status_130_leaving_nothing_behind) {
    const std::string program = std::string(ORVELLA_BINARY_DIR) + "/src/cli/orvella-cli";
    ASSERT_TRUE(fs::exists(program)) << program;
    // A write to a pipe without a reader then returns an error and does not end the test process.
    // The child inherits this setting, since ignored signals stay ignored in a started program.
    std::signal(SIGPIPE, SIG_IGN);
    for (const int stop : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(stop);
        temp_folder dir;
        const fs::path out = dir / "итог";
        fs::create_directories(out);
        // This file was there before the run and must be the only thing left after it.
        std::ofstream(out / "прежний файл.txt") << "прежний";

        int progress[2] = {-1, -1};
        ASSERT_EQ(pipe(progress), 0);
        // The write end is made non-blocking only while the pipe is filled, so that write()
        // returns -1 on a full pipe and the loop ends. A blocking write would hang the test here.
        const int flags = fcntl(progress[1], F_GETFL);
        fcntl(progress[1], F_SETFL, flags | O_NONBLOCK);
        // A Linux pipe holds 65536 bytes by default, so 16 such pieces fill it exactly and leave
        // no room even for a short line.
        const std::string filler(4096, '.');
        while (write(progress[1], filler.data(), filler.size()) > 0) {
        }
        // The flag belongs to the open pipe end, which the child shares through dup2. Left
        // non-blocking, the child's write would fail at once and not hold it.
        fcntl(progress[1], F_SETFL, flags);

        const std::string stdout_file = (dir / "stdout.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // The pipe becomes the child's standard error. Its copy of the read end is closed below,
        // so the test stays the only reader.
        posix_spawn_file_actions_adddup2(&actions, progress[1], 2);
        posix_spawn_file_actions_addclose(&actions, progress[0]);
        std::vector<std::string> args{
            program,     "--now",           "2026-12-10 12:00:00",
            "summary",   "--export",        data_file("portal_svod/export_small.csv").string(),
            "--region",  "Республика Энск", "--out",
            out.string()};
        // posix_spawn wants an array of char pointers ended by a null. The pointers lead into the
        // strings of args, so args must not change or go away before the call.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The test must give up its own write end, or the reading loop below would never see the
        // end of the pipe.
        close(progress[1]);

        // Wait until the program is held writing to the full pipe.
        const std::string wchan = "/proc/" + std::to_string(child) + "/wchan";
        // On Linux wchan names the kernel function in which the process sleeps, and pipe_write
        // means it is held by the full pipe. The wait ends after 2000 tries of 10 ms, about 20
        // seconds.
        bool held = false;
        for (int tries = 0; tries < 2000 && !held; ++tries) {
            held = file_text(wchan).find("pipe_write") != std::string::npos;
            if (!held)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // This does not stop the test on failure, so the child still gets its signal and is waited
        // for below.
        EXPECT_TRUE(held);
        EXPECT_EQ(kill(child, stop), 0);
        std::vector<char> drained(1 << 16);
        // Emptying the pipe lets the held write finish. read() returns 0 only when each write end
        // is closed, which here means that the child has ended.
        while (read(progress[0], drained.data(), drained.size()) > 0) {
        }
        close(progress[0]);

        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The program has to handle the signal and exit by itself; being killed by it would fail
        // here, and the message then gives the signal's number.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        // The same status is expected for both signals: 130 is 128 + 2, the shell's number for
        // SIGINT, and SIGTERM does not get one of its own.
        EXPECT_EQ(WEXITSTATUS(status), exit_cancelled);
        EXPECT_EQ(file_text(stdout_file), std::string(messages::run_cancelled) + "\n");
        std::vector<std::string> left;
        for (const auto& item : fs::recursive_directory_iterator(out))
            left.push_back(path_text(fs::relative(item.path(), out)));
        // Folders are listed too, so this also shows that the cancelled run left no empty folder
        // behind.
        EXPECT_EQ(left, std::vector<std::string>{"прежний файл.txt"});
    }
    // Puts back the default action, so that tests run later in this process do not inherit the
    // ignored signal.
    std::signal(SIGPIPE, SIG_DFL);
}
#else
// The test keeps its name here, so it is reported as skipped on Windows and does not vanish from
// the list.
TEST(cli_signals, a_stop_signal_cancels_the_run_with_status_130_leaving_nothing_behind) {
    GTEST_SKIP() << "POSIX signals and FIFOs; on Windows windows_console sends Ctrl+Break to a real run";
}
#endif

}  // namespace
}  // namespace orvella::cli
