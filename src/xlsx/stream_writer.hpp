#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/cell.hpp"
#include "common/failures.hpp"
#include "xlsx/deflate.hpp"
#include "xlsx/xlsx_file.hpp"

namespace orvella::xlsx_detail {

/// Rows of a sheet.
inline constexpr std::uint32_t max_sheet_rows = 1'048'576;
/// Columns of a sheet.
inline constexpr std::uint32_t max_sheet_columns = 16'384;

/// A cell beyond a sheet's grid; what() names its row and column (1-based).
struct outside_grid : failure {
    using failure::failure;
};

/// Throws outside_grid for a cell beyond a sheet's grid, naming its row and column (1-based).
[[noreturn]] void throw_outside_grid(std::uint32_t row, std::uint32_t col);

/// A workbook written in one pass: each cell goes into its sheet's XML as it is written, the XML
/// is built in a flat buffer with precomputed cell references and compressed while it is produced
/// (on a second thread where there is a core to spare), so memory stays flat however big the
/// tables are. Short texts are stored once each (shared strings), texts longer than 128 bytes in
/// their XML form in the cell itself (inline strings), so that the texts kept until the workbook is
/// closed stay small; numbers as the shortest text that reads back as the same double.
///
/// Cells must come sheet after sheet, row by row, each row left to right; a sheet's declared
/// extent and column widths come before its first cell. Breaking that order is a programming
/// error (std::logic_error). Everything the table writer's guarantees need is done here as in
/// xlsx_file over libxlsxwriter: texts cut at max_cell_chars and escaped, hyperlinks up to
/// max_hyperlinks_per_sheet, the same formats, widths and merged cells.
class stream_workbook {
  public:
    /// Starts the package in `file` (created or emptied). Throws std::system_error when it cannot.
    explicit stream_workbook(const std::filesystem::path& file, deflate_method method = fast_deflate(),
                             bool background = true);
    ~stream_workbook();
    stream_workbook(const stream_workbook&) = delete;
    stream_workbook& operator=(const stream_workbook&) = delete;

    /// Ends the sheet written so far and starts the next one; returns its index. Throws failure
    /// for a name Excel refuses (empty, longer than 31 characters, with one of [ ] : * ? / \, with
    /// an apostrophe at either end, or a name taken already, in any letter case).
    std::size_t add_sheet(std::string_view name);

    /// Declares the range the current sheet's cells will fill, written at its start as the sheet's
    /// dimension, as Excel writes it; without it the sheet has none (readers work it out).
    void declare_extent(std::uint32_t last_row, std::uint16_t last_col);

    /// Sets the width of a column of the current sheet, in Excel's character units.
    void set_column_width(std::uint16_t col, double width);

    /// Writes a cell of the current sheet, as xlsx_file::write describes.
    void write(std::uint32_t row, std::uint16_t col, const cell& value, const cell_style* style, bool links);

    /// Merges a range of the current sheet (0-based, inclusive) and writes the value into its first
    /// cell; the other cells carry the style. A range's later rows are written as the sheet
    /// reaches them.
    void merge(std::uint32_t first_row, std::uint16_t first_col, std::uint32_t last_row,
               std::uint16_t last_col, const cell& value, const cell_style* style);

    /// Ends the last sheet and writes the rest of the package. Throws std::system_error when the
    /// file cannot be written.
    void close();

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

/// The shortest text of a double that reads back as the same double ("0.30000000000000004",
/// "1e+308", "-0"), as the streaming writer stores numbers.
std::string number_text(double value);

/// The serial number Excel stores for a date-time (days since 1899-12-30, with Excel's phantom
/// 1900-02-29), computed as libxlsxwriter computes it.
double excel_serial(const date_time& when);

}  // namespace orvella::xlsx_detail
