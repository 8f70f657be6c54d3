#include "common/number_text.hpp"

#include <algorithm>  // std::min
#include <charconv>   // std::from_chars
#include <limits>
#include <system_error>

#include "common/utf8_text.hpp"

#include <utf8proc.h>

namespace orvella {

namespace {

std::string_view strip_blanks(std::string_view text, number_blanks blanks) {
    switch (blanks) {
        case number_blanks::none:
            return text;
        case number_blanks::ascii: {
            constexpr std::string_view ascii_blanks = " \t\n\r\f\v";
            const auto first = text.find_first_not_of(ascii_blanks);
            if (first == std::string_view::npos) {
                return {};
            }
            return text.substr(first, text.find_last_not_of(ascii_blanks) - first + 1);
        }
        case number_blanks::unicode:
            return trim(text);
    }
    return text;
}

// Leading white space only, for a number read as a prefix: what follows it is left unread.
std::string_view strip_leading_blanks(std::string_view text, number_blanks blanks) {
    if (blanks == number_blanks::none) {
        return text;
    }
    const std::string_view stripped = strip_blanks(text, blanks);
    if (stripped.empty()) {
        return {};
    }
    return text.substr(static_cast<std::size_t>(stripped.data() - text.data()));
}

// Takes the sign the rules allow off the front of the text; `negative` tells which it was.
void take_sign(std::string_view& text, number_signs signs, bool& negative) {
    negative = false;
    if (text.empty() || signs == number_signs::none) {
        return;
    }
    if (text.front() == '-' || (text.front() == '+' && signs == number_signs::plus_or_minus)) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
}

std::string_view prepare(std::string_view text, const number_rules& rules) {
    return rules.prefix ? strip_leading_blanks(text, rules.blanks) : strip_blanks(text, rules.blanks);
}

std::size_t digit_run(std::string_view text, std::size_t pos) {
    const std::size_t start = pos;
    while (pos < text.size() && is_ascii_digit(text[pos])) {
        ++pos;
    }
    return pos - start;
}

// Where the parts of a decimal number lie: whole digits, then a point and fraction digits, then
// an exponent.
struct decimal_layout {
    std::size_t length = 0;  // 0 when no decimal number starts the text
    std::size_t whole_digits = 0;
    std::size_t fraction_digits = 0;
    std::size_t exponent_begin = 0;  // the exponent's sign or first digit
};

// The layout of the decimal number at the start of the text (after its sign).
decimal_layout decimal_at(std::string_view text) {
    decimal_layout layout;
    std::size_t pos = digit_run(text, 0);
    layout.whole_digits = pos;
    if (pos < text.size() && text[pos] == '.') {
        layout.fraction_digits = digit_run(text, pos + 1);
        pos += 1 + layout.fraction_digits;
    }
    if (layout.whole_digits + layout.fraction_digits == 0) {
        return layout;
    }
    layout.exponent_begin = pos;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t digits_at = pos + 1;
        if (digits_at < text.size() && (text[digits_at] == '+' || text[digits_at] == '-')) {
            ++digits_at;
        }
        // An "e" without digits after it is no part of the number.
        if (const std::size_t exponent_digits = digit_run(text, digits_at); exponent_digits > 0) {
            layout.exponent_begin = pos + 1;
            pos = digits_at + exponent_digits;
        }
    }
    layout.length = pos;
    return layout;
}

// True when a decimal number that std::from_chars found out of a double's range is too large (an
// overflow) rather than too small: the decimal place of its first significant digit is positive.
bool is_overflow(std::string_view number, const decimal_layout& layout) {
    // Far beyond any double's exponent the exact value no longer matters.
    constexpr std::int64_t exponent_cap = 1'000'000'000;
    std::int64_t exponent = 0;
    if (layout.exponent_begin < layout.length) {
        const std::string_view exponent_text = number.substr(layout.exponent_begin);
        const bool negative = exponent_text.front() == '-';
        for (const char digit : exponent_text.substr(is_ascii_digit(exponent_text.front()) ? 0 : 1)) {
            exponent = std::min<std::int64_t>(exponent * 10 + (digit - '0'), exponent_cap);
        }
        exponent = negative ? -exponent : exponent;
    }
    // The first significant digit stands for 10^(digits after it) in the whole part, or
    // 10^-(its position) in the fraction.
    std::int64_t place = 0;
    const std::size_t first_whole = number.substr(0, layout.whole_digits).find_first_not_of('0');
    if (first_whole != std::string_view::npos) {
        place = static_cast<std::int64_t>(layout.whole_digits - first_whole) - 1;
    } else if (layout.fraction_digits > 0) {
        const std::size_t first_fraction =
            number.substr(layout.whole_digits + 1, layout.fraction_digits).find_first_not_of('0');
        if (first_fraction != std::string_view::npos) {
            place = -static_cast<std::int64_t>(first_fraction) - 1;
        }
    }
    return exponent + place > 0;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_unicode_digit(char32_t code) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(code)) == UTF8PROC_CATEGORY_ND;
}

