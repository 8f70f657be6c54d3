#include "time_series/summary_series_reading.hpp"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "common/utf8_text.hpp"
#include "time_series/dated_workbooks.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::time_series::series_detail {

namespace fs = std::filesystem;

namespace {

std::string missing_sheets_text(const std::vector<cell>& names) {
    return fmt::format("Отсутствуют обязательные листы {}. Данные с этих листов не обработаны.",
                       render_set(names));
}

std::string missing_columns_text(std::string_view sheet, const std::vector<cell>& names) {
    return fmt::format("На листе {} отсутствуют обязательные колонки {}", sheet, render_set(names));
}

std::string not_numbers_text(std::string_view sheet) {
    return fmt::format(
        "На листе {} в колонке {} есть значения, которые не являются числами. Данные с этого "
        "листа не обработаны.",
        sheet, vacancy_contract::vacancy_count_header);
}

std::string no_calendar_date_text(std::string_view date) {
    return fmt::format("В названии файла указана несуществующая дата {}. Данные этого файла не обработаны.",
                       date);
}

/// Sets the workbook aside with one error row; what was read before is not used, but its labels
/// stay rows of the tables.
void set_aside(workbook_data& book, std::string text) {
    book.errors.push_back(std::move(text));
    book.set_aside = true;
    for (sheet_data& data : book.sheets) {
        data.used = false;
    }
}

/// The employer-name preparation every sheet gets right after it is read: a full-name column is
/// read as the short one, and the short names' texts get the short name rule. The short names of
/// "Вакансии для динамики" are never used, so only its column is renamed.
void prepare_employer_names(table& sheet, bool shorten, short_name_cache& cache) {
    const std::size_t full = sheet.find_column(full_employer_column);
    if (full != table::npos && !sheet.has_column(vacancy_contract::short_employer_column)) {
        sheet.columns[full] = std::string(vacancy_contract::short_employer_column);
    }
    if (!shorten) {
        return;
    }
    const std::size_t col = sheet.find_column(vacancy_contract::short_employer_column);
    if (col == table::npos) {
        return;
    }
    for (table_row& row : sheet.rows) {
        cell& value = row[col];
        if (value.is_text()) {
            value = cell(cache.get(value.text()));
        }
    }
}

bool holds_sheet(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<cell> missing_columns(const table& sheet, const required_sheet& required) {
    std::vector<cell> missing;
    for (const std::string_view name : required.required) {
        if (!name.empty() && !sheet.has_column(name)) {
            missing.emplace_back(name);
        }
    }
    return missing;
}

void take_ordinary(table& sheet, sheet_data& data, bool is_industry) {
    const std::size_t count_col = sheet.column_index(vacancy_contract::vacancy_count_header);
    for (const table_row& row : sheet.rows) {
        const cell& label = row[0];
        if (is_blank(label)) {
            continue;
        }
        const cell key = label_of(label);
        auto [found, added] = data.counts.try_emplace(key, cell(std::int64_t{0}));
        if (added) {
            data.labels.push_back(key);
        }
        found->second = add_counts(found->second, row[count_col]);
    }
    // The long table's rows: the sheet without its total rows and without "Квотируемое место".
    const std::size_t quota_col = sheet.find_column(vacancy_contract::quota_column);
    table rows;
    for (std::size_t col_idx = 0; col_idx < sheet.column_count(); ++col_idx) {
        if (col_idx != quota_col) {
            rows.columns.push_back(sheet.columns[col_idx]);
        }
    }
    cell total(std::int64_t{0});
    for (table_row& row : sheet.rows) {
        if (is_total_label(row[0])) {
            continue;
        }
        total = add_counts(total, row[count_col]);
        if (quota_col != table::npos) {
            row.erase(row.begin() + static_cast<std::ptrdiff_t>(quota_col));
        }
        rows.rows.push_back(std::move(row));
    }
    data.long_rows = std::move(rows);
    if (is_industry) {
        data.total = total;
    }
}

void take_breakdown(const table& sheet, const required_sheet& required, sheet_data& data) {
    const std::size_t value_col = sheet.column_index(required.breakdown);
    const std::size_t count_col = sheet.column_index(vacancy_contract::vacancy_count_header);
    for (const table_row& row : sheet.rows) {
        cell label = label_of(row[value_col]);
        if (is_blank(label)) {
            continue;
        }
        rename_value(required.renames, label);
        auto [found, added] = data.counts.try_emplace(label, cell(std::int64_t{0}));
        if (added) {
            data.labels.push_back(label);
        }
        found->second = add_counts(found->second, row[count_col]);
    }
    data.long_rows.columns = {std::string(required.breakdown),
                              std::string(vacancy_contract::vacancy_count_header)};
    for (const auto& [label, count] : data.counts) {
        data.long_rows.rows.push_back({label, count});
    }
}

void take_dynamics(const table& sheet, const std::vector<vacancy_contract::tracked_set>& sets,
                   sheet_data& data) {
    if (sets.empty()) {
        return;
    }
    const std::size_t name_col = sheet.column_index(vacancy_contract::vacancy_column);
    const std::size_t places_col = sheet.column_index(vacancy_contract::workplaces_column);
    std::vector<std::string> names;
    std::vector<std::int64_t> places;
    for (const table_row& row : sheet.rows) {
        if (is_total_label(row[0])) {
            continue;
        }
        const cell& name = row[name_col];
        names.push_back(is_blank(name) ? std::string(vacancy_contract::unnamed_vacancy) : name.to_text());
        places.push_back(vacancy_contract::whole_value(row[places_col]));
    }
    for (const vacancy_contract::tracked_set& set : sets) {
        std::int64_t count = 0;
        for (std::size_t row_idx = 0; row_idx < names.size(); ++row_idx) {
            if (set.include.search(names[row_idx]) && !(set.exclude && set.exclude->search(names[row_idx]))) {
                count += places[row_idx];
            }
        }
        data.set_counts.push_back(count);
    }
}

/// The required sheets the workbook lacks, as its error text; nothing when it holds them all.
std::optional<std::string> missing_sheets(const std::vector<std::string>& names) {
    std::vector<cell> missing;
    for (const required_sheet& required : required_sheets()) {
        if (!holds_sheet(names, required.name())) {
            missing.emplace_back(required.name());
        }
    }
    if (missing.empty()) {
        return std::nullopt;
    }
    return missing_sheets_text(missing);
}

/// Why a prepared sheet with rows cannot be used: a required column it lacks, or a count that is no
/// number (the dynamics sheet has no counts); nothing when it can.
std::optional<std::string> unusable_sheet(const table& sheet, const required_sheet& required) {
    const std::vector<cell> absent = missing_columns(sheet, required);
    if (!absent.empty()) {
        return missing_columns_text(required.name(), absent);
    }
    if (required.kind != sheet_kind::dynamics) {
        const std::size_t count_col = sheet.column_index(vacancy_contract::vacancy_count_header);
        const bool counts =
            std::all_of(sheet.rows.begin(), sheet.rows.end(),
                        [count_col](const table_row& row) { return is_count(row[count_col]); });
        if (!counts) {
            return not_numbers_text(required.name());
        }
    }
    return std::nullopt;
}

/// Reads one required sheet of the workbook, prepares and checks it, and takes from it what the
/// time series needs. A problem that leaves the sheet out becomes an error row of the workbook; an
/// empty sheet is left out without one.
void read_required_sheet(open_workbook& file, const required_sheet& required, workbook_data& book,
                         sheet_data& data, const std::vector<vacancy_contract::tracked_set>& sets,
                         short_name_cache& cache, const run_context& cancel) {
    table sheet = file.read(
        required.name(), {.header_row = 1,
                          .mode = read_mode::value,
                          .progress = [&cancel](std::uint64_t, std::uint64_t) { cancel.check_cancelled(); },
                          // A stray value under an empty header cell
                          // must not widen the sheet's long table.
                          .only_named_columns = true});
    prepare_employer_names(sheet, required.kind != sheet_kind::dynamics, cache);
    if (sheet.rows.empty()) {
        return;
    }
    if (std::optional<std::string> problem = unusable_sheet(sheet, required)) {
        book.errors.push_back(std::move(*problem));
        return;
    }
    switch (required.kind) {
        case sheet_kind::ordinary:
            take_ordinary(sheet, data, required.wide == wide_industry);
            break;
        case sheet_kind::breakdown:
            take_breakdown(sheet, required, data);
            break;
        case sheet_kind::dynamics:
            take_dynamics(sheet, sets, data);
            break;
    }
    data.used = true;
}

}  // namespace

/// Reads one workbook: every required sheet it holds, once, each prepared and checked. Problems of
/// the workbook and its sheets become its error rows; a failure to read sets it aside.
/// `cancel` goes to the reader, so that a cancellation is seen inside a large sheet too.
void read_workbook(workbook_data& book, const std::vector<vacancy_contract::tracked_set>& sets,
                   short_name_cache& cache, const std::atomic<bool>& stop, const run_context& cancel) {
    if (!book.date_text) {
        book.errors.emplace_back(no_date_text);
        book.set_aside = true;
        return;
    }
    if (!book.date) {
        book.errors.push_back(no_calendar_date_text(*book.date_text));
        book.set_aside = true;
        return;
    }
    try {
        open_workbook file(book.path);
        const std::vector<std::string> names = file.sheet_names();
        if (std::optional<std::string> missing = missing_sheets(names)) {
            book.errors.push_back(std::move(*missing));
        }
        for (std::size_t sheet_idx = 0; sheet_idx < required_sheets().size(); ++sheet_idx) {
            if (stop.load(std::memory_order_relaxed)) {
                return;
            }
            const required_sheet& required = required_sheets()[sheet_idx];
            if (holds_sheet(names, required.name())) {
                read_required_sheet(file, required, book, book.sheets[sheet_idx], sets, cache, cancel);
            }
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const sheet_too_large& e) {
        // The reader's text names the file, the sheet and its size, which "damaged" would hide.
        set_aside(book, e.what());
    } catch (const std::exception&) {
        set_aside(book, std::string(damaged_text));
    }
}

}  // namespace orvella::time_series::series_detail
