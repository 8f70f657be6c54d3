#include "support/orvella_support_functions.hpp"

#include <algorithm>
#include <cmath>  // std::isfinite

#include "common/utf8_text.hpp"
#include "common/whole_number.hpp"

namespace orvella::support {

namespace {

/// Width of column A of a fixed-layout sheet.
constexpr double fixed_first_width = 50;
/// Header cells A1 through N1 of a fixed-layout sheet wrap their text.
constexpr std::uint16_t fixed_wrapped_headers = 14;
/// Column tested by the built-in sign rule (column F).
constexpr std::size_t sign_rule_column = 5;
/// Widths of automatically sized columns: the longest text plus this.
constexpr double width_padding = 2;

/// The value as the sheet keeps it: not-a-number and infinite values become empty cells.
cell sheet_value(const cell& value) {
    if (value.is_fraction() && !std::isfinite(value.fraction())) {
        return {};
    }
    return value;
}

/// The '-' test: a text holds a minus sign, a number is below zero. Dates and empty cells carry no
/// sign. A number is judged by its value rather than its printed form, which for a tiny positive
/// value such as 1e-05 holds a minus sign too.
bool holds_minus(const cell& value) {
    if (value.is_text()) {
        return value.text().find('-') != std::string::npos;
    }
    if (value.is_number()) {
        return value.number() < 0;
    }
    return false;
}

bool rule_matches(char find_value, const cell& value) {
    switch (find_value) {
        case '-':
            return holds_minus(value);
        case '+': {
            const auto reading = whole_number_reading(value);
            return reading && *reading > 0;
        }
        default:
            return false;
    }
}

void paint_row(cell_sheet& sheet, std::uint32_t row_idx, std::size_t columns, std::uint32_t font,
               std::uint32_t fill) {
    for (std::size_t col_idx = 0; col_idx < columns; ++col_idx) {
        cell_style& style = sheet.styles[{row_idx, static_cast<std::uint16_t>(col_idx)}];
        style.font_color = font;
        style.fill_color = fill;
    }
}

void fill_sheet(cell_sheet& sheet, const table& data, bool write_index) {
    std::vector<cell> header;
    header.reserve(data.column_count() + (write_index ? 1 : 0));
    if (write_index) {
        header.emplace_back();
    }
    const bool stored_header = data.header_cells.size() == data.columns.size();
    for (std::size_t col_idx = 0; col_idx < data.columns.size(); ++col_idx) {
        // A header the workbook stored as a number is written back as that number.
        if (stored_header && !data.header_cells[col_idx].is_empty()) {
            header.push_back(sheet_value(data.header_cells[col_idx]));
        } else {
            header.emplace_back(data.columns[col_idx]);
        }
    }
    sheet.rows.reserve(data.row_count() + 1);
    sheet.append(std::move(header));
    for (std::size_t row_idx = 0; row_idx < data.rows.size(); ++row_idx) {
        std::vector<cell> values;
        values.reserve(data.column_count() + (write_index ? 1 : 0));
        if (write_index) {
            values.emplace_back(static_cast<std::int64_t>(row_idx));
        }
        for (const cell& value : data.rows[row_idx]) {
            values.push_back(sheet_value(value));
        }
        sheet.append(std::move(values));
    }
}

void size_columns(cell_sheet& sheet) {
    const std::uint16_t columns = sheet.width();
    std::vector<std::size_t> longest(columns, 0);
    for (const auto& values : sheet.rows) {
        for (std::size_t col_idx = 0; col_idx < values.size(); ++col_idx) {
            if (values[col_idx].is_text()) {
                longest[col_idx] = std::max(longest[col_idx], code_point_count(values[col_idx].text()));
            }
        }
    }
    for (std::uint16_t col_idx = 0; col_idx < columns; ++col_idx) {
        sheet.widths[col_idx] = static_cast<double>(longest[col_idx]) + width_padding;
    }
}

void lay_out_fixed(cell_sheet& sheet) {
    sheet.widths[0] = fixed_first_width;
    for (std::uint16_t col_idx = 0; col_idx < fixed_wrapped_headers; ++col_idx) {
        sheet.styles[{0, col_idx}].wrap = true;
    }
}

void apply_rules(cell_sheet& sheet, std::size_t columns, const std::vector<color_rule>& rules, int shift) {
    for (const color_rule& rule : rules) {
        const long long position = static_cast<long long>(rule.number_column) + shift;
        if (position < 0 || static_cast<std::size_t>(position) >= columns) {
            continue;  // the tested cell lies outside the table: no row matches
        }
        const auto col = static_cast<std::uint16_t>(position);
        for (std::size_t row_idx = 0; row_idx < sheet.rows.size(); ++row_idx) {
            const auto sheet_row = static_cast<std::uint32_t>(row_idx);
            if (rule_matches(rule.find_value, sheet.at(sheet_row, col))) {
                paint_row(sheet, sheet_row, columns, rule.font_color, rule.fill_color);
            }
        }
    }
}

void apply_sign_rule(cell_sheet& sheet, std::size_t columns) {
    if (sign_rule_column >= columns) {
        return;
    }
    for (std::size_t row_idx = 0; row_idx < sheet.rows.size(); ++row_idx) {
        const auto sheet_row = static_cast<std::uint32_t>(row_idx);
        const auto reading = whole_number_reading(sheet.at(sheet_row, sign_rule_column));
        if (reading && *reading > 0) {
            paint_row(sheet, sheet_row, columns, black_font, light_green_fill);
        } else if (reading && *reading < 0) {
            paint_row(sheet, sheet_row, columns, black_font, orange_fill);
        }
    }
}

}  // namespace

cell_workbook write_df_to_excel_color_selection(const std::vector<std::pair<std::string, table>>& dct_df,
                                                bool write_index,
                                                const std::vector<color_rule>& lst_color_select,
                                                const std::vector<std::string>& exlude_sheets,
                                                const std::function<void()>& sheet_done) {
    cell_workbook book;
    std::size_t position = 0;
    for (const auto& [name, data] : dct_df) {
        // Every written sheet goes in front of the workbook's own "Sheet", in the mapping's order.
        cell_sheet& sheet = book.create_sheet(name, position++);
        fill_sheet(sheet, data, write_index);

        const bool fixed = std::find(exlude_sheets.begin(), exlude_sheets.end(), name) != exlude_sheets.end();
        if (fixed) {
            lay_out_fixed(sheet);
        } else {
            size_columns(sheet);
        }

        const std::size_t columns = data.column_count();
        if (name == vacancy_dynamics_sheet) {
            apply_rules(sheet, columns, lst_color_select, 1);
        } else if (!fixed) {
            apply_rules(sheet, columns, lst_color_select, 0);
        } else {
            apply_sign_rule(sheet, columns);
        }
        if (sheet_done) {
            sheet_done();
        }
    }
    return book;
}

}  // namespace orvella::support
