#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvella::xlsx_detail {

/// Longest hyperlink address Excel opens; a longer link text stays a plain text.
inline constexpr std::size_t max_url_chars = 2'079;

/// The text as a cell can hold it: at most max_chars code points, invalid bytes replaced by
/// U+FFFD, the underscore of a literal "_xHHHH_" escaped as "_x005F_", NUL, U+FFFE and U+FFFF
/// escaped as "_xHHHH_". Returns the text itself when nothing changes (the common case, no copy),
/// else a view of scratch. An escape counts toward the limit as the seven characters it is stored
/// as; the other control characters count as one (both writers escape them after the cut).
/// Both views end where a C string would: the text's and scratch's own terminating NUL follow.
std::string_view cell_text(std::string_view text, std::size_t max_chars, std::string& scratch);

/// Appends a cell's text as the streaming writer stores it in XML element content: the text of
/// cell_text (max_chars code points), then every control character but tab and line feed in
/// Excel's escaped form "_xHHHH_" (as libxlsxwriter stores them, so carriage returns survive XML's
/// line-end normalisation) and &, <, > as entities. Checks the text with one bulk UTF-8 pass and
/// copies the runs between the bytes that need work. Returns true when cell_text left the text
/// as it is.
bool append_stored_text(std::string_view text, std::size_t max_chars, std::string& scratch, std::string& out);

/// True when a text holds a control character other than tab, line feed and carriage return.
/// libxlsxwriter escapes these in cell texts but writes a link address raw into the sheet's
/// relationships part, where XML cannot hold them.
bool has_control_character(std::string_view text);

/// Why a sheet name cannot be written, or empty: the name goes raw into an attribute of the
/// workbook part, where invalid UTF-8, U+FFFE and U+FFFF make the part not well-formed, and
/// control characters (also tab and line breaks, which a reader turns into spaces) do not read
/// back as written.
std::string_view unwritable_name_reason(std::string_view name);
/// Throws a failure naming the sheet when its name is empty or cannot be written (see
/// unwritable_name_reason); both writers check a new sheet's name with it.
void check_writable_sheet_name(std::string_view name);

/// Length of a link address as Excel counts it once escaped for the relationships part: UTF-16
/// units, with the characters that are written as "%XX" counted three times. Errs on the long side.
std::size_t escaped_url_length(std::string_view url);

}  // namespace orvella::xlsx_detail
