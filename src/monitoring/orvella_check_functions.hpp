#pragma once

// The checks of the college workbooks of Forms 1 to 3 and their tallies, over the run frame.
//
// - Sheet table: `read_form_sheet` reads a form sheet as texts under one header row, as wide as the
//   furthest non-empty cell of the whole sheet ("Unnamed: N" for empty header cells, ".1", ".2" for
//   repeated names); past column 256 only the columns holding a cell.
// - Cells: `check_data` (the count value), `extract_code_nose` (the specialty code or "error").
// - Tests of Forms 1 to 3: `check_header`, `end_form_lines`, the block tests
//   `check_sameness_column` and `check_blankness_column`, the line rules `check_first_error`,
//   `check_second_error`, `check_third_error` over `count_block`s of a `count_lines` grid, run block by
//   block by `check_block_rules`; `extract_codes` and `close_workbook_checks` close a workbook's
//   tests, and `close_form_workbook` does all of it after the line rules, on the code column's cells
//   (`column_cells`).
// - Results of Forms 1 to 3: `tally_workbook`, `create_specialty_summary`, `first_lines`,
//   `create_check_tables`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cell.hpp"
#include "common/failures.hpp"
#include "common/table.hpp"
#include "monitoring/monitoring_frame.hpp"
#include "xlsx/cell_writer.hpp"

namespace orvella::monitoring {

// ---- Sheet table ----------------------------------------------------------------------------------

/// Reads a form sheet as a table of texts under the given header row (1-based): the rows above it
/// skipped, every cell as text (a whole number as its digits), texts untrimmed, trailing empty rows
/// dropped; the table as wide as the furthest non-empty cell of the whole sheet, the rows above the
/// header included, except that past the first 256 columns only those holding a cell are kept (a
/// stray value far to the right adds one column, not thousands). Columns are named by their header
/// texts, "Unnamed: N" (N the sheet column, from 0) where the header cell is empty, and ".1", ".2" …
/// after a repeated name. Throws not_a_workbook when the
/// workbook cannot be read, formula_without_value (one of them) when the sheet holds a formula
/// saved without its computed value, and sheet_not_found when it has no such sheet.
table read_form_sheet(const std::filesystem::path& file, std::string_view sheet, int header_row);

// ---- Cells ----------------------------------------------------------------------------------------

/// The count value of a cell: the number a text of the digits 0-9 only spells (leading zeros
/// ignored; past the 64-bit range the largest value), 0 for every other text and for an empty cell.
/// Another value counts by its text form.
std::int64_t check_data(const cell& value);

/// The text extract_code_nose gives when a cell holds no specialty code.
inline constexpr std::string_view code_error = "error";

/// The specialty code of a cell: the first "dd.dd.dd" followed by a character that is no digit,
/// anywhere in the cell's text; "error" when there is none (an empty cell, "09.02.07" alone).
std::string extract_code_nose(const cell& value);

// ---- Header test and end of the lines (Forms 1 to 3) ----------------------------------------------

/// The header test: the column names must equal `expected` exactly, in order. Otherwise the row
/// (workbook, the set of names not in `expected`, message); the set is set() when names are only
/// missing or out of order.
std::optional<error_row> check_header(const table& sheet, std::span<const std::string_view> expected,
                                      std::string_view workbook, std::string_view message);

/// Thrown where a form's general failure ends the run (the first line under the header is empty).
struct form_failure : failure {
    using failure::failure;
};

/// Keeps the columns `first_column` to `last_column` (by name, in table order) and the lines above
/// the first line that is empty in all of them. When such a line cut the table and the first
/// line's cell in `first_column` is empty or " ", gives the row on the empty first code (the
/// workbook is then left out). Throws form_failure when the first line itself is empty, and
/// missing_key when a column is absent.
std::optional<error_row> end_form_lines(table& sheet, std::string_view first_column,
                                        std::string_view last_column, std::string_view workbook);

// ---- Blocks and line rules (Forms 1 to 3) ---------------------------------------------------------

/// How a form's lines fall into blocks of one specialty each: S lines a block; block k covers the
/// sheet rows k·S + F + k·R to k·S + T + k·R.
struct block_layout {
    std::size_t lines = 5;       ///< S
    std::size_t first_row = 6;   ///< F, the sheet row of the first line
    std::size_t last_row = 10;   ///< T
    std::size_t correction = 0;  ///< R, sheet rows between two blocks

