#pragma once

#include <string>

// The inputs of the jobs that later versions add. The window's tabs already fill them and the
// command line already knows their options; each aggregate sits in the namespace its job will live
// in, so that when the job lands, the aggregate moves next to its entry operation and keeps its
// name. Paths are UTF-8 texts as chosen, typed texts are untrimmed, and an optional workbook the
// user did not choose is "Не выбрано".

namespace orvella::time_series {

/// What the tab of time series over summaries passes to `processing_time_series`.
struct summary_series_input {
    std::string data_folder;
    std::string output_dir;
    std::string tracked_file;

    friend bool operator==(const summary_series_input&, const summary_series_input&) = default;
};

/// What the tab of time series over vacancy lists passes to `processing_time_series_list_vac`.
struct list_series_input {
    std::string data_folder;
    std::string output_dir;
    std::string columns_file;
    std::string tracked_file;
    /// The sheet of each vacancy list the rows are collected from.
    std::string sheet;

    friend bool operator==(const list_series_input&, const list_series_input&) = default;
};

}  // namespace orvella::time_series
