#pragma once

// The sheet parser: streams the cells of a sheet's <sheetData> to a sink.

#include <string_view>

#include "xlsx/xlsx_cells.hpp"
#include "xlsx/zip_archive.hpp"

namespace orvella::xlsx_detail {

/// Receives the cells of a sheet as the parser meets them.
class cell_sink {
  public:
    virtual ~cell_sink() = default;
    virtual void take(const raw_cell& raw) = 0;
};

/// Streams every cell of a sheet part that holds a value to the sink, in the order the part
/// stores them. Throws not_a_workbook for a cell beyond Excel's grid.
void read_sheet_cells(zip_archive& zip, std::string_view part, cell_sink& sink);

}  // namespace orvella::xlsx_detail
