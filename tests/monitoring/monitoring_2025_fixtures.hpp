#pragma once

// Hand-made college workbooks of the 2025 monitorings and readers of what a run wrote.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/cell.hpp"
#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "common/table.hpp"
#include "support/test_support.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::testing {

/// One sheet of a college workbook: a header row of column numbers on sheet row `header_row`
/// (the rows above it hold a title), then the data rows under it.
struct form_sheet {
    std::string name;
    int header_row = 3;
    std::vector<std::string> headers;
    std::vector<std::vector<cell>> rows;
};

/// A header cell as the templates store it: a number ("3" as 3, "3.1" as 3.1).
inline cell header_cell(const std::string& text) {
    if (text.find('.') != std::string::npos) {
        return cell(std::stod(text));
    }
    return cell(std::int64_t{std::stoll(text)});
}

/// Writes a workbook of exactly these sheets.
inline void write_form_workbook(const std::filesystem::path& file, const std::vector<form_sheet>& sheets) {
    cell_workbook book;
    book.sheets().clear();
    for (const form_sheet& sheet : sheets) {
        cell_sheet& written = book.create_sheet(sheet.name);
        for (int row = 1; row < sheet.header_row; ++row) {
            written.append({cell("Мониторинг трудоустройства выпускников")});
        }
        std::vector<cell> header;
        for (const std::string& text : sheet.headers) {
            header.push_back(header_cell(text));
        }
        written.append(header);
        for (const auto& row : sheet.rows) {
            written.append(row);
        }
    }
    book.save(file);
}

/// "1" ... "last".
inline std::vector<std::string> numbers_up_to(int last) {
    std::vector<std::string> names;
    for (int number = 1; number <= last; ++number) {
        names.push_back(std::to_string(number));
    }
    return names;
}

/// The main sheet's columns of the May template.
inline std::vector<std::string> may_main_headers() {
    return {"1", "1.1", "1.2", "2", "3",  "3.1", "3.2", "3.3", "4",  "4.1", "4.2", "4.3", "5",
            "6", "7",   "8",   "9", "10", "11",  "12",  "13",  "14", "15",  "16",  "17",  "18"};
}

/// Counts of a consistent main row, in the order of the columns from "2" to "18": a total of
/// 10 = 6 (3) + 4 (4), with 3.1-3.3 and 4.1-4.3 below their columns, and 7 in column 18.
inline std::vector<std::int64_t> consistent_counts() {
    return {10, 6, 3, 2, 1, 4, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
}

/// A main row: the full name, the two unchecked columns, then the counts from "2" to "18".
inline std::vector<cell> main_row(const std::string& full_name,
                                  const std::vector<std::int64_t>& counts = consistent_counts()) {
    std::vector<cell> row{cell(full_name), cell("очная"), cell()};
    for (const std::int64_t value : counts) {
        row.emplace_back(value);
    }
    return row;
}

/// A May target row: full name, employer, ИНН, КПП, the count and its breakdown in column 6.
inline std::vector<cell> may_target_row(const std::string& full_name, cell inn = cell("7801234567"),
                                        cell kpp = cell("780101001"), std::int64_t count = 2) {
    std::vector<cell> row{cell(full_name), cell("ООО Ромашка"), std::move(inn),
                          std::move(kpp),  cell(count),         cell(count)};
    row.resize(27, cell(std::int64_t{0}));
    return row;
}

inline const std::string it_name = "09.02.07 Информационные системы и программирование";
inline const std::string cook_name = "43.02.15 Поварское и кондитерское дело";

/// A May workbook with the given main and target rows.
inline void write_may_workbook(const std::filesystem::path& file, std::vector<std::vector<cell>> main_rows,
                               std::vector<std::vector<cell>> target_rows = {}) {
    write_form_workbook(file, {{.name = "1. Форма сбора",
                                .header_row = 3,
                                .headers = may_main_headers(),
                                .rows = std::move(main_rows)},
                               {.name = "3. Целевики",
                                .header_row = 3,
                                .headers = numbers_up_to(27),
                                .rows = std::move(target_rows)}});
}

/// A run at 09:05:03, whose files are named "… от 09_05_03.xlsx".
inline run_context at_09_05_03() {
    run_context context;
    context.now = date_time{2025, 6, 2, 9, 5, 3};
    return context;
}

/// A sheet of a written workbook read in value mode.
inline table read_values(const std::filesystem::path& file, std::string_view sheet) {
    return read_sheet(file, sheet, {.header_row = 1, .mode = read_mode::value});
}

/// The rows of a table as texts with their kinds, for comparisons that tell 5 from "5".
inline std::vector<std::vector<std::string>> described_rows(const table& data) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : data.rows) {
        auto& out = rows.emplace_back();
        for (const cell& value : row) {
            out.push_back(describe(value));
        }
    }
    return rows;
}

}  // namespace orvella::testing

namespace orvella::testing {

/// The main sheet's columns of the September template (1.1-1.3 optional, present here).
inline std::vector<std::string> september_main_headers() {
    return {"1", "1.1", "1.2", "1.3", "2",  "3",  "3.1", "3.2", "3.3", "4",  "4.1", "4.2", "4.3", "5",
            "6", "7",   "8",   "9",   "10", "11", "12",  "13",  "14",  "15", "16",  "17",  "18"};
}

/// A September main row: the full name, three unchecked columns, the counts from "2" to "18".
inline std::vector<cell> september_main_row(const std::string& full_name,
                                            const std::vector<std::int64_t>& counts = consistent_counts()) {
    std::vector<cell> row{cell(full_name), cell(), cell(), cell()};
    for (const std::int64_t value : counts) {
        row.emplace_back(value);
    }
    return row;
}

/// A nosology row: the full name, the unique number, five described columns.
inline std::vector<cell> nosology_row(const std::string& full_name, cell number) {
    return {cell(full_name), std::move(number), cell("нарушения слуха"), cell("да"), cell(), cell(), cell()};
}

inline const std::string in_force_placement =
    "трудоустроен у работодателя, с которым заключен целевой договор";

/// A target row of a contract in force with a valid ИНН, unless told otherwise.
inline std::vector<cell> september_target_row(const std::string& full_name, cell number,
                                              std::vector<cell> state = {cell("действует"),
                                                                         cell(in_force_placement), cell(),
                                                                         cell(), cell()},
                                              cell inn = cell("7801234567")) {
    std::vector<cell> row{cell(full_name), std::move(number), cell("ООО Ромашка"),
                          cell("Ленинградская область"), std::move(inn)};
    row.insert(row.end(), state.begin(), state.end());
    return row;
}

/// A September workbook: the main sheet with its header on `main_header_row`, the other two on row 2.
inline void write_september_workbook(const std::filesystem::path& file,
                                     std::vector<std::vector<cell>> main_rows,
                                     std::vector<std::vector<cell>> nosology_rows = {},
                                     std::vector<std::vector<cell>> target_rows = {},
                                     int main_header_row = 4) {
    write_form_workbook(file, {{.name = "1. Форма сбора",
                                .header_row = main_header_row,
                                .headers = september_main_headers(),
                                .rows = std::move(main_rows)},
                               {.name = "2. Нозологии",
                                .header_row = 2,
                                .headers = numbers_up_to(7),
                                .rows = std::move(nosology_rows)},
                               {.name = "3. Целевики",
                                .header_row = 2,
                                .headers = numbers_up_to(10),
                                .rows = std::move(target_rows)}});
}

}  // namespace orvella::testing
