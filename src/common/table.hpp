#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/cell.hpp"

namespace orvella {

using table_row = std::vector<cell>;

/// Ordered named columns and rows of cells. Every row holds exactly one cell per column.
struct table {
    std::vector<std::string> columns;
    /// The header cells as the workbook stored them (a number stays a number); empty when the
    /// table was not read from a workbook. Used where a message must tell numeric headers apart.
    std::vector<cell> header_cells;
    std::vector<table_row> rows;

    [[nodiscard]] std::size_t column_count() const { return columns.size(); }
    [[nodiscard]] std::size_t row_count() const { return rows.size(); }

    /// Position of the column with exactly this name; throws missing_key naming it when absent.
    [[nodiscard]] std::size_t column_index(std::string_view name) const;
    /// Position of the column with this name, or npos.
    [[nodiscard]] std::size_t find_column(std::string_view name) const;
    [[nodiscard]] bool has_column(std::string_view name) const { return find_column(name) != npos; }

    /// The cell of a row in the named column (missing_key when the column is absent).
    [[nodiscard]] const cell& at(std::size_t row_idx, std::string_view column) const {
        return rows[row_idx][column_index(column)];
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

/// Builds a table from column names and rows, for tests and small fixed tables.
table make_table(std::vector<std::string> columns, std::vector<table_row> rows = {});

}  // namespace orvella
