#include "portal_export/export_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>  // std::memchr, std::memcpy
#include <future>   // std::async
#include <memory>
#include <string>

#include "common/failures.hpp"
#include "portal_export/export_file_reader.hpp"
#include "portal_export/export_scanner.hpp"

// The export's one streaming pass: blocks read from the file (export_file_reader) and scanned
// (export_scanner), which splits fields (export_fields) with the byte searches of export_bytes.

namespace orvella::portal_export {

namespace {

namespace fs = std::filesystem;

using export_detail::export_scanner;
using export_detail::file_reader;

constexpr std::size_t default_block_bytes = std::size_t{8} << 20;

// Pandas' default missing-value markers: a field holding exactly one of these is an empty cell.
constexpr std::array<std::string_view, 19> missing_markers{
    "",     "#N/A", "#N/A N/A", "#NA",  "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
    "<NA>", "N/A",  "NA",       "NULL", "NaN",     "None",     "n/a",  "nan",  "null",
};

// How the record starting at the reader's position ends: its fields, and whether a line break
// (outside quotes) ends it rather than the end of the file. Fields are split as the scanner splits
// them; the record's bytes are not kept.
struct record_extent {
    std::size_t fields = 1;
    bool line_break = false;
};

record_extent measure_record(file_reader& reader) {
    enum class state : std::uint8_t { field_start, unquoted, quoted, quote_in_quoted };
    state at = state::field_start;
    record_extent extent;
    constexpr std::size_t block_bytes = std::size_t{1} << 16;
    const std::unique_ptr<char[]> block(new char[block_bytes]);
    for (;;) {
        const std::size_t got = reader.read(block.get(), block_bytes);
        for (std::size_t idx = 0; idx < got; ++idx) {
            const char c = block[idx];
            switch (at) {
                case state::field_start:
                case state::unquoted:
                case state::quote_in_quoted:
                    if (c == '\n') {
                        extent.line_break = true;
                        return extent;
                    }
                    if (c == '|') {
                        ++extent.fields;
                        at = state::field_start;
                    } else if (c == '"' && at != state::unquoted) {
                        // A quote opens a quoted field at its start, and doubles a quote inside one.
                        at = state::quoted;
                    } else {
                        at = state::unquoted;
                    }
                    break;
                case state::quoted:
                    if (c == '"')
                        at = state::quote_in_quoted;
                    break;
            }
        }
        if (got < block_bytes)
            return extent;
    }
}

/// A block of the export in memory, with room in front of its data for the unfinished record
/// carried over from the block before.
struct scan_block {
    scan_block(std::size_t room_bytes, std::size_t data_bytes)
        : bytes(new char[room_bytes + data_bytes]), room(room_bytes) {}

    std::unique_ptr<char[]> bytes;
    std::size_t room;  // bytes in front of the data
};

/// An export cut at an arbitrary byte ends in a record without its line break that is short of
/// fields. Only a file whose last byte is no line feed is looked at again, from the start of its
/// last record.
void find_short_final_record(file_reader& reader, const export_scanner& scanner, export_scan& result) {
    const std::optional<std::uint64_t> last_record = scanner.last_record_offset();
    if (!result.unterminated_final_record && !scanner.ends_with_line_feed() && last_record) {
        reader.seek(*last_record);
        const record_extent extent = measure_record(reader);
        if (!extent.line_break && extent.fields < scanner.header_fields())
            result.short_final_record_offset = *last_record;
    }
}

}  // namespace

bool is_missing_marker(std::string_view field) {
    if (field.size() > 8)
        return false;
    return std::find(missing_markers.begin(), missing_markers.end(), field) != missing_markers.end();
}

void check_export_text_form(const fs::path& file) {
    file_reader reader(file);
    constexpr std::size_t head_bytes = std::size_t{64} << 10;
    std::string head(head_bytes, '\0');
    head.resize(reader.read(head.data(), head_bytes));
    const std::u8string name = file.filename().u8string();
    const std::string shown(name.begin(), name.end());
    const std::string_view start = std::string_view(head).substr(0, 64);
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF") ||
        start.find('\0') != std::string_view::npos) {
        throw export_text_form(
            "Файл выгрузки «" + shown +
            "» сохранён в кодировке UTF-16, а выгрузка читается в кодировке UTF-8. Сохраните "
            "файл в кодировке UTF-8 (например, в Блокноте: «Сохранить как», кодировка "
            "UTF-8) или скачайте выгрузку заново и запустите обработку снова");
    }
    if (head.find('\n') == std::string::npos && head.find('\r') != std::string::npos) {
        throw export_text_form(
            "В файле выгрузки «" + shown +
            "» строки разделены одним символом возврата каретки (CR), без перевода строки. "
            "Сохраните файл с концами строк Windows (CR LF) или Unix (LF) или скачайте "
            "выгрузку заново и запустите обработку снова");
    }
}

