#pragma once

// The fields of the export's records: where one field ends, and its text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvella::portal_export::export_detail {

/// One field of a record, as offsets into the block being scanned.
struct field_span {
    std::size_t begin = 0;
    std::size_t end = 0;
    // Plain spans are the field's text as it stands (an unquoted field, or the inside of a quoted
    // field without doubled quotes); the others start at the opening quote and need decoding.
    bool plain = true;
};

/// The text of a quoted field with doubled quotes or text after its closing quote: "" stands for
/// one quote inside the quotes; after the closing quote every byte is plain text.
std::string decode_quoted(std::string_view raw);

/// How a field ends: at a separator, at the end of its record, at the end of the block before the
/// field is complete, or at the end of the file inside its quotes.
enum class field_end : std::uint8_t { separator, record, incomplete, unterminated };

/// Splits one field starting at `start`. On separator or record, `span` holds the field and `next`
/// the first byte after its terminator. At the end of the file the end of data ends the record.
field_end split_field(const char* base, const char* start, const char* end, bool at_eof, field_span& span,
                      const char*& next);

/// The text of a field of the block at base.
std::string field_text(const char* base, const field_span& span);

}  // namespace orvella::portal_export::export_detail
