/*
 * Adds up count values along a line or a column in a two-word sum, and words the row range a
 * column rule reports.
 */
#include "monitoring/form_line_rules.hpp"

#include <fmt/format.h>

namespace orvella::monitoring {

count_sum& count_sum::operator+=(std::int64_t value) {
    // A negative value adds nothing, so the sum never goes down.
    const auto addend = static_cast<std::uint64_t>(value < 0 ? 0 : value);
    const std::uint64_t before = low_;
    low_ += addend;
    // Unsigned addition wraps, so a smaller result means a carry: 2^64 - 1 plus 1 leaves low_ 0
    // and raises high_ by 1.
    if (low_ < before)
        ++high_;
    return *this;
}

count_sum line_sum(const count_block& block, std::size_t line, std::span<const std::size_t> columns) {
    count_sum sum;
    for (const std::size_t column : columns)
        sum += block.value(line, column);
    return sum;
}

count_sum column_sum(const count_block& block, std::size_t column, std::span<const std::size_t> lines) {
    count_sum sum;
    for (const std::size_t line : lines)
        sum += block.value(line, column);
    return sum;
}

std::string block_column_location(const block_layout& layout, std::size_t block, std::string_view column,
                                  std::string_view gap) {
    return fmt::format("Диапазон строк{}{} - {}, колонка {}", gap, layout.first_sheet_row(block),
                       layout.last_sheet_row(block), column);
}

}  // namespace orvella::monitoring
