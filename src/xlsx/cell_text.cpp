#include "xlsx/cell_text.hpp"

#include <algorithm>  // std::min
#include <array>
#include <cstdint>

#include "common/failures.hpp"
#include "common/simd.hpp"
#include "common/utf8_text.hpp"

namespace orvella::xlsx_detail {

namespace {

/// The UTF-8 replacement character, written in place of bytes that are no valid UTF-8: Excel
/// refuses a whole workbook over one invalid byte.
constexpr std::string_view replacement_char = "\xEF\xBF\xBD";

/// True when text[pos] starts an Excel escape such as "_x0041_", which Excel would decode on
/// reading; libxlsxwriter writes such texts unchanged, so their underscore is escaped here.
bool looks_like_escape(std::string_view text, std::size_t pos) {
    if (pos + 6 >= text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') {
        return false;
    }
    for (std::size_t idx = pos + 2; idx < pos + 6; ++idx) {
        const char digit = text[idx];
        const bool hex = (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f') ||
                         (digit >= 'A' && digit <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

/// The underscore as Excel's escape writes it.
constexpr std::string_view escaped_underscore = "_x005F";
/// Characters a stored escape such as "_xFFFE_" takes.
constexpr std::size_t escape_chars = 7;

/// The code point of the character at text[pos] (`length` bytes) when it must be stored in
/// Excel's escaped form "_xHHHH_" here, else -1: XML cannot hold it, and libxlsxwriter would write
/// it raw. These are NUL (which would also end the C string libxlsxwriter takes) and the
/// non-characters U+FFFE and U+FFFF, which leave the part not well-formed, so that Excel and our
/// own reader refuse the workbook. libxlsxwriter escapes the other control characters itself.
long raw_xml_misfit(std::string_view text, std::size_t pos, std::size_t length) {
    if (length == 1) {
        return text[pos] == '\0' ? 0 : -1;
    }
    if (length == 3 && text[pos] == '\xEF' && text[pos + 1] == '\xBF') {
        if (text[pos + 2] == '\xBE') {
            return 0xFFFE;
        }
        if (text[pos + 2] == '\xBF') {
            return 0xFFFF;
        }
    }
    return -1;
}

void append_escape(long code, std::string& out) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out.append("_x");
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.push_back(digits[(code >> shift) & 0xF]);
    }
    out.push_back('_');
}

}  // namespace

std::string_view cell_text(std::string_view text, std::size_t max_chars, std::string& scratch) {
    std::size_t pos = 0;
    std::size_t chars = 0;
    const std::size_t size = text.size();
    // Fast path: walk the text while it is valid, short enough and needs no escape.
    while (pos < size && chars < max_chars) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            if ((byte == '_' && looks_like_escape(text, pos)) || byte == 0) {
                break;
            }
            ++pos;
        } else {
            const std::size_t length = decode_utf8(text, pos).length;
            if (length == 0 || (byte == 0xEF && raw_xml_misfit(text, pos, length) >= 0)) {
                break;
            }
            pos += length;
        }
        ++chars;
    }
    if (pos == size) {
        return text;
    }
    // The text is too long, holds an invalid byte or needs an escape from pos on: rebuild it.
    scratch.assign(text.substr(0, pos));
    while (pos < size) {
        const std::size_t length = decode_utf8(text, pos).length;
        const long misfit = length == 0 ? -1 : raw_xml_misfit(text, pos, length);
        const bool underscore = length != 0 && text[pos] == '_' && looks_like_escape(text, pos);
        const std::size_t stored = misfit >= 0 || underscore ? escape_chars : 1;
        if (chars + stored > max_chars) {
            break;
        }
        if (length == 0) {
            scratch.append(replacement_char);
            ++pos;
        } else if (misfit >= 0) {
            append_escape(misfit, scratch);
            pos += length;
        } else if (underscore) {
            // "_" becomes "_x005F_": the text's own "x0041_" then follows as plain characters.
            scratch.append(escaped_underscore);
            scratch.push_back('_');
            ++pos;
        } else {
            scratch.append(text.substr(pos, length));
            pos += length;
        }
        chars += stored;
    }
    return scratch;
}

bool has_control_character(std::string_view text) {
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            return true;
        }
    }
    return false;
}

