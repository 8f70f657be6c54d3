#pragma once

// What every monitoring run shares: the checks of the college workbooks and the run frame.
//
// A monitoring run (one per monitoring kind: Forms 1, 2, 3, May and September 2025) goes like this:
//
//   outcome prepare_form_x(const monitoring_input& input, const run_context& context) {
//       return run_monitoring(input, context, "Формы X (…)", [&](monitoring_run& run) {
//           const std::string_view sheets[] = {"Лист формы"};
//           scan_data_folder(run, sheets, [&](const folder_entry& entry) {
//               table sheet = read_form_sheet(entry.path, "Лист формы", 5);
//               … check_header, end_form_lines, read_count_lines, the rules, the block tests …
//               const extracted_codes codes = extract_codes(code_cells, run.code_names);
//               if (close_workbook_checks(std::move(rows), codes.any_error, message, entry.workbook,
//               run.errors))
//                   run.tallies.push_back(tally_workbook(entry.workbook, codes.codes, lines, 5));
//           });
//           const std::string stamp = run_time_stamp(context.now);
//           const workbook_writer writers[] = {cell_workbook_writer(run, output_file_name("…", stamp), …),
//           …}; write_workbooks(run, writers); return closing_outcome(run.errors);
//       });
//   }
//
// Forms 1 and 3 do not spell this out: they describe themselves as a `five_line_form` and run through
// `run_five_line_form` and `check_five_line_workbook`, which are this sketch; Form 2
// (form_two_fifteen_row_nose.cpp) writes it out with its own line filter and outputs.
//
// - Input: `monitoring_input` (data folder, output folder), as the monitoring tab and
//   `orvella-cli monitoring --kind …` fill it.
// - Error table: `error_row` (workbook name, location, description), appended in the order faults are
//   found; `range_location`, `range_column_location`, `line_location` give the location texts;
//   `create_errors_workbook` the errors workbook (sheet "Sheet", plain cells, given widths).
// - Folder scan: `list_data_folder` gives the entries sorted by name (byte order of their UTF-8 names),
//   lock files "~$…" left out, so that a rerun over the same folder gives the same outputs;
//   `scan_data_folder` drives the scan: the row on a name that is not ".xlsx", the progress trace
//   and the per-workbook progress and cancellation check, the rows on missing sheets and on a
//   workbook that cannot be read, and then the form's own check of the workbook.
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
// - Run frame: `run_monitoring` (the choose-files test, the failure messages in their order, the
//   general failure naming the last workbook), `write_workbooks` (stages every output and commits
//   them in order at the end, so that a failed or cancelled run leaves nothing half-written),
//   `output_file_name`, `closing_outcome`.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cell.hpp"
#include "common/failures.hpp"
#include "common/outcome.hpp"
#include "common/table.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_file.hpp"

namespace orvella::monitoring {

/// What the monitoring tab passes to the entry operation of the chosen monitoring kind.
struct monitoring_input {
    std::string data_folder;
    std::string output_dir;

