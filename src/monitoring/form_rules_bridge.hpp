#pragma once

// Stand-ins for the shared monitoring types the form rules take (the error row, the block layout,
// the grid of count values and its blocks), declared as the shared checks declare them. They go
// when the shared checks are merged in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/cell.hpp"

namespace orvella::monitoring {

/// One row of a run's error table.
struct error_row {
    std::string file_name;
    cell location;
    std::string description;

    friend bool operator==(const error_row&, const error_row&) = default;
};
using error_rows = std::vector<error_row>;

/// "Диапазон строк {first} - {last}, колонка {column}".
std::string range_column_location(std::size_t first_row, std::size_t last_row, std::string_view column);
/// "Строка {row}".
std::string line_location(std::size_t sheet_row);

/// How a form's lines fall into blocks: block k covers the sheet rows k·S + F + k·R to k·S + T + k·R.
struct block_layout {
    std::size_t lines = 5;
    std::size_t first_row = 6;
    std::size_t last_row = 10;
    std::size_t correction = 0;

    [[nodiscard]] std::size_t first_sheet_row(std::size_t block) const {
        return block * lines + first_row + block * correction;
    }
    [[nodiscard]] std::size_t last_sheet_row(std::size_t block) const {
        return block * lines + last_row + block * correction;
    }
    [[nodiscard]] std::size_t whole_blocks(std::size_t line_count) const { return line_count / lines; }
};

/// The count values of a form's lines: per line its table position and one value per count column.
struct count_lines {
    std::vector<std::string> columns;
    std::vector<std::size_t> positions;
    std::vector<std::vector<std::int64_t>> values;
};

/// One block of a count_lines grid: its lines first .. first + size - 1.
struct count_block {
    const count_lines* grid = nullptr;
    std::size_t block = 0;
    std::size_t first = 0;
    std::size_t size = 0;

    [[nodiscard]] std::int64_t value(std::size_t line, std::size_t column) const {
        return grid->values[first + line][column];
    }
    [[nodiscard]] std::size_t sheet_row(std::size_t line, const block_layout& layout) const {
        return grid->positions[first + line] + layout.first_row;
    }
};

/// Block k of the grid: the lines k·S to k·S + S - 1.
count_block block_of(const count_lines& grid, const block_layout& layout, std::size_t block);

}  // namespace orvella::monitoring
