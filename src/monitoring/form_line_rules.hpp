#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "monitoring/orvella_check_functions.hpp"

// What the line rules of Forms 2 and 3 share: sums of count values that cannot overflow, and the
// two ways a rule reports, per count column of a block or per line.

namespace orvella::monitoring {

/// A sum of count values that cannot overflow: a count is never negative, and a college may type
/// one of twenty digits, which counts as the largest 64-bit value.
class count_sum {
  public:
    count_sum() = default;
    explicit count_sum(std::int64_t value) { *this += value; }
    count_sum& operator+=(std::int64_t value);
    friend bool operator==(const count_sum&, const count_sum&) = default;
    friend auto operator<=>(const count_sum& a, const count_sum& b) {
        return a.high_ != b.high_ ? a.high_ <=> b.high_ : a.low_ <=> b.low_;
    }

  private:
    std::uint64_t low_ = 0;
    std::uint64_t high_ = 0;
};

/// The sum of one line's values in the given count columns.
count_sum line_sum(const count_block& block, std::size_t line, std::span<const std::size_t> columns);
/// The sum of one count column's values on the given lines (from 0) of a block.
count_sum column_sum(const count_block& block, std::size_t column, std::span<const std::size_t> lines);

/// The rows of a rule tested per count column: "Диапазон строк{gap}{A} - {B}, колонка {C}" for each
/// column, in sheet order, where `fails(column)`.
template <class Fails>
error_rows column_rule_rows(const count_block& block, const block_layout& layout, std::string_view workbook,
                            std::string_view description, Fails fails, std::string_view gap = " ");

/// The rows of a rule tested per line: "Строка {N}" for each line of the block, in order, where
/// `fails(line)`.
template <class Fails>
error_rows line_rule_rows(const count_block& block, const block_layout& layout, std::string_view workbook,
                          std::string_view description, Fails fails);

/// "Диапазон строк{gap}{A} - {B}, колонка {C}" of block k.
std::string block_column_location(const block_layout& layout, std::size_t block, std::string_view column,
                                  std::string_view gap);

template <class Fails>
error_rows column_rule_rows(const count_block& block, const block_layout& layout, std::string_view workbook,
                            std::string_view description, Fails fails, std::string_view gap) {
    error_rows rows;
    for (std::size_t col_idx = 0; col_idx < block.grid->columns.size(); ++col_idx) {
        if (fails(col_idx)) {
            rows.push_back(
                {std::string(workbook),
                 cell(block_column_location(layout, block.block, block.grid->columns[col_idx], gap)),
                 std::string(description)});
        }
    }
    return rows;
}

template <class Fails>
error_rows line_rule_rows(const count_block& block, const block_layout& layout, std::string_view workbook,
                          std::string_view description, Fails fails) {
    error_rows rows;
    for (std::size_t line_idx = 0; line_idx < block.size; ++line_idx) {
        if (fails(line_idx)) {
            rows.push_back({std::string(workbook), cell(line_location(block.sheet_row(line_idx, layout))),
                            std::string(description)});
        }
    }
    return rows;
}

}  // namespace orvella::monitoring