    friend bool operator==(const monitoring_input&, const monitoring_input&) = default;
};

// ---- Texts every monitoring run shows ------------------------------------------------------------

namespace texts {

/// Headers of the error table, in order.
inline constexpr std::string_view file_header = "Название файла";
inline constexpr std::string_view location_header = "Строка или колонка с ошибкой";
inline constexpr std::string_view description_header = "Описание ошибки";

inline constexpr std::string_view not_xlsx =
    "Расширение файла НЕ XLSX! Программа обрабатывает только XLSX ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ";
/// The row of a workbook that cannot be opened or read at all (damaged, encrypted, not a workbook).
inline constexpr std::string_view unreadable_workbook =
    "Не удалось прочитать файл! Отключите фильтры в файле, проверьте файл на целостность и соответствие "
    "шаблону";
inline constexpr std::string_view empty_first_code =
    "В колонке 02 на первой строке не заполнен код специальности. ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ";
inline constexpr std::string_view workbook_rejected =
    "В файле обнаружены ошибки!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!";
/// The label the forms give the code column in the block tests.
inline constexpr std::string_view code_column_label = "Код и наименование";

inline constexpr std::string_view first_rule = "Не выполняется условие: стр. 03 <= стр. 02 ";
inline constexpr std::string_view second_rule =
    "Не выполняется условие: стр.02<= стр.01 или стр.04<= стр.01 или стр.05<= стр.01 ";
inline constexpr std::string_view third_rule = "Не выполняется условие: гр. 05 = сумма(с гр.06 по гр.27)";

/// The closing box of a run whose error table has rows.
inline constexpr std::string_view errors_found =
    "Обнаружены ошибки в обрабатываемых файлах.\n"
    "Названия файлов с ошибками и ошибки вы можете найти в файле Ошибки.\n"
    "Исправьте ошибки и запустите повторную обработку для того чтобы получить полный результат.";
/// The box of `NotCorrectFile`: no workbook was accepted.
inline constexpr std::string_view no_correct_file =
    "Не найдено ни одного файла БЕЗ ошибок. Откройте файл с ошибками и исправьте указанные ошибки!";

/// Headers of the specialty summary's first two columns and of the check tables.
inline constexpr std::string_view specialty_header = "Код специальности";
inline constexpr std::string_view line_name_header = "Наименование показателей (категория выпускников)";
/// The file of the check-tables workbook of Forms 1 to 3, before " от {time}.xlsx".
inline constexpr std::string_view check_tables_file = "Данные для проверки правильности заполнения файлов";

/// "Не найден лист с названием {sheet} !!! ".
std::string sheet_missing(std::string_view sheet);
/// The row of a workbook whose formulas were saved without their computed values: "На листе
/// «{sheet}» есть формулы без вычисленных значений (первая — в ячейке {cell}), проверить их нельзя.
/// Откройте файл в Excel, сохраните его и запустите проверку снова".
std::string formulas_without_values(std::string_view sheet, std::string_view cell);
/// "В колонке {label} в указанном диапазоне обнаружены отличающиеся значения".
std::string differing_values(std::string_view label);
/// "В колонке {label} в указанном диапазоне обнаружены незаполненные ячейки".
std::string blank_cells(std::string_view label);
/// The general failure: "При обработке файла {workbook} возникла ошибка !!!" and, on a second
/// line, "Проверьте файл на соответствие шаблону {wording}".
std::string general_failure(std::string_view workbook, std::string_view wording);

}  // namespace texts

// ---- Error table ----------------------------------------------------------------------------------

/// One row of a run's error table.
struct error_row {
    std::string file_name;  ///< the workbook name
    /// Where the fault lies: empty for the whole workbook, else a text ("Строка 7"); a number
    /// where a run reports a bare row number.
    cell location;
    std::string description;

