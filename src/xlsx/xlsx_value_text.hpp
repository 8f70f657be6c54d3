#pragma once

// What the reader's value texts share: the zero-padded digits, dates, times and durations of the
// texts Python's str() gives, and the two pieces of Python arithmetic behind them.

#include <cstdint>
#include <string>

#include "common/cell.hpp"

namespace orvella::xlsx_detail {

inline constexpr std::int64_t us_per_second = 1'000'000;
inline constexpr std::int64_t us_per_day = 86'400 * us_per_second;

/// Python's round() of a float to an integer: halves go to the even neighbour.
double round_half_even(double value);

/// Python's floor division of integers.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor);

/// Appends a number with at least `width` digits, zero-padded (no allocation: this runs per cell).
void append_padded(std::int64_t value, int width, std::string& out);

/// Appends "HH:MM:SS", with ".ffffff" when there are microseconds.
void append_time(int hour, int minute, int second, int microsecond, std::string& out);

/// Appends "YYYY-MM-DD".
void append_date(int year, int month, int day, std::string& out);

/// Appends "YYYY-MM-DD HH:MM:SS[.ffffff]", as format_date_time gives it.
void append_date_time(const date_time& value, std::string& out);

/// Appends Python's str() of a timedelta given in microseconds ("1 day, 2:30:00").
void append_delta(std::int64_t total_us, std::string& out);

}  // namespace orvella::xlsx_detail
