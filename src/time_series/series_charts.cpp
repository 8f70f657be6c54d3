#include "time_series/series_charts.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>

#include "xlsx/xlsx_chart.hpp"
#include "xlsx/xlsx_file.hpp"

namespace orvella::time_series {

namespace fs = std::filesystem;

namespace {

/// Rows between two reports of progress, which also check for cancellation.
constexpr std::size_t rows_per_report = 512;
/// Above this many dates a line is drawn without a marker at each date.
constexpr std::size_t most_marked_dates = 31;

constexpr std::string_view data_sheet_prefix = "Данные ";

bool charted(const charted_table& table) {
    return !table.labels.empty() && !table.dates.empty();
}

/// The table as the horizontal view lays it out: an empty A1, the dates across row 1, the
/// labels down column A, the values beside them.
void write_data_sheet(xlsx_file& file, const std::string& name, const charted_table& table,
                      std::size_t& rows_done, std::size_t rows_total, const run_context& stage) {
    const std::size_t sheet = file.add_sheet(name);
    for (std::size_t col_idx = 0; col_idx < table.dates.size(); ++col_idx) {
        file.write(sheet, 0, column_number(col_idx + 1), cell(table.dates[col_idx]), &header_style());
    }
    for (std::size_t row_idx = 0; row_idx < table.labels.size(); ++row_idx) {
        file.write(sheet, row_number(row_idx + 1), 0, table.labels[row_idx], &header_style());
        for (std::size_t col_idx = 0; col_idx < table.values.size(); ++col_idx) {
            const cell& value = table.values[col_idx][row_idx];
            if (!value.is_empty()) {
                file.write(sheet, row_number(row_idx + 1), column_number(col_idx + 1), value);
            }
        }
        if (++rows_done % rows_per_report == 0) {
            stage.report_progress(static_cast<double>(rows_done) / static_cast<double>(rows_total));
        }
    }
}

/// The chart of a table over its data sheet: a line per charted row (a column group for a single
/// date), named by the row's label, over the dates of row 1.
chart_description table_chart(const charted_table& table, const std::string& data_sheet) {
    chart_description chart;
    chart.type = table.dates.size() == 1 ? chart_type::column : chart_type::line;
    chart.title = std::string(table.sheet);
    chart.plain_lines = table.dates.size() > most_marked_dates;
    const auto last_col = column_number(table.dates.size());
    for (const std::size_t row_idx : charted_rows(table)) {
        const std::uint32_t row = row_number(row_idx + 1);
        chart.series.push_back({
            .name = sheet_range{data_sheet, row, 0, row, 0},
            .categories = {data_sheet, 0, 1, 0, last_col},
            .values = {data_sheet, row, 1, row, last_col},
        });
    }
    return chart;
}

}  // namespace

std::vector<std::size_t> charted_rows(const charted_table& table) {
    if (!charted(table) || table.values.empty()) {
        return {};
    }
    const std::span<const cell> latest = table.values.back();
    std::vector<std::size_t> rows(table.labels.size());
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    const auto value_at = [&latest](std::size_t row_idx) {
        const cell& value = latest[row_idx];
        return value.is_number() ? value.number() : -std::numeric_limits<double>::infinity();
    };
    const std::size_t kept = std::min({table.lines, rows.size(), max_chart_series});
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end(),
                      [&value_at](std::size_t a, std::size_t b) {
                          const double left = value_at(a);
                          const double right = value_at(b);
                          return left != right ? left > right : a < b;
                      });
    rows.resize(kept);
    return rows;
}

bool write_series_charts(const fs::path& target, const std::vector<charted_table>& tables,
                         const run_context& stage) {
    std::vector<const charted_table*> drawn;
    std::size_t rows_total = 0;
    for (const charted_table& table : tables) {
        if (charted(table)) {
            drawn.push_back(&table);
            rows_total += table.labels.size();
        }
    }
    if (drawn.empty()) {
        return false;
    }
    // Built in memory: the charts take their values from the cells when the workbook is packed.
    xlsx_file file(target);
    std::vector<std::string> data_sheets;
    for (std::size_t table_idx = 0; table_idx < drawn.size(); ++table_idx) {
        data_sheets.push_back(std::string(data_sheet_prefix) + std::to_string(table_idx + 1));
        file.add_chart_sheet(drawn[table_idx]->sheet, table_chart(*drawn[table_idx], data_sheets.back()));
    }
    std::size_t rows_done = 0;
    for (std::size_t table_idx = 0; table_idx < drawn.size(); ++table_idx) {
        write_data_sheet(file, data_sheets[table_idx], *drawn[table_idx], rows_done, rows_total, stage);
    }
    // The last check: once packed, the workbook takes its place.
    stage.check_cancelled();
    file.save();
    return true;
}

}  // namespace orvella::time_series