std::string_view unwritable_name_reason(std::string_view name) {
    if (!is_valid_utf8(name)) {
        return "a sheet name must be valid UTF-8";
    }
    for (std::size_t pos = 0; pos < name.size(); ++pos) {
        if (static_cast<unsigned char>(name[pos]) < 0x20) {
            return "a sheet name cannot hold control characters";
        }
        if (raw_xml_misfit(name, pos, std::min<std::size_t>(3, name.size() - pos)) > 0) {
            return "a sheet name cannot hold U+FFFE or U+FFFF";
        }
    }
    return {};
}

void check_writable_sheet_name(std::string_view name) {
    if (name.empty()) {
        // libxlsxwriter would quietly name the sheet itself.
        throw failure("invalid sheet name '': a sheet name needs at least one character");
    }
    if (const std::string_view reason = unwritable_name_reason(name); !reason.empty()) {
        std::string shown(name);
        repair_utf8(shown);
        throw failure("invalid sheet name '" + shown + "': " + std::string(reason));
    }
}

std::size_t escaped_url_length(std::string_view url) {
    std::size_t length = 0;
    for (std::size_t pos = 0; pos < url.size(); ++pos) {
        const auto byte = static_cast<unsigned char>(url[pos]);
        if (byte < 0x80) {
            switch (byte) {
                case ' ':
                case '"':
                case '%':
                case '<':
                case '>':
                case '[':
                case ']':
                case '^':
                case '`':
                case '{':
                case '}':
                    length += 3;
                    break;
                default:
                    length += byte < 0x20 ? 3 : 1;
            }
        } else if (byte >= 0xF0) {
            length += 2;  // a character past U+FFFF takes two UTF-16 units
        } else if (byte >= 0xC0) {
            length += 1;
        }
        // Continuation bytes add nothing; an invalid byte counts as its replacement did above.
    }
    return length;
}

namespace {

/// What a byte of a cell text asks of append_stored_text.
enum byte_work : std::uint8_t {
    plain = 0,
    entity = 1,     // &, < or >: written as an entity
    control = 2,    // a control character XML cannot hold as it is (or would normalise)
    attention = 3,  // NUL, '_' or 0xEF: may start something cell_text changes
};

constexpr std::array<std::uint8_t, 256> make_byte_work() {
    std::array<std::uint8_t, 256> table{};
    for (int byte = 1; byte < 0x20; ++byte) {
        table[static_cast<std::size_t>(byte)] = control;
    }
    table['\t'] = plain;
    table['\n'] = plain;
    table['&'] = entity;
    table['<'] = entity;
    table['>'] = entity;
    table[0] = attention;
    table['_'] = attention;
    table[0xEF] = attention;
    return table;
}

constexpr std::array<std::uint8_t, 256> byte_works = make_byte_work();

/// True when a text is valid UTF-8 of one- and two-byte characters (Latin, Cyrillic) with no byte
/// that needs work: no control character but tab and line feed, no entity's character, no '_'.
/// Such a text, nearly every text of a list, is stored as it is. False says only that the careful
/// loop must decide. Sixteen bytes at a time where the processor allows.
bool is_plain_text(std::string_view text) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t pos = 0;
    std::uint32_t carry = 0;  // 1 when the byte before `pos` began a two-byte character
#if defined(ORVELLA_SSE2)
    const __m128i last_control = _mm_set1_epi8(0x1F);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i ampersand = _mm_set1_epi8('&');
    const __m128i less = _mm_set1_epi8('<');
    const __m128i greater = _mm_set1_epi8('>');
    const __m128i underscore = _mm_set1_epi8('_');
    const __m128i from_c0 = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i from_c2 = _mm_set1_epi8(static_cast<char>(0xC2));
    const __m128i from_e0 = _mm_set1_epi8(static_cast<char>(0xE0));
    // A mask of the bytes at or above `bound` (unsigned): the larger of the two is the byte.
    const auto at_least = [](__m128i chunk, __m128i bound) {
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(chunk, bound), chunk)));
    };
    for (; pos + 16 <= size; pos += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
        // Unsigned "byte <= 0x1F": the larger of the byte and 0x1F is 0x1F.
        const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(chunk, last_control), last_control);
        const __m128i allowed = _mm_or_si128(_mm_cmpeq_epi8(chunk, tab), _mm_cmpeq_epi8(chunk, line_feed));
        const __m128i marks =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, ampersand), _mm_cmpeq_epi8(chunk, less)),
                         _mm_or_si128(_mm_cmpeq_epi8(chunk, greater), _mm_cmpeq_epi8(chunk, underscore)));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(allowed, low), marks)) != 0) {
            return false;
        }
        const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(chunk));
        const std::uint32_t leads = at_least(chunk, from_c2);
        const std::uint32_t not_continuations = at_least(chunk, from_c0);
        // Longer characters (and 0xEF, which may begin U+FFFE), or the leads 0xC0 and 0xC1 that no
        // valid text has: the careful loop decides.
        if (at_least(chunk, from_e0) != 0 || (not_continuations & ~leads) != 0) {
            return false;
        }
        // Every continuation byte follows a lead byte, and every lead byte is followed by one.
        const std::uint32_t continuations = high & ~not_continuations;
        if (continuations != (((leads << 1) | carry) & 0xFFFFU)) {
            return false;
        }
        carry = leads >> 15;
    }
