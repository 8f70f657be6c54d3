#pragma once

// The September 2025 graduate-employment monitoring: every college workbook of a folder is checked
// on its main sheet "1. Форма сбора", its nosology sheet "2. Нозологии" (one graduate a row) and its
// target-training sheet "3. Целевики" (one graduate a row); the accepted ones are added up by
// specialty.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "monitoring/monitoring_2025.hpp"

namespace orvella::monitoring {

/// Checks the workbooks of the data folder against the September 2025 template and writes the
/// errors, duplicates, check-tables and monitoring workbooks into the output folder.
outcome prepare_september_2025(const monitoring_input& input, const run_context& context);

/// The main sheet read with its header on row 4 (the form sent by letter) or, when that misses
/// required headers, on row 3 (the form of the site), with the sheet row of its first data row.
struct main_sheet_reading {
    table sheet;
    std::size_t first_data_row = 5;
    /// The required headers missing at the last reading; empty when the sheet was accepted.
    std::vector<std::string> missing;
};

/// Reads the main sheet with the header on row 4, then on row 3. Throws not_a_workbook when the
/// workbook cannot be read.
main_sheet_reading read_main_sheet_september_2025(const std::filesystem::path& file);

/// The row selection of the main sheet: rows with a name in column 1 that is no drop-down hint,
/// whose column 2 holds a value other than "Не заполнено" and "Сумма".
form_rows select_main_rows_september_2025(const table& sheet, std::size_t first_data_row);
/// The row selection of the nosology sheet (header on row 2), every text then trimmed.
form_rows select_nosology_rows_september_2025(const table& sheet);
/// The row selection of the target sheet (header on row 2): an empty ИНН (column 5) becomes
/// "Нет ИНН", then as the nosology sheet.
form_rows select_target_rows_september_2025(const table& sheet);

/// Rows whose specialty (column 1) is not among the full names of the main rows.
error_rows check_contains_in_main_df(const form_rows& main, const form_rows& rows, std::string_view file,
                                     std::string_view sheet);
/// Main rows whose total (column 2) is below the number of the sheet's rows of their specialty;
/// the location is the full name.
error_rows check_leaver_in_main_df(const form_rows& main, const form_rows& rows, std::string_view file,
                                   std::string_view sheet);
/// Rows whose unique number (column 2) is empty, blank or "Неправильно".
error_rows check_id(const form_rows& rows, std::string_view file, std::string_view sheet);
/// Rows whose value in `column` occurs on more than one row, located by their bare sheet row and
/// ordered by the value.
error_rows check_dupl(const form_rows& rows, std::string_view column, std::string_view file,
                      std::string_view sheet);
/// The four checks above in order, as both sub-sheets get them.
error_rows check_sub_sheet_september_2025(const form_rows& main, const form_rows& rows, std::string_view file,
                                          std::string_view sheet);

/// The main sheet's three rules (those of May).
error_rows check_error_main_september_2025(const form_rows& main, std::string_view file);
/// The nosology sheet's checks; no rows when the sheet kept no row.
error_rows check_error_nose_september_2025(const form_rows& main, const form_rows& nosology,
                                           std::string_view file);

/// What a September 2025 run gathers from the workbooks it reads.
struct september_2025_state {
    std::vector<file_tally> tallies;
    code_name_map code_names;
    std::vector<specialty_entry> specialties;
    /// The nosology rows of the accepted workbooks: "Наименование файла", "1" ... "7", column 1
    /// holding the code.
    table nosologies;
    /// The target rows of the accepted workbooks: "Наименование файла", "1" ... "10".
    table targets;
};

/// A new run state with the collections' columns.
september_2025_state make_september_2025_state();

/// Checks one workbook that holds the three sheets: appends its error rows and adds what it gives
/// to the run state. Throws not_a_workbook when a sheet cannot be read.
void check_september_2025_workbook(const std::filesystem::path& file, const std::string& workbook,
                                   error_rows& errors, september_2025_state& state);

/// The rows of a collection whose unique number (column "2") occurs more than once in it.
table repeated_numbers(const table& collection);

/// The sheets of the duplicates workbook: the specialty-name sheets with the repeated unique
/// numbers of both collections after the first.
std::vector<sheet_table> create_september_2025_duplicate_sheets(const september_2025_state& state);

/// Fills a new workbook with one sheet per code of a collection's column 1.
void create_check_tables_nose_target_sept_2025(xlsx_file& out, const table& collection);

/// The five sheets of the monitoring workbook.
std::vector<sheet_table> create_september_2025_monitoring_sheets(const september_2025_state& state);

}  // namespace orvella::monitoring
