/*
 * Checks how texts are read as numbers under a set of rules covering blanks, signs, digits of
 * other scripts, saturation, prefixes and special values. Each table row gives a text, its rules
 * and the expected result, and one loop passes the rows to the reader under test. A refused text
 * gives an empty optional, which keeps it apart from a number that is zero. The readers differ in
 * what they do with large values: typed whole numbers refuse or clamp them, digit strings keep
 * them in full, and decimals become infinity.
 */
#include "common/number_text.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvella {
namespace {

// The two limits are not mirror images: the smallest value has a magnitude one larger than the
// greatest, so each edge needs rows of its own.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr double inf = std::numeric_limits<double>::infinity();

// The rule sets the program's readers use.
constexpr number_rules strict{};
// Skips space, tab, line feed, vertical tab, form feed and carriage return around the number. A
// no-break space still makes the text unreadable.
constexpr number_rules ascii_blanks{.blanks = number_blanks::ascii};
// Also skips Unicode white space, and clamps a value past the type's range to the nearest limit
// instead of refusing it.
constexpr number_rules unicode_saturating{.blanks = number_blanks::unicode, .saturate = true};
// Any sign is refused, even a plus in front of a value that would fit.
constexpr number_rules digits_only{.signs = number_signs::none};
constexpr number_rules minus_only{.signs = number_signs::minus};
// Reading stops at the first character that is no digit, so 12x gives 12. At least one digit must
// come first, so x12 and an empty text are refused.
constexpr number_rules leading_digits{.signs = number_signs::none, .prefix = true};

TEST(number_text, reads_whole_numbers_by_the_rules) {
    struct row {
        std::string text;
        number_rules rules;
        std::optional<std::int64_t> value;
    };
    // Some literals are split because a hex escape takes in all hex digits after it: without the
    // split, \x1c and the digit 3 would become one escape. Leading zeros do not count towards the
    // range, so thirty digits ending in 42 still give 42. The value 2^64 has a row of its own
    // because an unchecked 64-bit sum would wrap to 0 there and look valid.
    const std::vector<row> rows = {
        {"0", strict, 0},
        {"12", strict, 12},
        {"007", strict, 7},
        {"-5", strict, -5},
        {"+5", strict, 5},
        {"-0", strict, 0},
        {"", strict, std::nullopt},
        {"-", strict, std::nullopt},
        {"+", strict, std::nullopt},
        {"--1", strict, std::nullopt},
        {"+-1", strict, std::nullopt},
        {"1 000", strict, std::nullopt},
        {"1_000", strict, std::nullopt},
        {"12a", strict, std::nullopt},
        {"0x10", strict, std::nullopt},
        {"12.0", strict, std::nullopt},
        {"1e3", strict, std::nullopt},
        // Signs.
        {"-1", digits_only, std::nullopt},
        {"+1", digits_only, std::nullopt},
        {"-1", minus_only, -1},
        {"+1", minus_only, std::nullopt},
        // White space around the number, and never between the sign and the digits.
        {" 1", strict, std::nullopt},
        {"1 ", strict, std::nullopt},
        {" \t12\n", ascii_blanks, 12},
        {"\f1\v\r", ascii_blanks, 1},
        {"   ", ascii_blanks, std::nullopt},
        {"\u00a01", ascii_blanks, std::nullopt},
        {"\u00a07\u00a0", unicode_saturating, 7},
        {"\u30001\u2028", unicode_saturating, 1},
        {"\x1c"
         "3\x1f",
         unicode_saturating, 3},
        {"\u200b1", unicode_saturating, std::nullopt},  // a zero-width space is no white space
        {"- 5", unicode_saturating, std::nullopt},
        {" -5 ", unicode_saturating, -5},
        // Only ASCII digits count, for now.
        {"\u0661\u0662", unicode_saturating, std::nullopt},  // Arabic-Indic
        {"\uff11\uff12", unicode_saturating, std::nullopt},  // full width
        {"\u00b2", unicode_saturating, std::nullopt},        // superscript two
        {"1\u0662", unicode_saturating, std::nullopt},
        // Invalid UTF-8 is no digit and no white space.
        {"1\xff", unicode_saturating, std::nullopt},
        {"\xff"
         "1",
         unicode_saturating, std::nullopt},
        {"\xc2 1", unicode_saturating, std::nullopt},
        // The 64-bit range, and past it.
        {"9223372036854775807", strict, int64_max},
        {"-9223372036854775808", strict, int64_min},
        {"9223372036854775808", strict, std::nullopt},
        {"-9223372036854775809", strict, std::nullopt},
        {"18446744073709551616", strict, std::nullopt},  // 2^64, past 64 bits of magnitude
        {"9223372036854775808", unicode_saturating, int64_max},
        {"-9223372036854775809", unicode_saturating, int64_min},
        {"99999999999999999999999999", unicode_saturating, int64_max},
        {"-99999999999999999999999999", unicode_saturating, int64_min},
        {"000000000000000000000000000042", strict, 42},
        // A prefix: whatever follows the digits is left unread.
        {"12x", leading_digits, 12},
        {"12", leading_digits, 12},
        {"x12", leading_digits, std::nullopt},
        {"", leading_digits, std::nullopt},
        {"-1", leading_digits, std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(read_whole_number<std::int64_t>(r.text, r.rules), r.value);
    }
}

TEST(number_text, whole_numbers_fit_the_range_of_their_type) {
    // The same reader must apply the limits of the requested type: 2147483648 fits 64 bits but is
    // one too many for a 32-bit int.
    EXPECT_EQ(read_whole_number<int>("2147483647"), 2147483647);
    EXPECT_EQ(read_whole_number<int>("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ(read_whole_number<int>("2147483648"), std::nullopt);
    EXPECT_EQ(read_whole_number<int>("-2147483649"), std::nullopt);
    // One past the limit is clamped to 2147483647 when saturation is asked for, where the same
    // text was refused above.
    EXPECT_EQ(read_whole_number<int>("2147483648", {.saturate = true}), std::numeric_limits<int>::max());

    EXPECT_EQ(read_whole_number<std::uint32_t>("4294967295", digits_only), 4294967295U);
    EXPECT_EQ(read_whole_number<std::uint32_t>("4294967296", digits_only), std::nullopt);
    // Reading a prefix does not excuse an overflow. The digits before the x are taken as one
    // number, which is too large and refused, not cut down to as many digits as fit.
    EXPECT_EQ(read_whole_number<std::uint32_t>("99999999999x", leading_digits), std::nullopt);

    EXPECT_EQ(read_whole_number<std::uint64_t>("18446744073709551615", digits_only),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(read_whole_number<std::uint64_t>("18446744073709551616", digits_only), std::nullopt);
    EXPECT_EQ(read_whole_number<std::uint64_t>("18446744073709551616", {.saturate = true}),
              std::numeric_limits<std::uint64_t>::max());
    // An unsigned type holds no negative number, minus zero apart.
    EXPECT_EQ(read_whole_number<std::uint64_t>("-1"), std::nullopt);
    // Saturation works at the lower end too, where the nearest value an unsigned type can hold is
    // 0.
    EXPECT_EQ(read_whole_number<std::uint64_t>("-1", {.saturate = true}), 0U);
    EXPECT_EQ(read_whole_number<std::uint64_t>("-0"), 0U);
}

TEST(number_text, keeps_every_digit_of_a_whole_number_of_any_length) {
    struct row {
        std::string text;
        number_rules rules;
        bool read;
        bool negative;
        std::string digits;
    };
    // With 39 digits, this is far beyond the 20 that a 64-bit magnitude can have, so it survives
    // only as text.
    const std::string long_digits = "123456789012345678901234567890123456789";
    // The sign is kept apart from the digits and leading zeros are dropped, so -007 gives a
    // negative 7. A zero of any length becomes a single 0 without a sign, as +000 shows. In the
    // refused rows the last two fields are fillers that are not compared.
    const std::vector<row> rows = {
        {"0", strict, true, false, "0"},
        {"-0", strict, true, false, "0"},  // zero carries no sign
        {"+000", strict, true, false, "0"},
        {"-007", strict, true, true, "7"},
        {"+12", strict, true, false, "12"},
        {"-" + long_digits, strict, true, true, long_digits},
        {"000" + long_digits, strict, true, false, long_digits},
        {" \t-42 ", ascii_blanks, true, true, "42"},
        {" 42", strict, false, false, ""},
        {"", strict, false, false, ""},
        {"-", strict, false, false, ""},
        {"4.2", strict, false, false, ""},
        {"42x", strict, false, false, ""},
        {"42x", leading_digits, true, false, "42"},
        {"\u0664\u0662", strict, false, false, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        const std::optional<whole_digits> read = read_whole_digits(r.text, r.rules);
        // Fatal, so a wrong verdict ends the test here. The check below then skips the rows that
        // are rightly refused, since they have no digits to read.
        ASSERT_EQ(read.has_value(), r.read);
        if (read) {
            EXPECT_EQ(read->negative, r.negative);
            EXPECT_EQ(read->digits, r.digits);
        }
    }
}

TEST(number_text, reads_decimal_numbers_by_the_rules) {
    constexpr number_rules with_nan{.nan_and_infinity = true};
    struct row {
        std::string text;
        number_rules rules;
        std::optional<double> value;
    };
    // A point needs a digit on at least one side, so .5 and 1. are read but a lone point is not,
    // and an exponent mark needs digits after it. Size is judged on the whole number, not the
    // exponent alone: a zero with a huge exponent stays zero, and a 1 followed by 400 zeros is
    // infinite without any exponent. The text 4e-324 rounds to the smallest subnormal double,
    // about 4.94e-324.
    const std::vector<row> rows = {
        {"12", strict, 12.0},
        {"-0.5", strict, -0.5},
        {"+0.5", strict, 0.5},
        {".5", strict, 0.5},
        {"1.", strict, 1.0},
        {"00012.5000", strict, 12.5},
        {"0.1", strict, 0.1},
        {"2.5e-3", strict, 0.0025},
        {"1E3", strict, 1000.0},
        {"1.e5", strict, 1e5},
        {"1e+05", strict, 1e5},
        {"110.00000000000001", strict, 110.00000000000001},
        {".", strict, std::nullopt},
        {"", strict, std::nullopt},
        {"-", strict, std::nullopt},
        {"e5", strict, std::nullopt},
        {".e5", strict, std::nullopt},
        {"1e", strict, std::nullopt},
        {"1e+", strict, std::nullopt},
        {"1.2.3", strict, std::nullopt},
        {"1,5", strict, std::nullopt},
        {"+-1", strict, std::nullopt},
        {"--1", strict, std::nullopt},
        {"0x10", strict, std::nullopt},
        {"1_000", strict, std::nullopt},
        {"1 000", strict, std::nullopt},
        {"\u0661.\u0665", strict, std::nullopt},
        {"1.5\xff", strict, std::nullopt},
        // White space.
        {" 1.5", strict, std::nullopt},
        {" \t1.5\r\n", ascii_blanks, 1.5},
        {"\u00a01.5", ascii_blanks, std::nullopt},
        {"\u00a01.5\u3000", {.blanks = number_blanks::unicode}, 1.5},
        // Infinity and not-a-number only when asked for.
        {"inf", strict, std::nullopt},
        {"nan", strict, std::nullopt},
        {"inf", with_nan, inf},
        {"-Infinity", with_nan, -inf},
        {"infinit", with_nan, std::nullopt},
        // Out of a double's range: an infinity or a zero, as strtod gives.
        {"1e400", strict, inf},
        {"-1e400", strict, -inf},
        {"1e-400", strict, 0.0},
        {"1e99999999999999999999", strict, inf},
        {"0.0e99999999999999999999", strict, 0.0},
        {"0.00001e-99999999999999999999", strict, 0.0},
        {"1" + std::string(400, '0'), strict, inf},
        {"0." + std::string(400, '0') + "1", strict, 0.0},
        {"1e-320", strict, 1e-320},  // a subnormal double is no underflow
        {"4e-324", strict, 4.9406564584124654e-324},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        // The comparison is exact, without a tolerance, so a result one rounding step away fails.
        EXPECT_EQ(read_decimal_number(r.text, r.rules), r.value);
    }
}

TEST(number_text, keeps_the_sign_of_zero_and_reads_not_a_number) {
    const auto negative_zero = read_decimal_number("-1e-400");
    ASSERT_TRUE(negative_zero.has_value());
    // Minus zero equals plus zero in a comparison, so the table above could not catch a lost sign.
    // Here the sign bit is read, first for a value that underflows to zero and then for a written
    // -0.0.
    EXPECT_TRUE(std::signbit(*negative_zero));
    EXPECT_TRUE(std::signbit(*read_decimal_number("-0.0")));

    constexpr number_rules with_nan{.nan_and_infinity = true};
    // Not-a-number is unequal even to itself, so these texts are tested with isnan instead of an
    // expected value. Letter case, a sign and a note in parentheses are accepted.
    for (const std::string_view text : {"nan", "NaN", "-nan", "nan(e)", "nan(1E)"}) {
        SCOPED_TRACE(text);
        const auto value = read_decimal_number(text, with_nan);
        ASSERT_TRUE(value.has_value());
        EXPECT_TRUE(std::isnan(*value));
    }
}

TEST(number_text, takes_the_decimal_digits_of_every_script_when_asked) {
    // Arabic-Indic, Devanagari, fullwidth and mathematical digits (whose runs of ten touch), and a
    // digit-like character that is no decimal digit (superscript two, category No).
    constexpr number_rules unicode_strict{.unicode_digits = true};
    struct row {
        std::string text;
        number_rules rules;
        std::optional<std::int64_t> value;
    };
    // Each digit counts by its value in its own script, and scripts may be mixed: 1 and a
    // fullwidth 0 give 10, and the three mathematical digits, from three different styles, give
    // 109. Twenty nines pass the 64-bit range, and typed_whole_number clamps them to the largest
    // value. In the last row the prefix ends at the blank, so the result is 34, not 345.
    const std::vector<row> rows = {
        {"\u0663\u0664", unicode_strict, 34},
        {"\u0663\u0664", strict, std::nullopt},
        {"\u0969\u0966", unicode_strict, 30},
        {"\uff13\uff15", unicode_strict, 35},
        {"1\uff10", unicode_strict, 10},
        {"\U0001D7D9\U0001D7E2\U0001D7FF", unicode_strict, 109},
        {"\u00b2", unicode_strict, std::nullopt},
        {"\u0663a", unicode_strict, std::nullopt},
        {"\u00a0-\u0667\u2003", typed_whole_number, -7},
        {"\u0669\u0669\u0669\u0669\u0669\u0669\u0669\u0669\u0669\u0669\u0669\u0669\u0669\u0669"
         "\u0669\u0669\u0669\u0669\u0669\u0669",
         typed_whole_number, int64_max},
        {"\u0663\u0664 \u0665", {.unicode_digits = true, .signs = number_signs::none, .prefix = true}, 34},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(read_whole_number<std::int64_t>(r.text, r.rules), r.value);
    }
    // The point is the ASCII one, with only the digits around it from another script. Without the
    // rule the same text is refused, as the next line checks.
    EXPECT_EQ(read_decimal_number("\u0663.\u0665", unicode_strict), 3.5);
    EXPECT_EQ(read_decimal_number("\u0663.\u0665"), std::nullopt);
    // The result is a byte offset: two Cyrillic letters of two bytes each and one blank put the
    // digit at 5.
    EXPECT_EQ(find_decimal_digit("\u043e\u0442 \uff15"), 5U);
    // Superscript two is passed over, and with no other digit in the text the search ends in npos.
    EXPECT_EQ(find_decimal_digit("\u00b2 x"), std::string_view::npos);
}

TEST(number_text, tells_digit_texts) {
    struct row {
        std::string_view text;
        bool digits;
    };
    // The empty text is no digit text, though it holds no wrong character. A sign, a blank or a
    // digit of another script is enough to fail.
    for (const row r : {row{"0", true}, row{"0123456789", true}, row{"", false}, row{"-1", false},
                        row{"1 ", false}, row{"\u0661", false}, row{"1a", false}}) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(all_ascii_digits(r.text), r.digits);
    }
}

}  // namespace
}  // namespace orvella
