#pragma once

// The sheet parser: streams the cells of a sheet's <sheetData> to a sink.

#include <cstdint>
#include <optional>
#include <string_view>

#include "xlsx/xlsx_cells.hpp"
#include "xlsx/zip_archive.hpp"

namespace orvella::xlsx_detail {

/// Receives the cells of a sheet as the parser meets them.
class cell_sink {
  public:
    virtual ~cell_sink() = default;
    virtual void take(const raw_cell& raw) = 0;
    /// The target of a hyperlink as an inline text at the linked cell, after all cells: taken
    /// only where the sheet gave no value (a link on an empty cell reads as its target).
    virtual void take_link(const raw_cell& raw) = 0;
    /// True when the sink already holds a value at that cell (false when it cannot tell cheaply):
    /// links on such cells are dropped before their targets are looked up.
    [[nodiscard]] virtual bool holds_value(std::uint32_t row, std::uint32_t column) const = 0;
};

/// The shared strings a sheet's cells refer to.
struct strings_source {
    const shared_strings* strings = nullptr;  // nullptr when the package has no such part
    std::string_view part;                    // the part's name; the missing part's name, if known
};

/// The place of a cell on its sheet, both counted from 1.
struct cell_position {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};

/// Streams every cell of a sheet part that holds a value to the sink, in the order the part
/// stores them, then the targets of the sheet's hyperlinks. Throws not_a_workbook, naming the
/// part, for a cell beyond Excel's grid, a damaged cell or row reference, a shared-string index
/// the table does not hold (or no shared strings part at all) and a text longer than
/// max_text_bytes. The cells of the common writers' plain markup are read by a scan of their own
/// rather than through the parser's events, with the same result; `scan_known_markup` false
/// reads them all through the events (for tests that compare the two). Returns the first cell, in
/// the part's order, that holds a formula without a computed value (an <f> and no <v>, as tools
/// that write formulas without computing them leave it), if any; such a cell reads as empty.
std::optional<cell_position> read_sheet_cells(zip_archive& zip, std::string_view part, cell_sink& sink,
                                              const strings_source& strings, bool scan_known_markup = true);

}  // namespace orvella::xlsx_detail
