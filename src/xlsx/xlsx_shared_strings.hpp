#pragma once

// The shared strings of a workbook: all texts in one buffer, found by index.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/zip_archive.hpp"

namespace orvella::xlsx_detail {

struct shared_strings {
    std::string buffer;
    std::vector<std::size_t> ends;  // end offset of each string in buffer

    [[nodiscard]] std::size_t size() const { return ends.size(); }
    [[nodiscard]] std::string_view at(std::size_t index) const {
        const std::size_t begin = index == 0 ? 0 : ends[index - 1];
        return std::string_view(buffer).substr(begin, ends[index] - begin);
    }
};

/// Reads a shared strings part, escapes decoded and phonetic guides left out.
shared_strings read_shared_strings(zip_archive& zip, std::string_view part);

}  // namespace orvella::xlsx_detail
