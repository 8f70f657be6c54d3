/*
 * Words the locations that error rows show and cuts a grid into blocks.
 */
#include "monitoring/form_rules_bridge.hpp"

#include <fmt/format.h>

namespace orvella::monitoring {

std::string range_column_location(std::size_t first_row, std::size_t last_row, std::string_view column) {
    return fmt::format("Диапазон строк {} - {}, колонка {}", first_row, last_row, column);
}

std::string line_location(std::size_t sheet_row) {
    return fmt::format("Строка {}", sheet_row);
}

count_block block_of(const count_lines& grid, const block_layout& layout, std::size_t block) {
    return count_block{.grid = &grid, .block = block, .first = block * layout.lines, .size = layout.lines};
}

}  // namespace orvella::monitoring
