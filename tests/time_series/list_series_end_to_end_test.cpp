// The time series of vacancy lists from the command line, on the lists workbooks the summary job
// wrote for two dates of one region; every output is read back.

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "common/regex.hpp"
#include "support/test_support.hpp"
#include "time_series/series_test_support.hpp"
#include "vacancy_contract/summary_layout.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::time_series {
namespace {

namespace fs = std::filesystem;
using testing::describe;
using testing::temp_folder;

using series_testing::cli_result;
using series_testing::export_at_a_later_date;
using series_testing::run_cli;
using series_testing::sample_export;

/// Runs the summary job for Moscow at the given time; returns its lists workbook.
fs::path summarise(const fs::path& export_file, const fs::path& out, const std::string& now,
                   const std::string& date) {
    // The clock is fixed through "--now" so that the run does not depend on the day it is made.
    // The date in the lists workbook's name is passed separately: both calls below give the day
    // before the clock's.
    const cli_result result = run_cli({"--now", now, "summary", "--export", path_utf8(export_file),
                                       "--region", "Москва", "--out", path_utf8(out)});
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(result.status, cli::exit_information) << result.out << result.err;
    return out / testing::utf8_path("Вакансии по региону от " + date + ".xlsx");
}

void write_single_sheet(const fs::path& file, const std::vector<std::vector<cell>>& rows) {
    cell_workbook book;
    for (const auto& row : rows) {
        book.sheet("Sheet").append(row);
    }
    book.save(file);
}

table read_values(const fs::path& file) {
    // The outputs are expected to hold exactly one sheet, so an extra sheet fails here even if the
    // first is right.
    EXPECT_EQ(list_sheet_names(file), std::vector<std::string>{"Sheet1"}) << path_utf8(file);
    return read_sheet(file, "Sheet1", {.header_row = 1, .mode = read_mode::value});
}

std::vector<std::string> described_row(const table_row& row) {
    // Rows are compared as text so that a mismatch prints readable cells.
    std::vector<std::string> cells;
    for (const cell& value : row) {
        cells.push_back(describe(value));
    }
    return cells;
}

/// The renames and fills the common list gets, as the summary time series names the values.
void normalise(const std::vector<std::string>& columns, table_row& row) {
    // The spellings are written out here instead of being taken from the job's own tables, so a
    // mistake in those cannot slip into the expected values too.
    const std::map<std::string, std::map<std::string, std::string>> renames{
        {"Образование",
         {{"Высшее", "Высшее образование"},
          {"Высшее-бакалавриат", "Высшее образование — бакалавриат"},
          {"Высшее-подготовка кадров высшей квалификации",
           "Высшее образование — подготовка кадров высшей квалификации"},
          {"Высшее-специалитет, магистратура", "Высшее образование — специалитет, магистратура"},
          {"Среднее общее", "Среднее общее образование"},
          {"Среднее", "Среднее общее образование"},
          {"Среднее профессиональное", "Среднее профессиональное образование"},
          {"Основное общее", "Основное общее образование"},
          {"Общее образование", "Основное общее образование"}}},
        {"График работы",
         {{"", "Не указан"},
          {"Сменный график", "Сменная работа"},
          {"Неполный рабочий день", "Неполный рабочий день/неполная рабочая неделя"},
          {"Гибкий график", "Режим гибкого рабочего времени"}}},
        {"Тип занятости", {{"", "Не указан"}, {"Удаленная", "Удалённая"}}},
    };
    for (std::size_t col = 0; col < columns.size(); ++col) {
        const auto rule = renames.find(columns[col]);
        // Columns and cells are paired by position, so the row needs at least as many cells as
        // there are column names. Numbers are left alone; empty cells are looked up as well as
        // text.
        if (rule == renames.end() || !(row[col].is_empty() || row[col].is_text())) {
            continue;
        }
        const auto to = rule->second.find(row[col].to_text());
        if (to != rule->second.end()) {
            row[col] = cell(to->second);
        }
    }
}

// Two summary runs produce real lists workbooks, the lists job joins them, and the expected rows
// are built separately from the same workbooks. The common list, the error list and the tracked
// list are then each compared with what those rows give.
TEST(list_series_end_to_end, joins_two_dates_of_the_summary_jobs_lists) {
    temp_folder folder;
    // Each run writes to its own folder, and the two clocks and dates are a day apart, so the
    // workbooks have different names.
    const fs::path first = summarise(sample_export(), folder / "run1", "2026-12-10 12:00:00", "09_12_2026");
    const fs::path second = summarise(export_at_a_later_date(folder.path()), folder / "run2",
                                      "2026-12-11 12:00:00", "10_12_2026");

    // The later list in the folder itself, the earlier one in a subfolder: walk order puts the
    // later date first.
    const fs::path data = folder / "списки";
    // This makes both the data folder and its subfolder, which the copies below need.
    fs::create_directories(data / "старые");
    fs::copy_file(second, data / second.filename());
    fs::copy_file(first, data / "старые" / first.filename());

    // The order matters: it is the column order of the common list, and the tracked check below
    // takes the vacancy name from position 0.
    const std::vector<std::string> wanted{"Вакансия",
                                          "Муниципалитет",
                                          "Краткое название работодателя",
                                          "Минимальная зарплата",
                                          "Категория минимальной зарплаты",
                                          "Образование",
                                          "График работы",
                                          "Тип занятости",
                                          "ID вакансии",
                                          "Ссылка на вакансию"};
    const fs::path columns = folder / "колонки.xlsx";
    // The wanted columns are given as one row, one name per cell.
    write_single_sheet(columns, {std::vector<cell>(wanted.begin(), wanted.end())});
    const fs::path tracked = folder / "отслеживаемые.xlsx";
    // Each row below the headings is one set: comma-separated words, any of which may match, and
    // words that rule a vacancy out. The first set has no exclusions.
    write_single_sheet(tracked, {{"Слова", "Исключения"}, {"повар, кассир", cell()}, {"слесарь", "ремонт"}});

    // The same sheet name selects what is read from each workbook and becomes part of two output
    // file names.
    const std::string sheet(vacancy_contract::lists_sheet_names[6]);
    const fs::path out = folder / "ряды";
    fs::create_directories(out);
    const cli_result result = run_cli({"--now", "2026-12-15 09:08:07", "lists", "--folder", path_utf8(data),
                                       "--columns", path_utf8(columns), "--sheet", sheet, "--out",
                                       path_utf8(out), "--tracked", path_utf8(tracked)});
    ASSERT_EQ(result.status, cli::exit_information) << result.out << result.err;
    // Standard output holds the success message and nothing else; the progress trace goes to the
    // error stream.
    EXPECT_EQ(result.out, std::string(messages::success) + "\n");
    // The progress trace names each workbook as its turn comes.
    EXPECT_LT(result.err.find("Вакансии по региону от 10_12_2026.xlsx"),
              result.err.find("Вакансии по региону от 09_12_2026.xlsx"));

    // Expected: the wanted columns of each list's sheet, in walk order, with the list's date.
    std::vector<table_row> expected;
    // The later list comes first, as files in the folder itself are walked before those in a
    // subfolder. The dates are the ones from the file names, with dots: "10_12_2026" becomes
    // "10.12.2026".
    for (const auto& [list, date] : {std::pair{second, "10.12.2026"}, std::pair{first, "09.12.2026"}}) {
        const table source = read_sheet(list, sheet, {.header_row = 1, .mode = read_mode::value});
        // An empty source would leave little to compare, so the test stops here.
        ASSERT_FALSE(source.rows.empty());
        for (const table_row& row : source.rows) {
            table_row kept;
            for (const std::string& name : wanted) {
                // Cells are found by heading, so the result follows the order of the wanted names
                // and not that of the source sheet.
                kept.push_back(row[source.column_index(name)]);
            }
            normalise(wanted, kept);
            // The date goes last, matching the "Данные на" column that follows the wanted ones.
            kept.emplace_back(date);
            expected.push_back(std::move(kept));
        }
    }

    // The time in the name comes from "--now": 09:08:07 gives "09_08_07".
    const table common = read_values(out / testing::utf8_path("Общий список " + sheet + " 09_08_07.xlsx"));
    std::vector<std::string> common_columns = wanted;
    common_columns.emplace_back("Данные на");
    EXPECT_EQ(common.columns, common_columns);
    // The loop below indexes the read rows by the expected count, so a difference in size has to
    // stop the test first.
    ASSERT_EQ(common.rows.size(), expected.size());
    for (std::size_t row_idx = 0; row_idx < expected.size(); ++row_idx) {
        SCOPED_TRACE(row_idx);
        EXPECT_EQ(described_row(common.rows[row_idx]), described_row(expected[row_idx]));
    }

    // The errors workbook is written even when every list was read without trouble; it then holds
    // just its headings.
    const table errors = read_values(out / testing::utf8_path("Ошибки 09_08_07.xlsx"));
    EXPECT_EQ(errors.columns, (std::vector<std::string>{"Название файла", "Описание ошибки"}));
    EXPECT_TRUE(errors.rows.empty());

    // The tracked list: set by set, the common list's rows whose vacancy matches.
    const regex cook_or_cashier("повар|кассир");
    const regex fitter("слесарь");
    const regex repair("ремонт");
    std::vector<std::vector<std::string>> tracked_expected;
    // The label is the set's words without the blank after the comma: "повар, кассир" becomes
    // "повар,кассир". In the second set a name with both "слесарь" and "ремонт" is left out.
    for (const auto& [label, matches] :
         std::vector<std::pair<std::string, std::function<bool(const std::string&)>>>{
             {"повар,кассир", [&](const std::string& name) { return cook_or_cashier.search(name); }},
             {"слесарь",
              [&](const std::string& name) { return fitter.search(name) && !repair.search(name); }}}) {
        // All rows are gone through once per set, so the result is grouped by set, keeps the
        // common list's order within each, and would hold a vacancy twice if both sets matched it.
        for (const table_row& row : expected) {
            if (matches(row[0].to_text())) {
                std::vector<std::string> cells = described_row(row);
                cells.push_back(describe(cell(label)));
                tracked_expected.push_back(std::move(cells));
            }
        }
    }
    // Two empty lists would compare equal and prove nothing, so at least one match is required.
    ASSERT_FALSE(tracked_expected.empty());
    const table tracked_list =
        read_values(out / testing::utf8_path("Отслеживаемые вакансии " + sheet + " 09_08_07.xlsx"));
    std::vector<std::string> tracked_columns = common_columns;
    tracked_columns.emplace_back("Ключевые_слова");
    EXPECT_EQ(tracked_list.columns, tracked_columns);
    std::vector<std::vector<std::string>> tracked_rows;
    for (const table_row& row : tracked_list.rows) {
        tracked_rows.push_back(described_row(row));
    }
    EXPECT_EQ(tracked_rows, tracked_expected);

    // Exactly three files are expected: the common list, the errors and the tracked vacancies. A
    // leftover temporary file would be counted too.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace orvella::time_series
