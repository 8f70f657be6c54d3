#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cell.hpp"
#include "common/outcome.hpp"
#include "common/run_context.hpp"

namespace orvella::time_series {

/// What the tab of time series over summaries passes to `processing_time_series`.
struct summary_series_input {
    std::string data_folder;
    std::string output_dir;
    std::string tracked_file;
    /// "Yes" leaves the charts workbook out (charts_outcome.hpp); the window, which shows no box for
    /// it, passes "No" as the command line does without --no-charts.
    std::string no_charts{};

    friend bool operator==(const summary_series_input&, const summary_series_input&) = default;
};

/// Turns a folder of summary workbooks, one per date, into time series: the wide tables
/// ("Горизонтальный вид {time}.xlsx", "Вертикальный вид {time}.xlsx"), the long tables ("Для сводов
/// {time}.xlsx" and the folder "Отдельные своды"), the tracked-vacancy counts, and the list of the
/// workbooks and sheets that could not be used ("Ошибки_{time}.xlsx"); then, unless left out,
/// the charts of the wide tables ("Графики {time}.xlsx"). Returns the run's one message box.
outcome processing_time_series(const summary_series_input& input, const run_context& context);

/// Orders the labels of a time series: numbers by value before texts by code point.
bool label_less(const cell& left, const cell& right);

}  // namespace orvella::time_series
