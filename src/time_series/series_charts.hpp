#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "common/cell.hpp"
#include "common/outcome.hpp"
#include "common/run_context.hpp"

namespace orvella::time_series {

/// Most labels a chart of a wide table draws.
inline constexpr std::size_t charted_labels = 10;
/// Most series Excel draws in one chart: the tracked sets, each drawn, stop there.
inline constexpr std::size_t max_chart_series = 255;

/// One wide table as its chart takes it: views into the table the run built, valid while the
/// charts workbook is written.
struct charted_table {
    /// Its sheet in the horizontal view: the chart sheet's name and the chart's title.
    std::string_view sheet{};
    std::span<const cell> labels{};
    /// The date texts, earliest first.
    std::vector<std::string_view> dates{};
    /// One column per date, a cell per label (empty where the date has no value).
    std::vector<std::span<const cell>> values{};
    /// How many labels the chart draws: those with the largest values at the latest date.
    std::size_t lines = charted_labels;
};

/// The rows a table's chart draws: the `lines` labels with the largest values at the latest
/// date, largest first (a label without a value there last); equal values keep the labels'
/// order. Empty for a table without labels or dates.
std::vector<std::size_t> charted_rows(const charted_table& table);

/// Writes the charts workbook of the time series: for each table with labels and dates, a chart
/// sheet named like its sheet in the horizontal view with a line chart of its charted rows over
/// the dates (a column chart for a single date), titled with that name, the dates as categories
/// and the labels in the legend; then, in the same order, the data sheets "Данные 1", "Данные 2",
/// …, each holding its table as the horizontal view does. Reports its progress to `stage` (and so
/// obeys its cancellation). Returns false, writing nothing, when no table has labels and dates.
bool write_series_charts(const std::filesystem::path& target, const std::vector<charted_table>& tables,
                         const run_context& stage);

}  // namespace orvella::time_series
