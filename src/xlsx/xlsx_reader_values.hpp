#pragma once

// How the workbook reader turns the stored form of a cell into its text or value. Kept apart
// from the XML plumbing so that each rule can be tested on its own. One source file per rule:
// xlsx_number_formats, xlsx_serial_dates, xlsx_iso_dates, xlsx_number_literals, xlsx_text_escapes
// and xlsx_cell_reference (with xlsx_value_text for the texts of digits, dates and times they share).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/cell.hpp"

namespace orvella::xlsx_detail {

/// The code of a built-in number format (0–49), or an empty view when the id is not built in.
std::string_view builtin_format_code(int id);

/// True when a number format shows a date or a time: a date or time letter (d, m, h, y, s in
/// either case) in its first section, outside quoted literals and bracketed locale or colour
/// codes, and not escaped by a backslash.
bool is_date_format(std::string_view code);

/// True when a number format shows an elapsed time: "[h]", "[mm]", "[ss]" and the like in its
/// first section.
bool is_timedelta_format(std::string_view code);

/// Appends the text of a date-formatted serial number: "YYYY-MM-DD HH:MM:SS" (with
/// ".ffffff" when there are microseconds), "HH:MM:SS" for a time of day (a serial in [0, 1)),
/// or, with `duration` set, an elapsed time as "1 day, 2:30:00". The fraction of a day is
/// rounded to the millisecond. In the 1900 system serials below 60 move one day on, so that
/// Excel's fictitious 1900-02-29 reads as 1900-02-28. A serial whose date falls outside the years
/// 1–9999 gives "#VALUE!".
void append_serial_text(double serial, bool date1904, bool duration, std::string& out);

/// The date-time of a date-formatted serial number, by the rules of append_serial_text; a time of
/// day is put on 1899-12-30 (the day Excel counts from). Empty when out of range.
std::optional<date_time> serial_to_date(double serial, bool date1904);

/// Appends the text of an ISO 8601 value of a t="d" cell: "YYYY-MM-DD" for a date,
/// "HH:MM:SS" for a time, "YYYY-MM-DD HH:MM:SS" for both, "H:MM:SS" for a "PT…" duration.
/// Returns false (appending nothing) when the text is none of these.
bool append_iso_text(std::string_view text, std::string& out);

/// The date-time of an ISO 8601 value of a t="d" cell (a time alone on 1899-12-30); empty when the
/// text is no date or time.
std::optional<date_time> iso_to_date(std::string_view text);

/// Appends the text of a numeric cell's stored literal: an integer literal as its digits (any
/// length, "-0" as "0"), a number whose value is whole as its exact digits, any other number in
/// shortest round-trip form. Returns false (appending nothing) when the literal is no number.
bool append_number_text(std::string_view literal, std::string& out);

/// The value of a numeric literal: a whole number when it is an integer that fits 64 bits (an
/// integer literal, or a decimal literal whose value is whole), else a fractional number.
/// Empty when the literal is no number.
std::optional<cell> number_value(std::string_view literal);

/// The double of a numeric literal; false when it is no number.
bool parse_number(std::string_view literal, double& value);

/// Decodes Excel's "_xHHHH_" escapes (a UTF-16 code unit in hex) in place; "_x005F_" is a literal
/// underscore, so "_x005F_x000D_" reads "_x000D_". A surrogate pair of escapes gives one
/// character, a lone surrogate gives U+FFFD.
void decode_escapes(std::string& text);

/// Parses a cell reference such as "B12" (optionally with "$") into its 1-based row and column;
/// false when the text is no reference.
bool parse_cell_reference(std::string_view reference, std::uint32_t& row, std::uint32_t& column);

}  // namespace orvella::xlsx_detail
