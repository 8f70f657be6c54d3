#include "common/cell.hpp"

#include <charconv>  // std::to_chars
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "common/number_text.hpp"

namespace orvella {

std::string format_date_time(const date_time& value) {
    std::string text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", value.year, value.month, value.day,
                                   value.hour, value.minute, value.second);
    if (value.microsecond != 0) {
        text += fmt::format(".{:06}", value.microsecond);
    }
    return text;
}

std::string format_fraction(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    if (value == 0.0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    // The shortest digits that read back as the same double, then laid out the way Python's
    // repr() does: positional for exponents from -4 to 15, scientific otherwise.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string sign;
    if (sci.front() == '-') {
        sign = "-";
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, e_pos)) {
        if (ch != '.') {
            digits += ch;
        }
    }
    const int exponent = read_whole_number<int>(sci.substr(e_pos + 1)).value_or(0);

    if (exponent < -4 || exponent >= 16) {
        std::string text = sign + digits.substr(0, 1);
        if (digits.size() > 1) {
            text += "." + digits.substr(1);
        }
        text += fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
        return text;
    }
    if (exponent < 0) {
        return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    const auto int_len = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
        return sign + digits + std::string(int_len - digits.size(), '0') + ".0";
    }
    return sign + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

std::string format_whole_double(double value) {
    if (value == 0.0) {
        return "0";
    }
    if (std::fabs(value) < 9.2e18) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    // Beyond 64 bits: value = mantissa * 2^exponent exactly; expand it in base 10^9 limbs.
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // value = fraction * 2^exponent
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    std::vector<std::uint32_t> limbs;  // little-endian, base 1e9
    while (mantissa != 0) {
        limbs.push_back(static_cast<std::uint32_t>(mantissa % 1'000'000'000U));
        mantissa /= 1'000'000'000U;
    }
    for (int step = 0; step < exponent; ++step) {
        std::uint64_t carry = 0;
        for (auto& limb : limbs) {
            const std::uint64_t product = static_cast<std::uint64_t>(limb) * 2 + carry;
            limb = static_cast<std::uint32_t>(product % 1'000'000'000U);
            carry = product / 1'000'000'000U;
        }
        if (carry != 0) {
            limbs.push_back(static_cast<std::uint32_t>(carry));
        }
    }
    std::string text = value < 0 ? "-" : "";
    text += std::to_string(limbs.back());
    for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it) {
        text += fmt::format("{:09}", *it);
    }
    return text;
}

std::string cell::to_text() const {
    switch (type()) {
        case kind::empty:
            return {};
        case kind::text:
            return text();
        case kind::whole:
            return std::to_string(whole());
        case kind::fraction: {
            const double value = fraction();
            if (std::isfinite(value) && value == std::trunc(value)) {
                return format_whole_double(value);
            }
            return format_fraction(value);
        }
        case kind::date:
            return format_date_time(date());
    }
    return {};
}

}  // namespace orvella
