/*
 * Scans start tags and character data straight from a buffer, answering only when nothing has to
 * be decoded. Two tables built at compile time class each byte, one for text and one for attribute
 * values, so the loops need one lookup per byte. The tag scan hands back views into the buffer and
 * the text scan a position, so neither copies anything. A refusal is false from the first and 0
 * from the second, and neither keeps state between calls.
 */
#include "xlsx/xml_plain_markup.hpp"

#include <array>
#include <bit>  // std::countr_zero
#include <cstdint>

#include "common/simd.hpp"
#include "xlsx/xml_text_rules.hpp"

namespace orvella::xlsx_detail {
namespace {

// What a byte means to the scan of a text up to the next tag.
enum class text_byte : std::uint8_t { plain, wide, special, tag };

constexpr std::array<text_byte, 256> make_text_bytes() {
    std::array<text_byte, 256> bytes{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        switch (text_classes[byte]) {
            case byte_class::plain:
                bytes[byte] = text_byte::plain;
                break;
            case byte_class::wide:
                bytes[byte] = text_byte::wide;
                break;
            case byte_class::special:
                bytes[byte] = text_byte::special;
                break;
        }
    }
    // Set after the loop, so it replaces whatever class the shared table gives "<".
    bytes['<'] = text_byte::tag;
    return bytes;
}

constexpr std::array<text_byte, 256> text_bytes = make_text_bytes();

// Bytes of an attribute value taken as they are: printable ASCII but "&" and "<" (the quote that
// closes the value is looked for apart).
constexpr std::array<bool, 256> make_value_bytes() {
    // Starts all false, so tab and line feed, which XML turns into spaces inside a value, are
    // refused along with every byte from 0x7F up.
    std::array<bool, 256> bytes{};
    for (std::size_t byte = 0x20; byte < 0x7F; ++byte) {
        bytes[byte] = byte != '&' && byte != '<';
    }
    return bytes;
}

constexpr std::array<bool, 256> value_bytes = make_value_bytes();

bool is_name_byte(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == ':' || ch == '.' || ch == '-';
}

}  // namespace

// The caller makes sure `rest` starts with "<", which is not checked here. For the name "c", `<c
// r="A1"/>` gives one attribute, empty set and length 11. `tag` may be partly filled when the
// result is false.
bool scan_plain_start_tag(std::string_view rest, std::string_view name, scanned_start_tag& tag) {
    std::size_t pos = 1 + name.size();
    if (rest.size() <= pos || !holds_at(rest, 1, name)) {
        return false;
    }
    tag.count = 0;
    for (;;) {
        if (pos >= rest.size()) {
            return false;
        }
        const char ch = rest[pos];
        if (ch == '>') {
            tag.empty = false;
            tag.length = pos + 1;
            return true;
        }
        if (ch == '/') {
            if (pos + 1 < rest.size() && rest[pos + 1] == '>') {
                tag.empty = true;
                tag.length = pos + 2;
                return true;
            }
            return false;
        }
        if (!is_xml_space(ch)) {
            return false;  // a longer name, or no space before an attribute
        }
        while (pos < rest.size() && is_xml_space(rest[pos])) {
            ++pos;
        }
        // Blanks may stand before the end of the tag; the checks at the top of the loop then
        // settle it.
        if (pos < rest.size() && (rest[pos] == '>' || rest[pos] == '/')) {
            continue;
        }
        const std::size_t name_begin = pos;
        while (pos < rest.size() && is_name_byte(rest[pos])) {
            ++pos;
        }
        if (pos == name_begin) {
            return false;
        }
        const std::string_view key = rest.substr(name_begin, pos - name_begin);
        while (pos < rest.size() && is_xml_space(rest[pos])) {
            ++pos;
        }
        if (pos >= rest.size() || rest[pos] != '=') {
            return false;
        }
        ++pos;
        while (pos < rest.size() && is_xml_space(rest[pos])) {
            ++pos;
        }
        if (pos >= rest.size() || (rest[pos] != '"' && rest[pos] != '\'')) {
            return false;
        }
        const char quote = rest[pos++];
        const std::size_t value_begin = pos;
        while (pos < rest.size() && rest[pos] != quote &&
               value_bytes[static_cast<unsigned char>(rest[pos])]) {
            ++pos;
        }
        // The value loop also stops at the end of the buffer or at a byte that is not plain, so
        // only the matching quote counts as success. A 17th attribute is refused before it could
        // be written past the array.
        if (pos >= rest.size() || rest[pos] != quote || tag.count == max_scanned_attributes) {
            return false;
        }
        tag.attributes[tag.count++] = {key, rest.substr(value_begin, pos - value_begin)};
        ++pos;
    }
}

// Sixteen bytes at a time where the processor allows: long inline texts make up much of a sheet.
std::size_t scan_plain_text(std::string_view rest, std::size_t begin) {
    bool wide = false;
    std::size_t pos = begin;
#if defined(ORVELLA_SSE2)
    const __m128i tag = _mm_set1_epi8('<');
    const __m128i amp = _mm_set1_epi8('&');
    // The smaller of a byte and 0x1F, compared unsigned, equals the byte only up to 0x1F: 0x0D
    // stays 0x0D, while 0x41 and 0xC3 both become 0x1F.
    const __m128i controls = _mm_set1_epi8(0x1F);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i line_feed = _mm_set1_epi8('\n');
    for (; pos + 16 <= rest.size(); pos += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rest.data() + pos));
        // Bytes below 0x20 but tab and line feed (carriage return among them), and "&".
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, controls), bytes);
        const __m128i allowed = _mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, line_feed));
        const __m128i special = _mm_or_si128(_mm_andnot_si128(allowed, control), _mm_cmpeq_epi8(bytes, amp));
        const auto tags = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tag)));
        auto specials = static_cast<unsigned>(_mm_movemask_epi8(special));
        // The mask collects the top bit of each byte, which is set exactly for non-ASCII bytes.
        auto wides = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (tags != 0) {
            // With tags at offsets 3 and 5 the mask is 0x28, its lowest bit 8, and 8 - 1 = 7 keeps
            // offsets 0 to 2. Bytes after the tag must not spoil the text before it.
            const unsigned before = (tags & (0U - tags)) - 1U;  // the bytes before the first "<"
            specials &= before;
            wides &= before;
        }
        if (specials != 0) {
            return 0;
        }
        wide |= wides != 0;
        if (tags != 0) {
            pos += static_cast<std::size_t>(std::countr_zero(tags));
            break;
        }
    }
#endif
    // Finishes the last bytes short of a full block, or the whole text without SSE2. After a "<"
    // found above it stops at once.
    for (; pos < rest.size(); ++pos) {
        const text_byte kind = text_bytes[static_cast<unsigned char>(rest[pos])];
        if (kind == text_byte::plain) {
            continue;
        }
        if (kind == text_byte::tag) {
            break;
        }
        if (kind == text_byte::special) {
            return 0;
        }
        wide = true;
    }
    // UTF-8 is checked over the whole text because a sequence may straddle two blocks. An empty
    // text returns `begin` itself, so `begin` must be above 0 for 0 to mean refusal.
    if (pos == rest.size() || (wide && !is_xml_utf8(rest.substr(begin, pos - begin)))) {
        return 0;
    }
    return pos;
}

}  // namespace orvella::xlsx_detail
