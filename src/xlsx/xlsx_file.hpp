#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/cell.hpp"
#include "xlsx/xlsx_chart.hpp"

namespace orvella {

namespace xlsx_detail {
struct outside_grid;
}

/// Longest text a cell can hold; longer texts are cut to it.
inline constexpr std::size_t max_cell_chars = 32'767;
/// Most hyperlinks Excel accepts on one sheet; further link texts are written as plain texts.
inline constexpr std::size_t max_hyperlinks_per_sheet = 65'530;

/// The look of a cell. Colours are 0xAARRGGBB, as the package stores them: opaque black is
/// 0xFF000000. A colour given by six hex digits (0xFFA500) has alpha 00 and is stored "00FFA500",
/// as spreadsheet libraries store a colour given without alpha; Excel shows both alike. Within one
/// workbook a colour's six digits have one alpha for fonts and one for fills.
struct cell_style {
    bool bold = false;
    bool border = false;  // thin border on all four sides
    bool center = false;  // centred horizontally
    bool top = false;     // aligned to the top
    bool wrap = false;    // wrapped text
    std::optional<std::uint32_t> font_color;
    std::optional<std::uint32_t> fill_color;  // solid fill

    friend bool operator==(const cell_style&, const cell_style&) = default;
};

/// The header style of the table writer: bold, thin border, centred, top-aligned.
const cell_style& header_style();

struct xlsx_file_options {
    /// Streams the workbook through the program's own writer (stream_writer.hpp) instead of
    /// building it in libxlsxwriter: each cell goes into its sheet's XML as it is written and is
    /// compressed at once, texts are stored once each (shared strings), so memory stays flat
    /// however big the tables are and the package is written several times faster. Cells must
    /// then come sheet after sheet, row by row, each row left to right, with a sheet's extent
    /// and column widths before its first cell; the cells read back the same as in the default
    /// mode.
    bool constant_memory = false;
};

/// Every writer of the program streams a workbook of more cells than this (constant_memory):
/// libxlsxwriter keeps every cell in memory (about 100 bytes a cell plus the shared texts), which
/// for a 50,000-row list of 53 columns is several hundred megabytes, while the streaming writer
/// stays flat and writes the package several times faster. Smaller workbooks are built whole.
inline constexpr std::size_t constant_memory_cells = 250'000;

/// A zero-based column index as the writer takes it. An index past any sheet's width becomes the
/// largest column number, which the writer then refuses as a cell the sheet cannot hold.
inline std::uint16_t column_number(std::size_t col_idx) {
    return static_cast<std::uint16_t>(
        std::min<std::size_t>(col_idx, std::numeric_limits<std::uint16_t>::max()));
}

/// A zero-based row index as the writer takes it, clamped the same way.
inline std::uint32_t row_number(std::size_t row_idx) {
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(row_idx, std::numeric_limits<std::uint32_t>::max()));
}

/// An .xlsx file being written. It is built in a temporary file in the target folder (see
/// temporary_file.hpp: unnamed where the system allows it) that takes the target's place only in
/// save(), so a failed or killed run never leaves a half-written workbook and never destroys the
/// previous one. Missing parent folders are created.
class xlsx_file {
  public:
    /// Opens a new workbook for the target path. Throws cannot_write when the folder cannot be
    /// created or the file cannot be opened there.
    explicit xlsx_file(std::filesystem::path target, xlsx_file_options options = {});
    ~xlsx_file();
    xlsx_file(const xlsx_file&) = delete;
    xlsx_file& operator=(const xlsx_file&) = delete;

    /// Adds a sheet at the end; returns its index for the calls below.
    std::size_t add_sheet(std::string_view name);

    /// Writes a cell value: empty cells are left blank (or styled blank when a style is given),
    /// numbers as numbers, dates as dates, texts always as texts (never as formulas), cut at
    /// max_cell_chars. With `links` set, a text that begins with a web or mail-to scheme becomes a
    /// hyperlink showing the text itself, while the sheet has room for more hyperlinks.
    void write(std::size_t sheet, std::uint32_t row, std::uint16_t col, const cell& value,
               const cell_style* style = nullptr, bool links = false);

    /// Merges a range (0-based, inclusive) and writes the value into it.
    void merge(std::size_t sheet, std::uint32_t first_row, std::uint16_t first_col, std::uint32_t last_row,
               std::uint16_t last_col, const cell& value, const cell_style* style = nullptr);

    /// Sets the width of one column in Excel's character units.
    void set_column_width(std::size_t sheet, std::uint16_t col, double width);

    /// Declares, before a sheet's first cell, the last row and column (0-based) its cells fill. A
    /// streamed workbook writes it at the sheet's start as its dimension, as Excel does (a sheet
    /// without it has none, which readers work out themselves); libxlsxwriter finds it itself.
    void declare_extent(std::size_t sheet, std::uint32_t last_row, std::uint16_t last_col);

    /// Adds a chart sheet at the end, its chart drawn over cells of the worksheets (xlsx_chart.hpp).
    /// For a workbook built in memory only, which keeps the cells to give the chart their values:
    /// a streamed one throws std::logic_error.
    void add_chart_sheet(std::string_view name, const chart_description& chart);

    /// Writes the workbook and renames it over the target. Throws cannot_write on failure.
    void save();

    /// The first half of save(): writes the whole workbook into its temporary file and leaves the
    /// target untouched, so several workbooks can be written at once and still appear in a fixed
    /// order. Throws cannot_write on failure; the temporary file is removed if commit() never runs.
    void write_temporary();
    /// The second half of save(): puts the file written by write_temporary() in the target's place.
    /// Throws cannot_write on failure.
    void commit();

    [[nodiscard]] const std::filesystem::path& target() const { return target_; }

  private:
    /// Throws the failure of a cell beyond the grid of `sheet`, naming the sheet and the workbook.
    [[noreturn]] void outside_grid_in(std::size_t sheet, const xlsx_detail::outside_grid& failed) const;

    struct impl;
    std::filesystem::path target_;
    std::unique_ptr<impl> impl_;
};

/// True when a text begins with a scheme that the table writer turns into a hyperlink.
bool is_link_text(std::string_view text);

}  // namespace orvella
