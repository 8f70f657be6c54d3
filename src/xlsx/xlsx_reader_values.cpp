/*
 * Turns the raw contents of spreadsheet cells (numeric literals, date serials, ISO 8601 texts,
 * escaped strings, references) into table texts, numbers and dates. Dates take one of two paths:
 * serials go through split_serial() and to_date_time(), ISO texts through parse_iso(), and each
 * path feeds both a function that appends text and one that returns a date_time, so the two forms
 * agree on what is valid. The format code tests work on the code's text alone; whether a serial is
 * a duration is passed in by the caller. No state is kept between calls: the append functions add
 * to the caller's string, and bad input comes back as false, an empty optional or the text
 * "#VALUE!".
 */
#include "xlsx/xlsx_reader_values.hpp"

#include <array>
#include <charconv>  // std::to_chars
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/number_text.hpp"
#include "common/utf8_text.hpp"

namespace orvella::xlsx_detail {
namespace {

constexpr std::int64_t us_per_second = 1'000'000;
constexpr std::int64_t us_per_day = 86'400 * us_per_second;
constexpr std::int64_t ms_per_day = 86'400'000;
// Python's timedelta holds at most this many days either way.
constexpr double max_delta_days = 999'999'999.0;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end, where it shifts no other month.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days. Division truncates towards zero, so a negative year is
    // moved down by 399 first to get the floor; year_of_era then stays within 0 to 399 and fits an
    // unsigned.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // (153 * m + 2) / 5 is the number of days before month m counted from March: April is m = 1
    // and gives 155 / 5 = 31, the length of March.
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 719468 is the day number of 1970-01-01 on this count: year 1969, era 4, year of era 369 and
    // day of year 306 give 584388 + 135080, so that date comes out as 0.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

struct civil_day {
    std::int64_t year;
    int month;
    int day;
};

// The inverse of days_from_civil(): it undoes the same shift and the same eras, so the two must
// change together. Day 0 becomes 719468, which is era 4 and day of era 135080, then year of era
// 369 and day of year 306, and ends as 1970-01-01.
constexpr civil_day civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    // The three corrections take out the leap days passed so far, so that a plain division by 365
    // gives the year. For day of era 135080 that is (135080 - 92 + 3 - 0) / 365 = 369.
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // Shifted months 10 and 11 are January and February, which belong to the next calendar year.
    return {year + (month <= 2 ? 1 : 0), static_cast<int>(month), static_cast<int>(day)};
}

// The first and last day that split_serial() accepts. They keep the year within 1 to 9999, so
// append_date() writes it with four digits and no sign.
constexpr std::int64_t min_day = days_from_civil(1, 1, 1);
constexpr std::int64_t max_day = days_from_civil(9999, 12, 31);
// Two days before 1900-01-01, because Excel's 1900 calendar counts a 29 February 1900 that never
// was. From serial 61 on the plain sum is right (1900-03-01); split_serial() adds a day to the
// serials below 60.
constexpr std::int64_t epoch_1900 = days_from_civil(1899, 12, 30);
constexpr std::int64_t epoch_1904 = days_from_civil(1904, 1, 1);

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month is checked before it is used as an index into the lengths. 2000-02-29 passes, while
// 1900-02-29 does not, as a century year must divide by 400 to be a leap year.
bool valid_date(int year, int month, int day) {
    static constexpr std::array<int, 12> lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    const int length = lengths[static_cast<std::size_t>(month - 1)] + (month == 2 && is_leap(year) ? 1 : 0);
    return day <= length;
}

// Python's divmod(value, 1.0) for floats: the floor and the non-negative fraction.
void python_divmod_one(double value, double& whole, double& fraction) {
    // std::fmod keeps the sign of the value, so a negative remainder is moved up by one and the
    // whole part down by one: -0.25 gives whole -1 and fraction 0.75. For a tiny negative value
    // the sum can round to exactly 1.0, so a caller must be ready for a fraction of a full day.
    double mod = std::fmod(value, 1.0);
    double div = value - mod;
    if (mod != 0.0) {
        if (mod < 0.0) {
            mod += 1.0;
            div -= 1.0;
        }
    } else {
        mod = 0.0;
    }
    if (div != 0.0) {
        double floor_div = std::floor(div);
        if (div - floor_div > 0.5) {
            floor_div += 1.0;
        }
        div = floor_div;
    } else {
        div = std::copysign(0.0, value);
    }
    whole = div;
    fraction = mod;
}

// Python's round() of a float to an integer: halves go to the even neighbour.
double round_half_even(double value) {
    // std::round takes halves away from zero, so an exact half is redone on the halved value: 2.5
    // gives 2 * round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
    const double rounded = std::round(value);
    if (std::fabs(value - rounded) == 0.5) {
        return 2.0 * std::round(value / 2.0);
    }
    return rounded;
}

// Integer division truncates towards zero; this rounds down instead, so that the rest left after
// taking the quotient out is never negative for a positive divisor. append_delta() relies on that
// for durations below zero.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) {
        --quotient;
    }
    return quotient;
}

