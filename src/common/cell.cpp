/*
 * Converts cell values to text and manages the memory behind text cells. A short text is copied
 * into the cell itself; a longer one is a view into a reference-counted block, which may serve one
 * cell or be shared by many cut from a text_block or text_arena. Each cell that views a shared
 * block holds its own reference, so it does not depend on the block or arena object that made it.
 * Equality and conversion to text look at the kind first and then at the value of that kind.
 */
#include "common/cell.hpp"

#include <charconv>  // std::to_chars
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>      // placement new
#include <variant>  // std::bad_variant_access
#include <vector>

#include <fmt/format.h>

#include "common/number_text.hpp"

namespace orvella {

// Microseconds appear only when they are not zero, padded to six digits: 5000 adds ".005000".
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
    // Zero is settled here because the sign of -0.0 shows only through signbit, not through a
    // comparison.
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
    // Dropping the point leaves bare digits whose first one stands at the power of ten given by
    // the exponent: "1.5e-04" becomes digits 15 and exponent -4.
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
    // Digits 15 with exponent -4 need three zeros after the point and give 0.00015.
    if (exponent < 0) {
        return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    const auto int_len = static_cast<std::size_t>(exponent) + 1;
    // The integer part takes exponent + 1 digits. Digits 1 with exponent 2 are padded to 100.0,
    // while 12345 with exponent 3 is split into 1234.5.
    if (digits.size() <= int_len) {
        return sign + digits + std::string(int_len - digits.size(), '0') + ".0";
    }
    return sign + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

// Expects a finite value without a fractional part, which to_text() checks before calling; the
// cast below would drop a fraction. Negative zero prints as plain "0".
std::string format_whole_double(double value) {
    if (value == 0.0) {
        return "0";
    }
    // The bound lies just under the largest 64-bit signed integer, about 9.223e18, so the cast
    // cannot overflow.
    if (std::fabs(value) < 9.2e18) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    // Beyond 64 bits: value = mantissa * 2^exponent exactly; expand it in base 10^9 limbs.
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // value = fraction * 2^exponent
    // A double has 53 significant bits, so scaling the fraction by 2^53 gives an exact integer.
    // Values that reach this point are at least 9.2e18, so the exponent left after subtracting 53
    // is positive and doubling alone finishes the job. For 2^64 the mantissa is 2^52 and 12
    // doublings remain.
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
        // Lower limbs keep their leading zeros, since each stands for exactly nine digits; only
        // the top limb prints unpadded. For 2^64 the limbs 18, 446744073 and 709551616 join into
        // 18446744073709551616.
        text += fmt::format("{:09}", *it);
    }
    return text;
}

namespace cell_detail {

// Header and text share one allocation. The text bytes are left uninitialised for the caller to
// fill.
text_bytes* text_bytes::make(std::size_t size) {
    void* memory = ::operator new(sizeof(text_bytes) + size);
    auto* block = new (memory) text_bytes;
    block->size = size;
    return block;
}

text_bytes* text_bytes::copy_of(std::string_view text) {
    text_bytes* block = make(text.size());
    if (!text.empty()) {
        std::memcpy(block->data(), text.data(), text.size());
    }
    return block;
}

// Mirrors make(): the block was built by placement new in raw memory, so the destructor and the
// deallocation are separate steps.
void free_text_bytes(text_bytes* block) noexcept {
    block->~text_bytes();
    ::operator delete(block);
}

}  // namespace cell_detail

cell::cell(std::string text) : cell(std::string_view(text)) {}

cell::cell(std::string_view text) : kind_(kind::text) {
    if (text.size() <= inline_text_bytes) {
        set_inline(text);
        return;
    }
    // One allocation for the text and its reference count, as a std::string would take one.
    cell_detail::text_bytes* owner = cell_detail::text_bytes::copy_of(text);
    // No hold() here, unlike in the constructor below: the new block's first reference passes to
    // this cell.
    store(shared_text{owner->data(), owner->size, owner});
    inline_size_ = shared_mark;
}

cell::cell(std::string_view text, cell_detail::text_bytes* owner) noexcept : kind_(kind::text) {
    cell_detail::hold(owner);
    store(shared_text{text.data(), text.size(), owner});
    inline_size_ = shared_mark;
}

void cell::set_inline(std::string_view text) noexcept {
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    // Callers have already checked that the text fits the payload.
    if (!text.empty()) {
        std::memcpy(payload_, text.data(), text.size());
    }
    inline_size_ = static_cast<std::uint8_t>(text.size());
}

void cell::throw_wrong_kind() {
    throw std::bad_variant_access();
}

bool operator==(const cell& left, const cell& right) {
    // Kinds are not converted, so a whole 1 and a fraction 1.0 are different cells.
    if (left.kind_ != right.kind_) {
        return false;
    }
    switch (left.kind_) {
        case cell::kind::empty:
            return true;
        case cell::kind::text:
            return left.text() == right.text();
        case cell::kind::whole:
            return left.whole() == right.whole();
        case cell::kind::fraction:
            return left.fraction() == right.fraction();
        case cell::kind::date:
            return left.date() == right.date();
    }
    return false;
}

text_block::text_block(std::string_view bytes) : block_(cell_detail::text_bytes::copy_of(bytes)) {}

// A long text keeps the entire block alive through its reference. substr() cuts a size that runs
// past the end and throws std::out_of_range when begin lies beyond it.
cell text_block::text_cell(std::size_t begin, std::size_t size) const {
    const std::string_view text = bytes().substr(begin, size);
    if (text.size() <= cell::inline_text_bytes) {
        return cell(text);
    }
    return cell(text, block_);
}

text_arena::~text_arena() {
    if (block_ != nullptr) {
        // Gives up only the arena's own reference; cells that view the block still hold theirs.
        cell_detail::release(block_);
    }
}

cell text_arena::text_cell(std::string_view text) {
    if (text.size() <= cell::inline_text_bytes) {
        return cell(text);
    }
    if (text.size() > block_bytes / 4) {
        return cell(text);  // a text of its own rather than a block left mostly empty
    }
    // A text that gets here is at most a quarter of a block, so switching blocks leaves less than
    // a quarter of the old one unused.
    if (block_ == nullptr || block_->size - used_ < text.size()) {
        // Allocated before the old block is released, so if the allocation throws, the arena still
        // has its valid block.
        cell_detail::text_bytes* fresh = cell_detail::text_bytes::make(block_bytes);
        if (block_ != nullptr) {
            cell_detail::release(block_);  // the cells viewing it keep it
        }
        block_ = fresh;
        used_ = 0;
    }
    char* place = block_->data() + used_;
    std::memcpy(place, text.data(), text.size());
    // The offset only grows within a block, so bytes that earlier cells view are not overwritten.
    used_ += text.size();
    return cell(std::string_view(place, text.size()), block_);
}

std::string cell::to_text() const {
    switch (type()) {
        case kind::empty:
            return {};
        case kind::text:
            return std::string(text());
        case kind::whole:
            return std::to_string(whole());
        case kind::fraction: {
            const double value = fraction();
            // A fraction with an integral value prints like a whole number: 5.0 gives "5", where
            // format_fraction() would give "5.0". Infinities and NaN fail the finite check and go
            // to format_fraction().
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
