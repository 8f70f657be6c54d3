#pragma once

// What the UTF-8 parser checks in texts and attribute values, shared with the handlers that scan
// markup they know well themselves (see sax_handler::scan), so that both accept the same bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvella::xlsx_detail {

/// White space between the parts of a tag.
inline bool is_xml_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

/// True when a run of bytes is valid UTF-8 made of characters XML allows, given that its ASCII
/// bytes are allowed.
bool is_xml_utf8(std::string_view run);

/// What a byte of a text or an attribute value asks of the decoder: nothing (plain ASCII, copied
/// as it is), a UTF-8 check (0x80 and above, copied once checked) or work of its own (an entity,
/// a carriage return, a control character; in attribute values also tab, line feed and "<").
enum class byte_class : std::uint8_t { plain, wide, special };

constexpr std::array<byte_class, 256> byte_classes(bool attribute) {
    std::array<byte_class, 256> classes{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        if (byte >= 0x80) {
            classes[byte] = byte_class::wide;
        } else if (byte == '&' || byte == '\r' || (byte < 0x20 && byte != '\t' && byte != '\n') ||
                   (attribute && (byte == '\t' || byte == '\n' || byte == '<'))) {
            classes[byte] = byte_class::special;
        }
    }
    return classes;
}

inline constexpr std::array<byte_class, 256> text_classes = byte_classes(false);
inline constexpr std::array<byte_class, 256> attribute_classes = byte_classes(true);

/// The end of the run of bytes from `begin` that need no work of their own; `wide` tells whether
/// the run holds bytes of 0x80 or more, which need the UTF-8 check.
inline std::size_t run_end(std::string_view raw, std::size_t begin,
                           const std::array<byte_class, 256>& classes, bool& wide) {
    std::size_t end = begin;
    bool any_wide = false;
    for (; end < raw.size(); ++end) {
        const byte_class kind = classes[static_cast<unsigned char>(raw[end])];
        if (kind == byte_class::special) {
            break;
        }
        any_wide |= kind == byte_class::wide;
    }
    wide = any_wide;
    return end;
}

/// True when a text passes through the parser untouched: no entity, carriage return or control
/// character, and valid UTF-8 of characters XML allows.
inline bool is_plain_text(std::string_view raw) {
    bool wide = false;
    return run_end(raw, 0, text_classes, wide) == raw.size() && (!wide || is_xml_utf8(raw));
}

}  // namespace orvella::xlsx_detail
