// The charts workbook of the time series: which labels a chart draws, and the workbook written
// from small wide tables, read back chart part by chart part and sheet by sheet.

#include "time_series/series_charts.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/chart_reading.hpp"
#include "support/test_support.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::time_series {
namespace {

namespace fs = std::filesystem;
using testing::read_chart;
using testing::read_chart_part;
using testing::tab_names;
using testing::temp_folder;

cell whole(std::int64_t value) {
    return cell(value);
}

/// A wide table held by the test, and the view of it the charts take.
struct held_table {
    std::string sheet{};
    std::vector<cell> labels{};
    std::vector<std::string> dates{};
    std::vector<std::vector<cell>> columns{};
    std::size_t lines = charted_labels;

    [[nodiscard]] charted_table view() const {
        charted_table table{.sheet = sheet, .labels = labels, .lines = lines};
        for (const std::string& date : dates) {
            table.dates.emplace_back(date);
        }
        for (const std::vector<cell>& column : columns) {
            table.values.emplace_back(column);
        }
        return table;
    }
};

/// Twelve industries over two dates; at the latest date "Отрасль k" has 100 - 5k vacancies, but
/// "Отрасль 11" ties with "Отрасль 2" and "Отрасль 12" has no value.
held_table twelve_industries() {
    held_table table{.sheet = "Вакансии по отраслям", .dates = {"01.01.2025", "02.01.2025"}};
    std::vector<cell> earlier;
    std::vector<cell> latest;
    for (int number = 1; number <= 12; ++number) {
        table.labels.emplace_back("Отрасль " + std::to_string(number));
        earlier.push_back(whole(number));
        latest.push_back(number == 12 ? cell() : whole(number == 11 ? 90 : 100 - 5 * number));
    }
    table.columns = {earlier, latest};
    return table;
}

TEST(charted_rows, the_labels_largest_at_the_latest_date) {
    struct case_ {
        std::string_view name;
        held_table table;
        std::vector<std::size_t> rows;
    };
    held_table all_of_them = twelve_industries();
    all_of_them.lines = max_chart_series;
    held_table undated = twelve_industries();
    undated.dates.clear();
    undated.columns.clear();
    const held_table two = {.sheet = "Опыт Вак",
                            .labels = {whole(0), whole(3)},
                            .dates = {"01.01.2025"},
                            .columns = {{cell(1.5), whole(2)}}};
    const case_ cases[] = {
        // The ten largest, largest first; the tie keeps the labels' order (row 1 before row 10).
        {"ten of twelve", twelve_industries(), {0, 1, 10, 2, 3, 4, 5, 6, 7, 8}},
        // Every label, the one without a value last.
        {"every label", all_of_them, {0, 1, 10, 2, 3, 4, 5, 6, 7, 8, 9, 11}},
        {"fewer labels than lines, whole and fractional values", two, {1, 0}},
        {"no dates", undated, {}},
        {"no labels", {.sheet = "Выбранные вакансии"}, {}},
    };
    for (const case_& one : cases) {
        SCOPED_TRACE(one.name);
        EXPECT_EQ(charted_rows(one.table.view()), one.rows);
    }
}

TEST(series_charts, a_chart_sheet_per_table_over_its_data_sheet_as_the_horizontal_view_has_it) {
    const temp_folder folder;
    const fs::path target = folder / "Графики 10_20_30.xlsx";
    const held_table total{.sheet = "Всего вакансий",
                           .labels = {cell("Вакансий по региону")},
                           .dates = {"01.01.2025", "02.01.2025"},
                           .columns = {{whole(5)}, {whole(17)}}};
    const held_table tracked{.sheet = "Выбранные вакансии"};  // no tracked sets: not charted
    const held_table industries = twelve_industries();
    const held_table experience{.sheet = "Опыт Вак",
                                .labels = {whole(0), whole(3)},
                                .dates = {"01.01.2025"},
                                .columns = {{whole(1), cell()}}};
    const std::vector<charted_table> tables = {total.view(), tracked.view(), industries.view(),
                                               experience.view()};
    ASSERT_TRUE(write_series_charts(target, tables, run_context{}));

    EXPECT_EQ(tab_names(target), (std::vector<std::string>{"Всего вакансий", "Вакансии по отраслям",
                                                           "Опыт Вак", "Данные 1", "Данные 2", "Данные 3"}));
    // Each data sheet holds its table as the horizontal view writes it: an empty A1, the dates
    // across, the labels down, an empty cell where a date has no value.
    const auto cells = [&target](std::string_view sheet) {
        const table data = read_sheet(target, sheet, {.header_row = 0, .mode = read_mode::value});
        std::vector<std::vector<cell>> rows{data.header_cells};
        rows.insert(rows.end(), data.rows.begin(), data.rows.end());
        return rows;
    };
    EXPECT_EQ(cells("Данные 1"),
              (std::vector<std::vector<cell>>{{cell(), cell("01.01.2025"), cell("02.01.2025")},
                                              {cell("Вакансий по региону"), whole(5), whole(17)}}));
    EXPECT_EQ(cells("Данные 3"),
              (std::vector<std::vector<cell>>{
                  {cell(), cell("01.01.2025")}, {whole(0), whole(1)}, {whole(3), cell()}}));
    const auto industry_cells = cells("Данные 2");
    ASSERT_EQ(industry_cells.size(), 13U);
    EXPECT_EQ(industry_cells[12], (std::vector<cell>{cell("Отрасль 12"), whole(12), cell()}));

    const std::vector<std::string> dates = {"01.01.2025", "02.01.2025"};
    const read_chart total_chart = read_chart_part(target, 1);
    EXPECT_EQ(total_chart.kind, "lineChart");
    EXPECT_EQ(total_chart.title, "Всего вакансий");
    EXPECT_TRUE(total_chart.legend);
    EXPECT_TRUE(total_chart.markers);
    ASSERT_EQ(total_chart.series.size(), 1U);
    EXPECT_EQ(total_chart.series[0].name.formula, "'Данные 1'!$A$2");
    EXPECT_EQ(total_chart.series[0].categories.formula, "'Данные 1'!$B$1:$C$1");
    EXPECT_EQ(total_chart.series[0].categories.cached, dates);
    EXPECT_EQ(total_chart.series[0].values.cached, (std::vector<std::string>{"5", "17"}));

    // The ten largest industries at the latest date, largest first, each over its own row.
    const read_chart industry_chart = read_chart_part(target, 2);
    EXPECT_EQ(industry_chart.kind, "lineChart");
    EXPECT_EQ(industry_chart.title, "Вакансии по отраслям");
    ASSERT_EQ(industry_chart.series.size(), 10U);
    const std::size_t rows[] = {0, 1, 10, 2, 3, 4, 5, 6, 7, 8};
    for (std::size_t idx = 0; idx < 10; ++idx) {
        SCOPED_TRACE(idx);
        const testing::read_series& series = industry_chart.series[idx];
        const std::string row = std::to_string(rows[idx] + 2);
        EXPECT_EQ(series.name.formula, "'Данные 2'!$A$" + row);
        EXPECT_EQ(series.name.cached, std::vector<std::string>{"Отрасль " + std::to_string(rows[idx] + 1)});
        EXPECT_EQ(series.categories.formula, "'Данные 2'!$B$1:$C$1");
        EXPECT_EQ(series.categories.cached, dates);
        EXPECT_EQ(series.values.formula, "'Данные 2'!$B$" + row + ":$C$" + row);
    }
    EXPECT_EQ(industry_chart.series[2].values.cached, (std::vector<std::string>{"11", "90"}));

    // A single date: columns instead of a line.
    const read_chart experience_chart = read_chart_part(target, 3);
    EXPECT_EQ(experience_chart.kind, "barChart");
    EXPECT_EQ(experience_chart.direction, "col");
    ASSERT_EQ(experience_chart.series.size(), 2U);
    // A range of one cell is written as that cell.
    EXPECT_EQ(experience_chart.series[0].categories.formula, "'Данные 3'!$B$1");
    EXPECT_EQ(experience_chart.series[0].name.cached, std::vector<std::string>{"0"});
}

TEST(series_charts, a_long_series_is_drawn_without_markers) {
    const temp_folder folder;
    const fs::path target = folder / "Графики.xlsx";
    held_table year{.sheet = "Всего вакансий", .labels = {cell("Вакансий по региону")}};
    for (int day = 1; day <= 40; ++day) {
        year.dates.push_back(day <= 31 ? fmt::format("{:02}.01.2025", day)
                                       : fmt::format("{:02}.02.2025", day - 31));
        year.columns.push_back({whole(day)});
    }
    ASSERT_TRUE(write_series_charts(target, {year.view()}, run_context{}));
    const read_chart chart = read_chart_part(target, 1);
    EXPECT_FALSE(chart.markers);
    ASSERT_EQ(chart.series.size(), 1U);
    EXPECT_EQ(chart.series[0].categories.cached.size(), 40U);
    EXPECT_EQ(chart.series[0].categories.cached.back(), "09.02.2025");
}

TEST(series_charts, nothing_to_chart_writes_nothing) {
    const temp_folder folder;
    const fs::path target = folder / "Графики.xlsx";
    EXPECT_FALSE(
        write_series_charts(target, {held_table{.sheet = "Выбранные вакансии"}.view()}, run_context{}));
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace orvella::time_series