// Appends a number with at least `width` digits, zero-padded (no allocation: this runs per cell).
void append_padded(std::int64_t value, int width, std::string& out) {
    char digits[24];
    int count = 0;
    const bool negative = value < 0;
    // The lowest 64-bit value has no positive counterpart, so one is added before the negation and
    // put back once the number is unsigned.
    std::uint64_t rest =
        negative ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
    // Digits come out lowest first and are written to the output in reverse. The loop runs at
    // least once, so zero gives "0". The minus sign does not count towards the width, and the
    // width must fit the buffer.
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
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
    // A fraction is written with all six digits or not at all: half a second gives ".500000", a
    // whole second nothing.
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

// "YYYY-MM-DD HH:MM:SS[.ffffff]", as format_date_time gives it.
void append_date_time(const date_time& value, std::string& out) {
    append_date(value.year, value.month, value.day, out);
    out.push_back(' ');
    append_time(value.hour, value.minute, value.second, value.microsecond, out);
}

// Python's repr() of a double that is not whole: the shortest round-trip digits, positional for
// decimal exponents from -4 to 15, scientific otherwise ("0.0001", "1e-05", "1.5e+16").
void append_repr(double value, std::string& out) {
    // Infinities and not-a-number have no exponent to split off, and zero has no leading digit to
    // place a point after, so they are written elsewhere.
    if (!std::isfinite(value) || value == 0.0) {
        out += format_fraction(value);
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    // The digits without the point, to be placed anew below: 12.5 is "1.25e+01" and leaves "125"
    // with exponent 1. The shortest round-trip form of a double has at most 17 digits, so they
    // fit.
    char digits[24];
    std::size_t count = 0;
    for (char ch : sci.substr(0, e_pos)) {
        if (ch != '.') {
            digits[count++] = ch;
        }
    }
    const int exponent = read_whole_number<int>(sci.substr(e_pos + 1)).value_or(0);
    const std::string_view all(digits, count);
    if (exponent < -4 || exponent >= 16) {
        out.push_back(all[0]);
        if (count > 1) {
            out.push_back('.');
            out.append(all.substr(1));
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        append_padded(exponent < 0 ? -exponent : exponent, 2, out);
        return;
    }
    // The point stands left of the first digit, after -exponent - 1 zeros: 0.00123 has the digits
    // "123" and exponent -3, giving "0." + "00" + "123".
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(all);
        return;
    }
    // The digits that stand before the point. For "125" with exponent 1 that is two, giving
    // "12.5"; when there are fewer digits than places, zeros fill the gap and ".0" follows.
    const auto whole_length = static_cast<std::size_t>(exponent) + 1;
    if (count <= whole_length) {
        out.append(all);
        out.append(whole_length - count, '0');
        out += ".0";
        return;
    }
    out.append(all.substr(0, whole_length));
    out.push_back('.');
    out.append(all.substr(whole_length));
}

// The exact digits of a whole double.
void append_whole(double value, std::string& out) {
    // The bound lies below 2^63 (about 9.22e18), so the conversion to a 64-bit integer is defined.
    // Negative zero passes through here as well and loses its sign, giving "0".
    if (std::fabs(value) < 9.0e18) {
        append_padded(static_cast<std::int64_t>(value), 1, out);
        return;
    }
    out += format_whole_double(value);
}

// Python's str() of a timedelta given in microseconds.
void append_delta(std::int64_t total_us, std::string& out) {
    // Days are floored, so the time of day written after them is not negative: minus half a day is
    // -1 day plus 12 hours and reads "-1 day, 12:00:00". The hours are not padded, unlike those of
    // append_time().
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

// timedelta(days=value) as CPython builds it: whole days exactly, the fraction in microseconds
// with the leftover rounded half to even. Empty when beyond timedelta's range.
std::optional<std::int64_t> delta_microseconds(double days) {
    if (!std::isfinite(days) || std::fabs(days) > max_delta_days + 1.0) {
        return std::nullopt;
    }
    double whole_days = 0.0;
    const double day_fraction = std::modf(days, &whole_days);
    auto total = static_cast<std::int64_t>(whole_days) * us_per_day;
    if (day_fraction != 0.0) {
        double whole_us = 0.0;
        const double leftover = std::modf(static_cast<double>(us_per_day) * day_fraction, &whole_us);
        total += static_cast<std::int64_t>(whole_us);
        if (leftover != 0.0) {
            double rounded = std::round(leftover);
            // An exact half goes to whichever neighbour makes the total even, not the leftover
            // itself. With an odd total and a leftover of 0.5 this is 2 * round(0.75) - 1 = 1,
            // with an even total 2 * round(0.25) = 0.
            if (std::fabs(rounded - leftover) == 0.5) {
                const int odd = (total & 1) != 0 ? 1 : 0;
                rounded = 2.0 * std::round((leftover + odd) * 0.5) - odd;
            }
            total += static_cast<std::int64_t>(rounded);
        }
    }
    const std::int64_t whole = floor_div(total, us_per_day);
    if (whole > static_cast<std::int64_t>(max_delta_days) ||
        whole < -static_cast<std::int64_t>(max_delta_days)) {
        return std::nullopt;
    }
    return total;
}

struct serial_parts {
    // Set for a serial from 0 up to 1 that does not round up to a full day. append_serial_text()
    // then leaves the date out, while serial_to_date() still uses the day below.
    bool time_only = false;
    std::int64_t day = 0;  // days since 1970-01-01
    std::int64_t ms = 0;   // milliseconds into the day
};

// openpyxl's from_excel for a date (not a duration).
std::optional<serial_parts> split_serial(double value, bool date1904) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    double day = 0.0;
    double fraction = 0.0;
    python_divmod_one(value, day, fraction);
    // The time of day is rounded to whole milliseconds, which hides the binary error of the
    // fraction. Rounding can reach 86'400'000, a full day; that day is carried over in extra_days
    // and the time becomes midnight.
    const auto ms = static_cast<std::int64_t>(round_half_even(fraction * 86400.0 * 1000.0));
    const std::int64_t extra_days = ms / ms_per_day;
    serial_parts parts;
    parts.ms = ms % ms_per_day;
    // A serial such as 0.5 is a time without a date: 12:00 on 1899-12-30, whichever epoch the
    // workbook uses. One so close to 1 that it rounds up to a full day is treated as a date
    // instead.
    if (value >= 0.0 && value < 1.0 && extra_days == 0) {
        parts.time_only = true;
        parts.day = epoch_1900;
        return parts;
    }
    // Makes up for the 1900 epoch lying one day early for these serials: 1 becomes 2 and gives
    // 1900-01-01, 59 becomes 60 and gives 1900-02-28. The test is on the serial before rounding,
    // so the carried day is added on top.
    if (!date1904 && value > 0.0 && value < 60.0) {
        day += 1.0;
    }
    // Must come before the conversion below: a double beyond the range of a 64-bit integer has no
    // defined result there.
    if (std::fabs(day) > max_delta_days) {
        return std::nullopt;
    }
    const std::int64_t first = (date1904 ? epoch_1904 : epoch_1900) + static_cast<std::int64_t>(day);
    if (first < min_day || first > max_day) {
        return std::nullopt;
    }
    parts.day = first + extra_days;
    // Checked again because the day carried over from rounding can push the last moment of
    // 9999-12-31 into the year 10000.
    if (parts.day > max_day) {
        return std::nullopt;
    }
    return parts;
}

// Expects parts from split_serial(), with ms below one day. The precision is milliseconds, so the
// microseconds are a multiple of 1000.
date_time to_date_time(const serial_parts& parts) {
    const civil_day civil = civil_from_days(parts.day);
    const auto ms = parts.ms;
    date_time result;
    result.year = static_cast<int>(civil.year);
    result.month = civil.month;
    result.day = civil.day;
    result.hour = static_cast<int>(ms / 3'600'000);
    result.minute = static_cast<int>((ms / 60'000) % 60);
    result.second = static_cast<int>((ms / 1000) % 60);
    result.microsecond = static_cast<int>((ms % 1000) * 1000);
    return result;
}

// A numeric literal as Python's int() and float() read it: white space around, either sign.
constexpr number_rules literal_rules{.blanks = number_blanks::ascii};

// Python's int() and float() choice: a literal with ".", "e" or "E" is a float.
bool is_float_literal(std::string_view text) {
    return text.find_first_of(".eE") != std::string_view::npos;
}

// The double of a numeric literal. An integer literal is digits only; a float literal also takes
// std::from_chars's spellings of not-a-number and infinity, of which only "nan(...)" forms holding
// an "e" or "E" can pass the float choice.
std::optional<double> literal_double(std::string_view literal) {
    number_rules rules = literal_rules;
    rules.nan_and_infinity = is_float_literal(literal);
    return read_decimal_number(literal, rules);
}

bool is_hex(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// The character must have passed is_hex(); anything else falls through to the last line and gives
// a meaningless number.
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
    // An escape is seven characters long, "_x000D_" giving 13. The length test comes first, so a
    // position at the very end of the text is allowed; decode_escapes() counts on that when it
    // looks for a second escape.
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

// ISO 8601 as openpyxl's from_ISO8601 reads it (a prefix match of
// "[YYYY-MM-DD][T][HH:MM[:SS[.fff]]][Z]", or "PT[nH][nM][n[.fff]S]").
struct iso_parts {
    // Says which fields count: the calendar and clock fields for the first three forms,
    // duration_us for a duration. A clock part that the text leaves out, such as the seconds,
    // stays 0.
    enum class form { date, time, both, duration } kind = form::date;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
    std::int64_t duration_us = 0;
};

// Takes exactly `count` digits off the front. On failure neither the text nor the value is
// changed, so a caller may go on to try another reading.
bool take_digits(std::string_view& text, std::size_t count, int& value) {
    if (text.size() < count) {
        return false;
    }
    const auto result = read_whole_number<int>(text.substr(0, count), {.signs = number_signs::none});
    if (!result) {
        return false;
    }
    value = *result;
    text.remove_prefix(count);
    return true;
}

// Tries a date, then a time, and a duration when neither is there. What follows the matched part
// is ignored, so a final "Z" or a zone offset changes nothing: "10:30+05:00" gives 10:30.
std::optional<iso_parts> parse_iso(std::string_view text) {
    iso_parts parts;
    std::string_view rest = text;
    bool has_date = false;
    {
        // The date is matched on a copy, and `rest` moves on after a full match alone, so a text
        // such as "10:30" is still whole when the time is tried. The comma expressions step over a
        // separator inside the condition.
        std::string_view probe = rest;
        int year = 0, month = 0, day = 0;
        if (take_digits(probe, 4, year) && probe.starts_with('-') && (probe.remove_prefix(1), true) &&
            take_digits(probe, 2, month) && probe.starts_with('-') && (probe.remove_prefix(1), true) &&
            take_digits(probe, 2, day)) {
            has_date = true;
            parts.year = year;
            parts.month = month;
            parts.day = day;
            rest = probe;
        }
    }
    if (rest.starts_with('T')) {
        rest.remove_prefix(1);
    }
    bool has_time = false;
    {
        std::string_view probe = rest;
        int hour = 0, minute = 0;
        if (take_digits(probe, 2, hour) && probe.starts_with(':') && (probe.remove_prefix(1), true) &&
            take_digits(probe, 2, minute)) {
            has_time = true;
            parts.hour = hour;
            parts.minute = minute;
            std::string_view seconds = probe;
            int second = 0;
            if (seconds.starts_with(':') && (seconds.remove_prefix(1), true) &&
                take_digits(seconds, 2, second)) {
                parts.second = second;
                if (seconds.size() >= 2 && seconds[0] == '.' && is_ascii_digit(seconds[1])) {
                    // Counts up to three digits after the point; further ones are ignored. ".5" is
                    // read as the number 0.5 and gives 500000 microseconds.
                    std::size_t count = 1;
                    while (count < 3 && count + 1 < seconds.size() && is_ascii_digit(seconds[count + 1])) {
                        ++count;
                    }
                    // int(float(".fff") * 1_000_000), truncated as Python's int() does.
                    const double fraction =
                        read_decimal_number(seconds.substr(0, count + 1), {.signs = number_signs::none})
                            .value_or(0.0);
                    parts.microsecond = static_cast<int>(fraction * 1e6);
                }
            }
        }
    }
    // A text that has the shape of a date or time but impossible values is refused here and not
    // tried as a duration: month 13, 24:00 and a second of 60 all fail.
    if (has_date || has_time) {
        if (has_date && !valid_date(parts.year, parts.month, parts.day)) {
            return std::nullopt;
        }
        if (has_time && (parts.hour > 23 || parts.minute > 59 || parts.second > 59)) {
            return std::nullopt;
        }
        parts.kind = has_date && has_time ? iso_parts::form::both
                     : has_date           ? iso_parts::form::date
                                          : iso_parts::form::time;
        return parts;
    }
    // A duration: PT[nH][nM][n[.fff]S].
    if (!text.starts_with("PT")) {
        return std::nullopt;
    }
    rest = text.substr(2);
    double total_seconds = 0.0;
    bool any = false;
    // Reads one number followed by the given unit. When the unit differs, `rest` is left alone so
    // that the next unit can try the same digits: in "PT5M" the hours fail at "M" and the minutes
    // then take the 5.
    const auto take_number = [&rest](char unit, bool allow_fraction, double& value) {
        std::size_t length = 0;
        while (length < rest.size() && is_ascii_digit(rest[length])) {
            ++length;
        }
        if (length == 0) {
            return false;
        }
        std::size_t end = length;
        if (allow_fraction && end < rest.size() && rest[end] == '.') {
            std::size_t digits = 0;
            // At most three fraction digits are taken, and the unit must follow at once: in
            // "1.2345S" the next character is "5", so the number is refused.
            while (digits < 3 && end + 1 + digits < rest.size() && is_ascii_digit(rest[end + 1 + digits])) {
                ++digits;
            }
            if (digits > 0) {
                end += 1 + digits;
            }
        }
        if (end >= rest.size() || rest[end] != unit) {
            return false;
        }
        value = read_decimal_number(rest.substr(0, end), {.signs = number_signs::none}).value_or(0.0);
        rest.remove_prefix(end + 1);
        return true;
    };
    double value = 0.0;
    // The units are tried in this order, each at most once and each optional. "PT1H30M" adds 3600
    // and 1800 to 5400 seconds.
    if (take_number('H', false, value)) {
        total_seconds += value * 3600.0;
        any = true;
    }
    if (take_number('M', false, value)) {
        total_seconds += value * 60.0;
        any = true;
    }
    if (take_number('S', true, value)) {
        total_seconds += value;
        any = true;
    }
    // "PT" with no part that matches is not a duration of zero but no value at all.
    if (!any) {
        return std::nullopt;
    }
    parts.kind = iso_parts::form::duration;
    parts.duration_us = static_cast<std::int64_t>(round_half_even(total_seconds * 1e6));
    return parts;
}

}  // namespace

// Gives an empty view for a number not listed, such as 23 to 36 or one past 49. The views point at
// string literals, so they stay valid for the whole run.
std::string_view builtin_format_code(int id) {
    switch (id) {
        case 0:
            return "General";
        case 1:
            return "0";
        case 2:
            return "0.00";
        case 3:
            return "#,##0";
        case 4:
            return "#,##0.00";
        case 5:
            return R"("$"#,##0_);("$"#,##0))";
        case 6:
            return R"("$"#,##0_);[Red]("$"#,##0))";
        case 7:
            return R"("$"#,##0.00_);("$"#,##0.00))";
        case 8:
            return R"("$"#,##0.00_);[Red]("$"#,##0.00))";
        case 9:
            return "0%";
        case 10:
            return "0.00%";
        case 11:
            return "0.00E+00";
        case 12:
            return "# ?/?";
        case 13:
            return "# ?"
                   "?/??";  // split so that no trigraph is seen
        case 14:
            return "mm-dd-yy";
        case 15:
            return "d-mmm-yy";
        case 16:
            return "d-mmm";
        case 17:
            return "mmm-yy";
        case 18:
            return "h:mm AM/PM";
        case 19:
            return "h:mm:ss AM/PM";
        case 20:
            return "h:mm";
        case 21:
            return "h:mm:ss";
        case 22:
            return "m/d/yy h:mm";
        case 37:
            return "#,##0_);(#,##0)";
        case 38:
            return "#,##0_);[Red](#,##0)";
        case 39:
            return "#,##0.00_);(#,##0.00)";
        case 40:
            return "#,##0.00_);[Red](#,##0.00)";
        case 41:
            return R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))";
        case 42:
            return R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))";
        case 43:
            return R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))";
        case 44:
            return R"(_("$"* #,##0.00_)_("$"* \(#,##0.00\)_("$"* "-"??_)_(@_))";
        case 45:
            return "mm:ss";
        case 46:
            return "[h]:mm:ss";
        case 47:
            return "mmss.0";
        case 48:
            return "##0.0E+0";
        case 49:
            return "@";
        default:
            return {};
    }
}

