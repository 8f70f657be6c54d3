/*
 * Describes one failed row for the checks and turns a cell into a number or a code. Both cell
 * readers report a misfit through an ordinary return value, 0 or `code_error`, so a caller has to
 * test for that value itself.
 */
#pragma once

// Stand-ins, under the same names, for the few pieces of the monitoring runs' shared checks that
// the 2025 monitorings use, until that library lands; this file then goes.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/cell.hpp"
#include "common/number_text.hpp"
#include "common/regex.hpp"

namespace orvella::monitoring {

namespace texts {
inline constexpr std::string_view unreadable_workbook =
    "Не удалось прочитать файл! Отключите фильтры в файле, проверьте файл на целостность и соответствие "
    "шаблону";
inline constexpr std::string_view workbook_rejected =
    "В файле обнаружены ошибки!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!";
}  // namespace texts

struct error_row {
    std::string file_name;
    cell location;
    std::string description;

    friend bool operator==(const error_row&, const error_row&) = default;
};
using error_rows = std::vector<error_row>;

inline std::string line_location(std::size_t sheet_row) {
    return "Строка " + std::to_string(sheet_row);
}

using code_name_map = std::map<std::string, std::string, std::less<>>;

// Text with anything but ASCII digits, such as "12a" or "-5", gives 0, the same result as a cell
// that holds 0.
inline std::int64_t check_data(const cell& value) {
    const std::string text = value.to_text();
    if (!all_ascii_digits(text)) {
        return 0;
    }
    return read_whole_number<std::int64_t>(text, {.signs = number_signs::none, .saturate = true}).value_or(0);
}

inline constexpr std::string_view code_error = "error";

// The pattern needs one non-digit after the code and leaves it out of the group: "31.05.01 x"
// gives "31.05.01", while "31.05.01" alone gives `code_error`.
inline std::string extract_code_nose(const cell& value) {
    static const regex code_pattern(R"((\d{2}?[.]\d{2}?[.]\d{2})\D)", regex::options{.caseless = false});
    const auto groups = code_pattern.match_groups(value.to_text());
    return groups ? (*groups)[1] : std::string(code_error);
}

}  // namespace orvella::monitoring
