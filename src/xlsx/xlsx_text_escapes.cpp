/*
 * Replaces the escapes in a text by the UTF-8 of the characters they stand for, in one pass from
 * left to right. decode_escapes asks escape_at at each position and copies a single byte where no
 * escape starts. Decoded output is not scanned again, so "_x005F_x000D_" becomes the literal
 * "_x000D_".
 */
#include "xlsx/xlsx_reader_values.hpp"

#include "common/utf8_text.hpp"

// Excel's "_xHHHH_" escapes in texts.

namespace orvella::xlsx_detail {
namespace {

bool is_hex(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

unsigned hex_value(char ch) {
    if (ch >= '0' && ch <= '9') {
        return static_cast<unsigned>(ch - '0');
    }
    if (ch >= 'a' && ch <= 'f') {
        return static_cast<unsigned>(ch - 'a' + 10);
    }
    return static_cast<unsigned>(ch - 'A' + 10);
}

// The code unit of an "_xHHHH_" escape starting at `pos`, or -1.
long escape_at(const std::string& text, std::size_t pos) {
    // The length test comes first and keeps the fixed offsets inside the text, also when `pos` is
    // the very end, as it can be in the search for a low surrogate.
    if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') {
        return -1;
    }
    unsigned unit = 0;
    for (std::size_t idx = pos + 2; idx < pos + 6; ++idx) {
        if (!is_hex(text[idx])) {
            return -1;
        }
        unit = unit * 16 + hex_value(text[idx]);
    }
    return static_cast<long>(unit);
}

}  // namespace

void decode_escapes(std::string& text) {
    const auto first = text.find("_x");
    if (first == std::string::npos) {
        return;
    }
    std::string out;
    out.reserve(text.size());
    out.append(text, 0, first);
    std::size_t pos = first;
    while (pos < text.size()) {
        const long unit = escape_at(text, pos);
        if (unit < 0) {
            out.push_back(text[pos]);
            ++pos;
            continue;
        }
        pos += 7;
        auto code = static_cast<char32_t>(unit);
        if (code >= 0xD800 && code <= 0xDBFF) {
            const long low = escape_at(text, pos);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // A surrogate pair makes one character: "_xD83D__xDE00_" gives 0x10000 + 0xF400 +
                // 0x200 = U+1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
                pos += 7;
            } else {
                // Only the high half is consumed; what follows it is read on its own in the next
                // round.
                code = 0xFFFD;
            }
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        append_utf8(code, out);
    }
    text = std::move(out);
}

}  // namespace orvella::xlsx_detail