// Drops quoted texts and most bracketed parts, then looks for a date or time letter in what is
// left. "[Red]0.00" keeps "0.00" and is no date, though "Red" has a "d"; "[h]:mm" is kept whole
// and is one. A quote or bracket that is never closed is kept as an ordinary character, and the
// letters after it count.
bool is_date_format(std::string_view code) {
    code = code.substr(0, code.find(';'));  // only the format for positive numbers counts
    std::string kept;
    kept.reserve(code.size());
    std::size_t pos = 0;
    while (pos < code.size()) {
        const char ch = code[pos];
        if (ch == '"') {
            // A quoted literal (a line break ends the search, as "." does in a regular expression).
            const auto close = code.find_first_of("\"\n", pos + 1);
            if (close != std::string_view::npos && code[close] == '"') {
                pos = close + 1;
                continue;
            }
        } else if (ch == '[') {
            // A bracketed locale, colour or condition, except the elapsed-time codes [h] [hh] [m]
            // [mm] [s] [ss].
            const std::string_view rest = code.substr(pos + 1);
            const bool elapsed = rest.starts_with("h]") || rest.starts_with("hh]") ||
                                 rest.starts_with("m]") || rest.starts_with("mm]") ||
                                 rest.starts_with("s]") || rest.starts_with("ss]");
            if (!elapsed) {
                const auto close = code.find(']', pos + 1);
                if (close != std::string_view::npos) {
                    pos = close + 1;
                    continue;
                }
            }
        }
        kept.push_back(ch);
        ++pos;
    }
    constexpr std::string_view letters = "dmhysDMHYS";
    // Each letter is judged with the character before it, since a backslash makes it a literal: in
    // "0\d" the "d" does not count, in "yyyy" the second "y" already does.
    for (std::size_t idx = 1; idx < kept.size(); ++idx) {
        if (letters.find(kept[idx]) != std::string_view::npos && kept[idx - 1] != '\\') {
            return true;
        }
    }
    return false;
}

