#include "summary_dynamics/contrast_svod_portal.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>  // std::nearbyint, std::isfinite
#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>  // std::bad_alloc
#include <numeric>
#include <system_error>
#include <tuple>  // std::tie
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "common/charts_outcome.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "common/time_stamp.hpp"
#include "summary_dynamics/dynamics_charts.hpp"
#include "support/orvella_support_functions.hpp"
#include "vacancy_contract/summary_layout.hpp"
#include "vacancy_contract/vacancy_cells.hpp"  // convert_int
#include "xlsx/xlsx_reader.hpp"

namespace orvella::summary_dynamics {

namespace fs = std::filesystem;

namespace {

// --- Names of the comparison's own workbook -----------------------------------------------------

constexpr std::string_view output_prefix = "Изменения от ";
constexpr std::string_view charts_prefix = "Графики изменений ";
constexpr std::string_view no_changes_text =
    "Количество вакансий ни на одном листе не изменилось: книга графиков изменений не записана.";

constexpr std::string_view key_header = "Показатель";
constexpr std::string_view first_header = "Первая таблица";
constexpr std::string_view second_header = "Вторая таблица";
constexpr std::string_view difference_header = "Разница";
constexpr std::string_view absolute_header = "Абсолютная разница";
constexpr std::string_view change_header = "Изменение в %";
constexpr std::string_view ratio_header = "Отношение второй таблицы к первой %";
constexpr std::string_view employer_header = "Работодатель";

/// The four derived columns of the salary comparison, for the means and the medians, with the
/// prefixes the workbook shows ("Медианнная" is spelt with three н in the workbook's format).
constexpr std::string_view mean_prefix = "Сред.ариф.мин. ";
constexpr std::string_view median_prefix = "Медианнная.мин. ";
constexpr std::string_view mean_first_header = "Средняя ариф. минимальная. Первая таблица";
constexpr std::string_view mean_second_header = "Средняя ариф. минимальная. Вторая таблица";
constexpr std::string_view median_first_header = "Медианная минимальная. Первая таблица";
constexpr std::string_view median_second_header = "Медианная минимальная. Вторая таблица";

/// What union_column gives when neither cell holds a value.
constexpr std::string_view no_value_text = "Проверьте количество передаваемых колонок в коде";

/// The separators between the key cells of a match key.
constexpr std::string_view count_key_separator = "+&+";
constexpr std::string_view salary_key_separator = "-";

/// Region mode leaves out the sheets whose names hold one of these words (the employer and
/// municipality breakdowns, which two regions do not share).
constexpr std::string_view employer_word = "работодателям";
constexpr std::string_view municipality_word = "муниципалитетам";

/// What region_mode holds for a full comparison; any other value asks for region mode.
constexpr std::string_view full_mode = "No";

// --- Messages -----------------------------------------------------------------------------------

constexpr std::string_view sheet_hint =
    "Для сравнения выберите своды, созданные на вкладке «Свод Работа в России».";
constexpr std::string_view out_of_memory_text =
    "Не хватает памяти для сравнения сводов. Закройте другие программы и запустите обработку снова";
constexpr std::string_view unexpected_text = "Обработка прервана из-за непредвиденной ошибки: ";

std::string not_column_vac_text(std::string_view sheet) {
    return fmt::format(" На листе {} не найдена колонка {}", sheet, vacancy_contract::vacancy_count_header);
}

std::string not_column_pay_text(std::string_view sheet) {
    return fmt::format(" На листе {} не найдены колонки  {} или {}", sheet,
                       vacancy_contract::mean_salary_header, vacancy_contract::median_salary_header);
}

std::string missing_column_text(std::string_view name, std::string_view sheet) {
    return fmt::format("{} на листе {}", messages::not_found(render_tuple(name)), sheet);
}

/// "A", "B", ..., "Z", "AA", ... for a 0-based column.
std::string column_letters(std::size_t col_idx) {
    std::string letters;
    for (std::size_t number = col_idx + 1; number > 0; number = (number - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (number - 1) % 26));
    }
    return letters;
}

/// The sheet reference of a data cell: data row 0 is sheet row 2, below the header.
std::string cell_reference(std::size_t row_idx, std::size_t col_idx) {
    return column_letters(col_idx) + std::to_string(row_idx + 2);
}

std::string_view workbook_label(bool first) {
    return first ? "первого файла" : "второго файла";
}

/// What a key cell holds, in words.
std::string describe_value(const cell& value) {
    switch (value.type()) {
        case cell::kind::empty:
            return "пустая ячейка";
        case cell::kind::whole:
        case cell::kind::fraction:
            return "число " + value.to_text();
        case cell::kind::date:
            return "дата " + value.to_text();
        case cell::kind::text:
            break;
    }
    return "текст " + quote_text(value.text());
}

// --- The derived columns ------------------------------------------------------------------------

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

/// second - first, held at the ends of the 64-bit range (counts that large are no counts).
std::int64_t saturated_difference(std::int64_t first, std::int64_t second) {
    if (first > 0 && second < int64_min + first) {
        return int64_min;
    }
    if (first < 0 && second > int64_max + first) {
        return int64_max;
    }
    return second - first;
}

std::int64_t saturated_absolute(std::int64_t value) {
    return value == int64_min ? int64_max : (value < 0 ? -value : value);
}

/// A percentage rounded to 2 decimals, or an empty cell where it has no finite value.
cell percent_cell(double value) {
    if (!std::isfinite(value)) {
        return {};
    }
    return cell(round_to_hundredths(value));
}

/// Appends "Разница", "Абсолютная разница", "Изменение в %" and "Отношение второй таблицы к
/// первой %" of two values. Where the first is 0 both percentages are empty: there is no change
/// in percent from nothing.
void append_derived(table_row& row, std::int64_t first, std::int64_t second) {
    const std::int64_t difference = saturated_difference(first, second);
    row.emplace_back(difference);
    row.emplace_back(saturated_absolute(difference));
    if (first == 0) {
        row.emplace_back();
        row.emplace_back();
        return;
    }
    const auto first_value = static_cast<double>(first);
    row.push_back(percent_cell(static_cast<double>(difference) / first_value * 100));
    row.push_back(percent_cell(static_cast<double>(second) / first_value * 100));
}

std::vector<std::string> derived_headers(std::string_view prefix = {}) {
    std::vector<std::string> headers;
    for (const std::string_view name : {difference_header, absolute_header, change_header, ratio_header}) {
        headers.push_back(std::string(prefix) + std::string(name));
    }
    return headers;
}

std::int64_t whole_value(const cell& value) {
    return vacancy_contract::convert_int(value).whole();
}

// --- Pairing rows -------------------------------------------------------------------------------

/// One row of a full outer join: the row of each table, or none where the key is missing there.
struct paired_rows {
    std::optional<std::size_t> first;
    std::optional<std::size_t> second;
};

/// Pairs the rows of two tables by equal keys, as a full outer join: each row of the first table
/// with every row of the second of the same key (or alone), then each row of the second table
/// whose key the first lacks.
std::vector<paired_rows> outer_join(const std::vector<std::string>& first_keys,
                                    const std::vector<std::string>& second_keys) {
    std::unordered_map<std::string_view, std::vector<std::size_t>> second_rows;
    second_rows.reserve(second_keys.size());
    for (std::size_t row_idx = 0; row_idx < second_keys.size(); ++row_idx) {
        second_rows[second_keys[row_idx]].push_back(row_idx);
    }
    std::vector<paired_rows> pairs;
    pairs.reserve(std::max(first_keys.size(), second_keys.size()));
    std::vector<bool> second_paired(second_keys.size(), false);
    for (std::size_t row_idx = 0; row_idx < first_keys.size(); ++row_idx) {
        const auto found = second_rows.find(first_keys[row_idx]);
        if (found == second_rows.end()) {
            pairs.push_back({row_idx, std::nullopt});
            continue;
        }
        for (const std::size_t other : found->second) {
            pairs.push_back({row_idx, other});
            second_paired[other] = true;
        }
    }
    for (std::size_t row_idx = 0; row_idx < second_keys.size(); ++row_idx) {
        if (!second_paired[row_idx]) {
            pairs.push_back({std::nullopt, row_idx});
        }
    }
    return pairs;
}

/// The positions of every column but the named ones, in column order.
std::vector<std::size_t> key_columns(const table& data, std::initializer_list<std::size_t> compared) {
    std::vector<std::size_t> keys;
    for (std::size_t col_idx = 0; col_idx < data.column_count(); ++col_idx) {
        if (std::find(compared.begin(), compared.end(), col_idx) == compared.end()) {
            keys.push_back(col_idx);
        }
    }
    return keys;
}

/// The count comparison's match keys: every key cell in its text form (an empty cell as the empty
/// text), joined by "+&+".
std::vector<std::string> count_keys(const table& data, std::size_t count_col) {
    const std::vector<std::size_t> keys = key_columns(data, {count_col});
    std::vector<std::string> result;
    result.reserve(data.row_count());
    for (const table_row& row : data.rows) {
        std::string key;
        for (std::size_t pos = 0; pos < keys.size(); ++pos) {
            if (pos != 0) {
                key += count_key_separator;
            }
            key += row[keys[pos]].to_text();
        }
        result.push_back(std::move(key));
    }
    return result;
}

/// The salary comparison's match keys: the key cells joined by "-". They are texts in a summary
/// workbook; any other value is refused rather than guessed at.
std::vector<std::string> salary_keys(const table& data, std::array<std::size_t, 2> salary_cols,
                                     std::string_view sheet, bool first) {
    const std::vector<std::size_t> keys = key_columns(data, {salary_cols[0], salary_cols[1]});
    std::vector<std::string> result;
    result.reserve(data.row_count());
    for (std::size_t row_idx = 0; row_idx < data.row_count(); ++row_idx) {
        std::string key;
        for (std::size_t pos = 0; pos < keys.size(); ++pos) {
            const cell& value = data.rows[row_idx][keys[pos]];
            if (!value.is_text()) {
                throw unexpected_key_cell(
                    fmt::format("На листе {} {} в ячейке {} (колонка «{}») должен быть текст, а там {}. {}",
                                sheet, workbook_label(first), cell_reference(row_idx, keys[pos]),
                                data.columns[keys[pos]], describe_value(value), sheet_hint));
            }
            if (pos != 0) {
                key += salary_key_separator;
            }
            key += value.text();
        }
        result.push_back(std::move(key));
    }
    return result;
}

/// Sorts rows by the text of one column, ascending by code point; equal texts keep their order.
void sort_by_column(table& data, std::size_t col_idx) {
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(data.row_count());
    for (std::size_t row_idx = 0; row_idx < data.row_count(); ++row_idx) {
        order.emplace_back(data.rows[row_idx][col_idx].to_text(), row_idx);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<table_row> sorted;
    sorted.reserve(data.row_count());
    for (const auto& entry : order) {
        sorted.push_back(std::move(data.rows[entry.second]));
    }
    data.rows = std::move(sorted);
}

// --- The vacancy comparison's keys --------------------------------------------------------------

/// An "ID вакансии" cell as a join key: cells pair only when they are equal as read (a number with
/// a number of the same value, a text with the same text, an empty cell with an empty cell).
std::string vacancy_key(const cell& value) {
    switch (value.type()) {
        case cell::kind::empty:
            return "e";
        case cell::kind::whole:
        case cell::kind::fraction:
            return "n" + value.to_text();
        case cell::kind::date:
            return "d" + value.to_text();
        case cell::kind::text:
            break;
    }
    return "t" + std::string(value.text());
}

/// The first data row whose cell in the column is a number, or a text.
struct id_kinds {
    std::optional<std::size_t> number;
    std::optional<std::size_t> text;
};

id_kinds find_id_kinds(const table& data, std::size_t id_col) {
    id_kinds found;
    for (std::size_t row_idx = 0; row_idx < data.row_count() && (!found.number || !found.text); ++row_idx) {
        const cell& value = data.rows[row_idx][id_col];
        if (value.is_number() && !found.number) {
            found.number = row_idx;
        } else if (value.is_text() && !found.text) {
            found.text = row_idx;
        }
    }
    return found;
}

/// IDs stored as numbers in one workbook and as texts in the other never pair: the comparison
/// would report every vacancy as gone and every one as new. That is refused with a message.
void check_id_kinds(const table& first, std::size_t first_col, const table& second, std::size_t second_col) {
    const id_kinds in_first = find_id_kinds(first, first_col);
    const id_kinds in_second = find_id_kinds(second, second_col);
    const auto refuse = [&](std::size_t first_row, std::size_t second_row, bool first_numbers) {
        throw unexpected_key_cell(fmt::format(
            "На листе {} колонка «{}» первого файла хранит {} (ячейка {}), а второго файла — {} (ячейка "
            "{}): вакансии двух файлов нельзя сопоставить. {}",
            vacancy_contract::vacancies_for_dynamics_sheet.name, vacancy_contract::vacancy_id_column,
            first_numbers ? "числа" : "тексты", cell_reference(first_row, first_col),
            first_numbers ? "тексты" : "числа", cell_reference(second_row, second_col), sheet_hint));
    };
    if (in_first.number && in_second.text) {
        refuse(*in_first.number, *in_second.text, true);
    }
    if (in_first.text && in_second.number) {
        refuse(*in_first.text, *in_second.number, false);
    }
}

/// The columns of "Вакансии для динамики" the comparison reads, looked up in the order their
/// absence is reported: the ID in both tables first, then the others.
struct vacancy_columns {
    std::size_t id, employer, vacancy, workplaces, link;
};

std::pair<vacancy_columns, vacancy_columns> find_vacancy_columns(const table& first, const table& second) {
    vacancy_columns in_first{};
    vacancy_columns in_second{};
    in_first.id = first.column_index(vacancy_contract::vacancy_id_column);
    in_second.id = second.column_index(vacancy_contract::vacancy_id_column);
    const std::pair<std::string_view, std::size_t vacancy_columns::*> others[] = {
        {vacancy_contract::short_employer_column, &vacancy_columns::employer},
        {vacancy_contract::vacancy_column, &vacancy_columns::vacancy},
        {vacancy_contract::workplaces_column, &vacancy_columns::workplaces},
        {vacancy_contract::vacancy_link_column, &vacancy_columns::link},
    };
    for (const auto& [name, member] : others) {
        in_first.*member = first.column_index(name);
        in_second.*member = second.column_index(name);
    }
    return {in_first, in_second};
}

// --- The run ------------------------------------------------------------------------------------

/// Reads a sheet of a summary, its named columns only: a stray value under an empty header cell,
/// however far to the right, neither becomes a key column nor makes the table as wide as the sheet.
table read_summary_sheet(open_workbook& book, std::string_view sheet) {
    return book.read(sheet, {.header_row = 1, .mode = read_mode::value, .only_named_columns = true});
}

outcome file_failure(const std::error_code& code) {
    if (is_access_denied(code)) {
        return outcome::error(messages::close_excel_for(code));
    }
    return outcome::error(messages::choose_short_output_for(code));
}

/// A sheet both summaries have, with the comparison made of it.
using compared_sheet = std::pair<std::string, comparison_kind>;

/// The sheets both workbooks have that the mode compares, in the first workbook's order.
std::vector<compared_sheet> sheets_to_compare(const open_workbook& first_book,
                                              const open_workbook& second_book, bool region_mode) {
    std::vector<compared_sheet> compared;
    for (const std::string& name : common_sheet_names(first_book.sheet_names(), second_book.sheet_names())) {
        if (const auto kind = comparison_for(name, region_mode)) {
            compared.emplace_back(name, *kind);
        }
    }
    return compared;
}

/// Where the run's time goes, reported at its end.
struct run_times {
    double reading = 0;
    double comparing = 0;
    double writing = 0;
};

/// Reads each compared sheet from both workbooks and compares it; `sheet` names the sheet being
/// compared, for the messages of its failures, and is cleared once all are done.
std::vector<std::pair<std::string, table>> compare_sheets(open_workbook& first_book,
                                                          open_workbook& second_book,
                                                          const std::vector<compared_sheet>& compared,
                                                          const run_context& context, stage_clock& clock,
                                                          run_times& times, std::string& sheet) {
    // Reading and comparing the sheets fill half the bar: building the workbook of changes takes
    // about three tenths of the run on summaries of a large region, packing it the rest.
    const run_context comparing_stage = context.stage("Сравнение сводов", 0.0, 0.5, work_unit::sheets);
    std::vector<std::pair<std::string, table>> results;
    results.reserve(compared.size());
    for (std::size_t sheet_idx = 0; sheet_idx < compared.size(); ++sheet_idx) {
        const auto& [name, kind] = compared[sheet_idx];
        sheet = name;
        const table first = read_summary_sheet(first_book, name);
        const table second = read_summary_sheet(second_book, name);
        clock.lap(times.reading);
        switch (kind) {
            case comparison_kind::count:
                results.emplace_back(name, compare_counts(first, second, name));
                break;
            case comparison_kind::vacancy:
                results.emplace_back(name, compare_vacancies(first, second));
                break;
            case comparison_kind::salary:
                results.emplace_back(name, compare_salaries(first, second, name));
                break;
        }
        clock.lap(times.comparing);
        comparing_stage.report_work(sheet_idx + 1, compared.size());
    }
    sheet.clear();
    return results;
}

/// What the charts draw, taken before the comparisons go into the workbook of changes.
std::vector<sheet_changes> changes_to_chart(const std::vector<std::pair<std::string, table>>& results,
                                            const std::vector<compared_sheet>& compared) {
    std::vector<sheet_changes> changes;
    for (std::size_t sheet_idx = 0; sheet_idx < results.size(); ++sheet_idx) {
        const auto& [name, result] = results[sheet_idx];
        if (auto largest = largest_changes(name, compared[sheet_idx].second, result)) {
            changes.push_back(std::move(*largest));
        }
    }
    return changes;
}

/// Builds the workbook of changes from the comparisons (which it empties) and saves it as `file`.
void write_changes(std::vector<std::pair<std::string, table>>& results, const fs::path& file,
                   const run_context& context) {
    const std::vector<support::color_rule> rules = {
        {.number_column = 3,
         .font_color = support::black_font,
         .fill_color = support::orange_fill,
         .find_value = '-'},
        {.number_column = 3,
         .font_color = support::black_font,
         .fill_color = support::light_green_fill,
         .find_value = '+'},
    };
    const std::vector<std::string> fixed_layout = {
        std::string(vacancy_contract::vacancies_for_dynamics_sheet.name),
        std::string(vacancy_contract::salary_by_industry_sheet.name),
        std::string(vacancy_contract::salary_by_employer_sheet.name),
    };
    const run_context writing_stage = context.stage("Запись книги изменений", 0.5, 0.78, work_unit::sheets);
    std::size_t sheets_done = 0;
    const cell_workbook book = support::write_df_to_excel_color_selection(
        results, false, rules, fixed_layout, [&writing_stage, &sheets_done, total = results.size()] {
            writing_stage.report_work(++sheets_done, total);
        });
    results.clear();
    // The last check: once saving begins, the workbook takes its place. Packing it cannot be
    // interrupted; a cancellation requested now lets the run finish.
    (void)context.stage("Сохранение книги изменений", 0.78, 1.0);
    book.save(file);
}

/// The run; `sheet` names the sheet being compared, for the messages of its failures.
outcome run(const dynamics_input& input, const run_context& context, std::string& sheet) {
    if (input.first_file.empty() || input.second_file.empty() || input.output_dir.empty()) {
        return outcome::error(messages::choose_files);
    }
    const std::string stamp = run_time_stamp(context.now);
    const bool charted = charts_wanted(input.no_charts);
    stage_clock clock(context);
    run_times times;

    // The first workbook is opened first, so that its failure is the one reported when both fail.
    // Each is opened once for all its sheets: its package, workbook part, styles and shared
    // strings are read once, not once per sheet.
    open_workbook first_book(utf8_path(input.first_file));
    open_workbook second_book(utf8_path(input.second_file));
    const std::vector<compared_sheet> compared =
        sheets_to_compare(first_book, second_book, input.region_mode != full_mode);
    clock.lap(times.reading);

    std::vector<std::pair<std::string, table>> results =
        compare_sheets(first_book, second_book, compared, context, clock, times, sheet);
    const std::vector<sheet_changes> changes =
        charted ? changes_to_chart(results, compared) : std::vector<sheet_changes>{};
    const std::string file_name =
        std::string(output_prefix) + stamp + std::string(vacancy_contract::workbook_extension);
    write_changes(results, utf8_path(input.output_dir) / utf8_path(file_name), context);
    clock.lap(times.writing);

    clock.report("reading", times.reading);
    clock.report("comparing", times.comparing);
    clock.report("writing", times.writing);
    if (!charted) {
        return outcome::info(messages::success);
    }
    // The charts come after the workbook of changes is in place, and never cost it.
    const fs::path charts_file =
        utf8_path(input.output_dir) /
        utf8_path(std::string(charts_prefix) + stamp + std::string(vacancy_contract::workbook_extension));
    const outcome with_charts = add_charts(
        outcome::info(messages::success), charts_file,
        [&] {
            return write_dynamics_charts(charts_file, changes, context.stage("Запись графиков", 0.99, 1.0));
        },
        no_changes_text);
    clock.lap("charts");
    return with_charts;
}

}  // namespace

std::optional<comparison_kind> comparison_for(std::string_view sheet, bool region_mode) {
    const bool dynamics = sheet == vacancy_contract::vacancies_for_dynamics_sheet.name;
    const bool salary_by_industry = sheet == vacancy_contract::salary_by_industry_sheet.name;
    const bool salary_by_employer = sheet == vacancy_contract::salary_by_employer_sheet.name;
    if (region_mode) {
        const bool left_out = sheet.find(employer_word) != std::string_view::npos ||
                              sheet.find(municipality_word) != std::string_view::npos || dynamics ||
                              salary_by_employer;
        if (left_out) {
            return std::nullopt;
        }
        return salary_by_industry ? comparison_kind::salary : comparison_kind::count;
    }
    if (dynamics) {
        return comparison_kind::vacancy;
    }
    if (salary_by_industry || salary_by_employer) {
        return comparison_kind::salary;
    }
    return comparison_kind::count;
}

std::vector<std::string> common_sheet_names(const std::vector<std::string>& first,
                                            const std::vector<std::string>& second) {
    std::vector<std::string> names;
    for (const std::string& name : first) {
        const bool shared = std::find(second.begin(), second.end(), name) != second.end();
        if (shared && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    const auto tracked =
        std::find(names.begin(), names.end(), vacancy_contract::tracked_vacancies_sheet.name);
    if (tracked != names.end()) {
        std::rotate(names.begin(), tracked, tracked + 1);
    }
    const auto social = std::find(names.begin(), names.end(), vacancy_contract::social_categories_sheet.name);
    if (social != names.end()) {
        std::rotate(social, social + 1, names.end());
    }
    return names;
}

table compare_counts(const table& first, const table& second, std::string_view sheet) {
    const std::size_t first_count = first.find_column(vacancy_contract::vacancy_count_header);
    if (first_count == table::npos) {
        throw NotColumnVac(std::string(sheet));
    }
    const std::size_t second_count = second.find_column(vacancy_contract::vacancy_count_header);
    if (second_count == table::npos) {
        throw NotColumnVac(std::string(sheet));
    }
    const std::vector<std::string> first_keys = count_keys(first, first_count);
    const std::vector<std::string> second_keys = count_keys(second, second_count);

    table result;
    result.columns = {std::string(key_header), std::string(first_header), std::string(second_header)};
    for (std::string& header : derived_headers()) {
        result.columns.push_back(std::move(header));
    }
    for (const paired_rows& pair : outer_join(first_keys, second_keys)) {
        const std::int64_t a = pair.first ? whole_value(first.rows[*pair.first][first_count]) : 0;
        const std::int64_t b = pair.second ? whole_value(second.rows[*pair.second][second_count]) : 0;
        table_row row;
        row.reserve(result.column_count());
        row.emplace_back(pair.first ? first_keys[*pair.first] : second_keys[*pair.second]);
        row.emplace_back(a);
        row.emplace_back(b);
        append_derived(row, a, b);
        result.rows.push_back(std::move(row));
    }
    sort_by_column(result, 0);
    return result;
}

table compare_vacancies(const table& first, const table& second) {
    const auto [in_first, in_second] = find_vacancy_columns(first, second);
    check_id_kinds(first, in_first.id, second, in_second.id);

    std::vector<std::string> first_keys;
    first_keys.reserve(first.row_count());
    for (const table_row& row : first.rows) {
        first_keys.push_back(vacancy_key(row[in_first.id]));
    }
    std::vector<std::string> second_keys;
    second_keys.reserve(second.row_count());
    for (const table_row& row : second.rows) {
        second_keys.push_back(vacancy_key(row[in_second.id]));
    }

    table result;
    result.columns = {std::string(employer_header), std::string(vacancy_contract::vacancy_column),
                      std::string(first_header), std::string(second_header)};
    for (std::string& header : derived_headers()) {
        result.columns.push_back(std::move(header));
    }
    result.columns.emplace_back(vacancy_contract::vacancy_link_column);

    // The order within one employer is the vacancy's name, then its ID, so that a vacancy that
    // closed and one that opened under the same name stand together.
    std::vector<std::pair<std::string, std::string>> tie_keys;
    static const cell absent;
    for (const paired_rows& pair : outer_join(first_keys, second_keys)) {
        const table_row* a_row = pair.first ? &first.rows[*pair.first] : nullptr;
        const table_row* b_row = pair.second ? &second.rows[*pair.second] : nullptr;
        const auto take = [](const table_row* row, std::size_t col) -> const cell& {
            return row != nullptr ? (*row)[col] : absent;
        };
        const std::int64_t a = a_row != nullptr ? whole_value((*a_row)[in_first.workplaces]) : 0;
        const std::int64_t b = b_row != nullptr ? whole_value((*b_row)[in_second.workplaces]) : 0;
        table_row row;
        row.reserve(result.column_count());
        row.push_back(union_column(take(a_row, in_first.employer), take(b_row, in_second.employer)));
        row.push_back(union_column(take(a_row, in_first.vacancy), take(b_row, in_second.vacancy)));
        row.emplace_back(a);
        row.emplace_back(b);
        append_derived(row, a, b);
        row.push_back(union_column(take(a_row, in_first.link), take(b_row, in_second.link)));
        tie_keys.emplace_back(row[1].to_text(),
                              pair.first ? first_keys[*pair.first] : second_keys[*pair.second]);
        result.rows.push_back(std::move(row));
    }

    std::vector<std::size_t> order(result.row_count());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::string> employers;
    employers.reserve(result.row_count());
    for (const table_row& row : result.rows) {
        employers.push_back(row[0].to_text());
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(employers[a], tie_keys[a]) < std::tie(employers[b], tie_keys[b]);
    });
    std::vector<table_row> sorted;
    sorted.reserve(order.size());
    for (const std::size_t row_idx : order) {
        sorted.push_back(std::move(result.rows[row_idx]));
    }
    result.rows = std::move(sorted);
    return result;
}

table compare_salaries(const table& first, const table& second, std::string_view sheet) {
    const auto salary_columns = [sheet](const table& data) {
        const std::size_t mean = data.find_column(vacancy_contract::mean_salary_header);
        const std::size_t median = data.find_column(vacancy_contract::median_salary_header);
        if (mean == table::npos || median == table::npos) {
            throw NotColumnPay(std::string(sheet));
        }
        return std::array<std::size_t, 2>{mean, median};
    };
    const std::array<std::size_t, 2> first_cols = salary_columns(first);
    const std::array<std::size_t, 2> second_cols = salary_columns(second);
    const std::vector<std::string> first_keys = salary_keys(first, first_cols, sheet, true);
    const std::vector<std::string> second_keys = salary_keys(second, second_cols, sheet, false);

    table result;
    result.columns = {std::string(key_header), std::string(mean_first_header),
                      std::string(mean_second_header), std::string(median_first_header),
                      std::string(median_second_header)};
    for (const std::string_view prefix : {mean_prefix, median_prefix}) {
        for (std::string& header : derived_headers(prefix)) {
            result.columns.push_back(std::move(header));
        }
    }
    for (const paired_rows& pair : outer_join(first_keys, second_keys)) {
        const auto value = [](const table& data, std::optional<std::size_t> row_idx, std::size_t col) {
            return row_idx ? whole_value(data.rows[*row_idx][col]) : std::int64_t{0};
        };
        const std::int64_t mean_a = value(first, pair.first, first_cols[0]);
        const std::int64_t mean_b = value(second, pair.second, second_cols[0]);
        const std::int64_t median_a = value(first, pair.first, first_cols[1]);
        const std::int64_t median_b = value(second, pair.second, second_cols[1]);
        table_row row;
        row.reserve(result.column_count());
        row.emplace_back(pair.first ? first_keys[*pair.first] : second_keys[*pair.second]);
        row.emplace_back(mean_a);
        row.emplace_back(mean_b);
        row.emplace_back(median_a);
        row.emplace_back(median_b);
        append_derived(row, mean_a, mean_b);
        append_derived(row, median_a, median_b);
        result.rows.push_back(std::move(row));
    }
    sort_by_column(result, 0);
    return result;
}

cell union_column(const cell& first, const cell& second) {
    const auto holds_value = [](const cell& value) {
        return !value.is_empty() && !(value.is_text() && value.text().empty());
    };
    if (holds_value(second)) {
        return second;
    }
    if (holds_value(first)) {
        return first;
    }
    return cell(no_value_text);
}

double round_to_hundredths(double value) {
    // Scaled, rounded to a whole number in the default rounding mode (to nearest, ties to even),
    // and scaled back: 0.125 gives 0.12 and 0.375 gives 0.38.
    return std::nearbyint(value * 100) / 100;
}

outcome prepare_diff_svod_portal(const dynamics_input& input, const run_context& context) {
    std::string sheet;
    try {
        return run(input, context, sheet);
    } catch (const NotColumnVac& e) {
        return outcome::error(not_column_vac_text(e.what()));
    } catch (const NotColumnPay& e) {
        return outcome::error(not_column_pay_text(e.what()));
    } catch (const missing_key& e) {
        return outcome::error(missing_column_text(e.name(), sheet));
    } catch (const unexpected_key_cell& e) {
        return outcome::error(e.what());
    } catch (const not_a_workbook& e) {
        return outcome::error(fmt::format("{}.\n{}", e.what(), sheet_hint));
    } catch (const sheet_not_found& e) {
        // The workbook changed between listing its sheets and reading one.
        return outcome::error(fmt::format(
            "В файле не найден лист «{}»: файл изменился во время сравнения. {}", e.sheet(), sheet_hint));
    } catch (const cannot_write& e) {
        return file_failure(e.code());
    } catch (const fs::filesystem_error& e) {
        return file_failure(e.code());
    } catch (const std::system_error& e) {
        return file_failure(e.code());
    } catch (const std::bad_alloc&) {
        return outcome::error(out_of_memory_text);
    } catch (const std::exception& e) {
        return outcome::error(std::string(unexpected_text) + e.what());
    }
}

}  // namespace orvella::summary_dynamics
