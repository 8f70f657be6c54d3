#include "vacancy_contract/date_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/number_text.hpp"

namespace orvella::vacancy_contract {

namespace {

constexpr std::array<std::string_view, 12> month_names{
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december",
};
constexpr std::array<std::string_view, 7> weekday_names{
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
};
// Words that join the parts of a date and carry no meaning of their own.
constexpr std::array<std::string_view, 9> filler_words{"at", "on", "of",  "and", "the",
                                                       "t",  "z",  "utc", "gmt"};

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
int days_in_month(int year, int month) {
    constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// The value of a run of ASCII digits (callers pass at most nine, which always fit an int).
int to_int(std::string_view digits) {
    return read_whole_number<int>(digits, {.signs = number_signs::none}).value_or(0);
}

// The month of an English month name or its abbreviation of at least three letters ("sept" too).
int month_of(std::string_view word) {
    if (word.size() < 3)
        return 0;
    for (std::size_t idx = 0; idx < month_names.size(); ++idx) {
        if (month_names[idx].starts_with(word))
            return static_cast<int>(idx) + 1;
    }
    return 0;
}

bool is_weekday(std::string_view word) {
    if (word.size() < 3)
        return false;
    for (const std::string_view name : weekday_names) {
        if (name.starts_with(word))
            return true;
    }
    return false;
}

struct token {
    enum class kind : std::uint8_t { number, word, separator };
    kind type;
    std::string_view text;
};

// A year written with one or two digits falls within 50 years of now.
int full_year(int year, std::size_t written_digits, int now_year) {
    if (written_digits > 2)
        return year;
    year += now_year / 100 * 100;
    if (year >= now_year + 50)
        year -= 100;
    if (year < now_year - 50)
        year += 100;
    return year;
}

struct date_parts {
    int year = -1;
    std::size_t year_digits = 4;
    int month = -1;
    int day = -1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
};

std::optional<date_time> complete(date_parts parts, const date_time& now) {
    date_time result;
    result.year = parts.year < 0 ? now.year : full_year(parts.year, parts.year_digits, now.year);
    result.month = parts.month < 0 ? now.month : parts.month;
    if (result.year < 1 || result.year > 9999 || result.month < 1 || result.month > 12)
        return std::nullopt;
    if (parts.day < 0) {
        // A day taken from now is cut to the length of the month the text names.
        result.day = std::min(now.day, days_in_month(result.year, result.month));
    } else {
        result.day = parts.day;
    }
    if (result.day < 1 || result.day > days_in_month(result.year, result.month))
        return std::nullopt;
    if (parts.hour > 23 || parts.minute > 59 || parts.second > 59)
        return std::nullopt;
    result.hour = parts.hour;
    result.minute = parts.minute;
    result.second = parts.second;
    result.microsecond = parts.microsecond;
    return result;
}

// Fractions of a second as microseconds ("5" is 500000, digits past the sixth dropped).
int microseconds_of(std::string_view digits) {
    std::array<char, 6> six{'0', '0', '0', '0', '0', '0'};
    std::copy_n(digits.begin(), std::min<std::size_t>(digits.size(), six.size()), six.begin());
    return read_whole_number<int>(std::string_view(six.data(), six.size()), {.signs = number_signs::none})
        .value_or(0);
}

// "2023-05-17", "2023-05-17T10:15", "2023-05-17 10:15:00.123+03:00", "...Z".
std::optional<date_parts> read_iso(std::string_view text) {
    const auto digits_at = [&](std::size_t pos, std::size_t count) {
        if (pos + count > text.size())
            return false;
        for (std::size_t idx = pos; idx < pos + count; ++idx) {
            if (!is_ascii_digit(text[idx]))
                return false;
        }
        return true;
    };
    if (!digits_at(0, 4) || text.size() < 10 || text[4] != '-' || !digits_at(5, 2) || text[7] != '-' ||
        !digits_at(8, 2)) {
        return std::nullopt;
    }
    date_parts parts;
    parts.year = to_int(text.substr(0, 4));
    parts.month = to_int(text.substr(5, 2));
    parts.day = to_int(text.substr(8, 2));
    if (text.size() == 10)
        return parts;
    if (text[10] != 'T' && text[10] != ' ')
        return std::nullopt;
    std::size_t pos = 11;
    if (!digits_at(pos, 2) || pos + 2 >= text.size() || text[pos + 2] != ':' || !digits_at(pos + 3, 2)) {
        return std::nullopt;
    }
    parts.hour = to_int(text.substr(pos, 2));
    parts.minute = to_int(text.substr(pos + 3, 2));
    pos += 5;
    if (pos < text.size() && text[pos] == ':') {
        if (!digits_at(pos + 1, 2))
            return std::nullopt;
        parts.second = to_int(text.substr(pos + 1, 2));
        pos += 3;
        if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
            const std::size_t start = ++pos;
            while (pos < text.size() && is_ascii_digit(text[pos]))
                ++pos;
            if (pos == start)
                return std::nullopt;
            parts.microsecond = microseconds_of(text.substr(start, pos - start));
        }
    }
    if (pos == text.size())
        return parts;
    // The time zone is read and left out: the date is taken as written.
    if (text.substr(pos) == "Z")
        return parts;
    if (text[pos] != '+' && text[pos] != '-')
        return std::nullopt;
    const std::string_view zone = text.substr(pos + 1);
    const bool valid = (zone.size() == 2 && digits_at(pos + 1, 2)) ||
                       (zone.size() == 4 && digits_at(pos + 1, 4)) ||
                       (zone.size() == 5 && digits_at(pos + 1, 2) && zone[2] == ':' && digits_at(pos + 4, 2));
    if (!valid)
        return std::nullopt;
    return parts;
}

std::vector<token> tokenize(std::string_view text, bool& ok) {
    std::vector<token> tokens;
    ok = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        const std::size_t start = pos;
        if (is_ascii_digit(c)) {
            while (pos < text.size() && is_ascii_digit(text[pos]))
                ++pos;
            tokens.push_back({token::kind::number, text.substr(start, pos - start)});
        } else if (is_letter(c)) {
            while (pos < text.size() && is_letter(text[pos]))
                ++pos;
            tokens.push_back({token::kind::word, text.substr(start, pos - start)});
        } else if (c == ' ' || c == '\t' || c == ',' || c == '/' || c == '-' || c == '.' || c == ':' ||
                   c == '+') {
            ++pos;
            tokens.push_back({token::kind::separator, text.substr(start, 1)});
        } else {
            ok = false;
            return tokens;
        }
    }
    return tokens;
}

std::string lower_ascii(std::string_view word) {
    std::string out(word);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Free forms: numbers and English words in any usual order. The tokens are read first (the time,
// the words, the numbers), then the numbers are placed as day, month and year.

/// A number of a free form, not yet placed.
struct number_part {
    int value;
    std::size_t digits;
    std::string_view text;
};

/// What the tokens of a free form give before its numbers are placed.
struct free_reading {
    date_parts parts;
    std::vector<number_part> numbers;
    int named_month = -1;
    bool have_time = false;
    bool have_anything = false;
    int meridian = 0;  // 1 AM, 2 PM
};

bool is_separator(const std::vector<token>& tokens, std::size_t idx, char c) {
    return idx < tokens.size() && tokens[idx].type == token::kind::separator && tokens[idx].text[0] == c;
}

bool is_number(const std::vector<token>& tokens, std::size_t idx) {
    return idx < tokens.size() && tokens[idx].type == token::kind::number;
}

/// A separator; false for a colon outside a time. A time zone offset after the time ("+03:00",
/// "-0500") is read and left out.
bool take_separator(const std::vector<token>& tokens, std::size_t& idx, const free_reading& reading) {
    const token& tok = tokens[idx];
    if (tok.text[0] == ':')
        return false;  // a colon outside a time
    if (tok.text[0] == '+' || (tok.text[0] == '-' && reading.have_time)) {
        if (!reading.have_time || !is_number(tokens, idx + 1))
            return false;
        idx += 1;
        if (is_separator(tokens, idx + 1, ':') && is_number(tokens, idx + 2))
            idx += 2;
    }
    return true;
}

/// A word: a month's name, AM or PM after the time, an ordinal's ending after a number, a weekday or
/// a filler word; false for any other word.
bool take_word(const std::vector<token>& tokens, std::size_t& idx, free_reading& reading) {
    const std::string word = lower_ascii(tokens[idx].text);
    if (const int month = month_of(word); month > 0) {
        if (reading.named_month > 0)
            return false;
        reading.named_month = month;
        reading.have_anything = true;
    } else if (word == "am" || word == "pm" || word == "a" || word == "p") {
        if (!reading.have_time || reading.meridian != 0)
            return false;
        reading.meridian = word[0] == 'a' ? 1 : 2;
        if (word.size() == 1 && is_separator(tokens, idx + 1, '.') && idx + 2 < tokens.size() &&
            lower_ascii(tokens[idx + 2].text) == "m") {
            idx += 2;
            if (is_separator(tokens, idx + 1, '.'))
                idx += 1;
        }
    } else if (word == "st" || word == "nd" || word == "rd" || word == "th") {
        if (idx == 0 || tokens[idx - 1].type != token::kind::number)
            return false;
    } else if (!is_weekday(word) &&
               std::find(filler_words.begin(), filler_words.end(), word) == filler_words.end()) {
        return false;
    }
    return true;
}

/// A number: the start of a time when a colon follows it (one time only, "H:MM[:SS[.ffffff]]"),
/// else a number to place.
bool take_number(const std::vector<token>& tokens, std::size_t& idx, free_reading& reading) {
    const token& tok = tokens[idx];
    if (!(is_separator(tokens, idx + 1, ':') && is_number(tokens, idx + 2))) {
        reading.numbers.push_back({to_int(tok.text.substr(0, 9)), tok.text.size(), tok.text});
        reading.have_anything = true;
        return true;
    }
    if (reading.have_time || tok.text.size() > 2 || tokens[idx + 2].text.size() != 2)
        return false;
    reading.have_time = true;
    reading.have_anything = true;
    reading.parts.hour = to_int(tok.text);
    reading.parts.minute = to_int(tokens[idx + 2].text);
    idx += 2;
    if (is_separator(tokens, idx + 1, ':') && is_number(tokens, idx + 2)) {
        if (tokens[idx + 2].text.size() != 2)
            return false;
        reading.parts.second = to_int(tokens[idx + 2].text);
        idx += 2;
        if (is_separator(tokens, idx + 1, '.') && is_number(tokens, idx + 2)) {
            reading.parts.microsecond = microseconds_of(tokens[idx + 2].text);
            idx += 2;
        }
    }
    return true;
}

/// Reads every token; false at the first that no free form has there.
bool take_tokens(const std::vector<token>& tokens, free_reading& reading) {
    for (std::size_t idx = 0; idx < tokens.size(); ++idx) {
        bool taken = false;
        switch (tokens[idx].type) {
            case token::kind::separator:
                taken = take_separator(tokens, idx, reading);
                break;
            case token::kind::word:
                taken = take_word(tokens, idx, reading);
                break;
            case token::kind::number:
                taken = take_number(tokens, idx, reading);
                break;
        }
        if (!taken)
            return false;
    }
    return true;
}

bool year_like(const number_part& part) {
    return part.digits >= 3 || part.value > 31;
}

void set_year(date_parts& parts, const number_part& part) {
    parts.year = part.value;
    parts.year_digits = part.digits;
}

/// The numbers beside a month's name: a day, a year, or both in either order.
std::optional<date_parts> place_beside_named_month(free_reading& reading) {
    date_parts& parts = reading.parts;
    const std::vector<number_part>& numbers = reading.numbers;
    parts.month = reading.named_month;
    if (numbers.size() == 1) {
        if (year_like(numbers[0])) {
            set_year(parts, numbers[0]);
        } else {
            parts.day = numbers[0].value;
        }
    } else if (numbers.size() == 2) {
        if (year_like(numbers[0])) {
            set_year(parts, numbers[0]);
            parts.day = numbers[1].value;
        } else {
            parts.day = numbers[0].value;
            set_year(parts, numbers[1]);
        }
    } else if (numbers.size() > 2) {
        return std::nullopt;
    }
    return parts;
}

/// One number alone: "YYYYMMDD", "YYMMDD", a year of four digits or a day.
std::optional<date_parts> place_one_number(date_parts parts, const number_part& only) {
    const std::string_view digits = only.text;
    if (only.digits == 8) {
        parts.year = to_int(digits.substr(0, 4));
        parts.month = to_int(digits.substr(4, 2));
        parts.day = to_int(digits.substr(6, 2));
    } else if (only.digits == 6) {
        parts.year = to_int(digits.substr(0, 2));
        parts.year_digits = 2;
        parts.month = to_int(digits.substr(2, 2));
        parts.day = to_int(digits.substr(4, 2));
    } else if (only.digits == 4) {
        set_year(parts, only);
    } else if (only.digits <= 2) {
        parts.day = only.value;
    } else {
        return std::nullopt;
    }
    return parts;
}

/// Two numbers: a year and a month in either order, else a day and a month, the day first when the
/// first cannot be a month.
date_parts place_two_numbers(date_parts parts, const number_part& first, const number_part& second) {
    if (year_like(first)) {
        set_year(parts, first);
        parts.month = second.value;
    } else if (year_like(second)) {
        parts.month = first.value;
        set_year(parts, second);
    } else if (first.value > 12) {
        parts.day = first.value;
        parts.month = second.value;
    } else {
        parts.month = first.value;
        parts.day = second.value;
    }
    return parts;
}

/// Three numbers: the year first, last or in the middle; the month first when the order is ambiguous.
date_parts place_three_numbers(date_parts parts, const number_part& first, const number_part& second,
                               const number_part& third) {
    if (year_like(first)) {
        set_year(parts, first);
        if (second.value > 12) {
            parts.day = second.value;
            parts.month = third.value;
        } else {
            parts.month = second.value;
            parts.day = third.value;
        }
    } else if (first.value > 12) {
        parts.day = first.value;
        parts.month = second.value;
        set_year(parts, third);
    } else if (year_like(second)) {
        parts.month = first.value;
        set_year(parts, second);
        parts.day = third.value;
    } else {
        // Month first when the order is ambiguous.
        parts.month = first.value;
        parts.day = second.value;
        set_year(parts, third);
    }
    return parts;
}

/// Places the numbers read as day, month and year.
std::optional<date_parts> place_numbers(free_reading& reading) {
    if (reading.named_month > 0)
        return place_beside_named_month(reading);
    const std::vector<number_part>& numbers = reading.numbers;
    if (numbers.size() == 1)
        return place_one_number(reading.parts, numbers[0]);
    for (const number_part& part : numbers) {
        if (part.digits > 4)
            return std::nullopt;
    }
    if (numbers.size() == 2)
        return place_two_numbers(reading.parts, numbers[0], numbers[1]);
    if (numbers.size() == 3)
        return place_three_numbers(reading.parts, numbers[0], numbers[1], numbers[2]);
    if (numbers.empty() && reading.have_time)
        return reading.parts;
    return std::nullopt;
}

std::optional<date_parts> read_free(std::string_view text) {
    bool ok = false;
    const std::vector<token> tokens = tokenize(text, ok);
    if (!ok)
        return std::nullopt;
    free_reading reading;
    if (!take_tokens(tokens, reading) || !reading.have_anything)
        return std::nullopt;
    date_parts& parts = reading.parts;
    if (reading.meridian == 1 && parts.hour == 12)
        parts.hour = 0;
    if (reading.meridian == 2 && parts.hour < 12)
        parts.hour += 12;
    if (reading.meridian != 0 && parts.hour > 23)
        return std::nullopt;
    return place_numbers(reading);
}

}  // namespace

std::optional<date_time> read_date_time(std::string_view text, const date_time& now) {
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    if (text.empty())
        return std::nullopt;
    if (auto iso = read_iso(text))
        return complete(*iso, now);
    if (auto free = read_free(text))
        return complete(*free, now);
    return std::nullopt;
}

}  // namespace orvella::vacancy_contract