// Looks for an elapsed-time code, one or two of the same letter in brackets and in either case:
// "[h]:mm:ss" and "[HH]:mm" match, "[Red]" and "[hm]" do not. The search goes on past a bracket
// that does not match.
bool is_timedelta_format(std::string_view code) {
    code = code.substr(0, code.find(';'));
    for (std::size_t pos = code.find('['); pos != std::string_view::npos; pos = code.find('[', pos + 1)) {
        const std::string_view rest = code.substr(pos + 1);
        if (rest.size() < 2) {
            break;
        }
        const char first = static_cast<char>(rest[0] | 0x20);  // ASCII lower case
        if (first != 'h' && first != 'm' && first != 's') {
            continue;
        }
        if (rest[1] == ']' ||
            (rest.size() >= 3 && static_cast<char>(rest[1] | 0x20) == first && rest[2] == ']')) {
            return true;
        }
    }
    return false;
}

// A duration is written as days and hours, any other serial as a date-time, or as a bare time when
// split_serial() marks it so: 1.5 gives "1 day, 12:00:00" as a duration and "1900-01-01 12:00:00"
// as a date. A serial out of range adds "#VALUE!" instead of failing.
void append_serial_text(double serial, bool date1904, bool duration, std::string& out) {
    if (duration) {
        auto total = delta_microseconds(serial);
        if (!total) {
            out += "#VALUE!";
            return;
        }
        if (*total % us_per_second != 0) {
            // Rounded to the millisecond, as openpyxl does: whole seconds (floored) plus the
            // microseconds rounded half to even at the thousands.
            const double seconds = std::floor(static_cast<double>(*total) / 1e6);
            const std::int64_t microseconds = *total - floor_div(*total, us_per_second) * us_per_second;
            std::int64_t thousands = microseconds / 1000;
            const std::int64_t remainder = microseconds % 1000;
            // A remainder of exactly 500 goes up from an odd millisecond alone: 1500 microseconds
            // become 2000, and so do 2500. Reaching 1000 thousands needs no care, as the sum below
            // carries it into the next second.
            if (remainder > 500 || (remainder == 500 && (thousands & 1) != 0)) {
                ++thousands;
            }
            *total = static_cast<std::int64_t>(seconds) * us_per_second + thousands * 1000;
        }
        append_delta(*total, out);
        return;
    }
    const auto parts = split_serial(serial, date1904);
    if (!parts) {
        out += "#VALUE!";
        return;
    }
    const date_time value = to_date_time(*parts);
    if (parts->time_only) {
        append_time(value.hour, value.minute, value.second, value.microsecond, out);
        return;
    }
    append_date_time(value, out);
}

