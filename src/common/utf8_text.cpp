#include "common/utf8_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>  // std::memcpy

#include <simdjson.h>
#include <utf8proc.h>

// Case mapping follows the full Unicode mapping of str.upper()/str.lower() in Python: the simple
// one-to-one mapping comes from utf8proc, and the few code points whose upper case is several code
// points ("ß" gives "SS", "ﬁ" gives "FI") or whose lower case is ("İ" gives "i" and a combining dot)
// come from the table below. The only difference left: a capital sigma always lowers to "σ", where
// Python writes "ς" at the end of a word. Bytes that are no valid UTF-8 are copied unchanged.

namespace orvella {
namespace {

// A code point whose case mapping is more than one code point; unused slots are 0.
struct special_mapping {
    char32_t from;
    std::array<char32_t, 3> to;
};

// Every code point whose upper case is several code points (Unicode SpecialCasing.txt, unconditional
// mappings), sorted by code point.
constexpr special_mapping special_upper[] = {
    {0x00DF, {0x0053, 0x0053}},         {0x0149, {0x02BC, 0x004E}},
    {0x01F0, {0x004A, 0x030C}},         {0x0390, {0x0399, 0x0308, 0x0301}},
    {0x03B0, {0x03A5, 0x0308, 0x0301}}, {0x0587, {0x0535, 0x0552}},
    {0x1E96, {0x0048, 0x0331}},         {0x1E97, {0x0054, 0x0308}},
    {0x1E98, {0x0057, 0x030A}},         {0x1E99, {0x0059, 0x030A}},
    {0x1E9A, {0x0041, 0x02BE}},         {0x1F50, {0x03A5, 0x0313}},
    {0x1F52, {0x03A5, 0x0313, 0x0300}}, {0x1F54, {0x03A5, 0x0313, 0x0301}},
    {0x1F56, {0x03A5, 0x0313, 0x0342}}, {0x1F80, {0x1F08, 0x0399}},
    {0x1F81, {0x1F09, 0x0399}},         {0x1F82, {0x1F0A, 0x0399}},
    {0x1F83, {0x1F0B, 0x0399}},         {0x1F84, {0x1F0C, 0x0399}},
    {0x1F85, {0x1F0D, 0x0399}},         {0x1F86, {0x1F0E, 0x0399}},
    {0x1F87, {0x1F0F, 0x0399}},         {0x1F88, {0x1F08, 0x0399}},
    {0x1F89, {0x1F09, 0x0399}},         {0x1F8A, {0x1F0A, 0x0399}},
    {0x1F8B, {0x1F0B, 0x0399}},         {0x1F8C, {0x1F0C, 0x0399}},
    {0x1F8D, {0x1F0D, 0x0399}},         {0x1F8E, {0x1F0E, 0x0399}},
    {0x1F8F, {0x1F0F, 0x0399}},         {0x1F90, {0x1F28, 0x0399}},
    {0x1F91, {0x1F29, 0x0399}},         {0x1F92, {0x1F2A, 0x0399}},
    {0x1F93, {0x1F2B, 0x0399}},         {0x1F94, {0x1F2C, 0x0399}},
    {0x1F95, {0x1F2D, 0x0399}},         {0x1F96, {0x1F2E, 0x0399}},
    {0x1F97, {0x1F2F, 0x0399}},         {0x1F98, {0x1F28, 0x0399}},
    {0x1F99, {0x1F29, 0x0399}},         {0x1F9A, {0x1F2A, 0x0399}},
    {0x1F9B, {0x1F2B, 0x0399}},         {0x1F9C, {0x1F2C, 0x0399}},
    {0x1F9D, {0x1F2D, 0x0399}},         {0x1F9E, {0x1F2E, 0x0399}},
    {0x1F9F, {0x1F2F, 0x0399}},         {0x1FA0, {0x1F68, 0x0399}},
    {0x1FA1, {0x1F69, 0x0399}},         {0x1FA2, {0x1F6A, 0x0399}},
    {0x1FA3, {0x1F6B, 0x0399}},         {0x1FA4, {0x1F6C, 0x0399}},
    {0x1FA5, {0x1F6D, 0x0399}},         {0x1FA6, {0x1F6E, 0x0399}},
    {0x1FA7, {0x1F6F, 0x0399}},         {0x1FA8, {0x1F68, 0x0399}},
    {0x1FA9, {0x1F69, 0x0399}},         {0x1FAA, {0x1F6A, 0x0399}},
    {0x1FAB, {0x1F6B, 0x0399}},         {0x1FAC, {0x1F6C, 0x0399}},
    {0x1FAD, {0x1F6D, 0x0399}},         {0x1FAE, {0x1F6E, 0x0399}},
    {0x1FAF, {0x1F6F, 0x0399}},         {0x1FB2, {0x1FBA, 0x0399}},
    {0x1FB3, {0x0391, 0x0399}},         {0x1FB4, {0x0386, 0x0399}},
    {0x1FB6, {0x0391, 0x0342}},         {0x1FB7, {0x0391, 0x0342, 0x0399}},
    {0x1FBC, {0x0391, 0x0399}},         {0x1FC2, {0x1FCA, 0x0399}},
    {0x1FC3, {0x0397, 0x0399}},         {0x1FC4, {0x0389, 0x0399}},
    {0x1FC6, {0x0397, 0x0342}},         {0x1FC7, {0x0397, 0x0342, 0x0399}},
    {0x1FCC, {0x0397, 0x0399}},         {0x1FD2, {0x0399, 0x0308, 0x0300}},
    {0x1FD3, {0x0399, 0x0308, 0x0301}}, {0x1FD6, {0x0399, 0x0342}},
    {0x1FD7, {0x0399, 0x0308, 0x0342}}, {0x1FE2, {0x03A5, 0x0308, 0x0300}},
    {0x1FE3, {0x03A5, 0x0308, 0x0301}}, {0x1FE4, {0x03A1, 0x0313}},
    {0x1FE6, {0x03A5, 0x0342}},         {0x1FE7, {0x03A5, 0x0308, 0x0342}},
    {0x1FF2, {0x1FFA, 0x0399}},         {0x1FF3, {0x03A9, 0x0399}},
    {0x1FF4, {0x038F, 0x0399}},         {0x1FF6, {0x03A9, 0x0342}},
    {0x1FF7, {0x03A9, 0x0342, 0x0399}}, {0x1FFC, {0x03A9, 0x0399}},
    {0xFB00, {0x0046, 0x0046}},         {0xFB01, {0x0046, 0x0049}},
    {0xFB02, {0x0046, 0x004C}},         {0xFB03, {0x0046, 0x0046, 0x0049}},
    {0xFB04, {0x0046, 0x0046, 0x004C}}, {0xFB05, {0x0053, 0x0054}},
    {0xFB06, {0x0053, 0x0054}},         {0xFB13, {0x0544, 0x0546}},
    {0xFB14, {0x0544, 0x0535}},         {0xFB15, {0x0544, 0x053B}},
    {0xFB16, {0x054E, 0x0546}},         {0xFB17, {0x0544, 0x053D}},
};

// The one code point whose lower case is several code points: "İ" gives "i" and U+0307.
constexpr special_mapping special_lower[] = {
    {0x0130, {0x0069, 0x0307}},
};

// Length in bytes of the next unit at p: a whole code point, or 1 for a byte that starts none.
inline std::size_t unit_length(const unsigned char* p, const unsigned char* end) {
    const std::size_t length = utf8_detail::decode(p, end).length;
    return length == 0 ? 1 : length;
}

// Writes cp as UTF-8 at out and returns the number of bytes written.
inline std::size_t encode(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// True when all eight bytes at p are ASCII.
inline bool ascii_word(const unsigned char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

// Marks a table entry whose mapping is in the table of special mappings.
constexpr char32_t special_flag = 0x80000000;

// The case mapping of one direction: a table for the one- and two-byte code points (Latin,
// Greek, Cyrillic, where nearly every cell's letters are), utf8proc for the rest.
class case_map {
  public:
    explicit case_map(bool upper) : upper_(upper) {
        for (char32_t cp = 0; cp < small_limit; ++cp) {
            small_[cp] = find_special(cp) != nullptr ? special_flag : simple(cp);
            if (small_[cp] >= 0x80 && small_[cp] < small_limit) {
                two_bytes_[cp] = static_cast<std::uint16_t>((0xC0 | (small_[cp] >> 6)) << 8 |
                                                            (0x80 | (small_[cp] & 0x3F)));
            }
        }
    }

    // The two UTF-8 bytes (first one high) of the mapping of a two-byte code point when that
    // mapping is one code point of two bytes too, as for every Cyrillic and Greek letter; else 0.
    [[nodiscard]] std::uint16_t two_bytes(char32_t cp) const { return two_bytes_[cp]; }

    // Appends the mapping of cp at out and returns the number of bytes written (at most 12).
    std::size_t map(char32_t cp, char* out) const {
        char32_t mapped = 0;
        if (cp < small_limit) {
            mapped = small_[cp];
        } else {
            mapped = find_special(cp) != nullptr ? special_flag : simple(cp);
        }
        if (mapped != special_flag) {
            return encode(mapped, out);
        }
        std::size_t written = 0;
        for (const char32_t part : find_special(cp)->to) {
            if (part != 0) {
                written += encode(part, out + written);
            }
        }
        return written;
    }

    [[nodiscard]] char ascii(unsigned char byte) const {
        if (upper_) {
            return static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte);
        }
        return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
    }

    // The mapping of eight ASCII bytes at p at once: adding 0x80 - first to a byte sets its top bit
    // when it is at least first (no carry leaves a byte below 0x80), so the top bits of
    // "at least first" and not "beyond last" mark the letters to change, and their 0x20 bit flips.
    [[nodiscard]] std::uint64_t map_ascii_word(const unsigned char* p) const {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        const unsigned first = upper_ ? 'a' : 'A';
        const unsigned beyond = first + 26;
        const std::uint64_t at_least_first = word + ones * (0x80 - first);
        const std::uint64_t at_least_beyond = word + ones * (0x80 - beyond);
        const std::uint64_t letters = at_least_first & ~at_least_beyond & (ones * 0x80);
        return word ^ (letters >> 2);
    }

  private:
    static constexpr char32_t small_limit = 0x800;

    [[nodiscard]] char32_t simple(char32_t cp) const {
        const auto value = static_cast<utf8proc_int32_t>(cp);
        return static_cast<char32_t>(upper_ ? utf8proc_toupper(value) : utf8proc_tolower(value));
    }

    [[nodiscard]] const special_mapping* find_special(char32_t cp) const {
        const auto* first = upper_ ? std::begin(special_upper) : std::begin(special_lower);
        const auto* last = upper_ ? std::end(special_upper) : std::end(special_lower);
        const auto* found = std::lower_bound(first, last, cp,
                                             [](const special_mapping& m, char32_t c) { return m.from < c; });
        return found != last && found->from == cp ? found : nullptr;
    }

    bool upper_;
    std::array<char32_t, small_limit> small_{};
    std::array<std::uint16_t, small_limit> two_bytes_{};
};

std::string map_case(std::string_view text, const case_map& mapping) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    // One byte of output per byte of input, plus room to grow: a code point can map to up to three
    // times its length ("ΐ", two bytes, gives three code points of two bytes each).
    std::string out(text.size(), '\0');
    std::size_t used = 0;
    char buffer[16];
    while (p < end) {
        if (end - p >= 8 && ascii_word(p)) {
            const std::uint64_t word = mapping.map_ascii_word(p);
            std::memcpy(out.data() + used, &word, sizeof word);
            p += 8;
            used += 8;
            continue;
        }
        if (*p < 0x80) {
            out[used++] = mapping.ascii(*p++);
            continue;
        }
        if (*p >= 0xC2 && *p <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            // Two bytes in, two bytes out: the common case of Cyrillic text.
            const std::uint16_t bytes =
                mapping.two_bytes((char32_t{p[0]} & 0x1F) << 6 | (char32_t{p[1]} & 0x3F));
            if (bytes != 0) {
                out[used] = static_cast<char>(bytes >> 8);
                out[used + 1] = static_cast<char>(bytes & 0xFF);
                used += 2;
                p += 2;
                continue;
            }
        }
        const utf8_char decoded = utf8_detail::decode(p, end);
        if (decoded.length == 0) {
            out[used++] = static_cast<char>(*p++);  // not UTF-8: kept as it is
            continue;
        }
        const std::size_t written = mapping.map(decoded.code, buffer);
        p += decoded.length;
        // Room for the remaining input one to one, as the initial size promised.
        const std::size_t needed = used + written + static_cast<std::size_t>(end - p);
        if (needed > out.size()) {
            out.resize(std::max(needed, out.size() + out.size() / 4));
        }
        std::memcpy(out.data() + used, buffer, written);
        used += written;
    }
    out.resize(used);
    return out;
}

const case_map& upper_map() {
    static const case_map mapping(true);
    return mapping;
}

const case_map& lower_map() {
    static const case_map mapping(false);
    return mapping;
}

// White space as Python's str.isspace() sees it.
constexpr bool is_space(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20);
    }
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
           cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string to_upper(std::string_view text) {
    return map_case(text, upper_map());
}

std::string to_lower(std::string_view text) {
    return map_case(text, lower_map());
}

std::string_view trim(std::string_view text) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* first = begin;
    const auto* last = begin + text.size();
    while (first < last) {
        if (*first < 0x80) {
            if (!is_space(*first)) {
                break;
            }
            ++first;
            continue;
        }
        const utf8_char decoded = utf8_detail::decode(first, last);
        if (decoded.length == 0 || !is_space(decoded.code)) {
            break;
        }
        first += decoded.length;
    }
    while (last > first) {
        if (last[-1] < 0x80) {
            if (!is_space(last[-1])) {
                break;
            }
            --last;
            continue;
        }
        // Every non-ASCII white space is two or three bytes long: find its lead byte.
        const auto* start = last - 1;
        while (start > first && last - start < 3 && (*start & 0xC0) == 0x80) {
            --start;
        }
        const utf8_char decoded = utf8_detail::decode(start, last);
        if (decoded.length == 0 || start + decoded.length != last || !is_space(decoded.code)) {
            break;
        }
        last = start;
    }
    return {reinterpret_cast<const char*>(first), static_cast<std::size_t>(last - first)};
}

