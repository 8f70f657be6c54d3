#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "common/table.hpp"
#include "monitoring/orvella_check_functions.hpp"
#include "xlsx/table_writer.hpp"

// Form 2 of the graduate-employment monitoring: graduates with limited health abilities and
// disabilities by nosology, fourteen lines per specialty over 26 count columns, with a check line
// of the template under each block.

namespace orvella::monitoring {

/// The form's sheet, header row and blocks: 14 lines a specialty, block k covering the sheet rows
/// 15k + 6 to 15k + 19, the template's check line lying between two blocks.
inline constexpr std::string_view form_two_sheet = "Форма нозологии";
inline constexpr int form_two_header_row = 5;
inline constexpr block_layout form_two_blocks{.lines = 14, .first_row = 6, .last_row = 19, .correction = 1};

/// The column names the form sheet must have, in order: "гр.01" to "гр.32".
extern const std::array<std::string_view, 32> form_two_columns;
/// The 26 count columns "гр.04" to "гр.29".
extern const std::array<std::string_view, 26> form_two_count_columns;
/// The names of the 14 lines (as the check tables show them) and of the 26 count columns.
extern const std::array<std::string_view, 14> form_two_line_names;
extern const std::array<std::string_view, 26> form_two_indicator_names;
/// The summary's check line under each specialty, and what each of its indicator columns holds.
inline constexpr std::string_view form_two_check_line =
    "Проверка (строка не редактируется) - для специальностей";
inline constexpr std::string_view form_two_check_passed = "проверка пройдена";

/// The Form 2 run: checks every workbook of the data folder and writes the duplicates workbook, the
/// errors workbook and, when any workbook was accepted, the summary and the check tables into the
/// output folder.
outcome prepare_form_two_employment(const monitoring_input& input, const run_context& context);

/// The form's six line rules over all blocks of a workbook's count values, block by block.
error_rows check_error_form_two(const count_lines& lines, std::string_view workbook,
                                const block_layout& layout = form_two_blocks);

/// The check-tables workbook of Form 2, without the default sheet "Sheet".
cell_workbook create_check_tables_form_two(std::span<const workbook_tally> tallies);

/// The lines of a Form 2 sheet that carry data: the columns "гр.02" to "гр.29" of every line whose
/// "гр.03" is filled and holds no "Проверка", each with its table position kept.
struct form_two_lines {
    table data;
    std::vector<std::size_t> positions;
};

/// Drops the template's check lines and the lines without "гр.03", keeping the positions of the
/// others. Throws missing_key when the sheet lacks one of the columns used.
form_two_lines filter_form_two_lines(const table& sheet);

/// The fault of a workbook whose number of data lines is not a multiple of 14, if it is not.
std::optional<error_row> check_form_two_line_count(std::size_t lines, std::string_view workbook);

/// Rule 3: each line whose "гр.04" differs from the sum of its other count columns but "гр.06",
/// "гр.07", "гр.23" and "гр.24"; located by the line's own sheet row.
error_rows form_two_check_third_error(const count_block& block, const block_layout& layout,
                                      std::string_view workbook);
/// Rule 4: each count column where line 6 differs from line 2 plus line 4.
error_rows form_two_check_fourth_error(const count_block& block, const block_layout& layout,
                                       std::string_view workbook);
/// Rule 5: each count column where line 6 differs from the sum of lines 7 to 13.
error_rows form_two_check_fifth_error(const count_block& block, const block_layout& layout,
                                      std::string_view workbook);
/// Rule 6: each count column where line 14 exceeds line 5 or line 6.
error_rows form_two_check_sixth_error(const count_block& block, const block_layout& layout,
                                      std::string_view workbook);

/// The specialty names of the accepted and rejected workbooks alike: (workbook name, full name),
/// each distinct text of a workbook's code column once, in the order of first appearance.
struct specialty_name {
    std::string workbook;
    std::optional<std::string> full_name;  ///< no value for an empty code cell

    friend bool operator==(const specialty_name&, const specialty_name&) = default;
};

/// Appends the distinct code-column cells of one workbook to the specialty list.
void add_specialty_names(std::vector<specialty_name>& list, std::string_view workbook,
                         std::span<const cell> code_cells);

/// The four sheets of the duplicates workbook, in the order they are written: "Дублирующиеся коды",
/// "Уникальные", "Свод по количеству", "Полный список".
struct duplicates_tables {
    table duplicate_codes;
    table unique_names;
    table workbook_counts;
    table full_list;
};

/// Builds the duplicates workbook's tables from the specialty list.
duplicates_tables create_duplicates_tables(const std::vector<specialty_name>& list);

/// The duplicates workbook's sheets in their order, for the table writer.
std::vector<named_table> duplicates_sheets(const duplicates_tables& tables);

/// The three sheets of the Form 2 summary: all 15 lines of every code, lines 01 to 05, line 01.
struct form_two_summary_tables {
    table fifteen_lines;
    table five_lines;
    table first_line;
};

/// Turns the specialty summary (14 lines per code under "Код специальности", "Наименование
/// показателей (категория выпускников)" and the indicator columns) into the summary's three
/// sheets: a check line after each code's 14 lines, every line name numbered "01. " to "15. ".
form_two_summary_tables create_form_two_summary_tables(const table& summary);

}  // namespace orvella::monitoring
