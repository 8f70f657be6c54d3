#pragma once

// The parts of a streamed workbook's package besides its sheets, shared strings, styles and theme:
// the workbook part and its relationships, the content types, the package's relationships and the
// document properties, written as libxlsxwriter writes them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::xlsx_detail {

inline constexpr std::string_view xml_declaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr std::string_view relationships_namespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view office_relationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

/// Appends a text as an XML attribute value (&, <, > and " as entities), as libxlsxwriter does.
void append_attribute(std::string_view text, std::string& out);
std::string attribute(std::string_view text);

/// "xl/workbook.xml": the sheets in order, named as given.
std::string workbook_part(const std::vector<std::string>& names);
/// "xl/_rels/workbook.xml.rels": the sheets, the theme, the styles and, when there are any, the
/// shared strings.
std::string workbook_relationships_part(std::size_t count, bool has_texts);
/// "[Content_Types].xml".
std::string content_types_part(std::size_t count, bool has_texts);
/// "_rels/.rels".
std::string package_relationships_part();
/// "docProps/core.xml", with the time the workbook was made, in UTC.
std::string core_properties_part();
/// "docProps/app.xml", naming the sheets.
std::string app_properties_part(const std::vector<std::string>& names);

}  // namespace orvella::xlsx_detail