// Unlike the text form, a time without a date is not told apart here: 0.5 gives 1899-12-30
// 12:00:00.
std::optional<date_time> serial_to_date(double serial, bool date1904) {
    const auto parts = split_serial(serial, date1904);
    if (!parts) {
        return std::nullopt;
    }
    return to_date_time(*parts);
}

// Nothing is appended when the text cannot be read, so the caller can put something else in its
// place.
bool append_iso_text(std::string_view text, std::string& out) {
    const auto parts = parse_iso(text);
    if (!parts) {
        return false;
    }
    switch (parts->kind) {
        case iso_parts::form::date:
            append_date(parts->year, parts->month, parts->day, out);
            break;
        case iso_parts::form::time:
            append_time(parts->hour, parts->minute, parts->second, parts->microsecond, out);
            break;
        case iso_parts::form::both:
            append_date(parts->year, parts->month, parts->day, out);
            out.push_back(' ');
            append_time(parts->hour, parts->minute, parts->second, parts->microsecond, out);
            break;
        case iso_parts::form::duration:
            append_delta(parts->duration_us, out);
            break;
    }
    return true;
}

std::optional<date_time> iso_to_date(std::string_view text) {
    const auto parts = parse_iso(text);
    if (!parts || parts->kind == iso_parts::form::duration) {
        return std::nullopt;
    }
    date_time value;
    // A bare time gets the day that split_serial() gives a serial below 1, so both ways of storing
    // a time lead to the same date_time.
    if (parts->kind == iso_parts::form::time) {
        value.year = 1899;
        value.month = 12;
        value.day = 30;
    } else {
        value.year = parts->year;
        value.month = parts->month;
        value.day = parts->day;
    }
    value.hour = parts->hour;
    value.minute = parts->minute;
    value.second = parts->second;
    value.microsecond = parts->microsecond;
    return value;
}

