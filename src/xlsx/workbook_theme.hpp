#pragma once

#include <string_view>

namespace orvella::xlsx_detail {

/// The theme part (xl/theme/theme1.xml) of a streamed workbook.
std::string_view workbook_theme();

}  // namespace orvella::xlsx_detail
