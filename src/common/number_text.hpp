#pragma once

// The one reader of numbers written as text. Every place that turns digits into a value goes
// through it; what differs between them (white space around the number, which signs, what happens
// past the range of the type) is chosen with number_rules, never by a reader of their own.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

namespace orvella {

/// The white space a number text may have around it.
enum class number_blanks : std::uint8_t {
    none,     //!< no white space at all
    ascii,    //!< " \t\n\r\f\v", the white space of C's isspace() in the "C" locale
    unicode,  //!< every Unicode white space, as trim() removes it
};

/// The signs a number text may start with (after any white space).
enum class number_signs : std::uint8_t {
    none,           //!< digits only
    minus,          //!< an optional '-', as std::from_chars takes it
    plus_or_minus,  //!< an optional '+' or '-'
};

/// What the number readers accept besides the ASCII digits 0-9.
struct number_rules {
    /// Decimal digits of every script (Unicode category Nd: "٣", "३", "３", as \d of the regular
    /// expressions takes them) count as digits of their value, not only 0-9. Texts of ASCII bytes
    /// only take the usual path; read_whole_digits, which gives a view of the digits, ignores it.
    bool unicode_digits = false;
    number_blanks blanks = number_blanks::none;
    number_signs signs = number_signs::plus_or_minus;
    /// A whole number past the range of its type reads as the nearest end of that range instead of
    /// as no number.
    bool saturate = false;
    /// The number may be followed by any text, which is left unread (as std::from_chars reads a
    /// prefix); otherwise the number must fill the text.
    bool prefix = false;
    /// The decimal reader also takes std::from_chars's spellings of infinity and not-a-number
    /// ("inf", "infinity", "nan", "nan(...)", in any letter case).
    bool nan_and_infinity = false;
};

/// The rules of a whole number typed into a cell: white space around it and digits of any script as
/// Python's int() allows them, either sign, and a number past the 64-bit range cut to the range's
/// nearer end.
inline constexpr number_rules typed_whole_number{
    .unicode_digits = true, .blanks = number_blanks::unicode, .saturate = true};

/// True for the ASCII digits '0' to '9' (the readers take other decimal digits only with
/// number_rules::unicode_digits).
[[nodiscard]] constexpr bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

/// The value (0-9) of the decimal digit of any script (Unicode category Nd) that starts at `pos`,
/// and its length in bytes; none when no decimal digit starts there.
struct decimal_digit {
    int value = 0;
    std::size_t length = 0;
};
[[nodiscard]] std::optional<decimal_digit> decimal_digit_at(std::string_view text, std::size_t pos);

/// Where the first decimal digit of any script starts in the text; npos when there is none.
[[nodiscard]] std::size_t find_decimal_digit(std::string_view text);

/// True when the text is one or more ASCII digits and nothing else.
[[nodiscard]] bool all_ascii_digits(std::string_view text);

/// A whole number of any length as its digits.
struct whole_digits {
    bool negative = false;    // never set for zero
    std::string_view digits;  // without leading zeros, "0" for zero; a view into the text read
};

/// Reads a whole number written as decimal digits without fitting it to a type, so that no digit
/// is lost however long it is ("-007" gives "-" and "7", "-0" gives "0"); empty when the text is no
/// whole number by the rules.
[[nodiscard]] std::optional<whole_digits> read_whole_digits(std::string_view text,
                                                            const number_rules& rules = {});

namespace number_detail {

/// A whole number as read, before it is fitted to a type.
struct whole_reading {
    std::uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;  // more than 64 bits of magnitude; magnitude is then meaningless
};

/// Reads the sign and digits of a whole-number text by the rules; empty when it is no whole number.
std::optional<whole_reading> read_whole(std::string_view text, const number_rules& rules);

}  // namespace number_detail

/// Reads a whole number written as decimal digits, as T; empty when the text is no whole number
/// by the rules, or (unless rules.saturate) when the number lies outside T's range.
/// @code
/// read_whole_number<int>("-12");                                       // -12
/// read_whole_number<std::int64_t>(" 7 ", {.blanks = number_blanks::ascii});  // 7
/// read_whole_number<std::uint32_t>("12x", {.signs = number_signs::none, .prefix = true});  // 12
/// @endcode
template <std::integral T>
[[nodiscard]] std::optional<T> read_whole_number(std::string_view text, const number_rules& rules = {}) {
    const std::optional<number_detail::whole_reading> reading = number_detail::read_whole(text, rules);
    if (!reading) {
        return std::nullopt;
    }
    using limits = std::numeric_limits<T>;
    // The largest magnitude T holds on each side of zero.
    constexpr auto max_up = static_cast<std::uint64_t>(limits::max());
    constexpr std::uint64_t max_down =
        std::is_signed_v<T> ? static_cast<std::uint64_t>(limits::max()) + 1 : std::uint64_t{0};
    const std::uint64_t max_magnitude = reading->negative ? max_down : max_up;
    if (reading->overflow || reading->magnitude > max_magnitude) {
        if (!rules.saturate) {
            return std::nullopt;
        }
        return reading->negative ? limits::min() : limits::max();
    }
    if (!reading->negative) {
        return static_cast<T>(reading->magnitude);
    }
    if constexpr (std::is_signed_v<T>) {
        // Negated in 64 bits without a sign: the conversion wraps to -magnitude, the minimum included.
        return static_cast<T>(std::uint64_t{0} - reading->magnitude);
    } else {
        return T{0};  // "-0", the one negative reading an unsigned type holds
    }
}

/// a + b, held at the nearer end of the 64-bit range instead of wrapping: a count or sum of
/// positive values past the range stays the largest value and never turns negative.
[[nodiscard]] constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    using limits = std::numeric_limits<std::int64_t>;
    if (b > 0 && a > limits::max() - b) {
        return limits::max();
    }
    if (b < 0 && a < limits::min() - b) {
        return limits::min();
    }
    return a + b;
}

/// Reads a decimal number ("12", "-0.5", ".5", "1.", "2.5e-3"): digits with at most one point,
/// at least one digit, and an optional exponent of "e" or "E", a sign and digits; empty when the
/// text is none by the rules. The value is the nearest double, as strtod gives it in the "C"
/// locale; a value too large for a double is an infinity, one too small a zero.
[[nodiscard]] std::optional<double> read_decimal_number(std::string_view text,
                                                        const number_rules& rules = {});

}  // namespace orvella