bool parse_number(std::string_view literal, double& value) {
    const std::optional<double> number = literal_double(literal);
    if (!number) {
        return false;
    }
    value = *number;
    return true;
}

bool append_number_text(std::string_view literal, std::string& out) {
    // An integer literal is copied digit by digit and never becomes a double, so a number longer
    // than 17 digits keeps them all.
    if (!is_float_literal(literal)) {
        const std::optional<whole_digits> whole = read_whole_digits(literal, literal_rules);
        if (!whole) {
            return false;
        }
        if (whole->negative) {
            out.push_back('-');
        }
        out.append(whole->digits);
        return true;
    }
    const std::optional<double> value = literal_double(literal);
    if (!value) {
        return false;
    }
    // A float literal with a whole value is written without a point: "5.0" gives "5" and "1e3"
    // gives "1000". Anything else, not-a-number included, goes to append_repr().
    if (std::isfinite(*value) && std::trunc(*value) == *value) {
        append_whole(*value, out);
    } else {
        append_repr(*value, out);
    }
    return true;
}

// Follows the value and not the spelling: "5", "5.0" and "5e0" all become the whole number 5,
// while "0.5" stays fractional. It is empty when the literal is no number.
std::optional<cell> number_value(std::string_view literal) {
    if (!is_float_literal(literal)) {
        if (const auto whole = read_whole_number<std::int64_t>(literal, literal_rules)) {
            return cell(*whole);
        }
    }
    // A float literal, or an integer literal past 64 bits.
    const std::optional<double> value = literal_double(literal);
    if (!value) {
        return std::nullopt;
    }
    // Whole values within 64 bits become whole numbers (2^63 itself is just outside).
    constexpr double limit = 9223372036854775808.0;
    // The upper bound is exclusive because 2^63 is one more than a 64-bit integer holds; within
    // these bounds the conversion is exact for a whole value. Larger whole values stay doubles.
    if (std::isfinite(*value) && std::trunc(*value) == *value && *value >= -limit && *value < limit) {
        return cell(static_cast<std::int64_t>(*value));
    }
    return cell(*value);
}

