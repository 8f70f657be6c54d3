#pragma once

// The May 2025 graduate-employment monitoring: every college workbook of a folder is checked on its
// main sheet "1. Форма сбора" and its target-training sheet "3. Целевики"; the accepted ones are
// added up by specialty.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "monitoring/monitoring_2025.hpp"

namespace orvella::monitoring {

/// Checks the workbooks of the data folder against the May 2025 template and writes the errors,
/// duplicates, check-tables and monitoring workbooks into the output folder.
outcome prepare_may_2025(const monitoring_input& input, const run_context& context);

inline constexpr std::string_view right_text = "Правильно";
inline constexpr std::string_view wrong_text = "Неправильно";

/// "Правильно" when the first run of digits of the text has one of the allowed lengths.
std::string_view check_dight(const cell& value, std::span<const std::size_t> lengths);
/// "Правильно" for a 10-digit ИНН with a 9-digit КПП, or a 12-digit ИНН without any КПП digits.
std::string_view check_kpp(const cell& inn, const cell& kpp);

/// Target-sheet rule: column 5 equals the sum of columns 6 to 27.
error_rows check_fourth_error_may_2025(const form_rows& target, std::string_view file);
/// The target sheet's rules.
error_rows check_error_target_may_2025(const form_rows& target, std::string_view file);
/// The checks between the sheets, in order: specialties of the target sheet missing on the main
/// sheet, target counts above the specialty's total, ИНН lengths, КПП against ИНН. Both sheets'
/// column 1 hold the full names.
error_rows check_cross_sheets_may_2025(const form_rows& main, const form_rows& target, std::string_view file);

/// What a May 2025 run gathers from the workbooks it reads.
struct may_2025_state {
    std::vector<file_tally> tallies;
    code_name_map code_names;
    std::vector<specialty_entry> specialties;
    /// The target rows of the accepted workbooks: "Наименование файла", "1" ... "27".
    table targets;
};

/// A new run state with the target collection's columns.
may_2025_state make_may_2025_state();

/// Checks one workbook that holds both sheets: appends its error rows, and adds what it gives to
/// the run state. Throws not_a_workbook when a sheet cannot be read.
void check_may_2025_workbook(const std::filesystem::path& file, const std::string& workbook,
                             error_rows& errors, may_2025_state& state);

/// Fills a new workbook with one sheet per specialty code of the target collection.
void create_check_tables_target_may_2025(xlsx_file& out, const table& targets);

/// The sheets of the monitoring workbook: the summary, the target collection by name and, when it
/// has rows, its sums per specialty.
std::vector<sheet_table> create_may_2025_monitoring_sheets(const may_2025_state& state);

}  // namespace orvella::monitoring
