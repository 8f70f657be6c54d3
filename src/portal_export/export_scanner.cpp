#include "portal_export/export_scanner.hpp"

#include <algorithm>
#include <bit>  // std::countr_zero
#include <cstdint>
#include <string>
#include <vector>

#include "common/failures.hpp"
#include "common/utf8_text.hpp"
#include "portal_export/export_bytes.hpp"
#include "portal_export/export_fields.hpp"
#include "vacancy_contract/vacancy_columns.hpp"

namespace orvella::portal_export::export_detail {

using vacancy_contract::export_columns;
using vacancy_contract::export_columns_kept_as_read;
using vacancy_contract::prepared_columns;
namespace {

// No real vacancy comes near this; a record that grows past it is a damaged file (typically a quote
// that is never closed), and keeping it would let memory grow with the file.
constexpr std::size_t max_record_bytes = std::size_t{64} << 20;

// Where the skipping of a record that is not kept stands between two blocks.
enum class skip_state : std::uint8_t { unquoted, quoted, quoted_quote };

}  // namespace

class export_scanner::impl {
  public:
    impl(std::string_view region, export_scan& result) : region_(region), result_(result) {
        // An empty region or a marker reads as a missing value in every row, so no row can match it.
        region_matchable_ = !is_missing_marker(region);
    }

    // Scans the records of buf[0, end); returns the offset of the first byte to carry over into
    // the next block (end when nothing is carried). The caller puts that byte at the front of the
    // next block, so the file offset of the next block's start follows from it.
    std::size_t scan(const char* buf, std::size_t end, bool at_eof) {
        if (end > 0)
            last_byte_ = buf[end - 1];
        const std::size_t carry_from = scan_records(buf, end, at_eof);
        block_offset_ += carry_from;
        return carry_from;
    }

    [[nodiscard]] bool header_done() const { return header_done_; }
    [[nodiscard]] std::size_t header_fields() const { return header_count_; }
    [[nodiscard]] std::optional<std::uint64_t> last_record_offset() const { return last_record_offset_; }
    [[nodiscard]] bool ends_with_line_feed() const { return last_byte_ == '\n'; }

  private:
    enum class record_status : std::uint8_t { done, skip_rest, incomplete, unterminated };

    std::size_t scan_records(const char* buf, std::size_t end, bool at_eof) {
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
                        result_.unterminated_offset = skipped_record_offset_;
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
            if (header_done_)
                last_record_offset_ = offset_of(buf, record);
            const char* next = nullptr;
            const record_status status = header_done_ ? scan_record(buf, record, stop, at_eof, next)
                                                      : scan_header(buf, record, stop, at_eof, next);
            switch (status) {
                case record_status::done:
                    p = next;
                    break;
                case record_status::skip_rest:
                    start_skipping(buf, record);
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
                    note_skipped(buf, record);
                    start_skipping(buf, record);
                    p = record;
                    break;
                case record_status::unterminated:
                    ++result_.rows_read;
                    ++result_.rows_skipped;
                    result_.unterminated_final_record = true;
                    result_.unterminated_offset = offset_of(buf, record);
                    return end;
            }
        }
    }

    // Counts a record left out before the end of the file and remembers where the first one
    // starts, so that the user can be told its line.
    void note_skipped(const char* buf, const char* record) {
        ++result_.rows_skipped;
        if (!result_.first_skipped_offset)
            result_.first_skipped_offset = offset_of(buf, record);
    }

    // Leaves the record that starts at `record` out: the scan steps over the rest of it without
    // splitting its fields, as a record of another region, remembering where it started.
    void start_skipping(const char* buf, const char* record) {
        skipped_record_offset_ = offset_of(buf, record);
        skipping_ = true;
        skip_ = skip_state::unquoted;
        prev_ = '|';
    }

