#include "xlsx/xlsx_reader_values.hpp"

#include <charconv>  // std::to_chars
#include <cmath>
#include <optional>

#include "common/number_text.hpp"
#include "xlsx/xlsx_value_text.hpp"

// The stored literals of numeric cells: their values and their texts as Python shows them.

namespace orvella::xlsx_detail {
namespace {

// Python's repr() of a double that is not whole: the shortest round-trip digits, positional for
// decimal exponents from -4 to 15, scientific otherwise ("0.0001", "1e-05", "1.5e+16").
void append_repr(double value, std::string& out) {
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
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(all);
        return;
    }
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
    if (std::fabs(value) < 9.0e18) {
        append_padded(static_cast<std::int64_t>(value), 1, out);
        return;
    }
    out += format_whole_double(value);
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

}  // namespace

bool parse_number(std::string_view literal, double& value) {
    const std::optional<double> number = literal_double(literal);
    if (!number) {
        return false;
    }
    value = *number;
    return true;
}

bool append_number_text(std::string_view literal, std::string& out) {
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
    if (std::isfinite(*value) && std::trunc(*value) == *value) {
        append_whole(*value, out);
    } else {
        append_repr(*value, out);
    }
    return true;
}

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
    if (std::isfinite(*value) && std::trunc(*value) == *value && *value >= -limit && *value < limit) {
        return cell(static_cast<std::int64_t>(*value));
    }
    return cell(*value);
}

}  // namespace orvella::xlsx_detail