// The text with every decimal digit of another script replaced by its ASCII digit, when the rules
// take such digits and the text has a byte outside ASCII; otherwise the text itself. `storage`
// holds a replaced text.
std::string_view ascii_digits(std::string_view text, const number_rules& rules, std::string& storage) {
    if (!rules.unicode_digits || std::none_of(text.begin(), text.end(),
                                              [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return text;
    }
    storage.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (const auto digit = decimal_digit_at(text, pos)) {
            storage.push_back(static_cast<char>('0' + digit->value));
            pos += digit->length;
        } else {
            storage.push_back(text[pos]);
            ++pos;
        }
    }
    return storage;
}

}  // namespace

std::optional<decimal_digit> decimal_digit_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) {
        return std::nullopt;
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
        if (!is_ascii_digit(text[pos])) {
            return std::nullopt;
        }
        return decimal_digit{text[pos] - '0', 1};
    }
    const utf8_char decoded = decode_utf8(text, pos);
    if (decoded.length == 0 || !is_unicode_digit(decoded.code)) {
        return std::nullopt;
    }
    // Unicode keeps the decimal digits of each script in one ascending run from 0 to 9, and runs
    // that touch (the mathematical digits) each hold all ten: the value is the distance from the
    // start of the unbroken stretch of digits, modulo ten.
    char32_t first = decoded.code;
    while (first > 0 && is_unicode_digit(first - 1)) {
        --first;
    }
    return decimal_digit{static_cast<int>((decoded.code - first) % 10), decoded.length};
}

std::size_t find_decimal_digit(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (is_ascii_digit(text[pos]) ||
            (static_cast<unsigned char>(text[pos]) >= 0x80 && decimal_digit_at(text, pos))) {
            return pos;
        }
    }
    return std::string_view::npos;
}

bool all_ascii_digits(std::string_view text) {
    return !text.empty() && digit_run(text, 0) == text.size();
}

std::optional<whole_digits> read_whole_digits(std::string_view text, const number_rules& rules) {
    text = prepare(text, rules);
    whole_digits result;
    take_sign(text, rules.signs, result.negative);
    const std::size_t length = digit_run(text, 0);
    if (length == 0 || (length != text.size() && !rules.prefix)) {
        return std::nullopt;
    }
    const std::string_view digits = text.substr(0, length);
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) {
        result.digits = digits.substr(length - 1);  // a single "0"
        result.negative = false;
    } else {
        result.digits = digits.substr(first);
    }
    return result;
}

namespace number_detail {

std::optional<whole_reading> read_whole(std::string_view text, const number_rules& rules) {
    std::string storage;
    const std::optional<whole_digits> digits = read_whole_digits(ascii_digits(text, rules, storage), rules);
    if (!digits) {
        return std::nullopt;
    }
    whole_reading reading;
    reading.negative = digits->negative;
    for (const char digit_char : digits->digits) {
        const auto digit = static_cast<std::uint64_t>(digit_char - '0');
        if (reading.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            reading.overflow = true;
            break;
        }
        reading.magnitude = reading.magnitude * 10 + digit;
    }
    return reading;
}

}  // namespace number_detail

std::optional<double> read_decimal_number(std::string_view text, const number_rules& rules) {
    std::string storage;
    text = prepare(ascii_digits(text, rules, storage), rules);
    bool negative = false;
    take_sign(text, rules.signs, negative);
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0.0;
    if (rules.nan_and_infinity && is_ascii_letter(text.front())) {
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec != std::errc() || (result.ptr != text.data() + text.size() && !rules.prefix)) {
            return std::nullopt;
        }
        return negative ? -value : value;
    }
    const decimal_layout layout = decimal_at(text);
    if (layout.length == 0 || (layout.length != text.size() && !rules.prefix)) {
        return std::nullopt;
    }
    // std::from_chars reads the same pattern as strtod does, but the same way in every locale.
    const std::string_view number = text.substr(0, layout.length);
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond a double either way: an infinity for a large value, a zero for a tiny one.
        value = is_overflow(number, layout) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

}  // namespace orvella
