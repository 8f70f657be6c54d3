#pragma once

// The scanner of the export's records: the header line first, then every record, keeping the
// rows of one region.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "portal_export/export_reader.hpp"

namespace orvella::portal_export::export_detail {

/// The column the export must have.
inline constexpr std::string_view region_header = "regionName";

/// Scans the export block by block into an export_scan: the header line, then each record, of
/// which only those of the region are split into fields and kept. A record that a block cuts off
/// is carried into the next block by the caller.
class export_scanner {
  public:
    /// An empty region or a region spelled like a missing-value marker matches no row.
    export_scanner(std::string_view region, export_scan& result);
    ~export_scanner();
    export_scanner(const export_scanner&) = delete;
    export_scanner& operator=(const export_scanner&) = delete;

    /// Scans the records of buf[0, end); returns the offset of the first byte to carry over into
    /// the next block (end when nothing is carried). Throws missing_key(region_header) when the
    /// header line lacks that column or is too long to be a header.
    std::size_t scan(const char* buf, std::size_t end, bool at_eof);

    /// True once the header line has been read.
    [[nodiscard]] bool header_done() const;

    /// The fields of the header line.
    [[nodiscard]] std::size_t header_fields() const;

    /// The file offset where the last data record scanned so far starts; none before the first.
    [[nodiscard]] std::optional<std::uint64_t> last_record_offset() const;

    /// True when the last byte scanned so far is a line feed.
    [[nodiscard]] bool ends_with_line_feed() const;

  private:
    class impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace orvella::portal_export::export_detail
