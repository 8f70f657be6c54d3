/*
 * Narrows a vacancy table with expressions from a filter workbook, and sums the workplaces of
 * vacancies whose names match sets of tracked words. filtred_df does the first and returns the
 * reduced table. For the second, read_tracked_sets turns the rows that hold words into compiled
 * expressions, and create_chosen_vac_svod runs them over a view of the vacancies to build a
 * summary and a table for each set with rows left. Both compile their expressions through
 * compile_words before testing a vacancy, so a bad word raises an error before there is any
 * result.
 */
#include "vacancy_contract/tracked_vacancies.hpp"

#include <algorithm>
#include <filesystem>

#include "common/messages.hpp"
#include "common/number_text.hpp"
#include "common/paths.hpp"
#include "common/utf8_text.hpp"
#include "vacancy_contract/summary_layout.hpp"
#include "vacancy_contract/vacancy_cells.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::vacancy_contract {

namespace fs = std::filesystem;

namespace {

/// The prefix the reader gives a column whose header cell is empty.
constexpr std::string_view unnamed_prefix = "Unnamed: ";

/// Compiles the words joined with "|"; when that fails, names the first word that is no valid
/// expression on its own (or the joined text, when each word alone is valid).
template <class MessageFn>
regex compile_words(const std::vector<std::string>& words, MessageFn message) {
    const std::string pattern = join_pattern(words);
    try {
        return regex(pattern);
    } catch (const invalid_pattern&) {
        for (const std::string& word : words) {
            try {
                regex single(word);
            } catch (const invalid_pattern&) {
                throw bad_search_word(message(word));
            }
        }
        throw bad_search_word(message(pattern));
    }
}

/// A column of the filter file whose header cell was empty.
bool is_unheaded(const table& sheet, std::size_t col_idx) {
    // header_cells is used only when it has one entry per column, which keeps the index in range;
    // otherwise the generated column name is the only sign of an empty header.
    if (sheet.header_cells.size() == sheet.columns.size()) {
        return sheet.header_cells[col_idx].is_empty();
    }
    return sheet.columns[col_idx].starts_with(unnamed_prefix);
}

/// Splits a tracked cell at ",": parts trimmed and lower-cased, empty parts dropped.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // At the last part end becomes the text's size, so start moves one past it and the loop ends.
    // "Слесарь, ,сварщик" gives "слесарь" and "сварщик"; an empty text gives no words.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string word = to_lower(trim(text.substr(start, end - start)));
        if (!word.empty()) {
            words.push_back(std::move(word));
        }
        start = end + 1;
    }
    return words;
}

/// The text of a tracked cell, empty when the cell holds nothing but white space.
std::string tracked_text(const table_row& row, std::size_t col_idx) {
    // A row may have fewer cells than the index asks for; a missing second cell then reads as no
    // exclusions.
    if (col_idx >= row.size() || row[col_idx].is_empty()) {
        return {};
    }
    const std::string text = row[col_idx].to_text();
    return trim(text).empty() ? std::string() : text;
}

std::string join_label(const std::vector<std::string>& words) {
    std::string label;
    for (const std::string& word : words) {
        if (!label.empty()) {
            label += ',';
        }
        label += word;
    }
    return label;
}

std::string filter_word_message(std::string_view column, std::string_view word) {
    return "В файле параметров фильтрации в колонке «" + std::string(column) + "» значение «" +
           std::string(word) +
           "» не является правильным регулярным выражением.\nИсправьте это значение "
           "(например, поставьте \\ перед скобкой) и запустите обработку снова";
}

std::string tracked_word_message(std::string_view word) {
    return "В файле отслеживаемых вакансий слово «" + std::string(word) +
           "» не является правильным регулярным выражением.\nИсправьте это слово "
           "(например, поставьте \\ перед скобкой) и запустите обработку снова";
}

}  // namespace

// A repeated header gives its first column. A missing one throws missing_key, so callers need no
// check of the index.
std::size_t vacancy_view::column(std::string_view name) const {
    const auto found = std::find(columns->begin(), columns->end(), name);
    if (found == columns->end()) {
        throw missing_key(std::string(name));
    }
    return static_cast<std::size_t>(found - columns->begin());
}

// The view holds pointers to the table's columns and rows and copies neither, so the table must
// outlive it and its rows must not be added, removed or moved meanwhile.
vacancy_view view_of(const table& data) {
    vacancy_view view{&data.columns, {}};
    view.rows.reserve(data.rows.size());
    for (const table_row& row : data.rows) {
        view.rows.push_back(&row);
    }
    return view;
}

bool is_blank(const cell& value) {
    return value.is_empty() || (value.is_text() && value.text().empty());
}

// A cell for which convert_int gives no whole number counts as 0 and so adds nothing to a sum of
// workplaces.
std::int64_t whole_value(const cell& value) {
    if (value.is_whole()) {
        return value.whole();
    }
    const cell converted = convert_int(value);
    return converted.is_whole() ? converted.whole() : 0;
}

