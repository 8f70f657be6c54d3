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
#include "common/run_context.hpp"
#include "common/table.hpp"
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

/// The 53 columns of the prepared vacancy table as the workbooks must show them, written out here
/// and not taken from the program, so that a misspelt name in the program fails the tests.
inline const std::vector<std::string> prepared_column_names{
    "Дата размещения вакансии",
    "Дата изменения вакансии",
    "Регион",
    "Вакансия",
    "Сфера деятельности",
    "Количество рабочих мест",
    "Зарплата",
    "Минимальная зарплата",
    "Категория минимальной зарплаты",
    "График работы",
    "Тип занятости",
    "Образование",
    "Требуемая специализация",
    "Требования",
    "Бонусы",
    "Жилье от организации",
    "Тип жилья",
    "Возможность переподготовки",
    "Размер стипендии",
    "Компенсация транспорт",
    "Квотируемое место",
    "Социально защищенная категория",
    "Для иностранцев",
    "Программа трудовой мобильности",
    "Требуемый опыт работы в годах",
    "Требуется медкнижка",
    "Требуемые доп. документы",
    "Требуемые водительские права",
    "Требуемые языки",
    "Требуемые хардскиллы",
    "Требуемые софтскиллы",
    "Источник вакансии",
    "Статус проверки вакансии",
    "Размер организации",
    "Полное название работодателя",
    "Краткое название работодателя",
    "Муниципалитет",
    "Адрес вакансии",
    "Доп информация по адресу вакансии",
    "ИНН работодателя",
    "КПП работодателя",
    "ОГРН работодателя",
    "Контактное лицо",
    "Контактный телефон",
    "Email контактного лица",
    "Email работодателя",
    "Профиль работодателя",
    "Сайт работодателя",
    "Широта адрес вакансии",
    "Долгота адрес вакансии",
    "ID вакансии",
    "ID работодателя",
    "Ссылка на вакансию",
};

/// The sheets of a region summary without a tracked-vacancies file, in order.
inline const std::vector<std::string> region_summary_sheet_names{
    "Вакансии по отраслям",
    "Вакансии по муниципалитетам",
    "Муниципалитеты отрасли",
    "Отрасли муниципалитеты",
    "Вакансии по работодателям",
    "Вакансии для динамики",
    "Зарплата по отраслям",
    "Категории ЗП по отраслям",
    "Зарплата по работодателям",
    "Категории ЗП по работодателям",
    "Образование по отраслям",
    "Образование по работодателям",
    "График работы по отраслям",
    "График работы по работодателям",
    "Тип занятости по отраслям",
    "Тип занятости по работодателям",
    "Квоты по отраслям",
    "Квоты по работодателям",
    "Вакансии для соц.кат.",
    "Требуемый опыт по отраслям",
    "Требуемый опыт по работодателям",
};

/// The sheets of the employer summary, in order.
inline const std::vector<std::string> employer_summary_sheet_names{
    "Вакансии по отраслям",
    "Вакансии по муниципалитетам",
    "Вакансии по работодателям",
    "Вакансии для динамики",
    "Зарплата по отраслям",
    "Категории ЗП по отраслям",
    "Зарплата по работодателям",
    "Категории ЗП по работодателям",
    "Образование по отраслям",
    "Образование по работодателям",
    "График работы по отраслям",
    "График работы по работодателям",
    "Тип занятости по отраслям",
    "Тип занятости по работодателям",
    "Квоты по отраслям",
    "Квоты по работодателям",
    "Вакансии для соц.кат.",
    "Требуемый опыт по отраслям",
    "Требуемый опыт по работодателям",
};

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
    for (const std::string& column : prepared_column_names) {
        const auto found = defaults.find(column);
        row.push_back(found != defaults.end() ? found->second : cell());
    }
    for (const auto& [name, value] : fields) {
        bool known = false;
        for (std::size_t idx = 0; idx < prepared_column_names.size(); ++idx) {
            if (prepared_column_names[idx] == name) {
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
    data.columns = prepared_column_names;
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
