/*
 * Reads a cell as a 64-bit whole number by dispatching on its kind. The optional result keeps "no
 * number" apart from a real 0, and convert_to_int merges the two.
 */
#include "common/whole_number.hpp"

#include <cmath>  // std::isnan, std::trunc
#include <limits>

#include "common/number_text.hpp"

namespace orvella {

namespace {

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

}  // namespace

std::optional<std::int64_t> whole_number_reading(const cell& value) {
    switch (value.type()) {
        case cell::kind::whole:
            return value.whole();
        case cell::kind::fraction: {
            const double number = value.fraction();
            // NaN compares false with both limits below, so it has to leave before the cast.
            if (std::isnan(number)) {
                return std::nullopt;
            }
            // 2^63 is exactly representable; anything at or beyond it saturates.
            if (number >= 9223372036854775808.0) {
                return int64_max;
            }
            // Both range checks, which also catch the infinities, must precede the cast:
            // converting an out-of-range double is undefined.
            if (number <= -9223372036854775808.0) {
                return int64_min;
            }
            // Cuts toward zero: 2.7 gives 2 and -2.7 gives -2.
            return static_cast<std::int64_t>(std::trunc(number));
        }
        case cell::kind::text:
            return read_whole_number<std::int64_t>(value.text(), typed_whole_number);
        case cell::kind::empty:
        case cell::kind::date:
            return std::nullopt;
    }
    return std::nullopt;
}

std::int64_t convert_to_int(const cell& value) {
    return whole_number_reading(value).value_or(0);
}

}  // namespace orvella
