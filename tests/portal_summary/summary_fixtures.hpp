#pragma once

// Small prepared vacancy tables and hand-made workbooks for the summary tests.

#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/outcome.hpp"
#include "common/paths.hpp"
#include "common/table.hpp"
#include "portal_summary/vacancy_columns.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::testing {

/// A run on 13 May 2025 at 10:00, whose run date is 12_05_2025.
inline run_context may_13() {
    run_context context;
    context.now = date_time{2025, 5, 13, 10, 0, 0};
    return context;
}

/// Every file and folder under a folder, as "/"-separated relative UTF-8 paths.
inline std::set<std::string> tree(const std::filesystem::path& root) {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        found.insert(path_utf8(std::filesystem::relative(entry.path(), root).generic_u8string()));
    }
    return found;
}

using field_list = std::initializer_list<std::pair<std::string_view, cell>>;

/// A prepared vacancy row: the named fields as given, the rest as a fresh prepared row has them
/// (one workplace, no salary, the fill-in words of the never-empty columns, other cells empty).
inline table_row prepared_row(field_list fields) {
    static const std::map<std::string_view, cell> defaults{
        {"Сфера деятельности", cell("Не указана сфера деятельности")},
        {"Количество рабочих мест", cell(1)},
        {"Минимальная зарплата", cell(0)},
        {"Категория минимальной зарплаты", cell("До 25 тысяч")},
        {"График работы", cell("Не указан")},
        {"Тип занятости", cell("Не указан")},
        {"Требуемый опыт работы в годах", cell(0)},
        {"Статус проверки вакансии", cell("Одобрено")},
        {"Полное название работодателя", cell("Не заполнено название организации")},
        {"Краткое название работодателя", cell("НЕ ЗАПОЛНЕНО НАЗВАНИЕ ОРГАНИЗАЦИИ")},
    };
    table_row row;
    for (const std::string_view column : portal_summary::prepared_columns) {
        const auto found = defaults.find(column);
        row.push_back(found != defaults.end() ? found->second : cell());
    }
    for (const auto& [name, value] : fields) {
        bool known = false;
        for (std::size_t idx = 0; idx < portal_summary::prepared_columns.size(); ++idx) {
            if (portal_summary::prepared_columns[idx] == name) {
                row[idx] = value;
                known = true;
            }
        }
        if (!known) {
            throw std::invalid_argument("no prepared column " + std::string(name));
        }
    }
    return row;
}

/// A prepared vacancy table of the given rows.
inline table prepared_table(std::initializer_list<field_list> rows) {
    table data;
    for (const std::string_view column : portal_summary::prepared_columns) {
        data.columns.emplace_back(column);
    }
    for (const field_list& fields : rows) {
        data.rows.push_back(prepared_row(fields));
    }
    return data;
}

/// Writes a one-sheet workbook cell by cell (an empty cell stays unwritten).
inline void write_rows(const std::filesystem::path& file, std::vector<std::vector<cell>> rows) {
    cell_workbook book;
    for (auto& row : rows) {
        book.sheets()[0].append(std::move(row));
    }
    book.save(file);
}

/// The non-empty cells of one sheet in text mode, row by row: [[row][col] = text] with 1-based
/// positions, blank rows and cells as empty texts.
inline std::vector<std::vector<std::string>> sheet_grid(const std::filesystem::path& file,
                                                        std::string_view sheet) {
    for (const sheet_texts& texts : read_workbook_texts(file)) {
        if (texts.name != sheet) {
            continue;
        }
        std::vector<std::vector<std::string>> grid;
        for (const positioned_text& item : texts.cells) {
            if (grid.size() < item.row) {
                grid.resize(item.row);
            }
            auto& line = grid[item.row - 1];
            if (line.size() < item.column) {
                line.resize(item.column);
            }
            line[item.column - 1] = item.text;
        }
        return grid;
    }
    throw std::invalid_argument("no sheet " + std::string(sheet));
}

using grid = std::vector<std::vector<std::string>>;

}  // namespace orvella::testing
