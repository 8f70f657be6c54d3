#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace orvella {

/// A calendar date with a time of day, as workbooks and the export carry it (no time zone).
struct date_time {
    int year = 1900;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;

    friend auto operator<=>(const date_time&, const date_time&) = default;
};

/// Formats a date-time as "YYYY-MM-DD HH:MM:SS" (with ".ffffff" only when microseconds are set).
std::string format_date_time(const date_time& value);

/// One cell of a table: empty, a text (UTF-8), a whole number, a fractional number or a date-time.
class cell {
  public:
    enum class kind : std::uint8_t { empty, text, whole, fraction, date };

    cell() = default;
    cell(std::string text) : value_(std::move(text)) {}  // NOLINT: a text converts implicitly
    cell(std::string_view text) : value_(std::string(text)) {}
    cell(const char* text) : value_(std::string(text)) {}
    cell(std::int64_t number) : value_(number) {}
    cell(int number) : value_(static_cast<std::int64_t>(number)) {}
    cell(double number) : value_(number) {}
    cell(date_time when) : value_(when) {}

    [[nodiscard]] kind type() const { return static_cast<kind>(value_.index()); }
    [[nodiscard]] bool is_empty() const { return type() == kind::empty; }
    [[nodiscard]] bool is_text() const { return type() == kind::text; }
    [[nodiscard]] bool is_whole() const { return type() == kind::whole; }
    [[nodiscard]] bool is_fraction() const { return type() == kind::fraction; }
    [[nodiscard]] bool is_number() const { return is_whole() || is_fraction(); }
    [[nodiscard]] bool is_date() const { return type() == kind::date; }

    [[nodiscard]] const std::string& text() const { return std::get<std::string>(value_); }
    [[nodiscard]] std::string& text() { return std::get<std::string>(value_); }
    [[nodiscard]] std::int64_t whole() const { return std::get<std::int64_t>(value_); }
    [[nodiscard]] double fraction() const { return std::get<double>(value_); }
    [[nodiscard]] const date_time& date() const { return std::get<date_time>(value_); }
    /// The value of a whole or fractional number as a double.
    [[nodiscard]] double number() const { return is_whole() ? static_cast<double>(whole()) : fraction(); }

    /// The cell as the program shows a value in text: a whole number as its digits, a fraction in
    /// shortest round-trip form ("12.5", "1e-05"), a date as "YYYY-MM-DD HH:MM:SS", empty as "".
    [[nodiscard]] std::string to_text() const;

    friend bool operator==(const cell&, const cell&) = default;

  private:
    std::variant<std::monostate, std::string, std::int64_t, double, date_time> value_;
};

/// Formats a double in shortest round-trip form laid out as Python's repr() does ("0.1", "1e-05",
/// "1e+16", "12.0"); cell::to_text() shows whole values through format_whole_double instead.
std::string format_fraction(double value);

/// Formats a double whose value is whole as its exact decimal digits, however large.
std::string format_whole_double(double value);

}  // namespace orvella