#endif
    for (; pos < size; ++pos) {
        const unsigned char byte = bytes[pos];
        if (carry != 0) {
            if ((byte & 0xC0) != 0x80) {
                return false;
            }
            carry = 0;
        } else if (byte < 0x80) {
            if (byte_works[byte] != plain) {
                return false;
            }
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            carry = 1;
        } else {
            return false;
        }
    }
    return carry == 0;
}

/// Appends the bytes of a text that cell_text has made safe, with control characters and
/// entities escaped.
void append_escaped(std::string_view text, std::string& out) {
    std::size_t run = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        const std::uint8_t work = byte_works[byte];
        if (work == plain || work == attention) {
            continue;
        }
        out.append(text.data() + run, pos - run);
        run = pos + 1;
        if (work == entity) {
            out.append(byte == '&' ? "&amp;" : byte == '<' ? "&lt;" : "&gt;");
        } else {
            append_escape(byte, out);
        }
    }
    out.append(text.data() + run, text.size() - run);
}

}  // namespace

bool append_stored_text(std::string_view text, std::size_t max_chars, std::string& scratch,
                        std::string& out) {
    // A text of at most max_chars bytes has at most max_chars characters, so while it is valid
    // UTF-8 only an escape cell_text would add can change it. One pass checks the UTF-8 and finds
    // the bytes that need work; the runs between them are copied whole.
    if (text.size() <= max_chars) {
        // Most texts: valid UTF-8 with nothing to escape, stored as they are.
        if (is_plain_text(text)) {
            out.append(text);
            return true;
        }
        const std::size_t start = out.size();
        const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t size = text.size();
        std::size_t run = 0;
        std::size_t pos = 0;
        bool changed = false;
        while (pos < size) {
            const unsigned char byte = bytes[pos];
            if (byte >= 0x80) {
                // Two-byte characters (Cyrillic) are checked here; the rest as cell_text checks them.
                if (byte >= 0xC2 && byte <= 0xDF && pos + 1 < size && (bytes[pos + 1] & 0xC0) == 0x80) {
                    pos += 2;
                    continue;
                }
                const std::size_t length = decode_utf8(text, pos).length;
                if (length == 0 || (byte == 0xEF && raw_xml_misfit(text, pos, length) >= 0)) {
                    changed = true;
                    break;
                }
                pos += length;
                continue;
            }
            const std::uint8_t work = byte_works[byte];
            if (work == plain) {
                ++pos;
                continue;
            }
            if (work == attention) {
                if (byte == 0 || (byte == '_' && looks_like_escape(text, pos))) {
                    changed = true;
                    break;
                }
                ++pos;
                continue;
            }
            out.append(text.data() + run, pos - run);
            if (work == entity) {
                out.append(byte == '&' ? "&amp;" : byte == '<' ? "&lt;" : "&gt;");
            } else {
                append_escape(byte, out);
            }
            run = ++pos;
        }
        if (!changed) {
            out.append(text.data() + run, size - run);
            return true;
        }
        out.resize(start);
    }
    const std::string_view shown = cell_text(text, max_chars, scratch);
    append_escaped(shown, out);
    return shown.data() == text.data() && shown.size() == text.size();
}

}  // namespace orvella::xlsx_detail
