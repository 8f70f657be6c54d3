/*
 * Turns a folder of college workbooks into an errors workbook and, once at least one is accepted,
 * into duplicates, check-table and monitoring workbooks. For each workbook the run reads three
 * sheets, tests their headers, narrows them to the useful rows and columns, compares the
 * sub-sheets with the main sheet and then swaps specialty names for codes. That order matters,
 * because the comparisons work on full names. The shared run state takes the tally and the
 * graduate rows of error-free workbooks only, while the specialty names are noted before that
 * decision. The output workbooks are built from this state after the scan.
 */
#include "monitoring/monitoring_september_2025.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "common/time_stamp.hpp"
#include "common/utf8_text.hpp"
#include "common/whole_number.hpp"
#include "monitoring/orvella_check_functions.hpp"
#include "monitoring/target_training_checks.hpp"

namespace orvella::monitoring {

namespace fs = std::filesystem;

namespace {

// These are both the headers the main sheet must have and the columns kept from it. "1" has to
// stay first, since the workbook check later reads the full name as `row[0]`.
constexpr std::array<std::string_view, 24> main_columns = {
    "1", "2", "3", "3.1", "3.2", "3.3", "4",  "4.1", "4.2", "4.3", "5",  "6",
    "7", "8", "9", "10",  "11",  "12",  "13", "14",  "15",  "16",  "17", "18"};

constexpr std::string_view main_headers_text =
    "На листе 1. Форма сбора не найдены указанные колонки. Проверьте соответствие файла шаблону с сайта, "
    "строка с номерами колонок должна быть на четвертой строке(если вы используете форму из письма) или на "
    "третьей строке если вы используете форму с сайта ЛОРТ ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ";
constexpr std::string_view nosology_headers_text =
    "На листе 2. Нозологии не найдены указанные колонки. Проверьте соответствие файла шаблону с сайта, "
    "строка "
    "с номерами колонок должна быть на второй строке ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ";
constexpr std::string_view target_headers_text =
    "На листе 3. Целевики не найдены указанные колонки. Проверьте соответствие файла шаблону с сайта, строка "
    "с номерами колонок должна быть на второй строке ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ";
// Ordered main, nosology, target: the workbook check picks a text by the index of the sheet's
// flag, so the two arrays must keep the same order.
constexpr std::array<std::string_view, 3> code_error_texts = {
    "Некорректные значения в колонке 1 Код и наименование профессии/специальности на листе 1. Форма "
    "сбора.Вместо кода присутствует дата,в колонке есть слово Итого и т.п. проверьте правильность заполнения "
    "колонки 1!!!",
    "Некорректные значения в колонке 1 Код и наименование профессии/специальности на листе 2. Нозологии. "
    "Вместо кода присутствует дата,в колонке есть слово Итого и т.п. проверьте правильность заполнения "
    "колонки 1!!!",
    "Некорректные значения в колонке 1 Код и наименование профессии/специальности на листе 3. Целевики. "
    "Вместо кода присутствует дата,в колонке есть слово Итого и т.п. проверьте правильность заполнения "
    "колонки 1!!!",
};

constexpr std::string_view drop_down_hint = "Выпадающий список";
// Stands in for an empty column 5 of the target sheet, so the later checks meet a text there
// instead of an empty cell.
constexpr std::string_view no_inn = "Нет ИНН";
/// The sheet row of the first data row of the nosology and target sheets (header on row 2).
constexpr std::size_t sub_sheet_first_row = 3;

// A cell that holds no text gives false, so a numeric cell is not taken for a hint and passes the
// filters built on this.
bool contains(const cell& value, std::string_view part) {
    return value.is_text() && value.text().find(part) != std::string::npos;
}

/// Keeps the rows for which `keep` holds.
template <class Keep>
void filter_rows(form_rows& rows, Keep keep) {
    // The columns are copied first so that column indexes taken before filtering stay valid
    // afterwards.
    form_rows kept{.data = {.columns = rows.data.columns, .header_cells = rows.data.header_cells, .rows = {}},
                   .sheet_rows = {}};
    for (std::size_t row_idx = 0; row_idx < rows.data.row_count(); ++row_idx) {
        if (keep(rows.data.rows[row_idx])) {
            kept.data.rows.push_back(std::move(rows.data.rows[row_idx]));
            // Moves in step with the data row, so errors still name the real sheet line: if rows
            // 3, 4 and 5 lose the middle one, 3 and 5 remain.
            kept.sheet_rows.push_back(rows.sheet_rows[row_idx]);
        }
    }
    rows = std::move(kept);
}

/// The sub-sheet selection after column 1: no drop-down hint in column 1, a value in column 2
/// other than a hint; then every text trimmed.
void select_sub_sheet_rows(form_rows& rows) {
    // Both indexes serve the two filters below, because filtering removes rows but leaves the
    // columns alone.
    const std::size_t name_col = rows.data.column_index("1");
    const std::size_t number_col = rows.data.column_index("2");
    filter_rows(rows, [&](const table_row& row) { return !contains(row[name_col], drop_down_hint); });
    filter_rows(rows, [&](const table_row& row) {
        const cell& number = row[number_col];
        return !number.is_empty() && !contains(number, "Текстовое поле") && !contains(number, "Не заполнено");
    });
    // Stray spaces would otherwise hide repeats: "17 " and "17" have to count as one number in
    // check_dupl. Cells without text keep their type.
    for (table_row& row : rows.data.rows) {
        for (cell& value : row) {
            if (value.is_text()) {
                value = cell(std::string(trim(value.text())));
            }
        }
    }
}

// The header on row 2 goes together with sub_sheet_first_row being 3; changing one without the
// other would shift the line numbers in the errors.
table read_sub_sheet(const fs::path& file, std::string_view sheet) {
    return read_form_sheet(file, sheet, 2);
}

// The file name comes first, then the numbered columns; add_to_collection writes its cells in this
// same order.
std::vector<std::string_view> collection_columns(int last) {
    std::vector<std::string_view> columns{file_name_column};
    const auto numbered = numbered_columns(last);
    columns.insert(columns.end(), numbered.begin(), numbered.end());
    return columns;
}

table empty_collection(int last) {
    table data;
    for (const std::string_view column : collection_columns(last)) {
        data.columns.emplace_back(column);
    }
    return data;
}

/// Replaces column 1 by the specialty code; true when some code is "error".
bool replace_names_by_codes(form_rows& rows) {
    // The loop runs on after a bad code, so every row ends up with the result of
    // extract_code_nose, be it a code or the error mark.
    bool any_error = false;
    const std::size_t name_col = rows.data.column_index("1");
    for (table_row& row : rows.data.rows) {
        std::string code = extract_code_nose(row[name_col]);
        // The comparison has to come before the next statement, which moves the text out of
        // `code`.
        any_error = any_error || code == code_error;
        row[name_col] = cell(std::move(code));
    }
    return any_error;
}

// Expects rows already cut by keep_columns to the collection's numbered columns, in order. Cells
// are matched by position, so an extra or missing column would shift the values under the wrong
// headers.
void add_to_collection(table& collection, const form_rows& rows, const std::string& workbook) {
    for (const table_row& row : rows.data.rows) {
        table_row& kept = collection.rows.emplace_back();
        kept.reserve(row.size() + 1);
        kept.emplace_back(workbook);
        kept.insert(kept.end(), row.begin(), row.end());
    }
}

/// The number of a collection's rows per code (column "1"), counting rows with a value in column 2.
table count_by_code(const table& collection) {
    const std::size_t code_col = collection.column_index("1");
    const std::size_t number_col = collection.column_index("2");
    std::map<std::string, std::int64_t> counts;
    for (const table_row& row : collection.rows) {
        // The entry is created before column 2 is looked at, so a code whose rows all lack a
        // number is still listed, with 0. Rows "17" and empty under one code give 1.
        std::int64_t& count = counts[row[code_col].to_text()];
        if (!row[number_col].is_empty()) {
            ++count;
        }
    }
    table result = make_table({"Специальность/профессия", "Количество"});
    // The map hands out the codes in text order, which becomes the row order of the table.
    for (const auto& [code, count] : counts) {
        result.rows.push_back({cell(code), cell(count)});
    }
    return result;
}

}  // namespace

main_sheet_reading read_main_sheet_september_2025(const fs::path& file) {
    main_sheet_reading reading;
    // Row 4 is tried first, with data from row 5; then row 3, with data from row 4. If both miss
    // headers, the result describes the second attempt, including its list of missing headers.
    for (const int header_row : {4, 3}) {
        reading.sheet = read_form_sheet(file, main_sheet_name, header_row);
        reading.first_data_row = static_cast<std::size_t>(header_row) + 1;
        reading.missing = missing_headers(reading.sheet, main_columns);
        // Stopping here keeps the accepted reading from being overwritten by the next one.
        if (reading.missing.empty()) {
            break;
        }
    }
    return reading;
}

form_rows select_main_rows_september_2025(const table& sheet, std::size_t first_data_row) {
    form_rows rows = select_named_rows(sheet, first_data_row);
    const std::size_t name_col = rows.data.column_index("1");
    const std::size_t total_col = rows.data.column_index("2");
    filter_rows(rows, [&](const table_row& row) { return !contains(row[name_col], drop_down_hint); });
    // Column 2 must hold something usable, because check_leaver_in_main_df later converts it to a
    // number to compare with the graduate rows.
    filter_rows(rows, [&](const table_row& row) {
        const cell& total = row[total_col];
        return !total.is_empty() && !contains(total, "Не заполнено") && !contains(total, "Сумма");
    });
    return rows;
}

form_rows select_nosology_rows_september_2025(const table& sheet) {
    form_rows rows = select_named_rows(sheet, sub_sheet_first_row);
    select_sub_sheet_rows(rows);
    return rows;
}

form_rows select_target_rows_september_2025(const table& sheet) {
    form_rows rows = select_named_rows(sheet, sub_sheet_first_row);
    const std::size_t inn_col = rows.data.column_index("5");
    for (table_row& row : rows.data.rows) {
        cell& inn = row[inn_col];
        // Going through to_text makes the column text throughout, including an ИНН stored as a
        // number. It is done before the shared selection, which leaves column 5 alone except for
        // trimming.
        inn = inn.is_empty() ? cell(no_inn) : cell(std::string(trim(inn.to_text())));
    }
    select_sub_sheet_rows(rows);
    return rows;
}

error_rows check_contains_in_main_df(const form_rows& main, const form_rows& rows, std::string_view file,
                                     std::string_view sheet) {
    // Names are compared as whole texts, so both tables must still hold full names in column 1
    // when this runs, not codes.
    std::set<std::string, std::less<>> main_names;
    const std::size_t main_name_col = main.data.column_index("1");
    for (const table_row& row : main.data.rows) {
        main_names.insert(row[main_name_col].to_text());
    }
    const std::string message = fmt::format(
        "Не выполняется условие: указанная на листе {} специальность отсутствует на листе 1. Форма сбора",
        sheet);
    const std::size_t name_col = rows.data.column_index("1");
    error_rows errors;
    for (std::size_t row_idx = 0; row_idx < rows.data.row_count(); ++row_idx) {
        // Reports per row, not per specialty: three graduates of one unlisted specialty give three
        // errors, each with its own sheet line.
        if (!main_names.contains(rows.data.rows[row_idx][name_col].to_text())) {
            errors.push_back({std::string(file), cell(line_location(rows.sheet_rows[row_idx])), message});
        }
    }
    return errors;
}

error_rows check_leaver_in_main_df(const form_rows& main, const form_rows& rows, std::string_view file,
                                   std::string_view sheet) {
    std::map<std::string, std::int64_t, std::less<>> counts;
    const std::size_t name_col = rows.data.column_index("1");
    const std::size_t number_col = rows.data.column_index("2");
    for (const table_row& row : rows.data.rows) {
        if (!row[number_col].is_empty()) {
            // One row is one graduate, so the number of rows with a value in column 2 is the
            // number of graduates of that specialty.
            ++counts[row[name_col].to_text()];
        }
    }
    const std::string message = fmt::format(
        "Количество студентов на листе {} с указанными специальностями больше чем общее количество студентов "
        "этих специальностей",
        sheet);
    const std::size_t main_name_col = main.data.column_index("1");
    const std::size_t total_col = main.data.column_index("2");
    error_rows errors;
    for (const table_row& row : main.data.rows) {
        const std::string name = row[main_name_col].to_text();
        const auto count = counts.find(name);
        // Only a smaller total is an error: 3 rows against a total of 3 pass, against 2 they do
        // not. A specialty missing from the main sheet is not met in this loop;
        // check_contains_in_main_df reports it.
        if (count != counts.end() && convert_to_int(row[total_col]) < count->second) {
            errors.push_back({std::string(file), cell(name), message});
        }
    }
    return errors;
}

error_rows check_id(const form_rows& rows, std::string_view file, std::string_view sheet) {
    const std::string message =
        fmt::format("На листе {} не заполнена колонка уникальный номер выпускника", sheet);
    const std::size_t number_col = rows.data.column_index("2");
    error_rows errors;
    for (std::size_t row_idx = 0; row_idx < rows.data.row_count(); ++row_idx) {
        const cell& number = rows.data.rows[row_idx][number_col];
        // The trim test catches a text made of spaces, which is no number either. The word at the
        // end is compared exactly, so a longer text containing it passes this test.
        if (number.is_empty() || trim(number.to_text()).empty() || number.to_text() == "Неправильно") {
            errors.push_back({std::string(file), cell(line_location(rows.sheet_rows[row_idx])), message});
        }
    }
    return errors;
}

error_rows check_dupl(const form_rows& rows, std::string_view column, std::string_view file,
                      std::string_view sheet) {
    const std::size_t number_col = rows.data.column_index(column);
    const auto value_of = [&](const table_row& row) {
        const cell& number = row[number_col];
        return number.is_empty() ? std::string("Не заполнен уникальный номер выпускника") : number.to_text();
    };
    // Counting needs a full pass of its own, because the first use of a number is reported too:
    // "17" on rows 3 and 8 gives errors for both 3 and 8.
    std::map<std::string, int> uses;
    for (const table_row& row : rows.data.rows) {
        ++uses[value_of(row)];
    }
    error_rows errors;
    for (std::size_t row_idx = 0; row_idx < rows.data.row_count(); ++row_idx) {
        const std::string value = value_of(rows.data.rows[row_idx]);
        if (uses[value] > 1) {
            errors.push_back(
                {std::string(file), cell(static_cast<std::int64_t>(rows.sheet_rows[row_idx])),
                 fmt::format("На листе {} в колонке 2 (Уникальный номер выпускника) найдены дубликат {}",
                             sheet, value)});
        }
    }
    // The rows of one repeated number stand together: ordered by the message's last word.
    const auto last_word = [](const std::string& text) {
        // The view is cut from the message itself, so nothing is copied during sorting. Without a
        // space, rfind gives npos, and adding 1 wraps to 0, which takes the whole text.
        return std::string_view(text).substr(text.rfind(' ') + 1);
    };
    // A stable sort keeps the rows of one number in sheet order. The words compare as text, so
    // "10" comes before "9".
    std::stable_sort(errors.begin(), errors.end(), [&](const error_row& a, const error_row& b) {
        return last_word(a.description) < last_word(b.description);
    });
    return errors;
}

error_rows check_sub_sheet_september_2025(const form_rows& main, const form_rows& rows, std::string_view file,
                                          std::string_view sheet) {
    error_rows errors = check_contains_in_main_df(main, rows, file, sheet);
    // The braces evaluate left to right and the results are appended in that order, which fixes
    // the order of the errors in the report.
    for (auto&& more : {check_leaver_in_main_df(main, rows, file, sheet), check_id(rows, file, sheet),
                        check_dupl(rows, "2", file, sheet)}) {
        errors.insert(errors.end(), more.begin(), more.end());
    }
    return errors;
}

error_rows check_error_main_september_2025(const form_rows& main, std::string_view file) {
    return check_error_main_may_2025(main, file);
}

error_rows check_error_nose_september_2025(const form_rows& main, const form_rows& nosology,
                                           std::string_view file) {
    // With no rows there is nothing to compare, so a college that leaves this sheet unfilled is
    // not rejected for it.
    if (nosology.data.rows.empty()) {
        return {};
    }
    return check_sub_sheet_september_2025(main, nosology, file, nosology_sheet_name);
}

september_2025_state make_september_2025_state() {
    september_2025_state state;
    // The 7 here and the 10 below must equal the column counts used in
    // check_september_2025_workbook, whose rows are added to these tables by position.
    state.nosologies = empty_collection(7);
    state.targets = empty_collection(10);
    return state;
}

void check_september_2025_workbook(const fs::path& file, const std::string& workbook, error_rows& errors,
                                   september_2025_state& state) {
    // Serves the errors that concern a whole sheet or workbook; errors tied to rows come from the
    // check functions.
    const auto add_error = [&](cell where, std::string_view text) {
        errors.push_back({workbook, std::move(where), std::string(text)});
    };

    const main_sheet_reading main_reading = read_main_sheet_september_2025(file);
    // A sheet with missing headers ends the work on this workbook at once, as later steps look
    // columns up by name. The missing headers go into the location cell. The sheets are tested one
    // after another, so only the first failing sheet is reported.
    if (!main_reading.missing.empty()) {
        add_error(cell(headers_set_literal(main_reading.missing)), main_headers_text);
        return;
    }
    const auto nosology_columns = numbered_columns(7);
    const table nosology_sheet = read_sub_sheet(file, nosology_sheet_name);
    if (const auto missing = missing_headers(nosology_sheet, nosology_columns); !missing.empty()) {
        add_error(cell(headers_set_literal(missing)), nosology_headers_text);
        return;
    }
    const auto target_columns = numbered_columns(10);
    const table target_sheet = read_sub_sheet(file, target_sheet_name);
    if (const auto missing = missing_headers(target_sheet, target_columns); !missing.empty()) {
        add_error(cell(headers_set_literal(missing)), target_headers_text);
        return;
    }

    const form_rows main_selected =
        select_main_rows_september_2025(main_reading.sheet, main_reading.first_data_row);
    // Without main rows the sub-sheets have nothing to be compared with, so the workbook stops
    // here with one error instead of one for each graduate.
    if (main_selected.data.rows.empty()) {
        add_error(cell(no_codes_where), empty_main_sheet_text);
        return;
    }
    // Cutting the rows to the required columns, in their order, is what lets later code use
    // `row[0]` and add rows to the collections by position.
    form_rows main = keep_columns(main_selected, main_columns);
    form_rows nosology = keep_columns(select_nosology_rows_september_2025(nosology_sheet), nosology_columns);
    form_rows target = keep_columns(select_target_rows_september_2025(target_sheet), target_columns);

    // The three checks must run before column 1 is replaced by codes below. They all run whatever
    // the others find, so a college sees its errors in one go.
    error_rows main_errors = check_error_main_september_2025(main, workbook);
    const error_rows nosology_errors = check_error_nose_september_2025(main, nosology, workbook);
    const error_rows target_errors = check_error_target_september_2025(main, target, workbook);

    // Names are gathered before the workbook is accepted or rejected, so a workbook with errors
    // also adds to the specialty lists. Within a workbook a full name on two rows is listed once.
    std::set<std::string> listed;
    for (const table_row& row : main.data.rows) {
        const std::string full_name = row[0].to_text();
        if (listed.insert(full_name).second) {
            state.specialties.push_back({workbook, full_name});
        }
        // If a code appears with different names, the last one read replaces the earlier ones,
        // across workbooks too.
        state.code_names[extract_code_nose(row[0])] = full_name;
    }
    // Each call changes its table as well as returning a flag, so all three must run; joining them
    // with || would leave later sheets with full names after the first bad code.
    const std::array<bool, 3> code_errors = {replace_names_by_codes(main), replace_names_by_codes(nosology),
                                             replace_names_by_codes(target)};
    for (std::size_t sheet = 0; sheet < code_errors.size(); ++sheet) {
        if (code_errors[sheet]) {
            // The messages for all three sheets go to the main list, so they stand before the row
            // errors of the sub-sheets, and any of them is enough to reject the workbook.
            main_errors.push_back({workbook, cell(), std::string(code_error_texts[sheet])});
        }
    }
    // as_const gives the three pointers one common type, which the braced list needs.
    for (const error_rows* rows : {&std::as_const(main_errors), &nosology_errors, &target_errors}) {
        errors.insert(errors.end(), rows->begin(), rows->end());
    }
    // Tests this workbook's own lists, since `errors` already holds rows of workbooks read
    // earlier. One error of any kind keeps the whole workbook out of the sums.
    if (!main_errors.empty() || !nosology_errors.empty() || !target_errors.empty()) {
        add_error(cell(), texts::workbook_rejected);
        return;
    }

    // Reached only without errors, so the three additions happen together or not at all. Column 1
    // holds codes by now, which the grouping by code relies on.
    state.tallies.push_back(tally_main_rows(main, workbook));
    add_to_collection(state.nosologies, nosology, workbook);
    add_to_collection(state.targets, target, workbook);
}

table repeated_numbers(const table& collection) {
    const std::size_t number_col = collection.column_index("2");
    // Counts over the whole collection, so it finds what check_dupl cannot: number "17" used once
    // in each of two workbooks. Both rows are returned, with their file names and in collection
    // order.
    std::map<std::string, int> uses;
    for (const table_row& row : collection.rows) {
        ++uses[row[number_col].to_text()];
    }
    table repeated{.columns = collection.columns, .header_cells = {}, .rows = {}};
    for (const table_row& row : collection.rows) {
        if (uses[row[number_col].to_text()] > 1) {
            repeated.rows.push_back(row);
        }
    }
    return repeated;
}

std::vector<sheet_table> create_september_2025_duplicate_sheets(const september_2025_state& state) {
    std::vector<sheet_table> sheets = create_specialty_name_tables(state.specialties);
    // Needs create_specialty_name_tables to return at least one sheet, as the position is one past
    // the beginning.
    sheets.insert(sheets.begin() + 1, {{"Дубли номера нозологии", repeated_numbers(state.nosologies)},
                                       {"Дубли номера целевики", repeated_numbers(state.targets)}});
    return sheets;
}

void create_check_tables_nose_target_sept_2025(xlsx_file& out, const table& collection) {
    const std::size_t code_col = collection.column_index("1");
    // Holds pointers into the collection instead of copies, so the collection must not change
    // while the sheets are written. The map also puts the sheets in code order.
    std::map<std::string, std::vector<const table_row*>> by_code;
    for (const table_row& row : collection.rows) {
        by_code[row[code_col].to_text()].push_back(&row);
    }
    // The output column advances only when a cell is written, so leaving out the code makes no
    // gap: collection columns 0, 2, 3 land in 0, 1, 2. Header and data rows share this, which
    // keeps them aligned.
    const auto write_without_code = [&](std::size_t sheet, std::uint32_t sheet_row, const auto& value_at) {
        std::uint16_t out_col = 0;
        for (std::size_t col_idx = 0; col_idx < collection.column_count(); ++col_idx) {
            if (col_idx != code_col) {
                out.write(sheet, sheet_row, out_col++, value_at(col_idx));
            }
        }
    };
    for (const auto& [code, rows] : by_code) {
        const std::size_t sheet = out.add_sheet(code);
        // With the code left out, the first column is the file name and the second is column "2".
        out.set_column_width(sheet, 0, 40);
        out.set_column_width(sheet, 1, 20);
        write_without_code(sheet, 0, [&](std::size_t col_idx) { return cell(collection.columns[col_idx]); });
        std::uint32_t sheet_row = 1;
        for (const table_row* row : rows) {
            write_without_code(sheet, sheet_row++, [&](std::size_t col_idx) { return (*row)[col_idx]; });
        }
    }
}

std::vector<sheet_table> create_september_2025_monitoring_sheets(const september_2025_state& state) {
    static constexpr std::array<std::string_view, 3> empty_columns = {"1.1", "1.2", "1.3"};
    std::vector<sheet_table> sheets;
    sheets.push_back(
        {std::string(main_sheet_name), create_summary_table(state.tallies, state.code_names, empty_columns)});
    // Each collection is followed by its counts per code; sorting by column 1 puts the graduates
    // of one code together.
    sheets.push_back({std::string(nosology_sheet_name), sorted_by_column(state.nosologies, "1")});
    sheets.push_back({"Свод по нозологиям", count_by_code(state.nosologies)});
    sheets.push_back({std::string(target_sheet_name), sorted_by_column(state.targets, "1")});
    sheets.push_back({"Свод по целевикам", count_by_code(state.targets)});
    return sheets;
}

outcome prepare_september_2025(const monitoring_input& input, const run_context& context) {
    return run_monitoring(input, context, {}, [&](monitoring_run& run) {
        // Created inside the callback, so nothing carries over from one run to the next.
        september_2025_state state = make_september_2025_state();
        static constexpr std::array<std::string_view, 3> sheets = {main_sheet_name, nosology_sheet_name,
                                                                   target_sheet_name};
        scan_data_folder(run, sheets, [&](const folder_entry& entry) {
            check_september_2025_workbook(entry.path, entry.workbook, run.errors, state);
        });

        // Taken once, so the files of one run share the same stamp in their names.
        const std::string stamp = run_time_stamp(context.now);
        std::vector<workbook_writer> writers;
        writers.push_back(cell_workbook_writer(run, output_file_name("ОШИБКИ Сентябрь 2025", stamp),
                                               create_errors_workbook(run.errors, {.file = 30})));
        // The errors workbook is written before the exception leaves, so the user still gets the
        // reasons when no workbook was accepted.
        if (state.tallies.empty()) {
            write_workbooks(run, writers);
            throw NotCorrectFile("no workbook was accepted");
        }
        const std::vector<sheet_table> duplicates = create_september_2025_duplicate_sheets(state);
        writers.push_back(table_workbook_writer(run, output_file_name("Дублирующиеся коды", stamp),
                                                named_tables(duplicates)));
        writers.push_back(
            file_writer(run, output_file_name("Данные для проверки заполнения общего выпуска", stamp),
                        [&](xlsx_file& out) { create_check_tables_september_2025(out, state.tallies); }));
        // An empty collection has no codes and would yield a workbook without sheets, so the file
        // is left out; the targets below are treated alike.
        if (!state.nosologies.rows.empty()) {
            writers.push_back(file_writer(
                run, output_file_name("Данные для проверки заполнения нозологии", stamp),
                [&](xlsx_file& out) { create_check_tables_nose_target_sept_2025(out, state.nosologies); }));
        }
        if (!state.targets.rows.empty()) {
            writers.push_back(file_writer(
                run, output_file_name("Данные для проверки заполнения целевиков", stamp),
                [&](xlsx_file& out) { create_check_tables_nose_target_sept_2025(out, state.targets); }));
        }
        const std::vector<sheet_table> monitoring = create_september_2025_monitoring_sheets(state);
        writers.push_back(table_workbook_writer(run, output_file_name("Мониторинг Сентябрь 2025", stamp),
                                                named_tables(monitoring)));
        // Writing comes after all the tables are built, so a failure while building them leaves
        // none of these files half done.
        write_workbooks(run, writers);
        return closing_outcome(run.errors);
    });
}

}  // namespace orvella::monitoring
