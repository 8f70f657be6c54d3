#pragma once

// The checks of the September 2025 target-training sheet "3. Целевики": the employer's ИНН and the
// contract-state columns 6 to 10 against the template's drop-down lists.

#include <optional>
#include <string_view>

#include "monitoring/monitoring_2025.hpp"

namespace orvella::monitoring {

/// Who a termination of a target contract (list B) or its reason (list C) goes back to.
enum class termination_side { graduate, employer, independent };

/// The side of a value of list B (column 8), if it is one.
std::optional<termination_side> termination_kind(std::string_view value);
/// The side of a value of list C (column 9), if it is one.
std::optional<termination_side> termination_reason(std::string_view value);
/// True for a value of list A (column 7: the placement while the contract is in force).
bool is_placement_in_force(std::string_view value);
/// True for a value of list D (column 10: the situation after the termination).
bool is_situation_after_termination(std::string_view value);

/// Rows whose ИНН column does not have exactly 10 or 12 characters.
error_rows check_inn_target(const form_rows& rows, std::string_view column, std::string_view file,
                            std::string_view sheet);
/// Rows where column 7 does not fit column 6 ("действует" with a value of list A, "расторгнут"
/// with no value).
error_rows check_six_seven_target(const form_rows& rows, std::string_view file, std::string_view sheet);
/// Rows where columns 8 to 10 do not fit column 6 ("расторгнут" with values of lists B, C, D,
/// "действует" with none).
error_rows check_six_ten_target(const form_rows& rows, std::string_view file, std::string_view sheet);
/// Rows of a contract not in force whose termination (column 8) and reason (column 9) are not of
/// one side.
error_rows check_employers_target(const form_rows& rows, std::string_view file, std::string_view sheet);

/// Every check of the target sheet, in order: the specialty and unique-number checks shared with
/// the nosology sheet, then ИНН and columns 6 to 10. No rows when the sheet kept no row.
error_rows check_error_target_september_2025(const form_rows& main, const form_rows& target,
                                             std::string_view file);

}  // namespace orvella::monitoring
