// Chart sheets of a workbook built in memory: each case writes a real .xlsx with data and charts,
// then reads the chart parts back (kinds, ranges, the values cached with them, colours) and the
// data through the workbook reader.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "support/chart_reading.hpp"
#include "support/test_support.hpp"
#include "xlsx/xlsx_file.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella {
namespace {

namespace fs = std::filesystem;
using testing::read_chart;
using testing::read_chart_part;
using testing::tab_names;
using testing::temp_folder;

/// A sheet "Данные 1" of two labels over three dates: dates in B1:D1, labels in A2:A3.
std::size_t write_data(xlsx_file& file) {
    const std::size_t sheet = file.add_sheet("Данные 1");
    const std::vector<std::string> dates = {"01.01.2025", "02.01.2025", "03.01.2025"};
    for (std::uint16_t col = 0; col < dates.size(); ++col) {
        file.write(sheet, 0, col + 1, cell(dates[col]));
    }
    file.write(sheet, 1, 0, cell("Строительство"));
    file.write(sheet, 2, 0, cell(std::int64_t{3}));  // a label may be a number (years of experience)
    for (std::uint16_t col = 1; col <= 3; ++col) {
        file.write(sheet, 1, col, cell(std::int64_t{10 * col}));
        file.write(sheet, 2, col, cell(0.5 * col));
    }
    return sheet;
}

chart_series row_series(std::uint32_t row) {
    return {.name = sheet_range{"Данные 1", row, 0, row, 0},
            .categories = {"Данные 1", 0, 1, 0, 3},
            .values = {"Данные 1", row, 1, row, 3}};
}

TEST(chart_writer, a_line_chart_sheet_refers_to_its_rows_and_caches_their_values) {
    const temp_folder folder;
    const fs::path target = folder / "Графики.xlsx";
    {
        xlsx_file file(target);
        file.add_chart_sheet("Вакансии по отраслям", {.type = chart_type::line,
                                                      .title = "Вакансии по отраслям",
                                                      .series = {row_series(1), row_series(2)},
                                                      .plain_lines = true});
        write_data(file);
        file.save();
    }
    // The chart sheet comes first, as it was added; the data sheet reads back unchanged.
    EXPECT_EQ(tab_names(target), (std::vector<std::string>{"Вакансии по отраслям", "Данные 1"}));
    const table data = read_sheet(target, "Данные 1", {.header_row = 0, .mode = read_mode::value});
    ASSERT_EQ(data.rows.size(), 2U);
    EXPECT_EQ(data.rows[0][3], cell(std::int64_t{30}));

    const read_chart chart = read_chart_part(target, 1);
    EXPECT_EQ(chart.kind, "lineChart");
    EXPECT_EQ(chart.title, "Вакансии по отраслям");
    EXPECT_TRUE(chart.legend);
    EXPECT_FALSE(chart.markers);
    ASSERT_EQ(chart.series.size(), 2U);
    const std::vector<std::string> dates = {"01.01.2025", "02.01.2025", "03.01.2025"};
    struct expected {
        std::string name_formula, name, values_formula;
        std::vector<std::string> values;
    };
    const expected wanted[] = {
        {"'Данные 1'!$A$2", "Строительство", "'Данные 1'!$B$2:$D$2", {"10", "20", "30"}},
        {"'Данные 1'!$A$3", "3", "'Данные 1'!$B$3:$D$3", {"0.5", "1", "1.5"}},
    };
    for (std::size_t idx = 0; idx < chart.series.size(); ++idx) {
        SCOPED_TRACE(idx);
        const testing::read_series& series = chart.series[idx];
        EXPECT_EQ(series.name.formula, wanted[idx].name_formula);
        EXPECT_EQ(series.name.cached, std::vector<std::string>{wanted[idx].name});
        EXPECT_EQ(series.categories.formula, "'Данные 1'!$B$1:$D$1");
        EXPECT_EQ(series.categories.cached, dates);
        EXPECT_EQ(series.values.formula, wanted[idx].values_formula);
        EXPECT_EQ(series.values.cached, wanted[idx].values);
    }
}

TEST(chart_writer, a_bar_chart_colours_single_bars_and_reads_from_the_top) {
    const temp_folder folder;
    const fs::path target = folder / "Графики изменений.xlsx";
    {
        xlsx_file file(target);
        write_data(file);
        chart_series series = row_series(1);
        series.point_fills = {0x90EE90, std::nullopt, 0xFFA500};
        file.add_chart_sheet("Изменения", {.type = chart_type::bar,
                                           .title = "=Изменения",
                                           .series = {series},
                                           .legend = false,
                                           .value_axis_title = "Разница",
                                           .categories_top_down = true});
        file.save();
    }
    EXPECT_EQ(tab_names(target), (std::vector<std::string>{"Данные 1", "Изменения"}));
    const read_chart chart = read_chart_part(target, 1);
    EXPECT_EQ(chart.kind, "barChart");
    EXPECT_EQ(chart.direction, "bar");
    // A title that begins with "=" stays a text instead of becoming a reference.
    EXPECT_EQ(chart.title, " =Изменения");
    EXPECT_FALSE(chart.legend);
    EXPECT_TRUE(chart.categories_reversed);
    ASSERT_EQ(chart.series.size(), 1U);
    // The point without a colour of its own keeps the series' colour.
    EXPECT_EQ(chart.series[0].point_fills,
              (std::vector<std::pair<std::size_t, std::string>>{{0, "90EE90"}, {2, "FFA500"}}));
}

TEST(chart_writer, a_column_chart_for_a_single_category) {
    const temp_folder folder;
    const fs::path target = folder / "Графики.xlsx";
    {
        xlsx_file file(target);
        write_data(file);
        chart_series series = row_series(2);
        series.categories.last_col = 1;
        series.values.last_col = 1;
        file.add_chart_sheet("Опыт Вак",
                             {.type = chart_type::column, .title = "Опыт Вак", .series = {series}});
        file.save();
    }
    const read_chart chart = read_chart_part(target, 1);
    EXPECT_EQ(chart.kind, "barChart");
    EXPECT_EQ(chart.direction, "col");
    ASSERT_EQ(chart.series.size(), 1U);
    EXPECT_EQ(chart.series[0].categories.cached, std::vector<std::string>{"01.01.2025"});
    EXPECT_EQ(chart.series[0].values.cached, std::vector<std::string>{"0.5"});
}

TEST(chart_writer, refuses_charts_it_cannot_write) {
    const temp_folder folder;
    {
        // Nothing to draw.
        xlsx_file file(folder / "пусто.xlsx");
        EXPECT_THROW(file.add_chart_sheet("График", {}), failure);
    }
    {
        // Two sheets of one name.
        xlsx_file file(folder / "имя.xlsx");
        write_data(file);
        EXPECT_THROW(file.add_chart_sheet("Данные 1", {.series = {row_series(1)}}), failure);
    }
    {
        // A streamed workbook keeps no cells to give a chart its values.
        xlsx_file file(folder / "поток.xlsx", {.constant_memory = true});
        file.add_sheet("Данные 1");
        EXPECT_THROW(file.add_chart_sheet("График", {.series = {row_series(1)}}), std::logic_error);
    }
}

}  // namespace
}  // namespace orvella
