#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cell.hpp"
#include "common/table.hpp"
#include "vacancy_contract/summary_layout.hpp"
#include "xlsx/cell_writer.hpp"

namespace orvella::support {

/// Font colour of highlighted rows: opaque black, "FF000000".
inline constexpr std::uint32_t black_font = 0xFF000000;
/// Solid fill of rows whose value fell: "ffa500", stored "00FFA500".
inline constexpr std::uint32_t orange_fill = 0x00FFA500;
/// Solid fill of rows whose value grew: "90ee90", stored "0090EE90".
inline constexpr std::uint32_t light_green_fill = 0x0090EE90;

/// The sheet whose caller's rules test one column further to the right (its first column is the
/// vacancy's key), and which keeps the caller's rules also when it is a fixed-layout sheet.
inline constexpr std::string_view vacancy_dynamics_sheet =
    vacancy_contract::vacancies_for_dynamics_sheet.name;

/// A highlight rule: when the cell at number_column (0-based, 0 is column A) of a sheet row
/// matches find_value, every cell of the row gets the font colour and the solid fill.
/// find_value '-': the cell's text form holds a minus sign (a number: it is below zero);
/// '+': the cell read as a whole number is above zero; any other value never matches.
struct color_rule {
    int number_column = 0;
    std::uint32_t font_color = black_font;  // 0xAARRGGBB, as cell_style's colours
    std::uint32_t fill_color = 0;           // 0xAARRGGBB, solid
    char find_value = '-';
};

/// Puts named tables into a new in-memory workbook, one sheet each in order, in front of the
/// workbook's own sheet "Sheet" (which stays last). Each sheet holds the header row and the rows;
/// sheets not named in exlude_sheets get column widths of their longest text + 2 and the caller's
/// highlight rules; the named (fixed-layout) sheets get column A 50 wide, wrapped header cells
/// A1:N1 and the built-in sign rule on column F, except "Вакансии для динамики", which keeps the
/// caller's rules, tested one column to the right. A later rule overwrites an earlier one.
/// With write_index each row starts with its 0-based row number (the header row with an empty
/// cell), since tables carry no row labels of their own. `sheet_done`, when given, is called after
/// each sheet (a run's cancellation check).
[[nodiscard]] cell_workbook write_df_to_excel_color_selection(
    const std::vector<std::pair<std::string, table>>& dct_df, bool write_index,
    const std::vector<color_rule>& lst_color_select, const std::vector<std::string>& exlude_sheets,
    const std::function<void()>& sheet_done = nullptr);

}  // namespace orvella::support