// An invalid byte counts as one code point here and in cut_code_points, as to_upper keeps it as one.
std::size_t code_point_count(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    std::size_t count = 0;
    while (p < end) {
        if (end - p >= 8 && ascii_word(p)) {
            p += 8;
            count += 8;
            continue;
        }
        p += unit_length(p, end);
        ++count;
    }
    return count;
}

std::string_view cut_code_points(std::string_view text, std::size_t max_chars) {
    if (text.size() <= max_chars) {
        return text;  // never more code points than bytes
    }
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = begin;
    const auto* const end = begin + text.size();
    std::size_t count = 0;
    while (p < end && count < max_chars) {
        if (max_chars - count >= 8 && end - p >= 8 && ascii_word(p)) {
            p += 8;
            count += 8;
            continue;
        }
        p += unit_length(p, end);
        ++count;
    }
    return text.substr(0, static_cast<std::size_t>(p - begin));
}

bool is_valid_utf8(std::string_view text) {
    // simdjson's validator checks many bytes at a time, Cyrillic ones included.
    return simdjson::validate_utf8(text.data(), text.size());
}

void append_utf8(char32_t code, std::string& out) {
    char buffer[4];
    out.append(buffer, encode(code, buffer));
}

void repair_utf8(std::string& text) {
    if (is_valid_utf8(text)) {
        return;  // nearly every text: checked sixteen ASCII bytes at a time, and left as it is
    }
    std::size_t pos = 0;
    std::size_t length = 0;
    while ((length = decode_utf8(text, pos).length) != 0) {
        pos += length;
    }
    std::string out(text, 0, pos);
    while (pos < text.size()) {
        length = decode_utf8(text, pos).length;
        if (length != 0) {
            out.append(text, pos, length);
            pos += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++pos;
        }
    }
    text = std::move(out);
}

}  // namespace orvella
