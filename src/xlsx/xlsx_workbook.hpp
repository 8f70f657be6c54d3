#pragma once

// An opened workbook with what reading its cells needs: the package, its sheets, and the styles
// and shared strings, read once before the first sheet.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "xlsx/xlsx_cells.hpp"
#include "xlsx/xlsx_package.hpp"
#include "xlsx/xlsx_shared_strings.hpp"
#include "xlsx/xlsx_sheet_parser.hpp"
#include "xlsx/xlsx_styles.hpp"
#include "xlsx/zip_archive.hpp"

namespace orvella::xlsx_detail {

class workbook {
  public:
    /// Opens the package and reads its workbook part; see zip_archive and read_workbook_info for
    /// what they refuse.
    explicit workbook(const std::filesystem::path& file);

    [[nodiscard]] const std::vector<sheet_entry>& sheets() const { return info_.sheets; }

    /// Reads the styles and shared strings once, before the first sheet.
    void prepare();

    /// Streams the cells of a sheet to the sink (a chart sheet has none). Throws not_a_workbook
    /// when the sheet's part is missing. Returns the first cell holding a formula without a
    /// computed value, if any (see read_sheet_cells).
    std::optional<cell_position> read_cells(const sheet_entry& sheet, cell_sink& sink);

    /// Reads the sheet's cells as read_cells does, with prepare() first, calling `progress` before
    /// the first chunk and after each one with the bytes inflated so far and the bytes the parts
    /// still to read (styles and shared strings if not read yet, the sheet) declare they hold.
    std::optional<cell_position> read_cells(
        const sheet_entry& sheet, cell_sink& sink,
        const std::function<void(std::uint64_t done, std::uint64_t total)>& progress);

    [[nodiscard]] cell_context context() const { return {&strings_, &kinds_, info_.date1904}; }

  private:
    zip_archive zip_;
    workbook_info info_;
    bool prepared_ = false;
    std::vector<number_kind> kinds_;
    shared_strings strings_;
};

}  // namespace orvella::xlsx_detail
