// The one reader of a cell as a whole number, and convert_to_int over it.

#include "common/whole_number.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace orvella {
namespace {

// The limits are where values outside the 64-bit range must end up.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// Whatever the cell holds, a number comes back: 0 stands for anything that cannot be read. Numbers
// and texts follow different rules, as the number 12.9 is cut to 12 while the text "12.5" is no
// whole number and gives 0. Blanks are dropped around a text but not between its sign and digits,
// so "- 5" gives 0 as well.
TEST(convert_to_int, reads_numbers_and_whole_number_texts) {
    struct conversion {
        const char* name;
        cell value;
        std::int64_t expected;
    };
    // Neither value has a whole number to be cut to: NaN becomes 0, while infinity goes to the
    // limit on its side.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<conversion> cases = {
        {"whole", std::int64_t{12}, 12},
        {"negative whole", std::int64_t{-4}, -4},
        {"fraction cut toward zero", 12.9, 12},
        {"negative fraction cut toward zero", -3.7, -3},
        {"small negative fraction", -0.5, 0},
        {"text", "42", 42},
        {"text with blanks", " 12 ", 12},
        {"text with tabs and line breaks", "\t7\n", 7},
        {"text with no-break spaces", "\u00A012\u00A0", 12},
        {"text with a plus sign", "+7", 7},
        {"text with a minus sign", "-7", -7},
        {"text with a blank after the sign", "- 5", 0},
        {"text with leading zeros", "007", 7},
        {"minus zero", "-0", 0},
        {"decimal text", "12.5", 0},
        {"decimal comma", "12,5", 0},
        {"text with a digit separator", "1_000", 0},
        {"text with letters", "12 человек", 0},
        {"a sign alone", "-", 0},
        {"blank text", "   ", 0},
        {"empty text", "", 0},
        {"empty cell", cell(), 0},
        {"not a number", nan, 0},
        {"date", date_time{.year = 2025, .month = 9, .day = 1}, 0},
        {"largest whole text", "9223372036854775807", int64_max},
        {"smallest whole text", "-9223372036854775808", int64_min},
        {"text past the 64-bit range saturates", "99999999999999999999", int64_max},
        {"negative text past the range saturates", "-99999999999999999999", int64_min},
        {"fraction past the range saturates", 1e300, int64_max},
        {"infinity saturates", -inf, int64_min},
    };
    for (const conversion& one : cases) {
        SCOPED_TRACE(one.name);
        EXPECT_EQ(convert_to_int(one.value), one.expected);
    }
}

// convert_to_int gives 0 both for a cell holding zero and for one that cannot be read. This
// function keeps the two apart, with nullopt for the second.
TEST(whole_number_reading, tells_a_zero_from_no_reading) {
    EXPECT_EQ(whole_number_reading(cell("0")), std::optional<std::int64_t>(0));
    // A fraction counts as a reading even when cutting it leaves 0.
    EXPECT_EQ(whole_number_reading(cell(0.7)), std::optional<std::int64_t>(0));
    EXPECT_EQ(whole_number_reading(cell("Разница")), std::nullopt);
    EXPECT_EQ(whole_number_reading(cell()), std::nullopt);
}

}  // namespace
}  // namespace orvella
