#pragma once

#include <array>
#include <span>
#include <string_view>

#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "monitoring/orvella_check_functions.hpp"

// Form 1, five lines per specialty: the college reports, per specialty, five lines of graduates
// over 23 count columns; the run checks every workbook, lists the faults and adds up the accepted
// workbooks per specialty.

namespace orvella::monitoring {

/// The form's sheet, header row and blocks.
inline constexpr std::string_view form_one_sheet = "Форма 1 пятистрочная";
inline constexpr int form_one_header_row = 5;
inline constexpr block_layout form_one_blocks{.lines = 5, .first_row = 6, .last_row = 10, .correction = 0};

/// The column names the form sheet must have, in order: "01" to "28", then "30".
extern const std::array<std::string_view, 29> form_one_columns;
/// The 23 count columns "05" to "27".
extern const std::array<std::string_view, 23> form_one_count_columns;
/// The names of the five lines and of the 23 count columns, as the summary and the check tables
/// show them.
extern const std::array<std::string_view, 5> form_one_line_names;
extern const std::array<std::string_view, 23> form_one_indicator_names;

/// The Form 1 run: checks every workbook of the data folder and writes the check tables, the full
/// table and the errors workbook into the output folder.
outcome prepare_form_one_employment(const monitoring_input& input, const run_context& context);

/// The form's line rules over all whole blocks of a workbook's count values, block by block: lines
/// 3 within line 2, lines 2, 4 and 5 within line 1, and column 05 the sum of columns 06 to 27.
error_rows check_error_form_one(const count_lines& lines, std::string_view workbook,
                                const block_layout& layout = form_one_blocks);

/// The check-tables workbook of Form 1; its default sheet "Sheet" stays, last.
cell_workbook create_check_tables_form_one(std::span<const workbook_tally> tallies);

}  // namespace orvella::monitoring