// Goes through the text once and does not look at its own output again, so an escaped underscore
// protects what follows: "_x005F_x000D_" becomes the plain text "_x000D_", not a carriage return.
// A text without "_x" is left as it is, with no copy made.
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
        // Characters past U+FFFF are stored as two escapes. "_xD83D__xDE00_" gives 0x10000 + (0x3D
        // << 10) + 0x200 = U+1F600. A half without its partner has no UTF-8 form and becomes
        // U+FFFD; the escape after a lone first half is not skipped but decoded in its turn.
        if (code >= 0xD800 && code <= 0xDBFF) {
            const long low = escape_at(text, pos);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
                pos += 7;
            } else {
                code = 0xFFFD;
            }
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        append_utf8(code, out);
    }
    text = std::move(out);
}

// Reads "D7" or "$D$7" into 1-based numbers, letters in either case. `row` and `column` are
// written on success alone.
bool parse_cell_reference(std::string_view reference, std::uint32_t& row, std::uint32_t& column) {
    std::size_t pos = 0;
    if (pos < reference.size() && reference[pos] == '$') {
        ++pos;
    }
    std::uint32_t col = 0;
    std::size_t letters = 0;
    while (pos < reference.size()) {
        char ch = reference[pos];
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
        if (ch < 'A' || ch > 'Z') {
            break;
        }
        // Letters are digits 1 to 26 of a base 26 number without a zero: "AB" is 1 * 26 + 2 = 28.
        // A long run of letters may wrap the unsigned sum, which does no harm since more than
        // three letters are refused below.
        col = col * 26 + static_cast<std::uint32_t>(ch - 'A' + 1);
        ++letters;
        ++pos;
    }
    // Three letters reach up to "ZZZ", column 18278, which is further than a sheet goes; the
    // sheet's own limit is not checked here.
    if (letters == 0 || letters > 3) {
        return false;
    }
    if (pos < reference.size() && reference[pos] == '$') {
        ++pos;
    }
    // At most nine digits, leading zeros included.
    const std::string_view digits = reference.substr(pos);
    const auto number = digits.size() > 9
                            ? std::nullopt
                            : read_whole_number<std::uint32_t>(digits, {.signs = number_signs::none});
    // Rows count from 1, so "A0" is refused. Nine digits at most keep the number well within 32
    // bits.
    if (!number || *number == 0) {
        return false;
    }
    row = *number;
    column = col;
    return true;
}

}  // namespace orvella::xlsx_detail
