#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/cell.hpp"

namespace orvella {

/// The run time stamp put into output file names: "%H_%M_%S".
std::string run_time_stamp(const date_time& now);
/// The date as "%d_%m_%Y", as the summary run names its files.
std::string file_date(const date_time& day);
/// The calendar day before the given one (the summary run's date).
date_time previous_day(const date_time& day);
/// Parses "YYYY-MM-DD HH:MM:SS" (the command line's --now); false when it is not that form
/// or not a real date and time.
bool parse_date_time(std::string_view text, date_time& out);

/// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

}  // namespace orvella
