#pragma once

#include <optional>
#include <string>

#include "common/cell.hpp"
#include "common/outcome.hpp"
#include "common/run_context.hpp"

namespace orvella::table_difference {

/// What the difference tab passes: two workbooks with a sheet name each, and the output folder,
/// all as chosen and typed (nothing trimmed).
struct difference_input {
    std::string first_file;
    std::string first_sheet;
    std::string second_file;
    std::string second_sheet;
    std::string output_dir;

    friend bool operator==(const difference_input&, const difference_input&) = default;
};

/// Compares two equally shaped tables cell by cell and writes
/// "Разница между 2 таблицами {time}.xlsx" into the output folder.
outcome prepare_diffrence(const difference_input& input, const run_context& context);

/// |first - second|, or no value when either text is empty or not a decimal number.
std::optional<double> abs_diff(const cell& first, const cell& second);
/// second / first rounded to 4 decimals, times 100; no value when unparsable or first is 0.
std::optional<double> percent_diff(const cell& first, const cell& second);
/// (second - first) / first rounded to 4 decimals, times 100; no value as for percent_diff.
std::optional<double> change_perc_diff(const cell& first, const cell& second);

}  // namespace orvella::table_difference
