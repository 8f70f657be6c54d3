#pragma once

// The time series of summaries: writing the wide tables (across, or down when they are too wide)
// and the long tables, with the share of the writing done; the wide tables as their charts take
// them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/run_context.hpp"
#include "time_series/series_charts.hpp"
#include "time_series/summary_series_tables.hpp"
#include "xlsx/xlsx_file.hpp"

namespace orvella::time_series::series_detail {

namespace fs = std::filesystem;

/// Calls the run's progress every few hundred rows, which also checks for cancellation.
class write_meter {
  public:
    write_meter(const run_context& stage, std::size_t total)
        : stage_(stage), total_(std::max<std::size_t>(total, 1)) {}

    void rows(std::size_t count) {
        std::lock_guard lock(mutex_);
        done_ += count;
        stage_.report_progress(static_cast<double>(done_) / static_cast<double>(total_));
    }

  private:
    const run_context& stage_;
    std::size_t total_;
    std::mutex mutex_;
    std::size_t done_ = 0;
};

std::unique_ptr<xlsx_file> write_wide_workbook(const fs::path& target,
                                               const std::array<wide_table, wide_count>& wide, bool vertical,
                                               write_meter& meter);

/// A long table: its column names in row 1, then the rows of each workbook under them, its date in
/// "Данные_на" and 0 in every cell without a value.
void write_long_sheet(xlsx_file& file, std::string_view name, const long_table& data, write_meter& meter);

std::unique_ptr<xlsx_file> open_for(const fs::path& target, std::size_t cells);

std::size_t long_cells(const long_table& data);

/// The wide tables as their charts take them; every tracked set is drawn.
std::vector<charted_table> charted_tables(const std::array<wide_table, wide_count>& wide);

}  // namespace orvella::time_series::series_detail
