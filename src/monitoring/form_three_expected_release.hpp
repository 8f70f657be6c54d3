#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "monitoring/form_rules_bridge.hpp"

// Form 3 of the graduate-employment monitoring: the expected graduation, five lines per specialty
// over 18 count columns.

namespace orvella::monitoring {

namespace form_three {

inline constexpr std::string_view sheet_name = "Форма 3 ожидаемый выпуск";
inline constexpr int header_row = 6;
/// 5 lines a specialty; block k covers the sheet rows 5k + 7 to 5k + 11.
inline constexpr block_layout layout{.lines = 5, .first_row = 7, .last_row = 11, .correction = 0};
inline constexpr std::size_t count_column_count = 18;

/// The column names the header row must hold: "01" to "23", then "25" to "28".
const std::vector<std::string>& header_names();
inline constexpr std::string_view code_column = "02";
inline constexpr std::string_view first_count_column = "05";
inline constexpr std::string_view last_count_column = "22";

/// The names heading the 18 count columns in the summary.
const std::array<std::string_view, 18>& summary_indicator_names();
/// The names heading the 18 count columns in the check tables: those of the summary but in
/// columns 10 and 11, which the check tables hyphenate as the template does.
const std::array<std::string_view, 18>& check_table_indicator_names();

inline constexpr std::string_view form_title = "Форма 3 Ожидаемый выпуск";
/// The title in the summary's file name, "Полная таблица {title} от {time}.xlsx".
inline constexpr std::string_view summary_title = "Форма 3 Ожидаемый выпуск";

// Messages of the error table.
extern const std::string_view header_mismatch;
extern const std::string_view invalid_codes;
/// The wording of this form in the message of a failure the run did not expect.
inline constexpr std::string_view template_wording = "Формы 3 (Ожидаемый выпуск)";

}  // namespace form_three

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
