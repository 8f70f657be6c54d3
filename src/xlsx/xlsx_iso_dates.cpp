/*
 * Parses the text of an ISO 8601 cell into date, time or duration parts and hands them out either
 * as text appended to a buffer or as a date_time. Both ways out go through parse_iso, which tries
 * a date, then a time, and turns to a duration when it finds neither. The helpers below it match
 * digits and separators on string views and leave the range checks to parse_iso. No state is kept
 * between calls.
 */
#include "xlsx/xlsx_reader_values.hpp"

#include <array>
#include <optional>

#include "common/number_text.hpp"
#include "xlsx/xlsx_value_text.hpp"

// The ISO 8601 values of t="d" cells: their date-times and texts, as openpyxl reads them.

namespace orvella::xlsx_detail {
namespace {

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool valid_date(int year, int month, int day) {
    static constexpr std::array<int, 12> lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be checked before it indexes the table below; the upper bound of the day
    // waits until the month's length is known.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    const int length = lengths[static_cast<std::size_t>(month - 1)] + (month == 2 && is_leap(year) ? 1 : 0);
    return day <= length;
}

// ISO 8601 as openpyxl's from_ISO8601 reads it (a prefix match of
// "[YYYY-MM-DD][T][HH:MM[:SS[.fff]]][Z]", or "PT[nH][nM][n[.fff]S]").
struct iso_parts {
    enum class form { date, time, both, duration } kind = form::date;
    // Parts the text does not give stay 0, so a date alone comes out of iso_to_date as midnight.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
    // Filled only for the duration form, which leaves the calendar and clock fields at 0.
    std::int64_t duration_us = 0;
};

// Reads exactly `count` digits, with no sign accepted. On failure both `text` and `value` are left
// as they were.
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

// The date "YYYY-MM-DD" at the start of `rest`, which is then left after it.
bool take_date(std::string_view& rest, iso_parts& parts) {
    // Work on a copy: parse_iso tries a time on the same `rest` after a failed date, so a partial
    // match must consume nothing.
    std::string_view probe = rest;
    int year = 0, month = 0, day = 0;
    // The comma expressions drop the hyphen inside the && chain; short-circuiting ensures that
    // remove_prefix runs only after starts_with has found one.
    if (take_digits(probe, 4, year) && probe.starts_with('-') && (probe.remove_prefix(1), true) &&
        take_digits(probe, 2, month) && probe.starts_with('-') && (probe.remove_prefix(1), true) &&
        take_digits(probe, 2, day)) {
        parts.year = year;
        parts.month = month;
        parts.day = day;
        rest = probe;
        return true;
    }
    return false;
}

// The seconds ":SS[.fff]" after the minutes, when there are any.
void take_seconds(std::string_view seconds, iso_parts& parts) {
    int second = 0;
    // Seconds that are missing or incomplete leave the field at 0 and do not undo the time:
    // "10:30:5" reads as 10:30:00.
    if (seconds.starts_with(':') && (seconds.remove_prefix(1), true) && take_digits(seconds, 2, second)) {
        parts.second = second;
        if (seconds.size() >= 2 && seconds[0] == '.' && is_ascii_digit(seconds[1])) {
            std::size_t count = 1;
            // `count` is the number of digits taken after the dot, at most three. For ".2504" it
            // stops at 3 and ".250" is converted; the fourth digit is ignored.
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

// The time "HH:MM[:SS[.fff]]" at the start of `rest`.
bool take_time(std::string_view rest, iso_parts& parts) {
    std::string_view probe = rest;
    int hour = 0, minute = 0;
    if (take_digits(probe, 2, hour) && probe.starts_with(':') && (probe.remove_prefix(1), true) &&
        take_digits(probe, 2, minute)) {
        // Two digits can still be out of range here, such as hour 25; parse_iso refuses those
        // afterwards.
        parts.hour = hour;
        parts.minute = minute;
        take_seconds(probe, parts);
        return true;
    }
    return false;
}

// One "n<unit>" of a duration at the start of `rest` (with up to three decimals when
// `allow_fraction`), which is then left after it.
bool take_duration_number(std::string_view& rest, char unit, bool allow_fraction, double& value) {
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
        while (digits < 3 && end + 1 + digits < rest.size() && is_ascii_digit(rest[end + 1 + digits])) {
            ++digits;
        }
        // A dot with no digit after it is not skipped, so the unit check below meets the dot and
        // fails.
        if (digits > 0) {
            end += 1 + digits;
        }
    }
    // A number with another unit is left unread for the next call: in "30M" the try for 'H' fails
    // and the one for 'M' then succeeds. Four decimals fail too, since the fourth digit stands
    // where the unit should be.
    if (end >= rest.size() || rest[end] != unit) {
        return false;
    }
    value = read_decimal_number(rest.substr(0, end), {.signs = number_signs::none}).value_or(0.0);
    rest.remove_prefix(end + 1);
    return true;
}

// A duration: PT[nH][nM][n[.fff]S].
std::optional<iso_parts> parse_duration(std::string_view text) {
    if (!text.starts_with("PT")) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(2);
    double total_seconds = 0.0;
    bool any = false;
    double value = 0.0;
    // Each part is optional, but the order is fixed. "PT1H30M" adds 3600 and 1800 to give 5400
    // seconds, while in "PT30M1H" the hour comes too late and is ignored like other trailing text.
    if (take_duration_number(rest, 'H', false, value)) {
        total_seconds += value * 3600.0;
        any = true;
    }
    if (take_duration_number(rest, 'M', false, value)) {
        total_seconds += value * 60.0;
        any = true;
    }
    if (take_duration_number(rest, 'S', true, value)) {
        total_seconds += value;
        any = true;
    }
    // "PT" with no readable part is not a duration of zero but a failure.
    if (!any) {
        return std::nullopt;
    }
    iso_parts parts;
    parts.kind = iso_parts::form::duration;
    // Scaling in floating point can land just beside a whole microsecond, so the product is
    // rounded before the cast.
    parts.duration_us = static_cast<std::int64_t>(round_half_even(total_seconds * 1e6));
    return parts;
}

std::optional<iso_parts> parse_iso(std::string_view text) {
    iso_parts parts;
    std::string_view rest = text;
    const bool has_date = take_date(rest, parts);
    if (rest.starts_with('T')) {
        rest.remove_prefix(1);
    }
    const bool has_time = take_time(rest, parts);
    if (!has_date && !has_time) {
        return parse_duration(text);
    }
    // An impossible date fails the whole value, even when a good time follows: "2023-02-29T10:00"
    // gives nothing.
    if (has_date && !valid_date(parts.year, parts.month, parts.day)) {
        return std::nullopt;
    }
    // The limits also refuse "24:00" and a leap second written as 60.
    if (has_time && (parts.hour > 23 || parts.minute > 59 || parts.second > 59)) {
        return std::nullopt;
    }
    parts.kind = has_date && has_time ? iso_parts::form::both
                 : has_date           ? iso_parts::form::date
                                      : iso_parts::form::time;
    return parts;
}

}  // namespace

// Parsing finishes before anything is appended, so `out` is unchanged when this returns false.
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

// A duration is no point in time and gives nullopt, although append_iso_text accepts it.
std::optional<date_time> iso_to_date(std::string_view text) {
    const auto parts = parse_iso(text);
    if (!parts || parts->kind == iso_parts::form::duration) {
        return std::nullopt;
    }
    date_time value;
    // A time alone needs some day; it gets 1899-12-30, the usual day zero of Excel's serial dates,
    // so "06:00" becomes 1899-12-30 06:00.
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

}  // namespace orvella::xlsx_detail
