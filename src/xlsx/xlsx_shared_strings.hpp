#pragma once

// The shared strings of a workbook: all texts in one block, found by index. Cells read from the
// workbook view their texts in that block rather than copying them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/cell.hpp"
#include "xlsx/zip_archive.hpp"

namespace orvella::xlsx_detail {

struct shared_strings {
    text_block texts;               // every text, one after another
    std::vector<std::size_t> ends;  // end offset of each text in texts

    [[nodiscard]] std::size_t size() const { return ends.size(); }
    [[nodiscard]] std::string_view at(std::size_t index) const {
        const std::size_t begin = index == 0 ? 0 : ends[index - 1];
        return texts.bytes().substr(begin, ends[index] - begin);
    }
    /// A text cell of the text at `index`, viewing the block when it is not held inline.
    [[nodiscard]] cell text_cell(std::size_t index) const {
        const std::size_t begin = index == 0 ? 0 : ends[index - 1];
        return texts.text_cell(begin, ends[index] - begin);
    }
};

/// Most bytes a text of one cell may take as the part stores it. An Excel cell holds at most
/// 32,767 characters (UTF-16 code units), each stored in at most seven bytes (the escape
/// "_x000D_"), so a longer text comes from a crafted or damaged file; it is refused as soon as it
/// passes the bound, before it can take gigabytes.
inline constexpr std::size_t max_text_bytes = std::size_t{32'767} * 7;

/// Throws not_a_workbook for a text in `part` longer than max_text_bytes.
[[noreturn]] void refuse_long_text(const zip_archive& zip, std::string_view part);

/// Reads a shared strings part, escapes decoded and phonetic guides left out. Throws
/// not_a_workbook for a text longer than max_text_bytes. Items of one plain text are read by a
/// scan of their own rather than through the parser's events, with the same result;
/// `scan_known_markup` false reads them all through the events (for tests that compare the two).
shared_strings read_shared_strings(zip_archive& zip, std::string_view part, bool scan_known_markup = true);

}  // namespace orvella::xlsx_detail
