#include "xlsx/chart_writer.hpp"

#include <xlsxwriter.h>

#include <new>  // std::bad_alloc
#include <optional>

#include "common/failures.hpp"
#include "xlsx/cell_text.hpp"

namespace orvella::xlsx_detail {

namespace {

uint8_t native_type(chart_type type) {
    switch (type) {
        case chart_type::line:
            return LXW_CHART_LINE;
        case chart_type::column:
            return LXW_CHART_COLUMN;
        case chart_type::bar:
            break;
    }
    return LXW_CHART_BAR;
}

/// libxlsxwriter reads a title that begins with "=" as a reference to a cell; a blank in front
/// keeps such a text a text.
std::string literal_title(std::string_view text) {
    return text.starts_with('=') ? " " + std::string(text) : std::string(text);
}

/// `marker` is the series' marker type on a line chart (none for plain lines); other charts
/// pass no marker.
void add_series(lxw_chart* chart, const chart_series& wanted, std::optional<uint8_t> marker) {
    lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
    if (series == nullptr) {
        throw std::bad_alloc();
    }
    const sheet_range& categories = wanted.categories;
    chart_series_set_categories(series, categories.sheet.c_str(), categories.first_row, categories.first_col,
                                categories.last_row, categories.last_col);
    const sheet_range& values = wanted.values;
    chart_series_set_values(series, values.sheet.c_str(), values.first_row, values.first_col, values.last_row,
                            values.last_col);
    if (wanted.name) {
        chart_series_set_name_range(series, wanted.name->sheet.c_str(), wanted.name->first_row,
                                    wanted.name->first_col);
    }
    if (marker) {
        chart_series_set_marker_type(series, *marker);
    }
    if (wanted.point_fills.empty()) {
        return;
    }
    // libxlsxwriter copies the points; the array ends with a null pointer.
    std::vector<lxw_chart_fill> fills(wanted.point_fills.size());
    std::vector<lxw_chart_point> points(wanted.point_fills.size());
    std::vector<lxw_chart_point*> listed;
    for (std::size_t point_idx = 0; point_idx < wanted.point_fills.size(); ++point_idx) {
        if (wanted.point_fills[point_idx]) {
            fills[point_idx].color = *wanted.point_fills[point_idx] & 0xFFFFFF;
            points[point_idx].fill = &fills[point_idx];
        }
        listed.push_back(&points[point_idx]);
    }
    listed.push_back(nullptr);
    if (chart_series_set_points(series, listed.data()) != LXW_NO_ERROR) {
        throw std::bad_alloc();
    }
}

}  // namespace

void add_chart_sheet(lxw_workbook* book, std::string_view name, const chart_description& chart) {
    if (chart.series.empty()) {
        throw failure("the chart '" + std::string(name) + "' has no series");
    }
    const std::string title(name);
    check_writable_sheet_name(title);
    const lxw_error invalid = workbook_validate_sheet_name(book, title.c_str());
    if (invalid != LXW_NO_ERROR) {
        throw failure("invalid sheet name '" + title + "': " + lxw_strerror(invalid));
    }
    lxw_chartsheet* sheet = workbook_add_chartsheet(book, title.c_str());
    lxw_chart* drawn = workbook_add_chart(book, native_type(chart.type));
    if (sheet == nullptr || drawn == nullptr) {
        throw std::bad_alloc();
    }
    // libxlsxwriter draws the lines of a line chart without markers unless a series asks for
    // them; the automatic marker gives each line Excel's own symbol.
    std::optional<uint8_t> marker;
    if (chart.type == chart_type::line) {
        marker = chart.plain_lines ? LXW_CHART_MARKER_NONE : LXW_CHART_MARKER_AUTOMATIC;
    }
    for (const chart_series& series : chart.series) {
        add_series(drawn, series, marker);
    }
    if (!chart.title.empty()) {
        chart_title_set_name(drawn, literal_title(chart.title).c_str());
    }
    if (!chart.legend) {
        chart_legend_set_position(drawn, LXW_CHART_LEGEND_NONE);
    }
    // libxlsxwriter's x axis is the horizontal one: the categories' axis, except where bars lie
    // flat, which swap the two.
    const bool flat = chart.type == chart_type::bar;
    lxw_chart_axis* categories = flat ? drawn->y_axis : drawn->x_axis;
    lxw_chart_axis* values = flat ? drawn->x_axis : drawn->y_axis;
    if (!chart.value_axis_title.empty()) {
        chart_axis_set_name(values, literal_title(chart.value_axis_title).c_str());
    }
    if (flat && chart.categories_top_down) {
        // Reversed, the categories read downwards; crossing at the last one keeps the values'
        // axis at the bottom.
        chart_axis_set_reverse(categories);
        chart_axis_set_crossing_max(categories);
    }
    if (flat) {
        // Names of categories beside the left edge, clear of bars that reach below zero.
        chart_axis_set_label_position(categories, LXW_CHART_AXIS_LABEL_POSITION_LOW);
    }
    if (chartsheet_set_chart(sheet, drawn) != LXW_NO_ERROR) {
        throw failure("cannot put the chart on the sheet '" + title + "'");
    }
}

}  // namespace orvella::xlsx_detail
