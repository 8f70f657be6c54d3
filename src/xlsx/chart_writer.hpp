#pragma once

#include <string_view>

#include "xlsx/xlsx_chart.hpp"

// libxlsxwriter's workbook, as xlsx_file builds it in memory.
struct lxw_workbook;

namespace orvella::xlsx_detail {

/// Adds a chart sheet named `name` at the end of a libxlsxwriter workbook and draws the chart on
/// it. Throws a failure when the name cannot be a sheet's or the chart has no series, and
/// std::bad_alloc when libxlsxwriter runs out of memory.
void add_chart_sheet(lxw_workbook* book, std::string_view name, const chart_description& chart);

}  // namespace orvella::xlsx_detail
