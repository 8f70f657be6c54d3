/*
 * Turns a date and time into file name pieces, steps a date back one day, and parses a date and
 * time text of fixed width. The stepping and the parser's range check share one month length
 * helper, so they agree on which dates exist. No state is kept between calls.
 */
#include "common/time_stamp.hpp"

#include <fmt/format.h>

#include "common/number_text.hpp"

namespace orvella {

namespace {

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Needs month in 1..12, since it indexes the table directly.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

bool read_number(std::string_view text, std::size_t pos, std::size_t length, int& out) {
    if (pos + length > text.size()) {
        return false;
    }
    // Refusing signs keeps "+1" or "-1" from passing as a two-character field.
    const auto number = read_whole_number<int>(text.substr(pos, length), {.signs = number_signs::none});
    if (number) {
        out = *number;
    }
    return number.has_value();
}

}  // namespace

std::string run_time_stamp(const date_time& now) {
    return fmt::format("{:02}_{:02}_{:02}", now.hour, now.minute, now.second);
}

std::string file_date(const date_time& day) {
    return fmt::format("{:02}_{:02}_{:04}", day.day, day.month, day.year);
}

date_time previous_day(const date_time& day) {
    date_time result = day;
    if (result.day > 1) {
        --result.day;
        return result;
    }
    if (result.month > 1) {
        --result.month;
    } else {
        result.month = 12;
        --result.year;
    }
    // Uses the month and year already stepped back: 2024-03-01 becomes 2024-02-29. The time of day
    // stays as given.
    result.day = days_in_month(result.year, result.month);
    return result;
}

bool parse_date_time(std::string_view text, date_time& out) {
    // Exactly "YYYY-MM-DD HH:MM:SS".
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return false;
    }
    date_time parsed;
    if (!read_number(text, 0, 4, parsed.year) || !read_number(text, 5, 2, parsed.month) ||
        !read_number(text, 8, 2, parsed.day) || !read_number(text, 11, 2, parsed.hour) ||
        !read_number(text, 14, 2, parsed.minute) || !read_number(text, 17, 2, parsed.second)) {
        return false;
    }
    // The month is checked before days_in_month uses it as an index.
    if (parsed.year < 1 || parsed.month < 1 || parsed.month > 12 || parsed.day < 1 ||
        parsed.day > days_in_month(parsed.year, parsed.month) || parsed.hour > 23 || parsed.minute > 59 ||
        parsed.second > 59) {
        return false;
    }
    // Assigned last, so a failed parse leaves out untouched.
    out = parsed;
    return true;
}

}  // namespace orvella
