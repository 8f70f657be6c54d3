#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "monitoring/orvella_check_functions.hpp"

// Form 3 of the graduate-employment monitoring: the expected graduation, five lines per specialty
// over 18 count columns.

namespace orvella::monitoring {

/// The form's sheet, header row and blocks: 5 lines a specialty, block k covering the sheet rows
/// 5k + 7 to 5k + 11.
inline constexpr std::string_view form_three_sheet = "Форма 3 ожидаемый выпуск";
inline constexpr int form_three_header_row = 6;
inline constexpr block_layout form_three_blocks{.lines = 5, .first_row = 7, .last_row = 11, .correction = 0};

/// The column names the form sheet must have, in order: "01" to "23", then "25" to "28" (the
/// template has no column 24).
extern const std::array<std::string_view, 27> form_three_columns;
/// The 18 count columns "05" to "22".
extern const std::array<std::string_view, 18> form_three_count_columns;
/// The names of the five lines, those of Form 1.
extern const std::array<std::string_view, 5> form_three_line_names;
/// The names heading the count columns in the summary.
extern const std::array<std::string_view, 18> form_three_indicator_names;
/// The names heading the count columns in the check tables: those of the summary but in columns 10
/// and 11, which the check tables hyphenate as the template does.
extern const std::array<std::string_view, 18> form_three_check_table_indicator_names;

/// The Form 3 run: checks every workbook of the data folder and writes the check tables, the full
/// table and the errors workbook into the output folder.
outcome prepare_form_three_employment(const monitoring_input& input, const run_context& context);

/// The form's six line rules over all whole blocks of a workbook's count values, block by block.
error_rows check_error_form_three(const count_lines& lines, std::string_view workbook,
                                  const block_layout& layout = form_three_blocks);

/// The check-tables workbook of Form 3, with the check tables' names of columns 10 and 11; its
/// default sheet "Sheet" stays, last.
cell_workbook create_check_tables_form_three(std::span<const workbook_tally> tallies);

/// Rule 3: each line whose column 05 differs from the sum of columns 06, 10 to 12 and 15 to 20.
error_rows form_three_check_third_error(const count_block& block, const block_layout& layout,
                                        std::string_view workbook);
/// Rule 4: each line where columns 07, 08 and 09 add up to more than column 06.
error_rows form_three_check_fourth_error(const count_block& block, const block_layout& layout,
                                         std::string_view workbook);
/// Rule 5: each line where columns 13 and 14 add up to more than column 12.
error_rows form_three_check_fifth_error(const count_block& block, const block_layout& layout,
                                        std::string_view workbook);
/// Rule 6: each line where columns 21 and 22 add up to more than column 20.
error_rows form_three_check_sixteen_error(const count_block& block, const block_layout& layout,
                                          std::string_view workbook);

}  // namespace orvella::monitoring
