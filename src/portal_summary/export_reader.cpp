#include "portal_summary/export_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>  // std::countr_zero, std::popcount
#include <cerrno>
#include <cstdio>
#include <cstring>  // std::memchr, std::memcpy
#include <future>   // std::async
#include <memory>
#include <system_error>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ORVELLA_EXPORT_SSE2 1
#endif

#include "common/failures.hpp"
#include "common/utf8_text.hpp"
#include "portal_summary/vacancy_columns.hpp"

namespace orvella::portal_summary {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t default_block_bytes = std::size_t{8} << 20;
// No real vacancy comes near this; a record that grows past it is a damaged file (typically a quote
// that is never closed), and keeping it would let memory grow with the file.
constexpr std::size_t max_record_bytes = std::size_t{64} << 20;
constexpr std::string_view region_header = "regionName";

// Pandas' default missing-value markers: a field holding exactly one of these is an empty cell.
constexpr std::array<std::string_view, 19> missing_markers{
    "",     "#N/A", "#N/A N/A", "#NA",  "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
    "<NA>", "N/A",  "NA",       "NULL", "NaN",     "None",     "n/a",  "nan",  "null",
};

// Position of the first byte equal to a or b in [p, end), or end.
inline const char* find_either(const char* p, const char* end, char a, char b) {
#if defined(ORVELLA_EXPORT_SSE2)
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

#if defined(ORVELLA_EXPORT_SSE2)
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
#endif

inline const char* find_quote(const char* p, const char* end) {
    const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
    return found != nullptr ? static_cast<const char*>(found) : end;
}

// One field of a record, as offsets into the block being scanned.
struct field_span {
    std::size_t begin = 0;
    std::size_t end = 0;
    // Plain spans are the field's text as it stands (an unquoted field, or the inside of a quoted
    // field without doubled quotes); the others start at the opening quote and need decoding.
    bool plain = true;
};

// The text of a quoted field with doubled quotes or text after its closing quote: "" stands for
// one quote inside the quotes; after the closing quote every byte is plain text.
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

enum class field_end : std::uint8_t { separator, record, incomplete, unterminated };

// Splits one field starting at `start`. On separator or record, `span` holds the field and `next`
// the first byte after its terminator. At the end of the file the end of data ends the record.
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

// Where the skipping of a record that is not kept stands between two blocks.
enum class skip_state : std::uint8_t { unquoted, quoted, quoted_quote };

class file_reader {
  public:
    explicit file_reader(const fs::path& file) : path_(file) {
        if (file.empty()) {
            throw fs::filesystem_error("cannot open the export", file,
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        }
        std::error_code code;
        if (fs::is_directory(file, code)) {
            throw fs::filesystem_error("cannot open the export", file,
                                       std::make_error_code(std::errc::is_a_directory));
        }
#if defined(_WIN32)
        handle_ = _wfopen(file.c_str(), L"rb");
#else
        handle_ = std::fopen(file.c_str(), "rb");
#endif
        if (handle_ == nullptr) {
            throw fs::filesystem_error("cannot open the export", file,
                                       std::error_code(errno, std::generic_category()));
        }
        // The reader keeps its own blocks; the stream's buffer would only add a copy.
        std::setvbuf(handle_, nullptr, _IONBF, 0);
        size_ = fs::file_size(file, code);
        if (code)
            size_ = 0;
    }
    ~file_reader() {
        if (handle_ != nullptr)
            std::fclose(handle_);
    }
    file_reader(const file_reader&) = delete;
    file_reader& operator=(const file_reader&) = delete;

    // Fills up to `count` bytes; fewer only at the end of the file.
    std::size_t read(char* into, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            const std::size_t got = std::fread(into + done, 1, count - done, handle_);
            if (got == 0) {
                if (std::ferror(handle_) != 0) {
                    throw fs::filesystem_error(
                        "cannot read the export", path_,
                        std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
                }
                break;
            }
            done += got;
        }
        return done;
    }

    [[nodiscard]] std::uintmax_t size() const {
        return size_;
    }

  private:
    fs::path path_;
    std::FILE* handle_ = nullptr;
    std::uintmax_t size_ = 0;
};

class export_scanner {
  public:
    export_scanner(std::string_view region, export_scan& result) : region_(region), result_(result) {
        // An empty region or a marker reads as a missing value in every row, so no row can match it.
        region_matchable_ = !is_missing_marker(region);
    }

    // Scans the records of buf[0, end); returns the offset of the first byte to carry over into
    // the next block (end when nothing is carried).
    std::size_t scan(const char* buf, std::size_t end, bool at_eof) {
        const char* const stop = buf + end;
        const char* p = buf;
        if (!bom_checked_) {
            // A byte-order mark at the very start of the file is skipped.
            constexpr std::string_view bom = "\xEF\xBB\xBF";
            if (end < bom.size() && !at_eof && std::string_view(buf, end) == bom.substr(0, end))
                return 0;
            if (std::string_view(buf, end).starts_with(bom))
                p += bom.size();
            bom_checked_ = true;
        }
        for (;;) {
            if (skipping_) {
                const char* after = skip_rest(p, stop);
                if (after == nullptr) {
                    if (at_eof && skip_ == skip_state::quoted) {
                        // The file ended inside a quoted field of a record that was not kept.
                        result_.unterminated_final_record = true;
                    }
                    return end;
                }
                skipping_ = false;
                p = after;
                continue;
            }
            if (p == stop)
                return end;
            // Blank lines are no records.
            if (*p == '\n') {
                ++p;
                continue;
            }
            if (*p == '\r') {
                if (p + 1 == stop) {
                    if (at_eof)
                        return end;
                    return static_cast<std::size_t>(p - buf);
                }
                if (p[1] == '\n') {
                    p += 2;
                    continue;
                }
            }
            const char* const record = p;
            const char* next = nullptr;
            const record_status status = header_done_ ? scan_record(buf, record, stop, at_eof, next)
                                                      : scan_header(buf, record, stop, at_eof, next);
            switch (status) {
                case record_status::done:
                    p = next;
                    break;
                case record_status::skip_rest:
                    skipping_ = true;
                    skip_ = skip_state::unquoted;
                    prev_ = '|';
                    p = next;
                    break;
                case record_status::incomplete:
                    if (static_cast<std::size_t>(stop - record) <= max_record_bytes) {
                        return static_cast<std::size_t>(record - buf);
                    }
                    // A header line this long is no export header.
                    if (!header_done_)
                        throw missing_key(std::string(region_header));
                    // Too long to be a vacancy: leave it out and skip to its end without keeping it.
                    ++result_.rows_read;
                    ++result_.rows_skipped;
                    skipping_ = true;
                    skip_ = skip_state::unquoted;
                    prev_ = '|';
                    p = record;
                    break;
                case record_status::unterminated:
                    ++result_.rows_read;
                    ++result_.rows_skipped;
                    result_.unterminated_final_record = true;
                    return end;
            }
        }
    }

    [[nodiscard]] bool header_done() const { return header_done_; }

  private:
    enum class record_status : std::uint8_t { done, skip_rest, incomplete, unterminated };

    record_status scan_header(const char* buf, const char* record, const char* stop, bool at_eof,
                              const char*& next) {
        spans_.clear();
        const char* p = record;
        for (;;) {
            field_span span;
            const field_end ends = split_field(buf, p, stop, at_eof, span, p);
            if (ends == field_end::incomplete)
                return record_status::incomplete;
            if (ends == field_end::unterminated) {
                spans_.clear();
                next = stop;
                break;
            }
            spans_.push_back(span);
            if (ends == field_end::record) {
                next = p;
                break;
            }
        }
        std::vector<std::string> header;
        header.reserve(spans_.size());
        for (const field_span& span : spans_)
            header.push_back(field_text(buf, span));
        apply_header(header);
        return record_status::done;
    }

    void apply_header(const std::vector<std::string>& header) {
        header_count_ = header.size();
        const auto position = [&](std::string_view name) {
            return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
        };
        region_field_ = position(region_header);
        if (region_field_ == header.size())
            throw missing_key(std::string(region_header));
        slot_of_field_.assign(header.size(), no_slot);
        for (const auto& [export_name, prepared_name] : export_columns) {
            const std::size_t field = position(export_name);
            if (field == header.size()) {
                result_.missing_columns.emplace_back(export_name);
                continue;
            }
            slot_of_field_[field] = result_.region_rows.columns.size();
            result_.region_rows.columns.emplace_back(export_name);
        }
        header_done_ = true;
    }

    // Reads a data record up to its region field; keeps it whole when the region matches.
    record_status scan_record(const char* buf, const char* record, const char* stop, bool at_eof,
                              const char*& next) {
        spans_.clear();
        // Most records are of other regions: find their region field without splitting the
        // fields before it, and keep the field-by-field reading for the rows that match.
        if (const char* region_start = find_field_start(record, stop, region_field_)) {
            field_span span;
            const char* after = nullptr;
            const field_end ends = split_field(buf, region_start, stop, at_eof, span, after);
            if (ends == field_end::incomplete)
                return record_status::incomplete;
            if (ends == field_end::unterminated)
                return record_status::unterminated;
            if (!region_matches(buf, span)) {
                ++result_.rows_read;
                next = after;
                return ends == field_end::record ? record_status::done : record_status::skip_rest;
            }
        }
        const char* p = record;
        field_end ends = field_end::separator;
        while (spans_.size() <= region_field_) {
            field_span span;
            ends = split_field(buf, p, stop, at_eof, span, p);
            if (ends == field_end::incomplete)
                return record_status::incomplete;
            if (ends == field_end::unterminated)
                return record_status::unterminated;
            spans_.push_back(span);
            if (ends == field_end::record)
                break;
        }
        if (spans_.size() <= region_field_ || !region_matches(buf, spans_[region_field_])) {
            // A short record lacks the region; either way the record is not kept.
            ++result_.rows_read;
            next = p;
            return ends == field_end::record ? record_status::done : record_status::skip_rest;
        }
        while (ends == field_end::separator) {
            field_span span;
            ends = split_field(buf, p, stop, at_eof, span, p);
            if (ends == field_end::incomplete)
                return record_status::incomplete;
            if (ends == field_end::unterminated)
                return record_status::unterminated;
            spans_.push_back(span);
        }
        ++result_.rows_read;
        next = p;
        if (spans_.size() > header_count_ || static_cast<std::size_t>(p - record) > max_record_bytes) {
            // A record with more fields than the header is left out without notice, and so is one
            // too long to be a vacancy.
            ++result_.rows_skipped;
            return record_status::done;
        }
        keep_row(buf);
        return record_status::done;
    }

    bool region_matches(const char* buf, const field_span& span) const {
        if (!region_matchable_)
            return false;
        const std::string_view raw(buf + span.begin, span.end - span.begin);
        if (span.plain)
            return raw == region_;
        return decode_quoted(raw) == region_;
    }

    void keep_row(const char* buf) {
        table_row row;
        // Room for the 53 prepared cells as well: the preparation builds each prepared row in its
        // export row's storage instead of allocating a second row while the first is still held.
        row.reserve(std::max(result_.region_rows.columns.size(), prepared_columns.size()));
        row.resize(result_.region_rows.columns.size());
        for (std::size_t field = 0; field < spans_.size(); ++field) {
            const std::size_t slot = slot_of_field_[field];
            if (slot == no_slot)
                continue;
            std::string text = field_text(buf, spans_[field]);
            if (is_missing_marker(text))
                continue;
            repair_utf8(text);
            row[slot] = cell(std::move(text));
        }
        result_.region_rows.rows.push_back(std::move(row));
    }

    // The start of field `field` of the record starting at p, found 64 bytes at a time by the
    // quote parity (see skip_rest); null when the record ends first, when the block ends first,
    // or when a quote stands inside an unquoted field, and the caller then splits field by field.
    static const char* find_field_start(const char* p, const char* stop, std::size_t field) {
        if (field == 0)
            return p;
#if defined(ORVELLA_EXPORT_SSE2)
        std::size_t seen = 0;
        bool in_quotes = false;
        std::uint64_t boundary_before = 1;  // the record's start is a field boundary
        while (stop - p >= 64) {
            const std::uint64_t quotes = byte_mask(p, '"');
            const std::uint64_t lines = byte_mask(p, '\n');
            const std::uint64_t separators = byte_mask(p, '|');
            const std::uint64_t inside = prefix_xor(quotes) ^ (in_quotes ? ~std::uint64_t{0} : 0);
            const std::uint64_t boundaries = separators | lines | quotes;
            if ((quotes & inside & ~((boundaries << 1) | boundary_before)) != 0)
                return nullptr;
            std::uint64_t fields_ends = separators & ~inside;
            const std::uint64_t record_ends = lines & ~inside;
            if (record_ends != 0)
                fields_ends &= (record_ends & (~record_ends + 1)) - 1;  // separators before the line break
            const auto count = static_cast<std::size_t>(std::popcount(fields_ends));
            if (seen + count >= field) {
                for (std::size_t skip = field - seen - 1; skip > 0; --skip)
                    fields_ends &= fields_ends - 1;
                return p + std::countr_zero(fields_ends) + 1;
            }
            if (record_ends != 0)
                return nullptr;
            seen += count;
            in_quotes = (inside >> 63) != 0;
            boundary_before = boundaries >> 63;
            p += 64;
        }
#else
        (void)stop;
#endif
        return nullptr;
    }

    // Skips to the end of a record that is not kept, honouring quotes; a quote opens a quoted
    // field only at the start of a field. Gives the byte after the record's line break, or null
    // when the block ends first (the state then carries over).
    const char* skip_rest(const char* p, const char* stop) {
#if defined(ORVELLA_EXPORT_SSE2)
        // Whole 64-byte stretches at a time: the quote parity says which bytes lie inside quotes,
        // and the first line break outside them ends the record. This holds as long as every
        // quote that opens a quoted stretch stands at the start of a field (or doubles a closing
        // quote); a quote anywhere else is plain text, and the byte-by-byte path below decides.
        if (skip_ != skip_state::quoted_quote) {
            bool in_quotes = skip_ == skip_state::quoted;
            // Whether the byte before the stretch is a field boundary, and whether it is a quote
            // that closed a quoted stretch (which the next byte may double).
            std::uint64_t boundary_before = !in_quotes && prev_ == '|' ? 1 : 0;
            bool closed_before = false;
            while (stop - p >= 64) {
                const std::uint64_t quotes = byte_mask(p, '"');
                const std::uint64_t lines = byte_mask(p, '\n');
                const std::uint64_t separators = byte_mask(p, '|');
                const std::uint64_t inside = prefix_xor(quotes) ^ (in_quotes ? ~std::uint64_t{0} : 0);
                const std::uint64_t opening = quotes & inside;
                const std::uint64_t boundaries = separators | lines | quotes;
                if ((opening & ~((boundaries << 1) | boundary_before)) != 0)
                    break;
                const std::uint64_t ends = lines & ~inside;
                if (ends != 0) {
                    skip_ = skip_state::unquoted;
                    return p + std::countr_zero(ends) + 1;
                }
                in_quotes = (inside >> 63) != 0;
                closed_before = !in_quotes && (quotes >> 63) != 0;
                boundary_before = boundaries >> 63;
                prev_ = p[63];
                p += 64;
            }
            skip_ = in_quotes       ? skip_state::quoted
                    : closed_before ? skip_state::quoted_quote
                                    : skip_state::unquoted;
        }
#endif
        for (;;) {
            switch (skip_) {
                case skip_state::unquoted: {
                    const char* found = find_either(p, stop, '\n', '"');
                    if (found == stop) {
                        if (stop > p)
                            prev_ = stop[-1];
                        return nullptr;
                    }
                    if (*found == '\n')
                        return found + 1;
                    const char before = found > p ? found[-1] : prev_;
                    if (before == '|')
                        skip_ = skip_state::quoted;
                    prev_ = '"';
                    p = found + 1;
                    break;
                }
                case skip_state::quoted: {
                    const char* found = find_quote(p, stop);
                    if (found == stop)
                        return nullptr;
                    skip_ = skip_state::quoted_quote;
                    p = found + 1;
                    break;
                }
                case skip_state::quoted_quote:
                    if (p == stop)
                        return nullptr;
                    if (*p == '"') {
                        // A doubled quote inside the quotes.
                        skip_ = skip_state::quoted;
                        ++p;
                    } else {
                        skip_ = skip_state::unquoted;
                        prev_ = '"';
                    }
                    break;
            }
        }
    }

    static constexpr std::size_t no_slot = static_cast<std::size_t>(-1);

    std::string_view region_;
    bool region_matchable_ = true;
    export_scan& result_;
    bool bom_checked_ = false;
    bool header_done_ = false;
    std::size_t header_count_ = 0;
    std::size_t region_field_ = 0;
    std::vector<std::size_t> slot_of_field_;
    std::vector<field_span> spans_;
    bool skipping_ = false;
    skip_state skip_ = skip_state::unquoted;
    char prev_ = '|';
};

}  // namespace

bool is_missing_marker(std::string_view field) {
    if (field.size() > 8)
        return false;
    return std::find(missing_markers.begin(), missing_markers.end(), field) != missing_markers.end();
}

export_scan scan_export(const fs::path& file, std::string_view region, const run_context& context) {
    return scan_export(file, region, context, default_block_bytes);
}

export_scan scan_export(const fs::path& file, std::string_view region, const run_context& context,
                        std::size_t block_bytes) {
    block_bytes = std::max<std::size_t>(block_bytes, 1);
    file_reader reader(file);
    export_scan result;
    export_scanner scanner(region, result);

    // Two blocks take turns: while one is scanned, the next is read on a second thread, so that
    // the copy out of the file and the scan overlap. Each block has room in front of its data for
    // the unfinished record carried over from the block before.
    struct block {
        std::unique_ptr<char[]> bytes;
        std::size_t room = 0;  // bytes in front of the data
        std::size_t size = 0;  // room plus data
    };
    const auto make_block = [&](std::size_t room) {
        block made;
        made.room = room;
        made.size = room + block_bytes;
        made.bytes.reset(new char[made.size]);
        return made;
    };
    const std::size_t initial_room = std::min<std::size_t>(block_bytes, std::size_t{1} << 20);
    std::array<block, 2> blocks{make_block(initial_room), make_block(initial_room)};

    std::uintmax_t bytes_read = 0;
    // Progress goes out about every 16 MB, and once at the end; each report also checks whether
    // the run was cancelled, which at the slowest disks' speed is a few times a second.
    constexpr std::uintmax_t progress_step = std::uintmax_t{16} << 20;
    std::uintmax_t next_progress = progress_step;
    context.report_work(0, reader.size());

    // Tiny blocks (tests put block boundaries everywhere) are read in turn, without a thread each.
    const bool read_ahead = block_bytes >= (std::size_t{1} << 16);
    std::size_t current = 0;
    std::size_t got = reader.read(blocks[current].bytes.get() + blocks[current].room, block_bytes);
    std::size_t data_start = blocks[current].room;
    for (;;) {
        bytes_read += got;
        const bool at_eof = got < block_bytes;
        block& scanned = blocks[current];
        block& spare = blocks[1 - current];
        std::future<std::size_t> next;
        if (!at_eof) {
            char* const into = spare.bytes.get() + spare.room;
            next = std::async(read_ahead ? std::launch::async : std::launch::deferred,
                              [&reader, into, block_bytes] { return reader.read(into, block_bytes); });
        }
        const char* const data = scanned.bytes.get() + data_start;
        const std::size_t length = scanned.room + got - data_start;
        const std::size_t keep_from = scanner.scan(data, length, at_eof);
        if (bytes_read >= next_progress) {
            context.report_work(std::min<std::uintmax_t>(bytes_read, reader.size()), reader.size());
            next_progress = bytes_read + progress_step;
        }
        if (at_eof)
            break;
        got = next.get();
        // Put the unfinished record right in front of the next block's data; a record longer
        // than the room makes the room grow.
        const std::size_t carried = length - keep_from;
        if (carried > spare.room) {
            block larger = make_block(std::max(carried, spare.room * 2));
            std::memcpy(larger.bytes.get() + larger.room, spare.bytes.get() + spare.room, got);
            spare = std::move(larger);
        }
        data_start = spare.room - carried;
        std::memcpy(spare.bytes.get() + data_start, data + keep_from, carried);
        current = 1 - current;
    }
    if (!scanner.header_done())
        throw missing_key(std::string(region_header));
    context.report_work(reader.size(), reader.size());
    return result;
}

}  // namespace orvella::portal_summary
