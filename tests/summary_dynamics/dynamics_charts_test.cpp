// The charts workbook of the dynamics: which changes a sheet's chart draws, and the workbook
// written from them, read back chart part by chart part.

#include "summary_dynamics/dynamics_charts.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/chart_reading.hpp"
#include "support/test_support.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::summary_dynamics {
namespace {

namespace fs = std::filesystem;
using testing::read_chart;
using testing::read_chart_part;
using testing::tab_names;
using testing::temp_folder;

/// A count comparison as compare_counts lays it out; the percentages do not matter here.
table count_comparison(
    const std::vector<std::pair<std::string, std::pair<std::int64_t, std::int64_t>>>& rows) {
    // Leaves out the percentage columns, so a test built on this table cannot depend on them.
    table result;
    result.columns = {"Показатель", "Первая таблица", "Вторая таблица", "Разница", "Абсолютная разница"};
    for (const auto& [label, counts] : rows) {
        // The difference is second minus first, so growth is positive: {1, 3} gives 2 and 2, while
        // {5, 0} gives -5 and an absolute 5.
        const auto [first, second] = counts;
        result.rows.push_back({cell(label), cell(first), cell(second), cell(second - first),
                               cell(second > first ? second - first : first - second)});
    }
    return result;
}

/// Forty labels: "Рост k" grew by k (k = 1..20), "Спад k" fell by k (k = 1..20), in the order a
/// comparison sorts them by text.
table forty_changes() {
    std::vector<std::pair<std::string, std::pair<std::int64_t, std::int64_t>>> rows;
    // Within one direction no two changes have the same size, so which fifteen are the largest
    // never hangs on a tie.
    for (std::int64_t k = 1; k <= 20; ++k) {
        rows.push_back({"Рост " + std::to_string(k), {100, 100 + k}});
        rows.push_back({"Спад " + std::to_string(k), {100, 100 - k}});
    }
    // A row with difference 0 that belongs neither to the rises nor to the falls; the expected
    // labels of the tests have no place for it.
    rows.push_back({"Без изменений", {5, 5}});
    return count_comparison(rows);
}

// Keeps the order of the rows, so comparing the result checks the selection and the sorting at
// once.
std::vector<std::string> labels_of(const sheet_changes& changes) {
    std::vector<std::string> labels;
    for (const count_change& change : changes.rows) {
        labels.push_back(change.label);
    }
    return labels;
}

// With twenty rises and twenty falls given, the five smallest of each direction have to drop out,
// which leaves thirty rows.
TEST(largest_changes, the_fifteen_largest_rises_and_falls_from_the_greatest_growth_down) {
    const auto changes = largest_changes("Вакансии по отраслям", comparison_kind::count, forty_changes());
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->sheet, "Вакансии по отраслям");
    std::vector<std::string> expected;
    for (int k = 20; k >= 6; --k) {
        expected.push_back("Рост " + std::to_string(k));
    }
    // The falls run from the smallest one kept to the deepest, so the differences descend through
    // the whole list: 20 to 6, then -6 to -20.
    for (int k = 6; k <= 20; ++k) {
        expected.push_back("Спад " + std::to_string(k));
    }
    EXPECT_EQ(labels_of(*changes), expected);
    // The labels alone would not show swapped counts or a lost sign, so both end rows are compared
    // in full.
    EXPECT_EQ(changes->rows.front(), (count_change{"Рост 20", 100, 120, 20}));
    EXPECT_EQ(changes->rows.back(), (count_change{"Спад 20", 100, 80, -20}));
}

TEST(largest_changes, by_kind_of_comparison) {
    // A vacancy comparison has two text columns before its counts, which moves the difference from
    // the fourth column to the fifth.
    table vacancies;
    vacancies.columns = {"Работодатель", "Вакансия", "Первая таблица", "Вторая таблица", "Разница"};
    vacancies.rows = {{cell("ООО РОМАШКА"), cell("Повар"), cell(std::int64_t{1}), cell(std::int64_t{4}),
                       cell(std::int64_t{3})},
                      {cell("АО ВАСИЛЁК"), cell("Врач"), cell(std::int64_t{2}), cell(std::int64_t{0}),
                       cell(std::int64_t{-2})}};
    struct case_ {
        std::string_view name;
        comparison_kind kind;
        table compared;
        std::vector<std::string> labels;  // none: no chart
    };
    // In the tie case Б and А both grow by 2 and Б comes first, as in the table, although А sorts
    // before it. The salary case uses counts that would give a chart under the count kind, so the
    // kind alone must turn it down.
    const case_ cases[] = {
        {"equal ties keep the sheet's order",
         comparison_kind::count,
         count_comparison({{"Б", {1, 3}}, {"А", {1, 3}}, {"В", {2, 1}}}),
         {"Б", "А", "В"}},
        {"rises only", comparison_kind::count, count_comparison({{"А", {0, 3}}}), {"А"}},
        {"nothing changed", comparison_kind::count, count_comparison({{"А", {3, 3}}}), {}},
        {"no rows", comparison_kind::count, count_comparison({}), {}},
        {"a vacancy is named with its employer",
         comparison_kind::vacancy,
         vacancies,
         {"Повар (ООО РОМАШКА)", "Врач (АО ВАСИЛЁК)"}},
        {"salaries are no counts", comparison_kind::salary, count_comparison({{"А", {1, 3}}}), {}},
    };
    for (const case_& one : cases) {
        SCOPED_TRACE(one.name);
        const auto changes = largest_changes("Лист", one.kind, one.compared);
        if (one.labels.empty()) {
            EXPECT_FALSE(changes);
        } else {
            // Stops before the empty optional is dereferenced; it also ends the whole test, so the
            // cases after a failing one do not run.
            ASSERT_TRUE(changes);
            EXPECT_EQ(labels_of(*changes), one.labels);
        }
    }
}

