#pragma once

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

}  // namespace orvella
