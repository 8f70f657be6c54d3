#pragma once

// Markup read without the parser's events, by the handlers that scan the bulk of a large part
// themselves (see sax_handler::scan): start tags without prefixes whose attribute values need no
// decoding, and texts that need none either. Each function takes only what the UTF-8 parser would
// read in the very same way and leaves everything else (entities, carriage returns, control
// characters, faulty UTF-8, markup cut by the end of the buffer) to the parser.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace orvella::xlsx_detail {

/// One attribute of a start tag, its value decoded.
struct xml_attribute {
    std::string_view name;
    std::string_view value;
};

/// Most attributes scan_plain_start_tag takes in one tag.
inline constexpr std::size_t max_scanned_attributes = 16;

/// A start tag read by scan_plain_start_tag.
struct scanned_start_tag {
    std::array<xml_attribute, max_scanned_attributes> attributes;
    std::size_t count = 0;
    bool empty = false;      // written "<name .../>"
    std::size_t length = 0;  // from "<" to ">"

    [[nodiscard]] std::span<const xml_attribute> list() const { return {attributes.data(), count}; }
};

/// Reads the start tag at the front of `rest` when its name is exactly `name` and its attributes
/// are plain (names of letters, digits and "_:.-", values of printable ASCII but "&" and "<");
/// false for any other tag and for one that goes on past `rest`.
bool scan_plain_start_tag(std::string_view rest, std::string_view name, scanned_start_tag& tag);

/// The end of the text from `begin` up to the next "<" when the text passes through the parser
/// untouched; 0 when it needs decoding, breaks the rules of XML or goes on past `rest`.
std::size_t scan_plain_text(std::string_view rest, std::size_t begin);

/// True when `text` holds `word` at `pos`; a short loop rather than a call of memcmp, for the
/// tag names the scans compare again and again.
inline bool holds_at(std::string_view text, std::size_t pos, std::string_view word) {
    if (pos > text.size() || text.size() - pos < word.size()) {
        return false;
    }
    for (std::size_t idx = 0; idx < word.size(); ++idx) {
        if (text[pos + idx] != word[idx]) {
            return false;
        }
    }
    return true;
}

/// The end of the blanks (spaces, tabs, line feeds) from `pos`.
inline std::size_t skip_markup_blanks(std::string_view rest, std::size_t pos) {
    while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\n' || rest[pos] == '\t')) {
        ++pos;
    }
    return pos;
}

/// Where the next element starts for a scan of elements standing at `pos`: `pos` itself at a
/// '<', or past the blanks between elements before one; npos where the scan must stop and leave
/// the rest to the parser (text that is not only blanks, blanks a captured value holds, or blanks
/// up to the end of what is at hand).
inline std::size_t next_markup(std::string_view rest, std::size_t pos, bool capturing) {
    if (rest[pos] == '<') {
        return pos;
    }
    const std::size_t end = skip_markup_blanks(rest, pos);
    if (capturing || end == pos || end == rest.size() || rest[end] != '<') {
        return std::string_view::npos;
    }
    return end;
}

}  // namespace orvella::xlsx_detail
