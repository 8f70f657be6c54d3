/*
 * Finds where one pipe-separated field ends and turns the recorded offsets into text. split_field
 * only marks boundaries and leaves the bytes in the block; field_text copies them out later and
 * calls decode_quoted just for spans not marked plain. Spans count from base, so field_text needs
 * the same base with the block's bytes unchanged. An incomplete result leaves span and next
 * untouched, so the field must be split again from its start once more data follows it.
 */
#include "portal_export/export_fields.hpp"

#include "portal_export/export_bytes.hpp"

namespace orvella::portal_export::export_detail {

// Starts at index 1 to step over the opening quote. For "a""b"c the doubled quote yields one
// quote, the next one closes the quoted part, and c is appended as is, giving a"bc.
std::string decode_quoted(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    bool quoted = true;
    for (std::size_t idx = 1; idx < raw.size(); ++idx) {
        const char c = raw[idx];
        if (quoted && c == '"') {
            if (idx + 1 < raw.size() && raw[idx + 1] == '"') {
                out += '"';
                ++idx;
            } else {
                quoted = false;
            }
            continue;
        }
        out += c;
    }
    return out;
}

field_end split_field(const char* base, const char* start, const char* end, bool at_eof, field_span& span,
                      const char*& next) {
    const char* p = start;
    if (p < end && *p == '"') {
        const char* quote = p + 1;
        bool doubled = false;
        for (;;) {
            quote = find_quote(quote, end);
            if (quote == end)
                return at_eof ? field_end::unterminated : field_end::incomplete;
            // A quote on the block's last byte may be the first half of a doubled quote, so only
            // the end of the file proves that it closes the field.
            if (quote + 1 == end) {
                if (!at_eof)
                    return field_end::incomplete;
                break;
            }
            if (quote[1] != '"')
                break;
            doubled = true;
            quote += 2;
        }
        // `quote` is the closing quote.
        const char* after = quote + 1;
        if (after == end || *after == '|' || *after == '\n' ||
            (*after == '\r' && after + 1 < end && after[1] == '\n')) {
            if (doubled) {
                // Kept with its quotes, to be decoded when the field is needed.
                span = {static_cast<std::size_t>(p - base), static_cast<std::size_t>(after - base), false};
            } else {
                span = {static_cast<std::size_t>(p + 1 - base), static_cast<std::size_t>(quote - base), true};
            }
            if (after == end) {
                next = end;
                return field_end::record;
            }
            if (*after == '|') {
                next = after + 1;
                return field_end::separator;
            }
            next = after + (*after == '\r' ? 2 : 1);
            return field_end::record;
        }
        // This CR may be half of a CRLF split between two blocks; deciding now would take it for
        // field text.
        if (*after == '\r' && after + 1 == end && !at_eof)
            return field_end::incomplete;
        // Text after the closing quote belongs to the field up to the next separator; quotes in it
        // are plain characters.
        const char* stop = find_either(after, end, '|', '\n');
        if (stop == end && !at_eof)
            return field_end::incomplete;
        span.plain = false;
        span.begin = static_cast<std::size_t>(p - base);
        span.end = static_cast<std::size_t>(stop - base);
        // stop lies beyond after here, because a separator or line feed directly after the quote
        // was handled above, so stop[-1] is inside the field.
        if (stop < end && *stop == '\n' && stop[-1] == '\r')
            --span.end;
        if (stop == end) {
            if (stop[-1] == '\r')
                --span.end;
            next = end;
            return field_end::record;
        }
        next = stop + 1;
        return *stop == '|' ? field_end::separator : field_end::record;
    }
    // p may equal end: after a trailing separator at the end of the file this gives one last empty
    // field.
    const char* stop = find_either(p, end, '|', '\n');
    if (stop == end && !at_eof)
        return field_end::incomplete;
    span.plain = true;
    span.begin = static_cast<std::size_t>(p - base);
    span.end = static_cast<std::size_t>(stop - base);
    // A CRLF line break ends the record like LF.
    if (stop > p && (stop == end || *stop == '\n') && stop[-1] == '\r')
        --span.end;
    if (stop == end) {
        next = end;
        return field_end::record;
    }
    next = stop + 1;
    return *stop == '|' ? field_end::separator : field_end::record;
}

std::string field_text(const char* base, const field_span& span) {
    const std::string_view raw(base + span.begin, span.end - span.begin);
    return span.plain ? std::string(raw) : decode_quoted(raw);
}

}  // namespace orvella::portal_export::export_detail
