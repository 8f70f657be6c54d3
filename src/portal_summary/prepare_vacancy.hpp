#pragma once

#include "common/cell.hpp"
#include "common/outcome.hpp"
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

}  // namespace orvella::portal_summary
