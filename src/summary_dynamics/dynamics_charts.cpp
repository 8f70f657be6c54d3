#include "summary_dynamics/dynamics_charts.hpp"

#include <algorithm>
#include <string>

#include "common/utf8_text.hpp"
#include "support/orvella_support_functions.hpp"
#include "xlsx/xlsx_chart.hpp"
#include "xlsx/xlsx_file.hpp"

namespace orvella::summary_dynamics {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view data_sheet_prefix = "Данные ";

/// The columns of a data sheet; "Разница" names the chart's series.
constexpr std::string_view data_headers[] = {"Показатель", "Первая таблица", "Вторая таблица", "Разница"};
constexpr std::uint16_t difference_col = 3;

/// Where a comparison keeps its label, counts and change, by its columns' positions.
struct count_columns {
    std::size_t first, second, difference;
};

std::int64_t whole_of(const cell& value) {
    return value.is_whole() ? value.whole() : 0;
}

/// "Данные N", or, when a compared sheet has that name already (Excel tells sheet names apart
/// without regard to letter case), "Данные N (2)" and so on.
std::string data_sheet_name(std::size_t number, const std::vector<std::string>& chart_sheets) {
    const std::string base = std::string(data_sheet_prefix) + std::to_string(number);
    const auto taken = [&chart_sheets](const std::string& name) {
        const std::string folded = to_lower(name);
        return std::any_of(chart_sheets.begin(), chart_sheets.end(),
                           [&folded](const std::string& sheet) { return to_lower(sheet) == folded; });
    };
    std::string name = base;
    for (std::size_t copy = 2; taken(name); ++copy) {
        name = base + " (" + std::to_string(copy) + ")";
    }
    return name;
}

std::uint32_t change_fill(const count_change& change) {
    return change.difference < 0 ? support::orange_fill : support::light_green_fill;
}

void write_data_sheet(xlsx_file& file, const std::string& name, const sheet_changes& changes) {
    const std::size_t sheet = file.add_sheet(name);
    for (std::uint16_t col = 0; col < std::size(data_headers); ++col) {
        file.write(sheet, 0, col, cell(data_headers[col]), &header_style());
    }
    for (std::size_t row_idx = 0; row_idx < changes.rows.size(); ++row_idx) {
        const count_change& change = changes.rows[row_idx];
        cell_style coloured;
        coloured.font_color = support::black_font;
        coloured.fill_color = change_fill(change);
        const auto row = static_cast<std::uint32_t>(row_idx + 1);
        file.write(sheet, row, 0, cell(change.label), &coloured);
        file.write(sheet, row, 1, cell(change.first), &coloured);
        file.write(sheet, row, 2, cell(change.second), &coloured);
        file.write(sheet, row, difference_col, cell(change.difference), &coloured);
    }
    // Labels are long: wide enough to read most of them whole.
    file.set_column_width(sheet, 0, 60);
}

chart_description changes_chart(const sheet_changes& changes, const std::string& data_sheet) {
    chart_description chart;
    chart.type = chart_type::bar;
    chart.title = changes.sheet;
    chart.legend = false;
    chart.categories_top_down = true;
    chart.value_axis_title = std::string(data_headers[difference_col]);
    const auto last_row = static_cast<std::uint32_t>(changes.rows.size());
    chart_series series{
        .name = sheet_range{data_sheet, 0, difference_col, 0, difference_col},
        .categories = {data_sheet, 1, 0, last_row, 0},
        .values = {data_sheet, 1, difference_col, last_row, difference_col},
    };
    for (const count_change& change : changes.rows) {
        series.point_fills.emplace_back(change_fill(change));
    }
    chart.series.push_back(std::move(series));
    return chart;
}

}  // namespace

std::optional<sheet_changes> largest_changes(std::string_view sheet, comparison_kind kind,
                                             const table& compared) {
    // The comparison's own columns: "Показатель", the two counts and "Разница"; the vacancy
    // comparison has the employer and the vacancy in front.
    count_columns columns{1, 2, 3};
    switch (kind) {
        case comparison_kind::count:
            break;
        case comparison_kind::vacancy:
            columns = {2, 3, 4};
            break;
        case comparison_kind::salary:
            return std::nullopt;
    }
    std::vector<count_change> rises;
    std::vector<count_change> falls;
    for (const table_row& row : compared.rows) {
        const std::int64_t difference = whole_of(row[columns.difference]);
        if (difference == 0) {
            continue;
        }
        count_change change;
        change.label = kind == comparison_kind::vacancy ? row[1].to_text() + " (" + row[0].to_text() + ")"
                                                        : row[0].to_text();
        change.first = whole_of(row[columns.first]);
        change.second = whole_of(row[columns.second]);
        change.difference = difference;
        (difference > 0 ? rises : falls).push_back(std::move(change));
    }
    if (rises.empty() && falls.empty()) {
        return std::nullopt;
    }
    const auto larger = [](const count_change& a, const count_change& b) {
        return a.difference > b.difference;
    };
    std::stable_sort(rises.begin(), rises.end(), larger);
    rises.resize(std::min(rises.size(), charted_changes));
    // The largest falls, then in the order the chart reads them: the largest last.
    std::stable_sort(falls.begin(), falls.end(), [](const count_change& a, const count_change& b) {
        return a.difference < b.difference;
    });
    falls.resize(std::min(falls.size(), charted_changes));
    std::reverse(falls.begin(), falls.end());
    sheet_changes result{std::string(sheet), std::move(rises)};
    result.rows.insert(result.rows.end(), std::make_move_iterator(falls.begin()),
                       std::make_move_iterator(falls.end()));
    return result;
}

bool write_dynamics_charts(const fs::path& target, const std::vector<sheet_changes>& changes,
                           const run_context& stage) {
    if (changes.empty()) {
        return false;
    }
    // Built in memory: the charts take their values from the cells when the workbook is packed.
    xlsx_file file(target);
    std::vector<std::string> chart_sheets;
    for (const sheet_changes& sheet : changes) {
        chart_sheets.push_back(sheet.sheet);
    }
    std::vector<std::string> data_sheets;
    for (std::size_t sheet_idx = 0; sheet_idx < changes.size(); ++sheet_idx) {
        stage.check_cancelled();
        data_sheets.push_back(data_sheet_name(sheet_idx + 1, chart_sheets));
        file.add_chart_sheet(changes[sheet_idx].sheet, changes_chart(changes[sheet_idx], data_sheets.back()));
    }
    for (std::size_t sheet_idx = 0; sheet_idx < changes.size(); ++sheet_idx) {
        write_data_sheet(file, data_sheets[sheet_idx], changes[sheet_idx]);
        stage.report_work(sheet_idx + 1, changes.size());
    }
    // The last check: once packed, the workbook takes its place.
    stage.check_cancelled();
    file.save();
    return true;
}

}  // namespace orvella::summary_dynamics
