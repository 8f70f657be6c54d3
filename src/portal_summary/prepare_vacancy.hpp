#pragma once

#include <cstddef>
#include <memory>

#include "common/cell.hpp"
#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "common/table.hpp"

namespace orvella::portal_summary {

/// Turns the export rows of one region (the forty export columns, named by their export headers,
/// in export line order) into the prepared vacancy table of 53 columns. `now` is the run's local
/// time, from which a date text takes the parts it lacks. Throws missing_key naming a missing
/// export column.
table prepare_data_vacancy(const table& region_rows, const date_time& now);

/// The same preparation, releasing each export row as soon as its prepared row is built, so the
/// region is never held twice in full; `region_rows` is left without rows.
table prepare_data_vacancy(table&& region_rows, const date_time& now);

/// The consuming preparation at the context's "now", reporting the rows done to the context's
/// stage (which throws `cancelled` once the run is cancelled).
table prepare_data_vacancy(table&& region_rows, const run_context& context);

/// The consuming preparation on a thread of its own while the export is still being read: the
/// reading hands the region's rows over as it keeps them, and `finish` waits for the last of
/// them. Rows are prepared in the order they are handed over, with the same result as
/// prepare_data_vacancy. Destroying it before `finish` (a reading that failed or was cancelled)
/// stops the thread and drops the rows.
class concurrent_preparation {
  public:
    /// `now` as for prepare_data_vacancy.
    explicit concurrent_preparation(const date_time& now);
    ~concurrent_preparation();
    concurrent_preparation(const concurrent_preparation&) = delete;
    concurrent_preparation& operator=(const concurrent_preparation&) = delete;

    /// Moves the rows out of `region_rows` (the export rows as the reading keeps them) to be
    /// prepared. A table that lacks one of the forty export columns keeps its rows and nothing is
    /// prepared: the export is refused for its missing columns before the preparation is needed.
    void take(table& region_rows);

    /// The rows handed over so far.
    [[nodiscard]] std::size_t rows_taken() const;

    /// Waits for the prepared table, reporting the rows done to the context's stage (which throws
    /// `cancelled` once the run is cancelled); rethrows what stopped the preparation.
    table finish(const run_context& context);

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace orvella::portal_summary