// A row must match in each headed column, while one value within a column is enough: with two
// values under one header and one under another, it needs either of the two and also the third.
// The rows that stay keep their order.
table filtred_df(table vacancies, std::string_view params_path) {
    if (is_not_chosen(params_path)) {
        return vacancies;
    }
    const table params = read_first_sheet(utf8_path(params_path), {.header_row = 1, .mode = read_mode::text});
    std::vector<std::size_t> headed;
    for (std::size_t col_idx = 0; col_idx < params.columns.size(); ++col_idx) {
        if (!is_unheaded(params, col_idx)) {
            headed.push_back(col_idx);
        }
    }
    if (headed.size() > 3) {
        throw MoreColumn("more than three filter columns");
    }
    for (const std::size_t col_idx : headed) {
        if (!vacancies.has_column(params.columns[col_idx])) {
            throw NotColumn(params.columns[col_idx]);
        }
    }
    // Compile every column's expression before filtering, so a bad value is reported whatever
    // the rows are.
    std::vector<std::pair<std::size_t, regex>> tests;
    for (const std::size_t col_idx : headed) {
        std::vector<std::string> values;
        for (const table_row& row : params.rows) {
            if (col_idx < row.size() && !row[col_idx].is_empty()) {
                values.push_back(row[col_idx].to_text());
            }
        }
        const std::string& name = params.columns[col_idx];
        // The index stored is the column's place in the vacancy table, not in the filter file,
        // because keep reads vacancy rows.
        tests.emplace_back(vacancies.column_index(name), compile_words(values, [&](std::string_view word) {
                               return filter_word_message(name, word);
                           }));
    }
    if (tests.empty()) {
        return vacancies;
    }
    // An empty cell is searched as an empty text: only an expression that can match an empty text
    // (such as the empty one of a column without values) keeps it.
    std::string scratch;
    const auto keep = [&](const table_row& row) {
        for (const auto& [col_idx, pattern] : tests) {
            const cell& value = row[col_idx];
            if (value.is_text()) {
                if (!pattern.search(value.text())) {
                    return false;
                }
            } else {
                scratch = value.to_text();
                if (!pattern.search(scratch)) {
                    return false;
                }
            }
        }
        return true;
    };
    std::erase_if(vacancies.rows, [&](const table_row& row) { return !keep(row); });
    return vacancies;
}

tracked_file read_tracked_sets(std::string_view tracked_path) {
    tracked_file result;
    if (is_not_chosen(tracked_path)) {
        return result;
    }
    const table sheet = read_first_sheet(utf8_path(tracked_path), {.header_row = 1, .mode = read_mode::text});
    if (sheet.rows.empty()) {
        return result;
    }
    // Set as soon as the sheet has a data row, even if none holds words; the summary then has just
    // a total row of 0, while without data rows it stays empty, headers included.
    result.has_data_rows = true;
    int number = 0;
    for (const table_row& row : sheet.rows) {
        const std::string words_text = tracked_text(row, 0);
        if (words_text.empty()) {
            continue;
        }
        tracked_set set;
        // Rows without words take no number: when the first and third rows hold words, their sets
        // are 1 and 2.
        set.number = ++number;
        set.words = split_words(words_text);
        set.exclusions = split_words(tracked_text(row, 1));
        set.label = join_label(set.words);
        set.include = compile_words(set.words, tracked_word_message);
        // exclude stays unset without exclusion words, since an empty expression matches any name
        // and would drop all of the set's matches.
        if (!set.exclusions.empty()) {
            set.exclude = compile_words(set.exclusions, tracked_word_message);
        }
        result.sets.push_back(std::move(set));
    }
    return result;
}

tracked_result create_chosen_vac_svod(const vacancy_view& vacancies, const tracked_file& tracked) {
    tracked_result result;
    // Returns before the column lookups, so without tracked rows the vacancy table may lack the
    // name and workplaces columns.
    if (!tracked.has_data_rows) {
        return result;
    }
    const std::size_t name_col = vacancies.column(vacancy_column);
    const std::size_t places_col = vacancies.column(workplaces_column);
    // The names as matched: a vacancy without a name reads "Не заполнено".
    std::vector<std::string> names;
    names.reserve(vacancies.rows.size());
    for (const table_row* row : vacancies.rows) {
        const cell& name = (*row)[name_col];
        names.push_back(is_blank(name) ? std::string(unnamed_vacancy) : name.to_text());
    }
    for (const std::string_view header : tracked_vacancies_sheet.columns()) {
        result.summary.columns.emplace_back(header);
    }
    std::int64_t total = 0;
    for (const tracked_set& set : tracked.sets) {
        std::vector<std::size_t> matched;
        for (std::size_t row_idx = 0; row_idx < names.size(); ++row_idx) {
            if (set.include.search(names[row_idx])) {
                matched.push_back(row_idx);
            }
        }
        // A set that matches no name gets no summary row. This is tested before the exclusions, so
        // a set whose matches are all excluded still gets a row, with 0, but no table in per_set.
        if (matched.empty()) {
            continue;
        }
        if (set.exclude) {
            std::erase_if(matched, [&](std::size_t row_idx) { return set.exclude->search(names[row_idx]); });
        }
        std::int64_t count = 0;
        table rows;
        rows.columns = *vacancies.columns;
        for (const std::size_t row_idx : matched) {
            const table_row& row = *vacancies.rows[row_idx];
            count = saturating_add(count, whole_value(row[places_col]));
            // The row is copied, so the placeholder for a blank name goes into the copy and the
            // source vacancies stay as they were.
            rows.rows.push_back(row);
            if (is_blank(row[name_col])) {
                rows.rows.back()[name_col] = cell(unnamed_vacancy);
            }
        }
        result.summary.rows.push_back({cell(set.label), cell(count)});
        // The total adds workplaces set by set, and sets may overlap: a vacancy with 2 places
        // matched by two sets adds 4.
        total = saturating_add(total, count);
        if (!rows.rows.empty()) {
            result.per_set.emplace_back(set.number, std::move(rows));
        }
    }
    result.summary.rows.push_back({cell(total_label), cell(total)});
    return result;
}

tracked_result create_chosen_vac_svod(const table& vacancies, std::string_view tracked_path) {
    return create_chosen_vac_svod(view_of(vacancies), read_tracked_sets(tracked_path));
}

}  // namespace orvella::vacancy_contract
