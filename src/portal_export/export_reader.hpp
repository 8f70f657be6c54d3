#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failures.hpp"
#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "common/table.hpp"

namespace orvella::portal_export {

/// What one pass over the portal's export keeps: the rows of one region and what the pass met.
struct export_scan {
    /// The forty export columns present in the file, named by their export headers, in the order of
    /// export_columns; the rows whose "regionName" equals the region exactly, in line order. Every
    /// field is a text, or empty when it was empty or a missing-value marker.
    table region_rows;
    /// Rows of the region kept, those handed on by a region_rows_handler included.
    std::uint64_t region_rows_kept = 0;
    /// Export headers of export_columns absent from the file, in the order of export_columns.
    std::vector<std::string> missing_columns;
    /// Data records met (the header line and blank lines not counted).
    std::uint64_t rows_read = 0;
    /// Records left out: records of the region with more fields than the header, and records of
    /// any region too long to be real (over 64 MB) or ending the file inside an unclosed quote.
    std::uint64_t rows_skipped = 0;
    /// True when the file ends inside a quoted field; that last record is left out.
    bool unterminated_final_record = false;
    /// The file offset where the first record left out before the end of the file starts (an
    /// unterminated final record is not one of them); none when no record was left out there.
    std::optional<std::uint64_t> first_skipped_offset;
    /// The file offset where the unterminated final record starts; none when the file ends cleanly.
    std::optional<std::uint64_t> unterminated_offset;
    /// The file offset where the final record starts when it has no line break and fewer fields
    /// than the header: a file cut short in the middle of a line, as an interrupted download
    /// leaves it. The record is read as any short record is; none when the file ends otherwise.
    std::optional<std::uint64_t> short_final_record_offset;
};

/// Reads the export in one streaming pass and keeps the forty columns of the rows of `region`.
/// Throws missing_key("regionName") when the header lacks that column, and filesystem_error when
/// the file cannot be opened or read (an empty path included). Reports the bytes read to the
/// context's stage (run_context::report_work), which throws `cancelled` once the run is cancelled.
export_scan scan_export(const std::filesystem::path& file, std::string_view region,
                        const run_context& context);

/// Called on the reading's thread after each block of the export, with the region's rows kept so
/// far (their columns set once the header is read); it may move rows out of the table, to work on
/// them while the reading goes on.
using region_rows_handler = std::function<void(table& region_rows)>;

/// The same pass handing the region's rows on as they are kept.
export_scan scan_export(const std::filesystem::path& file, std::string_view region,
                        const run_context& context, const region_rows_handler& take_rows);

/// The same pass with a chosen block size (in bytes, at least 1), so that tests can put block
/// boundaries anywhere in a record.
export_scan scan_export(const std::filesystem::path& file, std::string_view region,
                        const run_context& context, std::size_t block_bytes,
                        const region_rows_handler& take_rows = {});

/// The line of the file on which the byte at `offset` stands: 1 plus the line feeds before it,
/// those inside quoted fields included, as a text editor counts lines. Reads the file again up to
/// that byte, so the scan itself never counts lines; only a damaged export needs one. Throws
/// filesystem_error as scan_export does.
std::uint64_t line_at(const std::filesystem::path& file, std::uint64_t offset);

/// The export is saved in a form the reader does not take (UTF-16 text, or lines ended by CR
/// alone); what() is the message, saying what the file is and how to save it.
struct export_text_form : failure {
    using failure::failure;
};

/// Looks at the start of the export and throws export_text_form when it is UTF-16 text (a byte
/// order mark or NUL bytes) or has its lines ended by CR alone; such a file would read as one
/// header line without the expected columns. Throws filesystem_error as scan_export does.
void check_export_text_form(const std::filesystem::path& file);

/// True when a field holding exactly this text counts as a missing value ("", "NA", "NULL", ...).
bool is_missing_marker(std::string_view field);

}  // namespace orvella::portal_export