    friend bool operator==(const error_row&, const error_row&) = default;
};
using error_rows = std::vector<error_row>;

/// "Диапазон строк {first} - {last}".
std::string range_location(std::size_t first_row, std::size_t last_row);
/// "Диапазон строк {first} - {last}, колонка {column}".
std::string range_column_location(std::size_t first_row, std::size_t last_row, std::string_view column);
/// "Строка {row}".
std::string line_location(std::size_t sheet_row);

/// Column widths of an errors workbook: A 50, B 40, C 50 in Forms 1 and 3; A 30, B 40, C 50 in
/// Form 2 and the 2025 monitorings.
struct error_widths {
    double file = 50;
    double location = 40;
    double description = 50;
};

/// The errors workbook: its one sheet "Sheet" holds the three headers and then every row in order,
/// plain cells, an empty location as an empty cell.
cell_workbook create_errors_workbook(const error_rows& errors, const error_widths& widths);

// ---- Folder scan ----------------------------------------------------------------------------------

/// The workbook name of a folder entry: the name before its first ".xlsx" when it ends in ".xlsx",
/// else the name before its first ".xls", or the whole name without one ("Колледж.csv").
std::string workbook_name(std::string_view entry_name);

/// One entry of the data folder.
struct folder_entry {
    std::string name;      ///< the entry's name as listed (UTF-8)
    std::string workbook;  ///< its workbook name
    std::filesystem::path path;
    /// True when the name ends in ".xlsx" (compared case-sensitively); sub-folders count as entries.
    bool is_xlsx = false;
};

/// The entries of the data folder, sorted by name (byte order of the UTF-8 names) so that a rerun
/// gives the same outputs whatever order the file system lists them in; names beginning with "~$"
/// (the spreadsheet program's lock files) are left out. Throws filesystem_error when the folder
/// cannot be listed.
std::vector<folder_entry> list_data_folder(const std::filesystem::path& folder);

/// The code-to-name map: specialty code to the text of the code cell it was last taken from.
using code_name_map = std::map<std::string, std::string, std::less<>>;

/// A specialty grid: L lines by K count columns.
using count_grid = std::vector<std::vector<std::int64_t>>;

/// One accepted workbook's tally: a grid per specialty code, codes in the order the workbook first
/// shows them.
struct workbook_tally {
    std::string workbook;
    std::vector<std::pair<std::string, count_grid>> codes;
};

/// What a run keeps from its start to its end.
struct monitoring_run {
    std::filesystem::path data_folder;
    std::filesystem::path output_folder;
    const run_context* context = nullptr;
    error_rows errors;
    code_name_map code_names;
    /// The tallies of the accepted workbooks, in acceptance order (Forms 1 to 3).
    std::vector<workbook_tally> tallies;
    /// The workbook name of the last entry the scan reached; empty before the first.
    std::string last_workbook;
    bool reached_entry = false;
};

/// Scans the data folder as every monitoring run does, entry by entry in list_data_folder's order,
/// as the stage "Проверка файлов" of the run (one unit of work per entry, with a cancellation
/// check): a name not ending in ".xlsx" gives the row on the extension; a workbook's name goes to
/// the progress trace; a workbook without one of `sheets` (tested in order) gives the row on the
/// first missing one; a workbook that cannot be opened or read (not_a_workbook, also when thrown by
/// `check_workbook`, and a sub-folder named ".xlsx") gives the unreadable-workbook row. Every other
/// workbook is handed to `check_workbook`, which appends its own rows. The scan takes the share
/// `from`..`to` of the run's bar.
void scan_data_folder(monitoring_run& run, std::span<const std::string_view> sheets,
                      const std::function<void(const folder_entry&)>& check_workbook, double from = 0.0,
                      double to = 0.8);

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

// ---- Run frame ------------------------------------------------------------------------------------

/// "{base} от {stamp}.xlsx".
std::string output_file_name(std::string_view base, std::string_view stamp);

/// Writes one output workbook into its temporary file and returns it uncommitted.
using workbook_writer = std::function<std::unique_ptr<xlsx_file>()>;

/// A writer of a cell workbook to the output folder under `file_name`.
workbook_writer cell_workbook_writer(const monitoring_run& run, std::string file_name, cell_workbook book);
/// A writer of tables (table writer: header row in the header style, then the rows) to the output
/// folder under `file_name`; the tables must outlive the call of write_workbooks.
workbook_writer table_workbook_writer(const monitoring_run& run, std::string file_name,
                                      std::vector<named_table> tables);

/// Writes the outputs in order as the stage "Запись книг" (from `from` to the end of the bar), each
/// into its temporary file, and then puts them in place in that order. A failure leaves the
/// workbooks before it in place and none after; a cancellation leaves none.
void write_workbooks(const monitoring_run& run, std::span<const workbook_writer> writers, double from = 0.8);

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

/// The closing box: the error box texts::errors_found when the error table has rows, else the
/// information box "Данные успешно обработаны.Ошибок не обнаружено".
outcome closing_outcome(const error_rows& errors);

/// The run frame of every monitoring kind. Shows "Выберите файлы …" when the data or the output
/// folder was never chosen (an empty path); otherwise runs `body` and turns its failures into the
/// one box, tested in this order: NotCorrectFile; a missing key or column ("Не найдено значение
/// ('02',)"); access denied ("Закройте открытые файлы Excel (13, 'Permission denied')"); a missing
/// file or folder or a path too long (move the files to the root of the drive); an output that
/// cannot be written (a short output folder); any other failure: texts::general_failure naming the
/// last workbook the scan reached, with `template_wording` (or, when that is empty, the failure's
/// own text); before the scan reached any workbook, the choose-files text. A cancellation passes.
outcome run_monitoring(const monitoring_input& input, const run_context& context,
                       std::string_view template_wording,
                       const std::function<outcome(monitoring_run&)>& body);

}  // namespace orvella::monitoring