std::uint64_t line_at(const fs::path& file, std::uint64_t offset) {
    file_reader reader(file);
    const std::size_t block_bytes = std::size_t{1} << 20;
    const std::unique_ptr<char[]> block(new char[block_bytes]);
    std::uint64_t line = 1;
    while (offset > 0) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(offset, block_bytes));
        const std::size_t got = reader.read(block.get(), wanted);
        const char* p = block.get();
        const char* const stop = p + got;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)))) !=
               nullptr) {
            ++line;
            ++p;
        }
        if (got < wanted)
            break;
        offset -= got;
    }
    return line;
}

export_scan scan_export(const fs::path& file, std::string_view region, const run_context& context) {
    return scan_export(file, region, context, default_block_bytes);
}

export_scan scan_export(const fs::path& file, std::string_view region, const run_context& context,
                        const region_rows_handler& take_rows) {
    return scan_export(file, region, context, default_block_bytes, take_rows);
}

export_scan scan_export(const fs::path& file, std::string_view region, const run_context& context,
                        std::size_t block_bytes, const region_rows_handler& take_rows) {
    block_bytes = std::max<std::size_t>(block_bytes, 1);
    file_reader reader(file);
    export_scan result;
    export_scanner scanner(region, result);

    // Two blocks take turns: while one is scanned, the next is read on a second thread, so that
    // the copy out of the file and the scan overlap.
    const auto make_block = [block_bytes](std::size_t room) { return scan_block(room, block_bytes); };
    const std::size_t initial_room = std::min<std::size_t>(block_bytes, std::size_t{1} << 20);
    std::array<scan_block, 2> blocks{make_block(initial_room), make_block(initial_room)};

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
        scan_block& scanned = blocks[current];
        scan_block& spare = blocks[1 - current];
        std::future<std::size_t> next;
        if (!at_eof) {
            char* const into = spare.bytes.get() + spare.room;
            next = std::async(read_ahead ? std::launch::async : std::launch::deferred,
                              [&reader, into, block_bytes] { return reader.read(into, block_bytes); });
        }
        const char* const data = scanned.bytes.get() + data_start;
        const std::size_t length = scanned.room + got - data_start;
        const std::size_t keep_from = scanner.scan(data, length, at_eof);
        if (take_rows && !result.region_rows.rows.empty()) {
            take_rows(result.region_rows);
        }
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
            scan_block larger = make_block(std::max(carried, spare.room * 2));
            std::memcpy(larger.bytes.get() + larger.room, spare.bytes.get() + spare.room, got);
            spare = std::move(larger);
        }
        data_start = spare.room - carried;
        std::memcpy(spare.bytes.get() + data_start, data + keep_from, carried);
        current = 1 - current;
    }
    if (!scanner.header_done())
        throw missing_key(std::string(export_detail::region_header));
    find_short_final_record(reader, scanner, result);
    context.report_work(reader.size(), reader.size());
    return result;
}

}  // namespace orvella::portal_export
