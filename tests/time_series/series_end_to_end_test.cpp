// The time series from the command line, on summaries the summary job wrote for two dates: every
// workbook the series writes is read back and checked against the summaries it was made from.

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "support/chart_reading.hpp"
#include "support/test_support.hpp"
#include "time_series/series_test_support.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::time_series {
namespace {

namespace fs = std::filesystem;
using testing::temp_folder;

using series_testing::cli_result;
using series_testing::export_at_a_later_date;
using series_testing::run_cli;
using series_testing::sample_export;

/// Runs the summary job for Moscow and copies its summary of all approved vacancies into `data`.
void summarise(const fs::path& export_file, const fs::path& out, const std::string& now,
               const std::string& date, const fs::path& data) {
    // The date in the file names is passed in separately and must be the one the job itself
    // writes: both callers pair a `--now` with the day before it, as 2026-12-10 with 09_12_2026.
    // With any other pairing the copy below finds no file and throws.
    const cli_result result = run_cli({"--now", now, "summary", "--export", path_utf8(export_file),
                                       "--region", "Москва", "--out", path_utf8(out)});
    // A failed ASSERT leaves only this helper, which therefore has to return void; the calling
    // test carries on, without the copied summary.
    ASSERT_EQ(result.status, cli::exit_information) << result.out << result.err;
    const std::string name = "Свод по региону от " + date + ".xlsx";
    // `copy_file` without options throws when the target exists and does not create folders, so
    // `data` must exist beforehand and each call needs a date of its own.
    fs::copy_file(out / utf8_path("Аналитика по вакансиям региона/" + date + "/" + name),
                  data / utf8_path(name));
}

table read_values(const fs::path& file, std::string_view sheet, int header_row = 1) {
    return read_sheet(file, sheet, {.header_row = header_row, .mode = read_mode::value});
}

/// Label to count of a summary sheet, without its total row.
std::map<std::string, std::int64_t> summary_counts(const fs::path& summary, std::string_view sheet) {
    std::map<std::string, std::int64_t> counts;
    const table data = read_values(summary, sheet);
    // A sheet without columns has no count column to look up, so it gives an empty map; callers
    // that need figures have to check for that.
    if (data.columns.empty()) {
        return counts;
    }
    const std::size_t count_col = data.column_index("Количество вакансий");
    for (const table_row& row : data.rows) {
        const std::string label = row[0].to_text();
        // The total row is recognised by its label in either spelling. If it were kept, a sum over
        // the map would double: industries of 3 and 4 with a total of 7 would add up to 14.
        if (label != "Итого" && label != "ИТОГО") {
            // Adding rather than assigning merges rows that repeat a label into one count.
            counts[label] += row[count_col].whole();
        }
    }
    return counts;
}

/// Label to value at one date column of a wide table written as it is.
std::map<std::string, cell> wide_column(const fs::path& file, std::string_view sheet, std::string_view date) {
    const table data = read_values(file, sheet);
    // Wide tables head their columns with dotted dates, as "09.12.2026", while the summaries' file
    // names carry the same date with underscores.
    const std::size_t col = data.column_index(date);
    std::map<std::string, cell> values;
    for (const table_row& row : data.rows) {
        // The cell is kept as it was read, not turned into a number, so a written 0 stays distinct
        // from an empty cell. A repeated label would keep its last row only, which the size check
        // in the test would not see.
        values[row[0].to_text()] = row[col];
    }
    return values;
}

// The order matters: both summaries have to lie in `data` before the series runs. The horizontal
// view is then checked against the summaries, and the vertical view and the charts against the
// horizontal one, so an early failure there explains later ones.
TEST(series_end_to_end, builds_every_workbook_from_two_summaries_of_the_summary_job) {
    const temp_folder work;
    const fs::path data = work / "своды";
    const fs::path out = work / "ряды";
    fs::create_directories(data);
    fs::create_directories(out);
    summarise(sample_export(), work / "первый", "2026-12-10 12:00:00", "09_12_2026", data);
    // The second export only drops lines of the first, so labels can vanish between the two dates
    // but none can appear.
    summarise(export_at_a_later_date(work.path()), work / "второй", "2026-12-17 12:00:00", "16_12_2026",
              data);
    // The tracked list is saved beside `data`, not in it, because the series run takes that folder
    // as its source of summaries.
    const fs::path tracked = work / "отслеживаемые.xlsx";
    {
        cell_workbook book;
        // A new workbook already has a sheet, and the list goes into that one instead of a created
        // sheet.
        cell_sheet& sheet = book.sheets().front();
        sheet.append({cell("Слова"), cell("Исключения")});
        // One row is one tracked set, however many words it lists: "менеджер, продав" makes a
        // single label, with "старший" as its exclusion. The next row leaves the exclusion cell
        // out altogether.
        sheet.append({cell("менеджер, продав"), cell("старший")});
        sheet.append({cell("водитель")});
        book.save(tracked);
    }

    // The time in `--now` becomes the suffix 09_08_07 of the workbooks looked up below. Its date,
    // 18 December, appears in none of the tables, whose dates are those of the two summaries.
    const cli_result result = run_cli({"--now", "2026-12-18 09:08:07", "series", "--folder", path_utf8(data),
                                       "--out", path_utf8(out), "--tracked", path_utf8(tracked)});
    ASSERT_EQ(result.status, cli::exit_information) << result.out << result.err;
    // The standard output is compared whole, so an extra line fails the test; the trace on the
    // error stream is only searched for the names.
    EXPECT_EQ(result.out,
              std::string(messages::success) + "\n\nГрафики записаны в книгу «Графики 09_08_07.xlsx».\n");
    // The progress trace names each workbook as it is read.
    EXPECT_NE(result.err.find("Свод по региону от 09_12_2026.xlsx\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Свод по региону от 16_12_2026.xlsx\n"), std::string::npos) << result.err;

    const fs::path horizontal = out / "Горизонтальный вид 09_08_07.xlsx";
    const fs::path vertical = out / "Вертикальный вид 09_08_07.xlsx";
    const fs::path long_tables = out / "Для сводов 09_08_07.xlsx";
    const fs::path first = data / "Свод по региону от 09_12_2026.xlsx";
    const fs::path second = data / "Свод по региону от 16_12_2026.xlsx";

    // Every ordinary wide table holds each summary's counts at its date, 0 where a label is missing.
    struct sheet_pair {
        std::string_view summary_sheet;
        std::string_view wide_sheet;
    };
    for (const sheet_pair& pair : {sheet_pair{"Вакансии по отраслям", "Вакансии по отраслям"},
                                   sheet_pair{"Вакансии по муниципалитетам", "Вакансии по муниципалитетам"},
                                   sheet_pair{"Вакансии по работодателям", "Вакансии по работодателям"}}) {
        SCOPED_TRACE(pair.wide_sheet);
        const auto first_counts = summary_counts(first, pair.summary_sheet);
        const auto second_counts = summary_counts(second, pair.summary_sheet);
        // Without this check an empty summary would let the loops below pass without comparing
        // anything.
        ASSERT_FALSE(first_counts.empty());
        const auto at_first = wide_column(horizontal, pair.wide_sheet, "09.12.2026");
        const auto at_second = wide_column(horizontal, pair.wide_sheet, "16.12.2026");
        std::set<std::string> labels;
        for (const auto& [label, count] : first_counts) {
            labels.insert(label);
            // `at` throws for a label the wide table lacks, so a lost row fails the test instead
            // of comparing against a default cell.
            EXPECT_EQ(at_first.at(label), cell(count)) << label;
        }
        for (const auto& [label, count] : second_counts) {
            labels.insert(label);
            EXPECT_EQ(at_second.at(label), cell(count)) << label;
        }
        // The wide table must hold the union of the labels and nothing more, such as a total row.
        // Labels A, B at one date and B, C at the other make three rows.
        EXPECT_EQ(at_first.size(), labels.size());
        for (const std::string& label : labels) {
            // Only the later date is checked for zeros, since the later export is a cut-down copy
            // of the earlier one.
            if (!second_counts.contains(label)) {
                EXPECT_EQ(at_second.at(label), cell(std::int64_t{0})) << label;
            }
        }
        // The vertical view holds the same figures, transposed.
        const table transposed = read_values(vertical, pair.wide_sheet);
        ASSERT_EQ(transposed.rows.size(), 2U);
        EXPECT_EQ(transposed.rows[0][0], cell("09.12.2026"));
        EXPECT_EQ(transposed.rows[1][0], cell("16.12.2026"));
        // Column 0 holds the dates, so the labels start at column 1. Row 1 is the later date and
        // is compared with the horizontal column of that date.
        for (std::size_t col = 1; col < transposed.columns.size(); ++col) {
            EXPECT_EQ(transposed.rows[1][col], at_second.at(transposed.columns[col]))
                << transposed.columns[col];
        }
    }

    // The region's total is the sum of the industries at each date, in both kinds of tables.
    std::int64_t first_total = 0;
    for (const auto& [label, count] : summary_counts(first, "Вакансии по отраслям")) {
        first_total += count;
    }
    EXPECT_EQ(wide_column(horizontal, "Всего вакансий", "09.12.2026").at("Вакансий по региону"),
              cell(first_total));
    // The long form puts the value before the date and has one row per summary, the earlier first.
    const table totals = read_values(long_tables, "Всего вакансий");
    ASSERT_EQ(totals.rows.size(), 2U);
    EXPECT_EQ(totals.rows[0], (table_row{cell(first_total), cell("09.12.2026")}));

    // The tracked sets are counted on each summary's per-vacancy sheet.
    const table vacancies = read_values(first, "Вакансии для динамики");
    // The expected figure is worked out here by hand from columns 1 and 2, the vacancy and its
    // number of workplaces. Workplaces are summed, not rows: two driver vacancies with 3 and 2
    // places count as 5.
    std::int64_t drivers = 0;
    for (const table_row& row : vacancies.rows) {
        std::string name = row[1].to_text();
        // Leaving out the first letter matches the word with a capital or a small one, without any
        // case conversion of Cyrillic text.
        if (name.find("одител") != std::string::npos) {
            drivers += row[2].whole();
        }
    }
    const auto selected = wide_column(horizontal, "Выбранные вакансии", "09.12.2026");
    ASSERT_EQ(selected.size(), 2U);
    EXPECT_EQ(selected.at("водитель"), cell(drivers));
    const table dynamics = read_values(long_tables, "Динамика по вакансиям");
    EXPECT_EQ(dynamics.columns, (std::vector<std::string>{"Вакансия", "Количество вакансий", "Данные_на"}));
    // Two tracked sets at two dates make four rows.
    EXPECT_EQ(dynamics.rows.size(), 4U);

    // The long table of industries holds the rows of both summaries, without totals.
    const table industries = read_values(long_tables, "Вакансии по отраслям");
    // A label found in both summaries has two rows here, unlike in the wide table: 3 labels and
    // then 2 of the same give 5 rows.
    EXPECT_EQ(industries.rows.size(), summary_counts(first, "Вакансии по отраслям").size() +
                                          summary_counts(second, "Вакансии по отраслям").size());
    for (const table_row& row : industries.rows) {
        EXPECT_NE(row[0], cell("Итого"));
        EXPECT_TRUE(row[1].is_whole());
    }
    // Each long table again in "Отдельные своды", and an error list without rows.
    for (const std::string_view sheet : list_sheet_names(long_tables)) {
        SCOPED_TRACE(sheet);
        const table alone =
            read_values(out / "Отдельные своды" / utf8_path(std::string(sheet) + ".xlsx"), "Sheet1");
        const table together = read_values(long_tables, sheet);
        EXPECT_EQ(alone.columns, together.columns);
        EXPECT_EQ(alone.rows, together.rows);
    }
    // The error workbook is written even when there is nothing to report, with its header alone.
    const table errors = read_values(out / "Ошибки_09_08_07.xlsx", "Sheet1");
    EXPECT_EQ(errors.columns, (std::vector<std::string>{"Название файла", "Описание ошибки"}));
    EXPECT_TRUE(errors.rows.empty());

    // The charts: every wide table, the tracked sets among them, draws its largest labels at the
    // later date over the two dates, from a data sheet that holds the table as the horizontal view.
    const fs::path charts = out / "Графики 09_08_07.xlsx";
    const std::vector<std::string> tables = list_sheet_names(horizontal);
    const std::vector<std::string> tabs = testing::tab_names(charts);
    // Each table gives two tabs, its chart and its data sheet. The charts come first, in the order
    // of the horizontal view, so three tables would give tabs 1 to 3 as charts and 4 to 6 as data.
    ASSERT_EQ(tabs.size(), 2 * tables.size());
    EXPECT_EQ(
        std::vector<std::string>(tabs.begin(), tabs.begin() + static_cast<std::ptrdiff_t>(tables.size())),
        tables);
    for (std::size_t idx = 0; idx < tables.size(); ++idx) {
        SCOPED_TRACE(tables[idx]);
        const std::string data_sheet = "Данные " + std::to_string(idx + 1);
        const table wide = read_values(horizontal, tables[idx]);
        const table drawn = read_values(charts, data_sheet);
        EXPECT_EQ(drawn.columns, wide.columns);
        EXPECT_EQ(drawn.rows, wide.rows);
        std::vector<std::int64_t> latest;
        for (const table_row& row : wide.rows) {
            // Column 0 is the label and column 1 the earlier date, so column 2 is the later one,
            // by which the lines are ranked.
            latest.push_back(row[2].whole());
        }
        // Sorting through reverse iterators leaves the largest first: 5, 17, 9 becomes 17, 9, 5.
        std::sort(latest.rbegin(), latest.rend());
        // Tracked sets may draw up to 255 lines, other tables ten. Taking the minimum keeps
        // `resize` from padding a shorter list with zeros.
        latest.resize(std::min<std::size_t>(latest.size(), tables[idx] == "Выбранные вакансии" ? 255 : 10));

        const testing::read_chart chart = testing::read_chart_part(charts, static_cast<int>(idx + 1));
        EXPECT_EQ(chart.kind, "lineChart");
        EXPECT_EQ(chart.title, tables[idx]);
        EXPECT_TRUE(chart.legend);
        ASSERT_EQ(chart.series.size(), latest.size());
        for (std::size_t line = 0; line < latest.size(); ++line) {
            const testing::read_series& series = chart.series[line];
            EXPECT_EQ(series.categories.formula, "'" + data_sheet + "'!$B$1:$C$1");
            EXPECT_EQ(series.categories.cached, (std::vector<std::string>{"09.12.2026", "16.12.2026"}));
            ASSERT_EQ(series.values.cached.size(), 2U);
            // The ranking is compared by value, not by label, so labels that tie cannot upset the
            // check.
            EXPECT_EQ(series.values.cached[1], std::to_string(latest[line]));
            // The line's name is its label, and its values are that label's row.
            const auto row = std::find_if(wide.rows.begin(), wide.rows.end(), [&](const table_row& one) {
                return one[0].to_text() == series.name.cached.at(0);
            });
            // This has to stop the test, as `row` is dereferenced below and must not be the end
            // iterator.
            ASSERT_NE(row, wide.rows.end()) << series.name.cached.at(0);
            // Sheet rows count from 1 and the first holds the dates, so the table's row 0 is sheet
            // row 2.
            const std::string row_number = std::to_string(row - wide.rows.begin() + 2);
            EXPECT_EQ(series.values.formula, "'" + data_sheet + "'!$B$" + row_number + ":$C$" + row_number);
            EXPECT_EQ(series.values.cached[0], (*row)[1].to_text());
        }
    }

    // --no-charts leaves them out.
    const fs::path plain = work / "без графиков";
    fs::create_directories(plain);
    const cli_result without = run_cli({"--now", "2026-12-18 09:08:07", "series", "--no-charts", "--folder",
                                        path_utf8(data), "--out", path_utf8(plain)});
    EXPECT_EQ(without.out, std::string(messages::success) + "\n");
    // The horizontal view checked next shows that the run did write its workbooks, so the missing
    // charts are due to the option.
    EXPECT_FALSE(fs::exists(plain / "Графики 09_08_07.xlsx"));
    EXPECT_TRUE(fs::exists(plain / "Горизонтальный вид 09_08_07.xlsx"));
}

}  // namespace
}  // namespace orvella::time_series
