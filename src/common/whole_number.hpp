#pragma once

// The one reader of a cell as a whole number, which the jobs' own readers are made over:
// `convert_to_int` (0 for no number), `convert_int` of the vacancy cells (infinities give 0) and
// the monitoring's `check_data` (only a cell whose text is plain digits counts).

#include <cstdint>
#include <optional>

#include "common/cell.hpp"

namespace orvella {

/// The whole number a cell spells, if any: a number cut toward zero (beyond the 64-bit range it
/// saturates), a text of ASCII digits with an optional sign and surrounding blanks. Empty cells,
/// not-a-number, dates and other texts have none.
[[nodiscard]] std::optional<std::int64_t> whole_number_reading(const cell& value);

/// The cell as a whole number: its whole_number_reading, or 0 when it has none. An empty cell
/// counts as a missing number and gives 0, as a not-a-number value does.
[[nodiscard]] std::int64_t convert_to_int(const cell& value);

}  // namespace orvella
