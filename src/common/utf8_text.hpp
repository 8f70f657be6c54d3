#pragma once

#include <string>
#include <string_view>

namespace orvella {

/// Unicode upper case of a UTF-8 text ("ёж" gives "ЁЖ"); invalid bytes are kept as they are.
std::string to_upper(std::string_view text);
/// Unicode lower case of a UTF-8 text.
std::string to_lower(std::string_view text);
/// The text without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);
/// Number of code points of a UTF-8 text.
std::size_t code_point_count(std::string_view text);
/// The first max_chars code points of a UTF-8 text.
std::string_view cut_code_points(std::string_view text, std::size_t max_chars);
/// Orders texts by code point; for valid UTF-8 this is byte order.
[[nodiscard]] inline bool code_point_less(std::string_view a, std::string_view b) {
    return a < b;
}
/// Appends one code point to a text as UTF-8.
void append_utf8(char32_t code, std::string& out);

/// One code point decoded from UTF-8, and the number of bytes it took.
struct utf8_char {
    char32_t code = 0;
    std::size_t length = 0;  // 0 when the bytes start no valid UTF-8 sequence
};

namespace utf8_detail {

/// decode_utf8 on a byte range: p < end.
inline utf8_char decode(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        return {lead, 1};
    }
    const auto left = static_cast<std::size_t>(end - p);
    const auto is_tail = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    const auto tail = [](unsigned char b) { return char32_t{b} & 0x3F; };
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (left < 2 || !is_tail(p[1])) {
            return {};
        }
        return {(char32_t{lead} & 0x1F) << 6 | tail(p[1]), 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !is_tail(p[1]) || !is_tail(p[2])) {
            return {};
        }
        if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] > 0x9F)) {
            return {};  // an overlong form or a surrogate
        }
        return {(char32_t{lead} & 0x0F) << 12 | tail(p[1]) << 6 | tail(p[2]), 3};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !is_tail(p[1]) || !is_tail(p[2]) || !is_tail(p[3])) {
            return {};
        }
        if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F)) {
            return {};  // an overlong form or a value past U+10FFFF
        }
        return {(char32_t{lead} & 0x07) << 18 | tail(p[1]) << 12 | tail(p[2]) << 6 | tail(p[3]), 4};
    }
    return {};  // a continuation byte, 0xC0, 0xC1 or 0xF5..0xFF
}

}  // namespace utf8_detail

/// Decodes the code point that starts at text[pos] (pos < text.size()) by the strict rules of
/// well-formed UTF-8 (Unicode's table of well-formed byte sequences): no overlong forms, no
/// surrogates, nothing past U+10FFFF, no sequence cut off by the end of the text. The length is 0
/// when the bytes there start no valid sequence. Inline because the XML scanner, the case mapping
/// and the cell writer call it for every non-ASCII character.
/// @code
/// decode_utf8("ёж", 0);      // {U+0451, 2}
/// decode_utf8("\xC0\x80", 0);  // {0, 0}: an overlong NUL
/// @endcode
[[nodiscard]] inline utf8_char decode_utf8(std::string_view text, std::size_t pos) noexcept {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    return utf8_detail::decode(begin + pos, begin + text.size());
}

/// Replaces each byte that is no part of valid UTF-8 with U+FFFD, so that the text can always be
/// written to a workbook (Excel refuses a whole workbook over one invalid byte).
void repair_utf8(std::string& text);
/// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace orvella
