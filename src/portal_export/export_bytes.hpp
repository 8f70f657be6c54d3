#pragma once

// Finding the bytes that matter in the export fast: a quote, a separator or a line break, one at
// a time or a 64-byte stretch at a time. Inline, since the field splitter and the scanner call
// them in their innermost loops.

#include <bit>  // std::countr_zero
#include <cstdint>
#include <cstring>  // std::memchr

#include "common/simd.hpp"

namespace orvella::portal_export::export_detail {

// Position of the first byte equal to a or b in [p, end), or end.
inline const char* find_either(const char* p, const char* end, char a, char b) {
#if defined(ORVELLA_SSE2)
    const __m128i want_a = _mm_set1_epi8(a);
    const __m128i want_b = _mm_set1_epi8(b);
    while (end - p >= 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const unsigned lo_mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(lo, want_a), _mm_cmpeq_epi8(lo, want_b))));
        const unsigned hi_mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(hi, want_a), _mm_cmpeq_epi8(hi, want_b))));
        const unsigned mask = lo_mask | (hi_mask << 16);
        if (mask != 0)
            return p + std::countr_zero(mask);
        p += 32;
    }
#endif
    while (p < end && *p != a && *p != b)
        ++p;
    return p;
}

#if defined(ORVELLA_SSE2)
// One bit per byte of the 64 bytes at p: set where the byte equals c.
inline std::uint64_t byte_mask(const char* p, char c) {
    const __m128i want = _mm_set1_epi8(c);
    std::uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        const auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, want)));
        mask |= static_cast<std::uint64_t>(bits) << (16 * part);
    }
    return mask;
}

// Bit i of the result is the parity of bits 0..i of x: set for the bytes from an odd-numbered
// quote up to the next one.
inline std::uint64_t prefix_xor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// One 64-byte stretch of a record, one bit per byte.
struct stretch {
    std::uint64_t quotes = 0;
    std::uint64_t inside = 0;       // the bytes inside quotes, each opening quote included
    std::uint64_t boundaries = 0;   // separators, line breaks and quotes
    std::uint64_t field_ends = 0;   // separators outside quotes
    std::uint64_t record_ends = 0;  // line breaks outside quotes
    // False when a quote opens a quoted stretch somewhere other than at the start of a field: such
    // a quote is plain text, the parity above says nothing, and the byte-by-byte reading decides.
    bool parity_holds = true;
    // True when no quote of the stretch can open a quoted field (none stands at the start of a
    // field, and the stretch starts outside quotes): its quotes are plain characters of unquoted
    // fields, as in the export's JSON fields ({"inn": "…"}), and do not count for the parity.
    bool plain_quotes = false;
};

// Reads a record 64 bytes at a time by the quote parity: the bytes between an odd-numbered quote
// and the next one lie inside quotes. This holds as long as every quote that opens a quoted
// stretch stands at the start of a field (or doubles a closing quote), which `parity_holds` checks.
// A stretch in which no quote can open a quoted field is read without the parity: its quotes are
// plain characters (`plain_quotes`).
struct quote_parity {
    bool in_quotes = false;             // the next stretch starts inside quotes
    std::uint64_t boundary_before = 0;  // 1 when the byte before the next stretch is a boundary
    // 1 when the next stretch's first byte starts a field (the byte before is a separator or a
    // line break, or the stretch starts the record).
    std::uint64_t field_start_before = 0;

    // The 64 bytes at p, read with the state carried so far. Inlined into the scanner's loops,
    // where most of its work folds away.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    [[nodiscard]] stretch
    classify(const char* p) const {
        stretch bytes;
        bytes.quotes = byte_mask(p, '"');
        const std::uint64_t lines = byte_mask(p, '\n');
        const std::uint64_t separators = byte_mask(p, '|');
        // Outside quotes, and not right after a quote that a doubling quote could continue, a
        // quote opens a quoted field only at the start of a field.
        const bool after_quote = boundary_before != 0 && field_start_before == 0;
        const std::uint64_t field_starts = ((separators | lines) << 1) | field_start_before;
        if (!in_quotes && !after_quote && (bytes.quotes & field_starts) == 0) {
            bytes.plain_quotes = true;
            bytes.boundaries = separators | lines;
            bytes.field_ends = separators;
            bytes.record_ends = lines;
            return bytes;
        }
        bytes.inside = prefix_xor(bytes.quotes) ^ (in_quotes ? ~std::uint64_t{0} : 0);
        bytes.boundaries = separators | lines | bytes.quotes;
        bytes.parity_holds =
            (bytes.quotes & bytes.inside & ~((bytes.boundaries << 1) | boundary_before)) == 0;
        bytes.field_ends = separators & ~bytes.inside;
        bytes.record_ends = lines & ~bytes.inside;
        return bytes;
    }

    // Carries the state past a stretch that classify gave.
    void advance(const stretch& bytes) {
        in_quotes = (bytes.inside >> 63) != 0;
        boundary_before = bytes.boundaries >> 63;
        field_start_before = (bytes.boundaries & ~bytes.quotes) >> 63;
    }
};
#endif

inline const char* find_quote(const char* p, const char* end) {
    const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
    return found != nullptr ? static_cast<const char*>(found) : end;
}

}  // namespace orvella::portal_export::export_detail
