#pragma once

// The styles part as the reader needs it: which cell formats show dates and which show elapsed
// times.

#include <cstdint>
#include <string_view>
#include <vector>

#include "xlsx/zip_archive.hpp"

namespace orvella::xlsx_detail {

/// What a cell format shows a number as.
enum class number_kind : std::uint8_t { plain, date, duration };

/// The kind of number each cell format of a styles part shows, by the format's index.
std::vector<number_kind> read_number_kinds(zip_archive& zip, std::string_view part);

}  // namespace orvella::xlsx_detail
