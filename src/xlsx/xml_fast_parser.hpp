#pragma once

#include <memory>

#include "xlsx/xml_part_parser.hpp"

namespace orvella::xlsx_detail {

/// The parser of UTF-8 parts: a scanner that checks what expat checks for the documents a workbook
/// holds (nesting, quoting, entities, characters, UTF-8) but builds nothing it does not need.
std::unique_ptr<part_parser> make_fast_parser(sax_handler& handler);

}  // namespace orvella::xlsx_detail
