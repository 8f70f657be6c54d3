#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cell.hpp"
#include "xlsx/xlsx_file.hpp"

namespace orvella {

/// One sheet of a workbook built cell by cell in memory.
struct cell_sheet {
    std::string name;
    /// Rows from sheet row 1; a short row leaves the cells to its right empty.
    std::vector<std::vector<cell>> rows;
    /// Styles of single cells, keyed by 0-based (row, column).
    std::map<std::pair<std::uint32_t, std::uint16_t>, cell_style> styles;
    /// Column widths in Excel's character units, keyed by 0-based column.
    std::map<std::uint16_t, double> widths;

    /// Appends a row of plain values.
    void append(std::vector<cell> values) { rows.push_back(std::move(values)); }
    /// The value at a 0-based position (empty when outside the written rows).
    [[nodiscard]] const cell& at(std::uint32_t row, std::uint16_t col) const;
    /// Number of columns of the widest row.
    [[nodiscard]] std::uint16_t width() const;
};

/// A workbook built cell by cell in memory and saved whole. A new workbook holds one empty sheet
/// named "Sheet".
class cell_workbook {
  public:
    cell_workbook();

    /// Inserts a new sheet at a position (at the end when position is past the last sheet).
    cell_sheet& create_sheet(std::string_view name, std::size_t position = static_cast<std::size_t>(-1));
    [[nodiscard]] std::vector<cell_sheet>& sheets() { return sheets_; }
    [[nodiscard]] const std::vector<cell_sheet>& sheets() const { return sheets_; }
    /// The sheet with this name; throws sheet_not_found.
    cell_sheet& sheet(std::string_view name);

    /// Writes the workbook to a file (temporary name, then renamed over the target).
    void save(const std::filesystem::path& file) const;

    /// Writes the workbook into the temporary file of its target and returns it uncommitted, for
    /// runs that put several workbooks in place at their end (staged_writes).
    [[nodiscard]] std::unique_ptr<xlsx_file> write_temporary(const std::filesystem::path& file) const;

  private:
    std::vector<cell_sheet> sheets_;
};

}  // namespace orvella
