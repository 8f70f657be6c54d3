#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xlsx/xlsx_file.hpp"

namespace orvella::xlsx_detail {

/// The cell formats of a streamed workbook and its styles part. Formats are numbered in the order
/// cells first use them, and fonts, fills and borders in the order formats first use them, as
/// libxlsxwriter numbers them, so that both writers give the same styles part for the same cells.
class workbook_styles {
  public:
    /// The number of the format of a cell with this look (none: the default look) holding a date
    /// (with the date-time number format) or a link (the hyperlink look, when no style is given).
    /// 0 is the default format, which a cell does not name.
    std::uint32_t index_of(const cell_style* style, bool date, bool link);

    /// The styles part (xl/styles.xml).
    [[nodiscard]] std::string part() const;

  private:
    struct format {
        cell_style style;
        bool date = false;
        bool link = false;  // the hyperlink look (underlined, hyperlink colour, the Hyperlink style)
    };

    std::vector<format> formats_;  // by number less one
    // The last lookup: consecutive cells mostly share one format.
    bool last_styled_ = false;
    cell_style last_style_;
    bool last_date_ = false;
    bool last_link_ = false;
    std::uint32_t last_index_ = 0;
    bool has_last_ = false;
};

}  // namespace orvella::xlsx_detail
