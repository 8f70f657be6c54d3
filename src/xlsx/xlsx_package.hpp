#pragma once

// The package structure of a workbook: the workbook part found through the package's
// relationships, its sheets in workbook order, its date system, and the parts of its sheets,
// styles and shared strings.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xlsx/zip_archive.hpp"

namespace orvella::xlsx_detail {

enum class sheet_kind : std::uint8_t { worksheet, chartsheet };

/// One sheet of the workbook, in workbook order.
struct sheet_entry {
    std::string name;
    std::string relationship_id;
    std::string part;  // empty when the workbook's relationships do not name it
    sheet_kind kind = sheet_kind::worksheet;
};

/// What the workbook part and its relationships say.
struct workbook_info {
    std::string part;
    bool date1904 = false;
    std::vector<sheet_entry> sheets;
    std::string styles_part;   // empty when there is none
    std::string strings_part;  // empty when there is none
    // The shared strings part the workbook's relationships name but the package lacks.
    std::string missing_strings_part;
};

/// Reads the workbook part: its sheets and date system, and with `with_parts` the parts of its
/// sheets, styles and shared strings (listing the sheet names needs none of them). Throws
/// not_a_workbook when the package holds no workbook part.
workbook_info read_workbook_info(zip_archive& zip, bool with_parts);

/// The targets of a sheet part's relationships by id, as a hyperlink of the sheet names them: an
/// external target as written, a part of the package as its absolute name ("/xl/...").
std::unordered_map<std::string, std::string> read_link_targets(zip_archive& zip, std::string_view part);

}  // namespace orvella::xlsx_detail