    [[nodiscard]] std::size_t first_sheet_row(std::size_t block) const {
        return block * lines + first_row + block * correction;
    }
    [[nodiscard]] std::size_t last_sheet_row(std::size_t block) const {
        return block * lines + last_row + block * correction;
    }
    /// Q: the whole blocks among so many lines.
    [[nodiscard]] std::size_t whole_blocks(std::size_t line_count) const { return line_count / lines; }
};

/// `check_sameness_column`: for each of the first `block_count` blocks, the row "Диапазон строк A - B"
/// with texts::differing_values(label) when its code cells are not all the same (texts compare
/// exactly; empty cells are one value).
error_rows check_sameness_column(std::span<const cell> code_cells, const block_layout& layout,
                                 std::size_t block_count, std::string_view workbook,
                                 std::string_view label = texts::code_column_label);
/// `check_blankness_column`: for each block, the row with texts::blank_cells(label) when any of its
/// code cells is empty or exactly " ".
error_rows check_blankness_column(std::span<const cell> code_cells, const block_layout& layout,
                                  std::size_t block_count, std::string_view workbook,
                                  std::string_view label = texts::code_column_label);

/// The count values of a form's lines: per line its table position and one value per count column.
struct count_lines {
    std::vector<std::string> columns;  ///< header texts of the count columns, in sheet order
    std::vector<std::size_t> positions;
    std::vector<std::vector<std::int64_t>> values;
};

/// Every line's count values (check_data) in the named columns; positions 0, 1, 2 …. Throws
/// missing_key when a column is absent.
count_lines read_count_lines(const table& sheet, std::span<const std::string_view> count_columns);
/// The same for lines that keep the table positions they had before a form dropped some lines (the
/// check lines of Form 2): `positions` holds one position per line of `sheet`, so that a rule's
/// "Строка N" names the line's own sheet row. Throws std::invalid_argument when the counts differ.
count_lines read_count_lines(const table& sheet, std::span<const std::string_view> count_columns,
                             std::vector<std::size_t> positions);

/// One block of a count_lines grid: its lines first .. first + size - 1.
struct count_block {
    const count_lines* grid = nullptr;
    std::size_t block = 0;  ///< k
    std::size_t first = 0;
    std::size_t size = 0;

