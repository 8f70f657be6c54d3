/*
 * Splits a spreadsheet serial number into a day count and milliseconds into the day, then turns
 * these into calendar fields or text. Dates and times of day go through split_serial and
 * to_date_time, whether the caller wants text or a date_time, so both results follow the same
 * rounding and range rules. Durations take a separate path through delta_microseconds, which knows
 * neither epoch nor calendar. Out-of-range input travels up as an empty optional, which becomes
 * "#VALUE!" in text and stays empty in serial_to_date.
 */
#include "xlsx/xlsx_reader_values.hpp"

#include <cmath>
#include <optional>

#include "common/time_stamp.hpp"
#include "xlsx/xlsx_value_text.hpp"

// Date-formatted serial numbers: their date-times and texts, as openpyxl reads them.

namespace orvella::xlsx_detail {
namespace {

constexpr std::int64_t ms_per_day = 86'400'000;
// Python's timedelta holds at most this many days either way.
constexpr double max_delta_days = 999'999'999.0;

struct civil_day {
    std::int64_t year;
    int month;
    int day;
};

// Turns days since 1970-01-01 into a Gregorian date by counting years from 1 March, so that the
// leap day comes last in its year. Day 0 becomes 719468, which is era 4, year 369 of the era and
// day 306 of that year, hence 1970-01-01.
constexpr civil_day civil_from_days(std::int64_t days) {
    days += 719468;
    // Integer division truncates toward zero, so negative days are first lowered by 146096 to get
    // the floor; day_of_era then stays within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    // The corrections take out the leap days before dividing by 365. Without the last one, day
    // 146096 would give year 400 instead of 399.
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    return {year + (month <= 2 ? 1 : 0), static_cast<int>(month), static_cast<int>(day)};
}

constexpr std::int64_t min_day = days_from_civil(1, 1, 1);
constexpr std::int64_t max_day = days_from_civil(9999, 12, 31);
constexpr std::int64_t epoch_1900 = days_from_civil(1899, 12, 30);
constexpr std::int64_t epoch_1904 = days_from_civil(1904, 1, 1);

// Python's divmod(value, 1.0) for floats: the floor and the non-negative fraction.
void python_divmod_one(double value, double& whole, double& fraction) {
    double mod = std::fmod(value, 1.0);
    double div = value - mod;
    if (mod != 0.0) {
        // fmod keeps the sign of the value, so a negative remainder is moved up by one: -1.25
        // gives whole -2 and fraction 0.75.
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
            if (std::fabs(rounded - leftover) == 0.5) {
                // On an exact tie the total must end up even, not the leftover alone: a total of 1
                // with 0.5 left becomes 2, and a total of 2 with 0.5 left stays 2.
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
    const auto ms = static_cast<std::int64_t>(round_half_even(fraction * 86400.0 * 1000.0));
    // Rounding can reach a full 86,400,000 ms, which is carried here as one extra day so that ms
    // stays below a day.
    const std::int64_t extra_days = ms / ms_per_day;
    serial_parts parts;
    parts.ms = ms % ms_per_day;
    // A serial such as 0.9999999999 rounds up to midnight, so it is handled as a date and not as a
    // time of day. The placeholder day is the 1900 epoch even in the 1904 system.
    if (value >= 0.0 && value < 1.0 && extra_days == 0) {
        parts.time_only = true;
        parts.day = epoch_1900;
        return parts;
    }
    // Serial 59 moves to day 60, which is 1900-02-28; serial 60 is not moved and gives the same
    // date.
    if (!date1904 && value > 0.0 && value < 60.0) {
        day += 1.0;
    }
    // Must come before the cast below, since converting a double that does not fit the integer
    // type is undefined.
    if (std::fabs(day) > max_delta_days) {
        return std::nullopt;
    }
    const std::int64_t first = (date1904 ? epoch_1904 : epoch_1900) + static_cast<std::int64_t>(day);
    if (first < min_day || first > max_day) {
        return std::nullopt;
    }
    parts.day = first + extra_days;
    // The carried day can pass the upper limit even when the unrounded day was within it.
    if (parts.day > max_day) {
        return std::nullopt;
    }
    return parts;
}

// Relies on ms being within 0 to 86,399,999, so the hour needs no wrap.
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

}  // namespace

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
            // Floored division keeps this within 0 to 999,999 for negative totals too: -1500 gives
            // 998,500, which rounds to 998 thousands and, with second -1, a total of -2000.
            const std::int64_t microseconds = *total - floor_div(*total, us_per_second) * us_per_second;
            std::int64_t thousands = microseconds / 1000;
            const std::int64_t remainder = microseconds % 1000;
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

std::optional<date_time> serial_to_date(double serial, bool date1904) {
    const auto parts = split_serial(serial, date1904);
    if (!parts) {
        return std::nullopt;
    }
    return to_date_time(*parts);
}

}  // namespace orvella::xlsx_detail
