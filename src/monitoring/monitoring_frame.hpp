#pragma once

// The run frame every monitoring kind goes through, and what it keeps from a run's start to its end.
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
// `run_five_line_form` and `check_five_line_workbook` (orvella_check_functions.hpp), which are this sketch;
// Form 2 (form_two_fifteen_row_nose.cpp) writes it out with its own line filter and outputs.
//
// - Error table: `error_row` (workbook name, location, description), appended in the order faults are
//   found; `range_location`, `range_column_location`, `line_location` give the location texts;
//   `create_errors_workbook` the errors workbook (sheet "Sheet", plain cells, given widths).
// - Folder scan: `list_data_folder` gives the entries sorted by name (byte order of their UTF-8 names),
//   lock files "~$…" left out, so that a rerun over the same folder gives the same outputs;
//   `scan_data_folder` drives the scan: the row on a name that is not ".xlsx", the progress trace
//   and the per-workbook progress and cancellation check, the rows on missing sheets and on a
//   workbook that cannot be read, and then the form's own check of the workbook.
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
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cell.hpp"
#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "common/table.hpp"
#include "monitoring/monitoring_input.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_file.hpp"

namespace orvella::monitoring {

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
