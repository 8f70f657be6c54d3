#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/table.hpp"
#include "common/xlsx_file.hpp"

namespace orvella {

/// A table and the sheet name it is written under.
struct named_table {
    std::string sheet;
    const table* data = nullptr;
};

/// Writes a table as a sheet of an open file: the header row of column names in the header style,
/// then one row per record, texts that begin with a web or mail-to scheme as hyperlinks.
void write_table_sheet(xlsx_file& file, std::string_view sheet, const table& data);

/// Writes tables as sheets of a new workbook, in order; with no table the workbook gets one
/// blank sheet. Big workbooks are written in constant-memory mode.
void write_tables(const std::filesystem::path& file, std::span<const named_table> sheets);

/// Writes one table alone, under the sheet name "Sheet1".
void write_table(const std::filesystem::path& file, const table& data);

}  // namespace orvella
