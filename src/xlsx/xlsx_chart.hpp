#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvella {

/// A rectangle of cells on one worksheet of the workbook being written: the sheet by its name
/// (it may be added after the chart), rows and columns 0-based and inclusive.
struct sheet_range {
    std::string sheet{};
    std::uint32_t first_row = 0;
    std::uint16_t first_col = 0;
    std::uint32_t last_row = 0;
    std::uint16_t last_col = 0;

    friend bool operator==(const sheet_range&, const sheet_range&) = default;
};

/// How a chart draws its series.
enum class chart_type {
    line,    ///< a line per series over the categories
    column,  ///< upright bars, the series side by side in each category
    bar,     ///< horizontal bars
};

/// One series of a chart: its values over the chart's categories, both ranges of the workbook's
/// worksheets, so that the chart follows the cells when a user edits them.
struct chart_series {
    /// The cell that names the series in the legend; none leaves it unnamed.
    std::optional<sheet_range> name{};
    sheet_range categories{};
    sheet_range values{};
    /// Fill colours of single points (0xRRGGBB), by their position in the series; a point
    /// without one keeps the series' colour.
    std::vector<std::optional<std::uint32_t>> point_fills{};
};

/// A native chart of the workbook: its kind, its title and its series.
struct chart_description {
    chart_type type = chart_type::line;
    std::string title{};
    std::vector<chart_series> series{};
    bool legend = true;
    /// Lines without a marker at each point (long series, where markers would hide the line).
    bool plain_lines = false;
    /// The name shown along the axis of values; none when empty.
    std::string value_axis_title{};
    /// Bar charts: the first category at the top, as the rows of the data read (Excel otherwise
    /// draws the first at the bottom).
    bool categories_top_down = false;
};

}  // namespace orvella
