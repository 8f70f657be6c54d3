#pragma once

// What the May 2025 and September 2025 monitorings share: the main sheet's checks and tally, the
// rows that take part, the specialty list and the outputs built from them.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/table.hpp"
#include "monitoring/monitoring_frame.hpp"
#include "xlsx/xlsx_file.hpp"

namespace orvella::monitoring {

inline constexpr std::string_view main_sheet_name = "1. Форма сбора";
inline constexpr std::string_view nosology_sheet_name = "2. Нозологии";
inline constexpr std::string_view target_sheet_name = "3. Целевики";

/// The column of the workbook name in the collections of sub-sheet rows.
inline constexpr std::string_view file_name_column = "Наименование файла";

/// The main sheet's columns that are added up per specialty, in order.
inline constexpr std::array<std::string_view, 23> tally_columns = {
    "2", "3", "3.1", "3.2", "3.3", "4",  "4.1", "4.2", "4.3", "5",  "6", "7",
    "8", "9", "10",  "11",  "12",  "13", "14",  "15",  "16",  "17", "18"};

inline constexpr std::string_view no_codes_where = "Отсутствуют коды специальностей в колонке 1";
inline constexpr std::string_view empty_main_sheet_text =
    "Лист 1. Форма сбора пустой. ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ";

/// The rows of a sheet that take part in a run, each with the sheet row it stood on.
struct form_rows {
    table data;
    std::vector<std::size_t> sheet_rows;
};

/// The required headers the sheet lacks, in the order they are required.
std::vector<std::string> missing_headers(const table& sheet, std::span<const std::string_view> required);

/// The missing headers as the error table shows them: {'3.1', '18'}.
std::string headers_set_literal(const std::vector<std::string>& headers);

/// The rows whose column "1" holds more than blanks, numbered from the sheet row of the first
/// data row read.
form_rows select_named_rows(const table& sheet, std::size_t first_data_row);

/// Only the named columns, in the given order (each must exist).
form_rows keep_columns(const form_rows& rows, std::span<const std::string_view> columns);

/// The columns "1" to "last" as texts, in order.
std::vector<std::string_view> numbered_columns(int last);

/// Main-sheet rule: column 2 equals the sum of columns 3, 4, 5 ... 17.
error_rows check_first_error_may_2025(const form_rows& main, std::string_view file);
/// Main-sheet rule: column 3 is at least each of 3.1, 3.2, 3.3.
error_rows check_second_error_may_2025(const form_rows& main, std::string_view file);
/// Main-sheet rule: column 4 is at least each of 4.1, 4.2, 4.3.
error_rows check_third_error_may_2025(const form_rows& main, std::string_view file);
/// The three main-sheet rules, in order.
error_rows check_error_main_may_2025(const form_rows& main, std::string_view file);

/// The 23 counters of one specialty, in the order of tally_columns.
using specialty_counts = std::array<std::int64_t, tally_columns.size()>;

/// The counters of one accepted workbook per specialty code.
struct file_tally {
    std::string file;
    std::map<std::string, specialty_counts> codes;
};

/// Adds up the main rows (column "1" holding the code) per code.
file_tally tally_main_rows(const form_rows& main, std::string file);

/// One distinct full name of a workbook's main sheet.
struct specialty_entry {
    std::string file;
    std::string full_name;
};

/// A table and the name of its sheet.
struct sheet_table {
    std::string sheet;
    table data;
};

/// The four sheets on specialty names of the duplicates workbook: "Дублирующиеся коды",
/// "Уникальные", "Свод по количеству", "Полный список".
std::vector<sheet_table> create_specialty_name_tables(std::vector<specialty_entry> specialties);

/// The summary of the accepted workbooks by code: column "1" the full name, the given empty
/// columns, then the 23 sums; rows ascending by full name.
table create_summary_table(const std::vector<file_tally>& tallies, const code_name_map& code_names,
                           std::span<const std::string_view> empty_columns);

/// Fills a new workbook with one sheet per specialty code: each accepted workbook's counters.
void create_check_tables_may_2025(xlsx_file& out, const std::vector<file_tally>& tallies);

/// The check tables of the September main sheet, the same as May's.
void create_check_tables_september_2025(xlsx_file& out, const std::vector<file_tally>& tallies);

/// The sheets as the table writer takes them; the sheets must outlive the writing.
std::vector<named_table> named_tables(const std::vector<sheet_table>& sheets);

/// A writer of an output workbook that `fill` builds sheet by sheet, to the output folder under
/// `file_name`; what `fill` uses must outlive the call of write_workbooks.
workbook_writer file_writer(const monitoring_run& run, std::string file_name,
                            std::function<void(xlsx_file&)> fill);

/// The same table with its rows stably sorted by one column's text.
table sorted_by_column(table data, std::string_view column);

}  // namespace orvella::monitoring
