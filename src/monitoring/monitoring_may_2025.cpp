/*
 * Checks and gathers the workbooks of the May 2025 monitoring, each with a main sheet and a sheet
 * of target graduates. `prepare_may_2025` creates one `may_2025_state`, and the folder scan hands
 * each workbook to `check_may_2025_workbook`, which appends fault rows to the run's errors. A
 * workbook without faults adds its tally and its target rows to the state, while specialty names
 * are collected from rejected workbooks too. After the scan the errors workbook is staged first.
 * If no workbook was accepted it is written alone and the run fails; otherwise the check tables
 * and the summary are built from the state and written with it.
 */
#include "monitoring/monitoring_may_2025.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/regex.hpp"
#include "common/time_stamp.hpp"
#include "common/utf8_text.hpp"
#include "monitoring/orvella_check_functions.hpp"

namespace orvella::monitoring {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view main_headers_text =
    "На листе 1. Форма сбора не найдены указанные колонки. Проверьте соответствие файла шаблону с сайта, "
    "строка с номерами колонок должна быть на третьй строке ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ";
constexpr std::string_view target_headers_text =
    "На листе 3. Целевики не найдены указанные колонки. Проверьте соответствие файла шаблону с сайта, "
    "строка с номерами колонок должна быть на третьй строке ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ";
// Location-free row, given once per workbook however many rows of column "1" yield `code_error`.
constexpr std::string_view main_codes_text =
    "Некорректные значения в колонке 1 Код и наименование профессии/специальности на листе 1. Форма "
    "сбора.Вместо кода присутствует дата,в колонке есть слово Итого и т.п. проверьте правильность заполнения "
    "колонки 1!!!";
constexpr std::string_view target_codes_text =
    "Некорректные значения в колонке 1 Код и наименование профессии/специальности на листе 3. Целевики."
    "Вместо кода присутствует дата, слово Итого и т.п. проверьте правильность заполнения колонки 1!!!";
constexpr std::string_view fourth_rule_text =
    "Не выполняется условие:на листе 3. Целевики Колонка 5 = сумма колонок 6:27";
constexpr std::string_view inn_text =
    "Количество цифр в ИНН (колонка 3 на листе 3. Целевики) на указанной строке не равно 10 (юрлица) или 12 "
    "(в случае ИП)";
constexpr std::string_view kpp_text =
    "Количество цифр в КПП (колонка 4 на листе 3. Целевики) на указанной строке не равно 9 для юридических "
    "лиц или указан КПП для ИП";

/// Header row and first data row of both sheets.
constexpr int header_row = 3;
constexpr std::size_t first_data_row = 4;

/// The first run of decimal digits of a cell's text, if any.
std::optional<std::string> first_digit_run(const cell& value) {
    // An unbroken run is what counts: "ИНН 7701234567" gives "7701234567", but "7701 234567" gives
    // "7701", which then fails the length tests.
    static const regex digits(R"(\d+)", regex::options{.caseless = false});
    if (value.is_empty()) {
        return std::nullopt;
    }
    return digits.first_match(value.to_text());
}

void append(error_rows& to, const error_rows& rows) {
    to.insert(to.end(), rows.begin(), rows.end());
}

table read_may_sheet(const fs::path& file, std::string_view sheet) {
    return read_form_sheet(file, sheet, header_row);
}

/// The distinct texts of column "1", in the order they first occur.
std::vector<std::string> distinct_names(const form_rows& rows) {
    // The vector keeps the order of first occurrence while the set answers whether a text was
    // seen. Texts are compared exactly, so a spelling that differs by one space is another name.
    std::vector<std::string> names;
    std::set<std::string> seen;
    const std::size_t name_col = rows.data.column_index("1");
    for (const table_row& row : rows.data.rows) {
        std::string name = row[name_col].to_text();
        // `insert` copies the text into the set, so moving `name` into the vector afterwards is
        // sound.
        if (seen.insert(name).second) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

/// The sums of a column's count values per text of column "1".
std::map<std::string, std::int64_t> sums_by_name(const form_rows& rows, std::string_view column) {
    const std::size_t name_col = rows.data.column_index("1");
    const std::size_t value_col = rows.data.column_index(column);
    std::map<std::string, std::int64_t> sums;
    for (const table_row& row : rows.data.rows) {
        // A name seen for the first time starts from zero, so rows repeating a specialty add up:
        // counts 5 and 8 under one name give 13.
        sums[row[name_col].to_text()] += check_data(row[value_col]);
    }
    return sums;
}

// Column layout of the joint target table: the workbook name and then the numbered columns.
// `keep_target_rows` builds its rows in this same order, so the two must change together.
std::vector<std::string_view> target_collection_columns() {
    std::vector<std::string_view> columns{file_name_column};
    const auto numbered = numbered_columns(27);
    columns.insert(columns.end(), numbered.begin(), numbered.end());
    return columns;
}

}  // namespace

// Tests the length of the first digit run against the allowed lengths, one match being enough. A
// cell that is empty or holds no digit gives `wrong_text`.
std::string_view check_dight(const cell& value, std::span<const std::size_t> lengths) {
    const std::optional<std::string> digits = first_digit_run(value);
    if (digits && std::find(lengths.begin(), lengths.end(), code_point_count(*digits)) != lengths.end()) {
        return right_text;
    }
    return wrong_text;
}

// The length of the INN decides whether a KPP is expected. With digits in the KPP the pair must be
// 10 and 9 long; without them the INN must have 12. So 10 digits with a blank KPP is wrong, and so
// is 12 digits with a KPP of 9. A KPP cell holding just a dash has no digits and counts as absent.
std::string_view check_kpp(const cell& inn, const cell& kpp) {
    const std::optional<std::string> inn_digits = first_digit_run(inn);
    const std::optional<std::string> kpp_digits = first_digit_run(kpp);
    if (!inn_digits) {
        return wrong_text;
    }
    const std::size_t inn_length = code_point_count(*inn_digits);
    if (kpp_digits) {
        return inn_length == 10 && code_point_count(*kpp_digits) == 9 ? right_text : wrong_text;
    }
    return inn_length == 12 ? right_text : wrong_text;
}

// Compares column "5" with the sum of columns "6" to "27" in each row and reports each row that
// differs. With 7 in "6", 3 in "7" and zeros elsewhere the sum is 10, so a "5" of 10 passes and 9
// gives an error. The columns must exist, which the header test in `check_may_2025_workbook`
// ensures beforehand.
error_rows check_fourth_error_may_2025(const form_rows& target, std::string_view file) {
    std::vector<std::size_t> parts;
    for (int number = 6; number <= 27; ++number) {
        parts.push_back(target.data.column_index(std::to_string(number)));
    }
    const std::size_t total_col = target.data.column_index("5");
    error_rows errors;
    for (std::size_t row_idx = 0; row_idx < target.data.row_count(); ++row_idx) {
        const table_row& row = target.data.rows[row_idx];
        std::int64_t sum = 0;
        for (const std::size_t col_idx : parts) {
            sum += check_data(row[col_idx]);
        }
        if (check_data(row[total_col]) != sum) {
            // `sheet_rows` runs parallel to `data.rows` and gives the row number in the sheet,
            // which is what the user needs to find the line.
            errors.push_back({std::string(file), cell(line_location(target.sheet_rows[row_idx])),
                              std::string(fourth_rule_text)});
        }
    }
    return errors;
}

// The sum rule is the one row-by-row rule of the target sheet; tests that also need the main sheet
// are in `check_cross_sheets_may_2025`.
error_rows check_error_target_may_2025(const form_rows& target, std::string_view file) {
    return check_fourth_error_may_2025(target, file);
}

// Both arguments must hold full names in column "1", because the sheets are matched on that text.
// A `main` whose names were already replaced by codes would make the target specialties look
// absent. Rows come out in a fixed order: absent names, exceeded counts, INN faults, KPP faults.
error_rows check_cross_sheets_may_2025(const form_rows& main, const form_rows& target,
                                       std::string_view file) {
    error_rows errors;
    const std::vector<std::string> main_names = distinct_names(main);
    const std::set<std::string> main_set(main_names.begin(), main_names.end());

    std::vector<cell> absent;
    for (const std::string& name : distinct_names(target)) {
        if (!main_set.contains(name)) {
            absent.emplace_back(name);
        }
    }
    if (!absent.empty()) {
        errors.push_back(
            {std::string(file), cell(),
             fmt::format("На листе 3. Целевики обнаружены специальности {} которых нет на листе 1. "
                         "Форма сбора!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!",
                         render_set(absent))});
    }

    // Counts are compared per name over the whole sheet and not row by row, since a specialty may
    // take several rows on either sheet.
    const std::map<std::string, std::int64_t> totals = sums_by_name(main, "2");
    std::vector<cell> over;
    for (const auto& [name, targets] : sums_by_name(target, "5")) {
        const auto total = totals.find(name);
        // Equal totals pass: 12 graduates allow 12 targets but not 13. A name missing from the
        // main sheet counts as exceeded even with zero targets, so it shows up in both messages.
        if (total == totals.end() || total->second < targets) {
            over.emplace_back(name);
        }
    }
    if (!over.empty()) {
        errors.push_back(
            {std::string(file), cell(),
             fmt::format("На листе 3. Целевики обнаружены специальности {} численность выпускников "
                         "которых превышает количество для этих специальностей указанное на листе 1. "
                         "Форма сбора на листе 1. Форма сбора!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!",
                         render_list(over))});
    }

    static constexpr std::array<std::size_t, 2> inn_lengths = {10, 12};
    const std::size_t inn_col = target.data.column_index("3");
    const std::size_t kpp_col = target.data.column_index("4");
    for (std::size_t row_idx = 0; row_idx < target.data.row_count(); ++row_idx) {
        if (check_dight(target.data.rows[row_idx][inn_col], inn_lengths) == wrong_text) {
            errors.push_back(
                {std::string(file), cell(line_location(target.sheet_rows[row_idx])), std::string(inn_text)});
        }
    }
    // A second loop keeps the INN rows ahead of the KPP rows. One line can get both: an INN of 11
    // digits fails the length test and, with or without a KPP, this one too.
    for (std::size_t row_idx = 0; row_idx < target.data.row_count(); ++row_idx) {
        const table_row& row = target.data.rows[row_idx];
        if (check_kpp(row[inn_col], row[kpp_col]) == wrong_text) {
            errors.push_back(
                {std::string(file), cell(line_location(target.sheet_rows[row_idx])), std::string(kpp_text)});
        }
    }
    return errors;
}

namespace {

/// The numbered columns of the collection sheet that the form requires and keeps.
const std::vector<std::string_view>& main_columns() {
    static const std::vector<std::string_view> columns = {
        "1", "1.1", "1.2", "2", "3",  "3.1", "3.2", "3.3", "4",  "4.1", "4.2", "4.3", "5",
        "6", "7",   "8",   "9", "10", "11",  "12",  "13",  "14", "15",  "16",  "17",  "18"};
    return columns;
}

/// Puts each row's specialty code in place of its full name. The workbook's full names enter the
/// specialty list and the code-to-name map whether it is accepted or not; a name without a code
/// is an error of the workbook.
void replace_names_by_codes(form_rows& main, const std::string& workbook, may_2025_state& state,
                            error_rows& main_errors) {
    // Runs before the loop below, which overwrites the full names that `distinct_names` reads.
    for (std::string& full_name : distinct_names(main)) {
        state.specialties.push_back({workbook, std::move(full_name)});
    }
    bool main_code_error = false;
    for (table_row& row : main.data.rows) {
        std::string code = extract_code_nose(row[0]);
        main_code_error = main_code_error || code == code_error;
        // The map entry is taken while `row[0]` still holds the full name and before `code` is
        // moved away. A later row with the same code, in this workbook or a following one,
        // replaces the earlier text.
        state.code_names[code] = row[0].to_text();
        row[0] = cell(std::move(code));
    }
    if (main_code_error) {
        main_errors.push_back({workbook, cell(), std::string(main_codes_text)});
    }
}

/// Adds an accepted workbook's target rows to the joint target table, each after the workbook's
/// name and with its count of graduates as a whole number.
void keep_target_rows(const form_rows& target, const std::string& workbook, may_2025_state& state) {
    // This is the position in the source row; in the kept row the same value sits one place
    // further, after the workbook name.
    const std::size_t count_col = target.data.column_index("5");
    for (const table_row& row : target.data.rows) {
        table_row& kept = state.targets.rows.emplace_back();
        kept.reserve(row.size() + 1);
        kept.emplace_back(workbook);
        for (std::size_t col_idx = 0; col_idx < row.size(); ++col_idx) {
            // The count is stored as a whole number because `create_may_2025_monitoring_sheets`
            // later reads it with `whole()`. The other cells are kept as they were read.
            kept.push_back(col_idx == count_col ? cell(check_data(row[col_idx])) : row[col_idx]);
        }
    }
}

}  // namespace

// The target table gets its headers at once, so the column lookups and the target sheet of the
// summary work even when no accepted workbook has target rows.
may_2025_state make_may_2025_state() {
    may_2025_state state;
    const auto columns = target_collection_columns();
    state.targets.columns.assign(columns.begin(), columns.end());
    return state;
}

// Works in stages, each of which may end the check: headers of the main sheet, headers of the
// target sheet, an empty main sheet, the rules within each sheet, and the comparison of the two.
// Tallies and target rows are added at the very end, so a rejected workbook leaves no counts in
// `state`.
void check_may_2025_workbook(const fs::path& file, const std::string& workbook, error_rows& errors,
                             may_2025_state& state) {
    const auto add_error = [&](cell where, std::string_view text) {
        errors.push_back({workbook, std::move(where), std::string(text)});
    };

    const table main_sheet = read_may_sheet(file, main_sheet_name);
    // A missing header ends the check here because the rules below look columns up by name.
    if (const auto missing = missing_headers(main_sheet, main_columns()); !missing.empty()) {
        add_error(cell(headers_set_literal(missing)), main_headers_text);
        return;
    }
    const auto target_required = numbered_columns(27);
    const table target_sheet = read_may_sheet(file, target_sheet_name);
    if (const auto missing = missing_headers(target_sheet, target_required); !missing.empty()) {
        add_error(cell(headers_set_literal(missing)), target_headers_text);
        return;
    }

    const form_rows main_selected = select_named_rows(main_sheet, first_data_row);
    const form_rows target_selected = select_named_rows(target_sheet, first_data_row);
    // Rows are required on the main sheet alone; an empty target sheet is accepted as having no
    // target graduates.
    if (main_selected.data.rows.empty()) {
        add_error(cell(no_codes_where), empty_main_sheet_text);
        return;
    }
    form_rows main = keep_columns(main_selected, main_columns());
    const form_rows target = keep_columns(target_selected, target_required);

    error_rows main_errors = check_error_main_may_2025(main, workbook);
    error_rows target_errors = check_error_target_may_2025(target, workbook);

    // The copy keeps the full names for the comparison of the sheets, since the next call replaces
    // them by codes in `main`.
    const form_rows main_names = main;
    // Placed before the rejection test so that the names of a rejected workbook still reach the
    // specialty list.
    replace_names_by_codes(main, workbook, state, main_errors);
    // The target rows are tested for a code but keep their full names, which the comparison and
    // the summary by name rely on.
    const bool target_code_error =
        std::any_of(target.data.rows.begin(), target.data.rows.end(),
                    [](const table_row& row) { return extract_code_nose(row[0]) == code_error; });
    if (target_code_error) {
        target_errors.push_back({workbook, cell(), std::string(target_codes_text)});
    }
    append(errors, main_errors);
    append(errors, target_errors);
    // Both sheets' faults are gathered before rejecting, so the user sees them together, followed
    // by one closing row.
    if (!main_errors.empty() || !target_errors.empty()) {
        add_error(cell(), texts::workbook_rejected);
        return;
    }

    if (!target.data.rows.empty()) {
        const error_rows cross_errors = check_cross_sheets_may_2025(main_names, target, workbook);
        if (!cross_errors.empty()) {
            append(errors, cross_errors);
            add_error(cell(), texts::workbook_rejected);
            return;
        }
    }

    // `main` holds codes in column "1" by now, so the tally is grouped by code and not by
    // spelling.
    state.tallies.push_back(tally_main_rows(main, workbook));
    keep_target_rows(target, workbook, state);
}

// Writes one sheet per specialty code, in the order of the codes, with the rows of the accepted
// workbooks in the order they were kept. Names that differ in wording but share a code end up on
// one sheet.
void create_check_tables_target_may_2025(xlsx_file& out, const table& targets) {
    // The pointers refer to rows of `targets`, which must stay unchanged until the sheets are
    // written.
    std::map<std::string, std::vector<const table_row*>> by_code;
    const std::size_t name_col = targets.column_index("1");
    for (const table_row& row : targets.rows) {
        by_code[extract_code_nose(row[name_col])].push_back(&row);
    }
    for (const auto& [code, rows] : by_code) {
        const std::size_t sheet = out.add_sheet(code);
        out.set_column_width(sheet, 0, 40);
        out.set_column_width(sheet, 1, 20);
        for (std::size_t col_idx = 0; col_idx < targets.column_count(); ++col_idx) {
            out.write(sheet, 0, static_cast<std::uint16_t>(col_idx), cell(targets.columns[col_idx]));
        }
        // Row 0 holds the headers, so data starts at 1 on each sheet.
        std::uint32_t sheet_row = 1;
        for (const table_row* row : rows) {
            for (std::size_t col_idx = 0; col_idx < row->size(); ++col_idx) {
                out.write(sheet, sheet_row, static_cast<std::uint16_t>(col_idx), (*row)[col_idx]);
            }
            ++sheet_row;
        }
    }
}

std::vector<sheet_table> create_may_2025_monitoring_sheets(const may_2025_state& state) {
    static constexpr std::array<std::string_view, 2> empty_columns = {"1.1", "1.2"};
    std::vector<sheet_table> sheets;
    sheets.push_back(
        {std::string(main_sheet_name), create_summary_table(state.tallies, state.code_names, empty_columns)});
    sheets.push_back({std::string(target_sheet_name), sorted_by_column(state.targets, "1")});
    // The summary by name is added just when there are target rows; without them the workbook has
    // two sheets.
    if (!state.targets.rows.empty()) {
        std::map<std::string, std::int64_t> sums;
        const std::size_t name_col = state.targets.column_index("1");
        const std::size_t count_col = state.targets.column_index("5");
        for (const table_row& row : state.targets.rows) {
            // Sums run across all accepted workbooks and are keyed by the full name, so two
            // wordings of one specialty give two lines, sorted by text.
            sums[row[name_col].to_text()] += row[count_col].whole();
        }
        table per_name = make_table({"Специальность/профессия", "Количество"});
        for (const auto& [target_name, sum] : sums) {
            per_name.rows.push_back({cell(target_name), cell(sum)});
        }
        sheets.push_back({"Свод по целевикам", std::move(per_name)});
    }
    return sheets;
}

outcome prepare_may_2025(const monitoring_input& input, const run_context& context) {
    // The empty wording makes the general failure box show the failure's own text.
    return run_monitoring(input, context, {}, [&](monitoring_run& run) {
        may_2025_state state = make_may_2025_state();
        static constexpr std::array<std::string_view, 2> sheets = {main_sheet_name, target_sheet_name};
        scan_data_folder(run, sheets, [&](const folder_entry& entry) {
            check_may_2025_workbook(entry.path, entry.workbook, run.errors, state);
        });

        const std::string stamp = run_time_stamp(context.now);
        std::vector<workbook_writer> writers;
        // Built after the scan, when the error rows are complete, and put first so that it is in
        // place even if a later output cannot be put in place.
        writers.push_back(cell_workbook_writer(run, output_file_name("ОШИБКИ Май 2025", stamp),
                                               create_errors_workbook(run.errors, {.file = 30})));
        // The errors workbook has to be written before the throw; otherwise the user would be told
        // to correct the files without getting the list of faults.
        if (state.tallies.empty()) {
            write_workbooks(run, writers);
            throw NotCorrectFile("no workbook was accepted");
        }
        // Held in a named variable because the tables must live until `write_workbooks` has
        // returned.
        const std::vector<sheet_table> duplicates = create_specialty_name_tables(state.specialties);
        writers.push_back(table_workbook_writer(run, output_file_name("Дублирующиеся коды", stamp),
                                                named_tables(duplicates)));
        // The lambda refers to `state` and runs inside `write_workbooks`, so the tallies must not
        // change or go away before that call.
        writers.push_back(
            file_writer(run, output_file_name("Данные для проверки заполнения общего выпуска", stamp),
                        [&](xlsx_file& out) { create_check_tables_may_2025(out, state.tallies); }));
        // Without target rows this workbook would have no sheet at all, so it is left out.
        if (!state.targets.rows.empty()) {
            writers.push_back(file_writer(
                run, output_file_name("Данные для проверки заполнения целевиков", stamp),
                [&](xlsx_file& out) { create_check_tables_target_may_2025(out, state.targets); }));
        }
        const std::vector<sheet_table> monitoring = create_may_2025_monitoring_sheets(state);
        writers.push_back(table_workbook_writer(run, output_file_name("Мониторинг Май 2025", stamp),
                                                named_tables(monitoring)));
        write_workbooks(run, writers);
        // Faults in some workbooks still give the error box, although the outputs from the
        // accepted ones have been written.
        return closing_outcome(run.errors);
    });
}

}  // namespace orvella::monitoring
