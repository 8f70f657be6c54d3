#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/table.hpp"
#include "xlsx/xlsx_file.hpp"

namespace orvella {

/// A table and the sheet name it is written under.
struct named_table {
    std::string sheet;
    const table* data = nullptr;
};

/// How write_table_sheet lays a table out.
struct table_sheet_options {
    /// The first this many columns are row labels, styled like the header row.
    std::size_t label_columns = 0;
    /// Called after every rows_per_report data rows and after the last one with the number of rows
    /// written since its last call: the writer's hook for progress and cancellation. What it throws
    /// stops the writing and leaves the file to be discarded.
    std::function<void(std::size_t rows)> rows_written{};
    /// When given, the cells written of each row, in their order: row[row_cells[0]],
    /// row[row_cells[1]], ... (a sheet of some columns of wider rows, without copying them);
    /// otherwise every cell of the row.
    std::span<const std::size_t> row_cells{};
};

/// How many rows the table writer writes between two calls of rows_written.
inline constexpr std::size_t rows_per_report = 512;

/// Writes a table as a sheet of an open file: the header row of column names in the header style,
/// then one row per record, texts that begin with a web or mail-to scheme as hyperlinks.
void write_table_sheet(xlsx_file& file, std::string_view sheet, const table& data,
                       const table_sheet_options& options = {});

/// Writes chosen rows under the given column names as a sheet, exactly as the table overload
/// does, without copying the rows into a table of their own.
void write_table_sheet(xlsx_file& file, std::string_view sheet, std::span<const std::string> columns,
                       std::span<const table_row* const> rows, const table_sheet_options& options = {});

/// Writes tables as sheets of a new workbook, in order; with no table the workbook gets one
/// blank sheet. Big workbooks are written in constant-memory mode.
void write_tables(const std::filesystem::path& file, std::span<const named_table> sheets);

/// Writes one table alone, under the sheet name "Sheet1".
void write_table(const std::filesystem::path& file, const table& data);

}  // namespace orvella
