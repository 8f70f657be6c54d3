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
/// Length of the valid UTF-8 sequence starting at text[pos], or 0 when the bytes there are no
/// valid UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);
/// Replaces each byte that is no part of valid UTF-8 with U+FFFD, so that the text can always be
/// written to a workbook (Excel refuses a whole workbook over one invalid byte).
void repair_utf8(std::string& text);
/// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace orvella
