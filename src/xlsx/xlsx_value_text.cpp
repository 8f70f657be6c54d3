/*
 * Builds Python-style texts of dates, times and durations by appending to the caller's string,
 * without clearing it first. The date and time functions are put together from append_padded, and
 * append_delta first splits its microseconds with floor_div so that only the day count can be
 * negative.
 */
#include "xlsx/xlsx_value_text.hpp"

#include <cmath>

#include <fmt/format.h>

namespace orvella::xlsx_detail {

double round_half_even(double value) {
    // std::round sends halves away from zero, so an exact half is redone at half scale: 2.5 gives
    // 2 * round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
    const double rounded = std::round(value);
    if (std::fabs(value - rounded) == 0.5) {
        return 2.0 * std::round(value / 2.0);
    }
    return rounded;
}

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    // C++ division truncates toward zero: -7 / 2 is -3 with a remainder and the signs differ, so
    // the floor is -4. The divisor must not be zero.
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) {
        --quotient;
    }
    return quotient;
}

void append_padded(std::int64_t value, int width, std::string& out) {
    char digits[24];
    int count = 0;
    const bool negative = value < 0;
    // Adding 1 before negating keeps the smallest int64 value from overflowing.
    std::uint64_t rest =
        negative ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    // The digits are stored last first, so these zeros end up in front. The sign is not counted
    // (-5 at width 2 gives "-05"), and `width` must not exceed the 24 places of the buffer.
    while (count < width) {
        digits[count++] = '0';
    }
    if (negative) {
        out.push_back('-');
    }
    while (count > 0) {
        out.push_back(digits[--count]);
    }
}

void append_time(int hour, int minute, int second, int microsecond, std::string& out) {
    append_padded(hour, 2, out);
    out.push_back(':');
    append_padded(minute, 2, out);
    out.push_back(':');
    append_padded(second, 2, out);
    if (microsecond != 0) {
        out.push_back('.');
        append_padded(microsecond, 6, out);
    }
}

void append_date(int year, int month, int day, std::string& out) {
    append_padded(year, 4, out);
    out.push_back('-');
    append_padded(month, 2, out);
    out.push_back('-');
    append_padded(day, 2, out);
}

void append_date_time(const date_time& value, std::string& out) {
    append_date(value.year, value.month, value.day, out);
    out.push_back(' ');
    append_time(value.hour, value.minute, value.second, value.microsecond, out);
}

void append_delta(std::int64_t total_us, std::string& out) {
    // Flooring keeps `rest` within one day and not negative: -1 microsecond is day -1 plus
    // 86399999999, which reads "-1 day, 23:59:59.999999".
    const std::int64_t days = floor_div(total_us, us_per_day);
    const std::int64_t rest = total_us - days * us_per_day;
    const std::int64_t seconds = rest / us_per_second;
    const std::int64_t microseconds = rest % us_per_second;
    if (days != 0) {
        out += fmt::format("{} day{}, ", days, (days == 1 || days == -1) ? "" : "s");
    }
    append_padded(seconds / 3600, 1, out);
    out.push_back(':');
    append_padded((seconds / 60) % 60, 2, out);
    out.push_back(':');
    append_padded(seconds % 60, 2, out);
    if (microseconds != 0) {
        out.push_back('.');
        append_padded(microseconds, 6, out);
    }
}

}  // namespace orvella::xlsx_detail
