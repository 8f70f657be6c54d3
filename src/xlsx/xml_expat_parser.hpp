#pragma once

#include <memory>

#include "xlsx/xml_part_parser.hpp"

namespace orvella::xlsx_detail {

/// The parser of parts in encodings other than UTF-8: expat, with any DOCTYPE refused.
std::unique_ptr<part_parser> make_expat_parser(sax_handler& handler);

}  // namespace orvella::xlsx_detail