    // The file offset of a byte of the block being scanned.
    [[nodiscard]] std::uint64_t offset_of(const char* buf, const char* at) const {
        return block_offset_ + static_cast<std::uint64_t>(at - buf);
    }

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
            slot_kept_as_read_.push_back(std::find(export_columns_kept_as_read.begin(),
                                                   export_columns_kept_as_read.end(),
                                                   export_name) != export_columns_kept_as_read.end());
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
            // A record with more fields than the header is left out, and so is one too long to be
            // a vacancy.
            note_skipped(buf, record);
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
            const field_span& span = spans_[field];
            const std::string_view raw(buf + span.begin, span.end - span.begin);
            if (span.plain)
                text_.assign(raw);
            else
                text_ = decode_quoted(raw);
            if (is_missing_marker(text_))
                continue;
            repair_utf8(text_);
            row[slot] =
                slot_kept_as_read_[slot] ? kept_texts_.text_cell(text_) : cell(std::string_view(text_));
        }
        result_.region_rows.rows.push_back(std::move(row));
        ++result_.region_rows_kept;
    }

    // The start of field `field` of the record starting at p, found 64 bytes at a time by the
    // quote parity; null when the record ends first, when the block ends first, or when a stretch
    // mixes a quoted field with quotes inside unquoted ones, and the caller then splits field by
    // field.
    static const char* find_field_start(const char* p, const char* stop, std::size_t field) {
        if (field == 0)
            return p;
#if defined(ORVELLA_EXPORT_SSE2)
        std::size_t seen = 0;
        // The record's start is a boundary and the start of a field.
        quote_parity parity{.in_quotes = false, .boundary_before = 1, .field_start_before = 1};
        while (stop - p >= 64) {
            const stretch bytes = parity.classify(p);
            if (!bytes.parity_holds)
                return nullptr;
            std::uint64_t fields_ends = bytes.field_ends;
            if (bytes.record_ends != 0) {
                // Only the separators before the line break.
                fields_ends &= (bytes.record_ends & (~bytes.record_ends + 1)) - 1;
            }
            // A stretch holds a few separators: counted one by one, which needs no popcount
            // instruction (the build targets every x86-64, where it is a library call).
            for (; fields_ends != 0; fields_ends &= fields_ends - 1) {
                if (++seen == field)
                    return p + std::countr_zero(fields_ends) + 1;
            }
            if (bytes.record_ends != 0)
                return nullptr;
            parity.advance(bytes);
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
        // Whole 64-byte stretches at a time: the first line break outside quotes ends the record.
        // Where the quote parity does not hold, the byte-by-byte path below decides.
        if (skip_ != skip_state::quoted_quote) {
            const bool in_quotes = skip_ == skip_state::quoted;
            const std::uint64_t after_separator = !in_quotes && prev_ == '|' ? 1U : 0U;
            quote_parity parity{.in_quotes = in_quotes,
                                .boundary_before = after_separator,
                                .field_start_before = after_separator};
            // Whether the byte before the stretch is a quote that closed a quoted stretch (which
            // the next byte may double).
            bool closed_before = false;
            while (stop - p >= 64) {
                const stretch bytes = parity.classify(p);
                if (!bytes.parity_holds)
                    break;
                if (bytes.record_ends != 0) {
                    skip_ = skip_state::unquoted;
                    return p + std::countr_zero(bytes.record_ends) + 1;
                }
                parity.advance(bytes);
                closed_before = !parity.in_quotes && !bytes.plain_quotes && (bytes.quotes >> 63) != 0;
                prev_ = p[63];
                p += 64;
            }
            skip_ = parity.in_quotes ? skip_state::quoted
                    : closed_before  ? skip_state::quoted_quote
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
    // Whether the preparation keeps the texts of a kept column (by slot) as they are read: those
    // texts go into kept_texts_, whose blocks the prepared table holds whole, and every other
    // text into storage of its own, freed as soon as the preparation is done with it. Arena
    // blocks shared with texts the preparation drops would stay alive for the kept ones.
    std::vector<bool> slot_kept_as_read_;
    text_arena kept_texts_;
    std::string text_;  // the field being kept, decoded
    std::vector<field_span> spans_;
    bool skipping_ = false;
    skip_state skip_ = skip_state::unquoted;
    char prev_ = '|';
    // File offsets of the block being scanned and of the start of the record being skipped.
    std::uint64_t block_offset_ = 0;
    std::uint64_t skipped_record_offset_ = 0;
    std::optional<std::uint64_t> last_record_offset_;
    char last_byte_ = '\n';
};

export_scanner::export_scanner(std::string_view region, export_scan& result)
    : impl_(std::make_unique<impl>(region, result)) {}

export_scanner::~export_scanner() = default;

std::size_t export_scanner::scan(const char* buf, std::size_t end, bool at_eof) {
    return impl_->scan(buf, end, at_eof);
}

bool export_scanner::header_done() const {
    return impl_->header_done();
}

std::size_t export_scanner::header_fields() const {
    return impl_->header_fields();
}

std::optional<std::uint64_t> export_scanner::last_record_offset() const {
    return impl_->last_record_offset();
}

bool export_scanner::ends_with_line_feed() const {
    return impl_->ends_with_line_feed();
}

}  // namespace orvella::portal_export::export_detail
