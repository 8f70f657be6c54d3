#pragma once

// What the two XML parsers under parse_part share: the fast scanner for UTF-8 parts
// (xml_fast_parser) and expat for parts in any other encoding (xml_expat_parser). Both are fed a
// part's bytes piece by piece and report through a sax_handler.

#include <cstddef>
#include <string>

#include "xlsx/xml_sax.hpp"

namespace orvella::xlsx_detail {

/// Thrown by the parsers and turned into not_a_workbook naming the file and part.
struct xml_error {
    std::string reason;
};
/// Thrown by the parsers when a part declares a DOCTYPE.
struct doctype_found {};

/// A parser fed one part's bytes in pieces.
class part_parser {
  public:
    virtual ~part_parser() = default;
    /// Parses the next piece; false once the handler stopped the parse.
    virtual bool feed(const char* data, std::size_t size) = 0;
    /// Ends the part: throws xml_error when the document is incomplete.
    virtual void finish() = 0;
};

}  // namespace orvella::xlsx_detail