TEST(dynamics_charts, a_bar_chart_per_sheet_rises_green_falls_orange_the_largest_rise_on_top) {
    const temp_folder folder;
    const fs::path target = folder / "Графики изменений 10_20_30.xlsx";
    std::vector<sheet_changes> changes;
    // Dereferenced unchecked, which holds because both tables given here contain changes.
    changes.push_back(*largest_changes("Вакансии по отраслям", comparison_kind::count, forty_changes()));
    // A compared sheet that has the name of a data sheet pushes that data sheet's name aside.
    changes.push_back(*largest_changes("данные 1", comparison_kind::count,
                                       count_comparison({{"А", {1, 4}}, {"Б", {5, 0}}})));
    ASSERT_TRUE(write_dynamics_charts(target, changes, run_context{}));

    // Chart sheets come first, then the data sheets in the same order. Excel compares sheet names
    // without regard to case, so "Данные 1" collides with "данные 1" and takes the suffix " (2)".
    EXPECT_EQ(tab_names(target),
              (std::vector<std::string>{"Вакансии по отраслям", "данные 1", "Данные 1 (2)", "Данные 2"}));
    const table data = read_sheet(target, "Данные 2", {.header_row = 1, .mode = read_mode::value});
    EXPECT_EQ(data.columns,
              (std::vector<std::string>{"Показатель", "Первая таблица", "Вторая таблица", "Разница"}));
    // Four columns are written, without the absolute difference: А goes from 1 to 4 for 3, Б from
    // 5 to 0 for -5.
    EXPECT_EQ(data.rows,
              (std::vector<table_row>{
                  {cell("А"), cell(std::int64_t{1}), cell(std::int64_t{4}), cell(std::int64_t{3})},
                  {cell("Б"), cell(std::int64_t{5}), cell(std::int64_t{0}), cell(std::int64_t{-5})}}));

    const read_chart chart = read_chart_part(target, 1);
    EXPECT_EQ(chart.kind, "barChart");
    EXPECT_EQ(chart.direction, "bar");
    EXPECT_EQ(chart.title, "Вакансии по отраслям");
    // A horizontal bar chart puts its first category at the bottom; the reversed axis brings the
    // first row, the largest rise, to the top.
    EXPECT_TRUE(chart.categories_reversed);
    ASSERT_EQ(chart.series.size(), 1U);
    const testing::read_series& series = chart.series[0];
    // The references must follow the renamed data sheet, and its name needs quotes because of the
    // spaces and brackets.
    EXPECT_EQ(series.name.formula, "'Данные 1 (2)'!$D$1");
    EXPECT_EQ(series.name.cached, std::vector<std::string>{"Разница"});
    // Thirty rows below the header in row 1 end at row 31.
    EXPECT_EQ(series.categories.formula, "'Данные 1 (2)'!$A$2:$A$31");
    EXPECT_EQ(series.values.formula, "'Данные 1 (2)'!$D$2:$D$31");
    ASSERT_EQ(series.categories.cached.size(), 30U);
    EXPECT_EQ(series.categories.cached.front(), "Рост 20");
    EXPECT_EQ(series.categories.cached.back(), "Спад 20");
    EXPECT_EQ(series.values.cached.front(), "20");
    EXPECT_EQ(series.values.cached.back(), "-20");
    ASSERT_EQ(series.point_fills.size(), 30U);
    // Points 0 to 14 are the fifteen rises and points 15 to 29 the fifteen falls.
    for (std::size_t point = 0; point < 30; ++point) {
        EXPECT_EQ(series.point_fills[point],
                  std::make_pair(point, std::string(point < 15 ? "90EE90" : "FFA500")));
    }
    EXPECT_EQ(read_chart_part(target, 2).series[0].categories.cached, (std::vector<std::string>{"А", "Б"}));
}

// An empty list of changes is reported by the return value, and no empty workbook is left behind.
TEST(dynamics_charts, nothing_to_chart_writes_nothing) {
    const temp_folder folder;
    const fs::path target = folder / "Графики изменений.xlsx";
    EXPECT_FALSE(write_dynamics_charts(target, {}, run_context{}));
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace orvella::summary_dynamics
