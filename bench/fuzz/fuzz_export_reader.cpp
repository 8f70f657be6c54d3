// libFuzzer target for the portal export reader. The bytes are the export file; whatever they hold,
// the streaming scan must agree with a plain byte-by-byte reading of the format, written here for
// clarity and not for speed: the same region rows with the same texts, the same counts, the same
// missing columns and the same refusal of a header without "regionName". Any difference aborts.
//
// The region asked for is the region field of the first data record (so that rows are kept), and
// each input is scanned twice: in one block, and in small blocks whose boundaries fall inside
// records, where the scan carries unfinished records and its quote state across blocks.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>  // std::abort
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>  // getpid

#include "common/failures.hpp"
#include "common/utf8_text.hpp"
#include "portal_export/export_reader.hpp"
#include "vacancy_contract/vacancy_columns.hpp"

namespace {

namespace fs = std::filesystem;
using orvella::portal_export::is_missing_marker;
using orvella::vacancy_contract::export_columns;

using record = std::vector<std::string>;
// A kept row as the scan gives it: one entry per present export column, nullopt for an empty cell.
using text_row = std::vector<std::optional<std::string>>;

// What one reading of an export gives; `refused` stands for missing_key("regionName").
struct reading {
    bool refused = false;
    std::vector<std::string> columns;
    std::vector<std::string> missing_columns;
    std::vector<text_row> rows;
    std::uint64_t rows_read = 0;
    std::uint64_t rows_skipped = 0;
    bool unterminated_final_record = false;
    std::optional<std::uint64_t> first_skipped_offset;
    std::optional<std::uint64_t> unterminated_offset;
    std::optional<std::uint64_t> short_final_record_offset;

    bool operator==(const reading&) const = default;
};

// The records of the file as the format defines them. A record ends at LF or CRLF outside quotes;
// fields are separated by '|'; a field that starts with a quote is quoted up to a lone quote ("" is
// a quote inside), and whatever follows its closing quote up to the next separator is plain text.
// Blank lines are no records. A byte-order mark at the start is skipped. At the end of the file the
// end of data ends the last record (a CR just before it is dropped like the CR of a CRLF), except
// when the file ends inside quotes: that record is unterminated.
struct split_file {
    std::vector<record> records;
    std::vector<std::uint64_t> record_starts;  // the file offset of each record's first byte
    std::optional<record> unterminated;        // the fields completed before the open quote
    std::uint64_t unterminated_start = 0;
    bool last_unbroken = false;  // the end of data, not a line break, ended the last record
};

split_file split_records(std::string_view bytes) {
    std::size_t bom = 0;  // offsets count the mark
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        bom = 3;
    }
    split_file out;
    record fields;
    std::string field;
    enum { field_start, unquoted, quoted, quote_in_quoted } state = field_start;
    bool record_open = false;
    std::uint64_t record_start = 0;  // where the open record started
    const auto end_field = [&] {
        fields.push_back(field);
        field.clear();
    };
    const auto end_record = [&] {
        end_field();
        out.records.push_back(fields);
        out.record_starts.push_back(record_start);
        fields.clear();
        record_open = false;
        state = field_start;
    };
    for (std::size_t idx = 0; idx < bytes.size(); ++idx) {
        const char c = bytes[idx];
        const bool crlf = c == '\r' && idx + 1 < bytes.size() && bytes[idx + 1] == '\n';
        const bool line_break = c == '\n' || crlf;
        if (state == field_start && !record_open && fields.empty() && field.empty())
            record_start = bom + idx;  // the record (or blank line) starts here
        switch (state) {
            case field_start:
            case unquoted:
                if (line_break) {
                    idx += crlf ? 1 : 0;
                    if (record_open)
                        end_record();  // otherwise a blank line
                } else if (c == '|') {
                    end_field();
                    record_open = true;
                    state = field_start;
                } else if (c == '"' && state == field_start) {
                    record_open = true;
                    state = quoted;
                } else {
                    record_open = true;
                    field += c;
                    state = unquoted;
                }
                break;
            case quoted:
                if (c == '"') {
                    state = quote_in_quoted;
                } else {
                    field += c;
                }
                break;
            case quote_in_quoted:
                if (c == '"') {
                    field += '"';
                    state = quoted;
                } else if (c == '|') {
                    end_field();
                    state = field_start;
                } else if (line_break) {
                    idx += crlf ? 1 : 0;
                    end_record();
                } else {
                    field += c;
                    state = unquoted;
                }
                break;
        }
    }
    if (state == quoted) {
        out.unterminated = fields;
        out.unterminated_start = record_start;
    } else if (record_open) {
        // A lone CR left at the start of a record is no record.
        const bool lone_cr = fields.empty() && state == unquoted && field == "\r";
        if (!lone_cr) {
            if (state == unquoted && field.ends_with('\r'))
                field.pop_back();
            end_record();
            out.last_unbroken = true;
        }
    }
    return out;
}