    /// The value of the block's i-th line (from 0) in count column c.
    [[nodiscard]] std::int64_t value(std::size_t line, std::size_t column) const {
        return grid->values[first + line][column];
    }
    /// The sheet row of the block's i-th line: its table position plus F.
    [[nodiscard]] std::size_t sheet_row(std::size_t line, const block_layout& layout) const {
        return grid->positions[first + line] + layout.first_row;
    }
};

/// Block k of the grid: the lines k·S to k·S + S - 1.
count_block block_of(const count_lines& grid, const block_layout& layout, std::size_t block);

/// `check_first_error`: per count column, in order, where line 3 > line 2: the row
/// "Диапазон строк A - B, колонка C", texts::first_rule.
error_rows check_first_error(const count_block& block, const block_layout& layout, std::string_view workbook);
/// `check_second_error`: per count column where line 2, 4 or 5 > line 1, texts::second_rule.
error_rows check_second_error(const count_block& block, const block_layout& layout,
                              std::string_view workbook);
/// `check_third_error`: per line, in order, whose first count column differs from the sum of the
/// others: the row "Строка N" (N its sheet row), texts::third_rule.
error_rows check_third_error(const count_block& block, const block_layout& layout, std::string_view workbook);

/// A line rule of Forms 1 to 3 over one block, as check_first_error is.
using block_rule = error_rows (*)(const count_block&, const block_layout&, std::string_view);

/// A form's line rules over all whole blocks of a workbook's count values: block by block, and in
/// each block the rules in the given order.
error_rows check_block_rules(const count_lines& lines, const block_layout& layout, std::string_view workbook,
                             std::span<const block_rule> rules);

// ---- Closing a workbook's tests -------------------------------------------------------------------

/// The codes of a form's code cells, in table order, and whether any is "error".
struct extracted_codes {
    std::vector<std::string> codes;
    bool any_error = false;
};

/// Code extraction: every cell, in order, enters the code-to-name map under its code (a later cell
/// replaces an earlier one) and is replaced by that code.
extracted_codes extract_codes(std::span<const cell> code_cells, code_name_map& names);

/// Closes a workbook's tests: appends `rows`, then the row on invalid codes when `invalid_codes`,
/// then, when anything was appended, the row texts::workbook_rejected. True when nothing was, so
/// that the workbook is accepted.
bool close_workbook_checks(error_rows rows, bool invalid_codes, std::string_view invalid_code_message,
                           std::string_view workbook, error_rows& errors);

/// The cells of one column of a form's lines, in table order. Throws missing_key when the column is
/// absent.
std::vector<cell> column_cells(const table& sheet, std::string_view column);

/// Ends the tests of a workbook of Forms 1 to 3 after its line rules gave `rows`: the block tests
/// on the code cells (sameness, then blankness) are appended, the codes extracted into the run's
/// code-to-name map, the workbook's tests closed with `invalid_code_message`, and an accepted
/// workbook tallied in blocks of `layout.lines` lines.
void close_form_workbook(monitoring_run& run, std::string_view workbook, error_rows rows,
                         std::span<const cell> code_cells, const count_lines& lines,
                         const block_layout& layout, std::string_view invalid_code_message);

// ---- Tallies, summary and check tables (Forms 1 to 3) ---------------------------------------------

/// A workbook's tally: a zero grid of `line_kinds` lines per distinct code, then each line i added
/// to its code's grid at line i modulo line_kinds. `codes` holds one code per line of `lines`.
workbook_tally tally_workbook(std::string workbook, std::span<const std::string> codes,
                              const count_lines& lines, std::size_t line_kinds);

/// A form's names: of its lines (L) and of its count columns (K).
struct form_names {
    std::span<const std::string_view> lines;
    std::span<const std::string_view> indicators;
};

/// The specialty summary: the grids of all tallies added per code; codes ascending; per code its L
/// lines with the columns "Код специальности" (the full name from the map), the line's name and
/// the indicators, values as whole numbers.
table create_specialty_summary(std::span<const workbook_tally> tallies, const code_name_map& names,
                               const form_names& form);
/// Only the first of each group of `lines_per_code` summary lines.
table first_lines(const table& summary, std::size_t lines_per_code);

/// The sheets of a summary that Forms 1 to 3 all write: five lines per code, and line 1 alone.
namespace texts {
inline constexpr std::string_view five_lines_sheet = "5 строк";
inline constexpr std::string_view first_line_sheet = "1 строка (Всего выпускников)";
}  // namespace texts

/// The check-tables workbook: a sheet per code, codes ascending, each with the header
/// "Название файла", the line-name header and the indicators, then per accepted workbook holding the
/// code, in acceptance order, its L lines. Plain cells, column A 20 wide and B 40. The default sheet
/// "Sheet" stays last when `keep_default_sheet`, else it is removed.
cell_workbook create_check_tables(std::span<const workbook_tally> tallies, const form_names& form,
                                  bool keep_default_sheet);

/// What sets Forms 1 and 3 apart, which are checked and written alike: the form sheet and its
/// columns, the line rules, the messages, the names and the output files.
struct five_line_form {
    std::string_view sheet;
    int header_row = 5;
    std::span<const std::string_view> columns;  ///< the header the sheet must have, exactly
    std::string_view header_message;            ///< the row of a wrong header
    std::string_view code_column;
    std::string_view last_count_column;  ///< the end of the lines is found on code_column .. this one
    std::span<const std::string_view> count_columns;
    block_layout blocks;
    /// The form's line rules over all whole blocks of a workbook.
    error_rows (*line_rules)(const count_lines&, std::string_view workbook, const block_layout&) = nullptr;
    std::string_view invalid_codes_message;
    form_names summary_names;
    form_names check_table_names;
    std::string_view full_table_file;  ///< before " от {time}.xlsx"
    std::string_view errors_file;      ///< before " от {time}.xlsx"
};

/// Checks one workbook of a five-line form: the header test, the end of the lines, the line rules
/// and the closing of its tests; appends its faults to the run's error table and its tally when it
/// has none.
void check_five_line_workbook(monitoring_run& run, const folder_entry& entry, const five_line_form& form);

/// The run body of a five-line form: the folder scan, then the check tables (the default sheet
/// last), the full table ("5 строк" and "1 строка (Всего выпускников)") and the errors workbook
/// (widths A 50, B 40, C 50), and the closing box.
outcome run_five_line_form(monitoring_run& run, const five_line_form& form);

}  // namespace orvella::monitoring
