#pragma once

#include <optional>
#include <string_view>

#include "common/cell.hpp"

namespace orvella::vacancy_contract {

/// Reads a date, with or without a time of day, in the forms people and systems write: ISO 8601
/// ("2023-05-17", "2023-05-17T10:15:00+03:00", a blank instead of "T", "Z" or an offset, which is
/// read and ignored), numbers with "-", "/" or "." between them (month first when the order is
/// ambiguous: "05.03.2024" is 3 May; a first number over 12 is the day, a first number over 31 or
/// of four digits the year), eight digits as YYYYMMDD, English month and weekday names, times as
/// H:MM[:SS[.ffffff]] with an optional AM/PM. Parts the text lacks are taken from `now`; two-digit
/// years fall within 50 years of now. Gives nullopt when the text is no date or names no real day.
std::optional<date_time> read_date_time(std::string_view text, const date_time& now);

}  // namespace orvella::vacancy_contract