std::size_t position(const record& header, std::string_view name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

// The region to ask for: the region field of the first data record that has one.
std::string pick_region(const split_file& file) {
    if (!file.records.empty()) {
        const record& header = file.records.front();
        const std::size_t region_idx = position(header, "regionName");
        for (std::size_t rec = 1; rec < file.records.size(); ++rec) {
            if (region_idx < file.records[rec].size())
                return file.records[rec][region_idx];
        }
    }
    return "Москва";
}

reading plain_reading(const split_file& file, std::string_view region) {
    reading out;
    // The first record is the header; a file whose first record never ends has none.
    if (file.records.empty()) {
        out.refused = true;
        return out;
    }
    const record& header = file.records.front();
    const std::size_t region_idx = position(header, "regionName");
    if (region_idx == header.size()) {
        out.refused = true;
        return out;
    }
    std::vector<std::size_t> taken;  // field of each present export column
    for (const auto& [export_name, prepared_name] : export_columns) {
        const std::size_t field = position(header, export_name);
        if (field == header.size()) {
            out.missing_columns.emplace_back(export_name);
        } else {
            out.columns.emplace_back(export_name);
            taken.push_back(field);
        }
    }
    // A region that reads as a missing value matches no row, as no field keeps such a text.
    const bool matchable = !is_missing_marker(region);
    const auto is_region_row = [&](const record& fields) {
        return matchable && region_idx < fields.size() && fields[region_idx] == region;
    };
    for (std::size_t rec = 1; rec < file.records.size(); ++rec) {
        const record& fields = file.records[rec];
        ++out.rows_read;
        if (!is_region_row(fields))
            continue;
        if (fields.size() > header.size()) {
            if (out.rows_skipped++ == 0)  // more fields than the header
                out.first_skipped_offset = file.record_starts[rec];
            continue;
        }
        text_row row;
        for (const std::size_t field : taken) {
            std::string text = field < fields.size() ? fields[field] : std::string();
            if (is_missing_marker(text)) {
                row.emplace_back();
            } else {
                orvella::repair_utf8(text);
                row.emplace_back(std::move(text));
            }
        }
        out.rows.push_back(std::move(row));
    }
    // A last data record that the end of data ends short of the header's fields is a cut file.
    if (file.last_unbroken && file.records.size() > 1 && file.records.back().size() < header.size())
        out.short_final_record_offset = file.record_starts.back();
    if (file.unterminated) {
        ++out.rows_read;
        out.unterminated_final_record = true;
        out.unterminated_offset = file.unterminated_start;
        // Counted as left out unless its region field was complete and told it apart first.
        const record& fields = *file.unterminated;
        if (region_idx >= fields.size() || is_region_row(fields))
            ++out.rows_skipped;
    }
    return out;
}

reading fast_reading(const fs::path& file, const std::string& region, std::size_t block_bytes) {
    reading out;
    const orvella::run_context context;
    try {
        const orvella::portal_export::export_scan scan =
            block_bytes == 0 ? orvella::portal_export::scan_export(file, region, context)
                             : orvella::portal_export::scan_export(file, region, context, block_bytes);
        out.columns = scan.region_rows.columns;
        out.missing_columns = scan.missing_columns;
        for (const orvella::table_row& kept : scan.region_rows.rows) {
            text_row row;
            for (const orvella::cell& value : kept) {
                if (value.is_empty()) {
                    row.emplace_back();
                } else if (value.is_text()) {
                    row.emplace_back(value.text());
                } else {
                    row.emplace_back("<not a text: " + value.to_text() + ">");
                }
            }
            out.rows.push_back(std::move(row));
        }
        out.rows_read = scan.rows_read;
        out.rows_skipped = scan.rows_skipped;
        out.unterminated_final_record = scan.unterminated_final_record;
        out.first_skipped_offset = scan.first_skipped_offset;
        out.unterminated_offset = scan.unterminated_offset;
        out.short_final_record_offset = scan.short_final_record_offset;
    } catch (const orvella::missing_key&) {
        out.refused = true;
    }
    return out;
}

long long offset_or_none(const std::optional<std::uint64_t>& offset) {
    return offset ? static_cast<long long>(*offset) : -1;
}

void describe(const char* name, const reading& r) {
    std::fprintf(
        stderr,
        "%s: refused %d, read %llu, skipped %llu (first at byte %lld), unterminated %d (at byte %lld), "
        "short final record at byte %lld, %zu columns, %zu rows\n",
        name, r.refused ? 1 : 0, static_cast<unsigned long long>(r.rows_read),
        static_cast<unsigned long long>(r.rows_skipped), offset_or_none(r.first_skipped_offset),
        r.unterminated_final_record ? 1 : 0, offset_or_none(r.unterminated_offset),
        offset_or_none(r.short_final_record_offset), r.columns.size(), r.rows.size());
    for (const text_row& row : r.rows) {
        std::fprintf(stderr, "  ");
        for (const auto& value : row)
            std::fprintf(stderr, "[%s]", value ? value->c_str() : "<empty>");
        std::fprintf(stderr, "\n");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path file =
        fs::temp_directory_path() / ("fuzz_export_reader_" + std::to_string(::getpid()) + ".csv");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const split_file records = split_records(bytes);
    const std::string region = pick_region(records);
    const reading expected = plain_reading(records, region);

    // Blocks of one byte re-read a long record once per byte, so long inputs get larger blocks.
    constexpr std::array<std::size_t, 8> small_blocks{1, 2, 3, 5, 13, 63, 64, 65};
    const std::size_t first = size > 4096 ? 5 : 0;
    const std::size_t small = small_blocks[first + size % (small_blocks.size() - first)];
    for (const std::size_t block_bytes : {std::size_t{0}, small}) {
        const reading got = fast_reading(file, region, block_bytes);
        if (got != expected) {
            std::fprintf(stderr,
                         "the scan in blocks of %zu bytes (0: default) disagrees with the plain reading\n",
                         block_bytes);
            describe("plain reading", expected);
            describe("scan", got);
            std::abort();
        }
    }
    return 0;
}
