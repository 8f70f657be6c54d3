#include "time_series/create_time_series_svod.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>  // std::bad_alloc
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "common/text_map.hpp"
#include "common/time_stamp.hpp"
#include "common/utf8_text.hpp"
#include "time_series/dated_workbooks.hpp"
#include "vacancy_contract/summary_layout.hpp"
#include "vacancy_contract/tracked_vacancies.hpp"
#include "vacancy_contract/vacancy_cells.hpp"
#include "xlsx/staged_writes.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_file.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::time_series {

namespace fs = std::filesystem;

namespace {

// --- Names of the run's own workbooks and columns -----------------------------------------------

constexpr std::string_view horizontal_prefix = "Горизонтальный вид ";
constexpr std::string_view vertical_prefix = "Вертикальный вид ";
constexpr std::string_view long_tables_prefix = "Для сводов ";
constexpr std::string_view errors_prefix = "Ошибки_";
constexpr std::string_view separate_folder_name = "Отдельные своды";

constexpr std::string_view date_column = "Данные_на";
constexpr std::string_view region_total_label = "Вакансий по региону";
/// The total row of an employer sheet once its names went through the short name rule.
constexpr std::string_view upper_total_label = "ИТОГО";
/// The full employer name of older summaries, read as the short one.
constexpr std::string_view full_employer_column = "Полное название работодателя";

/// Tables of this many rows or more are written untransposed in the vertical view as well: their
/// labels would not fit across a sheet.
constexpr std::size_t max_transposed_rows = 10'000;

// --- Messages -----------------------------------------------------------------------------------

constexpr std::string_view out_of_memory_text =
    "Не хватает памяти для построения временных рядов. Закройте другие программы и запустите обработку снова";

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

std::string same_date_text(std::string_view date, std::string_view first, std::string_view second) {
    return fmt::format(
        "Файлы «{}» и «{}» относятся к одной дате {}. Для каждой даты в папке должен быть один свод: "
        "уберите лишние файлы (например, своды по квотируемым вакансиям или по иностранцам) и запустите "
        "обработку снова",
        first, second, date);
}

std::string same_tracked_label_text(std::string_view label) {
    return fmt::format(
        "В файле отслеживаемых вакансий несколько строк с одинаковым набором слов «{}». Оставьте одну из них "
        "и "
        "запустите обработку снова",
        label);
}

// --- The sheets read from each summary ----------------------------------------------------------

enum class sheet_kind { ordinary, dynamics, breakdown };

/// The wide tables, in output order.
enum wide_id : std::size_t {
    wide_total,
    wide_selected,
    wide_industry,
    wide_municipality,
    wide_employer,
    wide_education,
    wide_schedule,
    wide_employment,
    wide_experience,
    wide_quota_industry,
    wide_quota_employer,
    wide_count,
};

/// The wide tables' names (the name the failure of a breakdown without data gives) and their
/// sheets in the two wide-table workbooks.
constexpr std::array<std::string_view, wide_count> wide_names{
    "Всего вакансий",
    "Выбранные вакансии",
    "Вакансии по отраслям",
    "Вакансии по муниципалитетам",
    "Вакансии по работодателям",
    "Образование",
    "График работы",
    "Тип занятости",
    "Требуемый опыт работы в годах",
    "Квоты по отраслям",
    "Квоты по работодателям",
};
constexpr std::array<std::string_view, wide_count> wide_sheets{
    "Всего вакансий",
    "Выбранные вакансии",
    "Вакансии по отраслям",
    "Вакансии по муниципалитетам",
    "Вакансии по работодателям",
    "Образование Вак",
    "График работы Вак",
    "Тип занятости Вак",
    "Опыт Вак",
    "Квоты по отраслям",
    "Квоты по работодателям",
};

/// The long tables, in output order.
enum long_id : std::size_t {
    long_total,
    long_industry,
    long_municipality,
    long_dynamics,
    long_employer,
    long_education,
    long_schedule,
    long_employment,
    long_quota_industry,
    long_quota_employer,
    long_experience,
    long_count,
};

struct long_layout {
    std::string_view sheet;  // its sheet in "Для сводов" and its file name in "Отдельные своды"
    std::string_view label;  // its first column; none for the total
};

constexpr std::array<long_layout, long_count> long_layouts{{
    {"Всего вакансий", {}},
    {"Вакансии по отраслям", vacancy_contract::industry_column},
    {"Вакансии по муниципалитетам", vacancy_contract::municipality_column},
    {"Динамика по вакансиям", vacancy_contract::vacancy_column},
    {"Вакансии по работодателям", vacancy_contract::short_employer_column},
    {"Образование Вак", vacancy_contract::education_column},
    {"График работы Вак", vacancy_contract::schedule_column},
    {"Тип занятости Вак", vacancy_contract::employment_type_column},
    {"Квоты по отраслям", vacancy_contract::industry_column},
    {"Квоты по работодателям", vacancy_contract::short_employer_column},
    {"Опыт Вак", vacancy_contract::experience_column},
}};

/// One sheet every summary should hold, in the order the sheets are visited.
struct required_sheet {
    const vacancy_contract::summary_sheet_layout* sheet;
    sheet_kind kind;
    /// The columns the sheet must have.
    std::array<std::string_view, 5> required;
    /// The column a breakdown sheet counts by.
    std::string_view breakdown;
    std::span<const value_rename> renames;
    wide_id wide;
    long_id long_table;

    [[nodiscard]] std::string_view name() const { return sheet->name; }
};

const std::array<required_sheet, 10>& required_sheets() {
    using namespace vacancy_contract;
    static const std::array<required_sheet, 10> sheets{{
        {&vacancies_by_industry_sheet,
         sheet_kind::ordinary,
         {industry_column, vacancy_count_header},
         {},
         {},
         wide_industry,
         long_industry},
        {&vacancies_by_municipality_sheet,
         sheet_kind::ordinary,
         {municipality_column, vacancy_count_header},
         {},
         {},
         wide_municipality,
         long_municipality},
        {&vacancies_for_dynamics_sheet,
         sheet_kind::dynamics,
         {short_employer_column, vacancy_column, workplaces_column, vacancy_id_column, vacancy_link_column},
         {},
         {},
         wide_selected,
         long_dynamics},
        {&vacancies_by_employer_sheet,
         sheet_kind::ordinary,
         {short_employer_column, vacancy_count_header},
         {},
         {},
         wide_employer,
         long_employer},
        {&education_by_industry_sheet,
         sheet_kind::breakdown,
         {industry_column, education_column, vacancy_count_header},
         education_column,
         education_renames,
         wide_education,
         long_education},
        {&schedule_by_industry_sheet,
         sheet_kind::breakdown,
         {industry_column, schedule_column, vacancy_count_header},
         schedule_column,
         schedule_renames,
         wide_schedule,
         long_schedule},
        {&employment_type_by_industry_sheet,
         sheet_kind::breakdown,
         {industry_column, employment_type_column, vacancy_count_header},
         employment_type_column,
         employment_type_renames,
         wide_employment,
         long_employment},
        {&quotas_by_industry_sheet,
         sheet_kind::ordinary,
         {industry_column, vacancy_count_header},
         {},
         {},
         wide_quota_industry,
         long_quota_industry},
        {&quotas_by_employer_sheet,
         sheet_kind::ordinary,
         {short_employer_column, vacancy_count_header},
         {},
         {},
         wide_quota_employer,
         long_quota_employer},
        {&experience_by_industry_sheet,
         sheet_kind::breakdown,
         {industry_column, experience_column, vacancy_count_header},
         experience_column,
         {},
         wide_experience,
         long_experience},
    }};
    return sheets;
}

// --- Labels and counts --------------------------------------------------------------------------

struct label_order {
    bool operator()(const cell& left, const cell& right) const { return label_less(left, right); }
};

/// Counts per label, labels in ascending order.
using label_counts = std::map<cell, cell, label_order>;

bool is_total_label(const cell& value) {
    return value.is_text() &&
           (value.text() == vacancy_contract::total_label || value.text() == upper_total_label);
}

/// A label as the tables hold it: a date becomes its text, so that every label is a number or a
/// text.
cell label_of(const cell& value) {
    return value.is_date() ? cell(value.to_text()) : value;
}

/// The sum of two counts: whole while both are whole and the sum fits, else fractional.
cell add_counts(const cell& left, const cell& right) {
    if (left.is_empty()) {
        return right.is_empty() ? cell(std::int64_t{0}) : right;
    }
    if (right.is_empty()) {
        return left;
    }
    if (left.is_whole() && right.is_whole()) {
        std::int64_t sum = 0;
        if (!__builtin_add_overflow(left.whole(), right.whole(), &sum)) {
            return cell(sum);
        }
    }
    return cell(left.number() + right.number());
}

/// True when a count cell holds a number or nothing.
bool is_count(const cell& value) {
    return value.is_empty() || value.is_number();
}

// --- One workbook -------------------------------------------------------------------------------

/// What a usable sheet of one workbook gives the time series.
struct sheet_data {
    bool used = false;
    /// Labels the sheet adds to its wide table's rows (totals included; they are left out later).
    std::vector<cell> labels;
    /// Ordinary sheets: the count per label; breakdown sheets: the sum per renamed value.
    label_counts counts;
    /// Ordinary sheets: the rows of the long table (without the total rows and without
    /// "Квотируемое место"); breakdown sheets: the sums as rows; empty for the others.
    table long_rows;
    /// "Вакансии для динамики": the workplaces of each tracked set, in set order.
    std::vector<std::int64_t> set_counts;
    /// "Вакансии по отраслям": the sum of the counts of its rows without the total rows.
    cell total;
};

/// What one input workbook gives the run.
struct workbook_data {
    fs::path path;
    std::string name;
    std::optional<std::string> date_text;
    std::optional<date_time> date;
    std::vector<std::string> errors;
    /// Left out of the time series (no date, or the file could not be read); labels found before
    /// a failure still count.
    bool set_aside = false;
    std::array<sheet_data, 10> sheets;
};

/// The short names of employers already worked out; a run meets the same names in every workbook.
class short_name_cache {
  public:
    const std::string& get(std::string_view name) {
        auto found = names_.find(name);
        if (found == names_.end()) {
            found = names_.emplace(std::string(name), vacancy_contract::create_short_name(name)).first;
        }
        return found->second;
    }

  private:
    text_map<std::string> names_;
};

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
        const auto holds = [&names](std::string_view name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        std::vector<cell> missing;
        for (const required_sheet& required : required_sheets()) {
            if (!holds(required.name())) {
                missing.emplace_back(required.name());
            }
        }
        if (!missing.empty()) {
            book.errors.push_back(missing_sheets_text(missing));
        }
        for (std::size_t sheet_idx = 0; sheet_idx < required_sheets().size(); ++sheet_idx) {
            if (stop.load(std::memory_order_relaxed)) {
                return;
            }
            const required_sheet& required = required_sheets()[sheet_idx];
            if (!holds(required.name())) {
                continue;
            }
            table sheet = file.read(required.name(), {.header_row = 1,
                                                      .mode = read_mode::value,
                                                      .progress = [&cancel](std::uint64_t, std::uint64_t) {
                                                          cancel.check_cancelled();
                                                      }});
            prepare_employer_names(sheet, required.kind != sheet_kind::dynamics, cache);
            if (sheet.rows.empty()) {
                continue;
            }
            const std::vector<cell> absent = missing_columns(sheet, required);
            if (!absent.empty()) {
                book.errors.push_back(missing_columns_text(required.name(), absent));
                continue;
            }
            if (required.kind != sheet_kind::dynamics) {
                const std::size_t count_col = sheet.column_index(vacancy_contract::vacancy_count_header);
                const bool counts =
                    std::all_of(sheet.rows.begin(), sheet.rows.end(),
                                [count_col](const table_row& row) { return is_count(row[count_col]); });
                if (!counts) {
                    book.errors.push_back(not_numbers_text(required.name()));
                    continue;
                }
            }
            sheet_data& data = book.sheets[sheet_idx];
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
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        book.errors.emplace_back(damaged_text);
        book.set_aside = true;
        // What was read before the failure is not used, but its labels stay rows of the tables.
        for (sheet_data& data : book.sheets) {
            data.used = false;
        }
    }
}

/// Reads the workbooks on up to two threads (the machine's second core reads ahead), handing each
/// to `done` on the calling thread in their order as soon as it and those before it are read.
template <class Done>
void read_workbooks(std::vector<workbook_data>& books, const std::vector<vacancy_contract::tracked_set>& sets,
                    const run_context& cancel, Done done) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
    const std::size_t helpers = std::min<std::size_t>(threads - 1, books.size() > 1 ? books.size() - 1 : 0);

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::vector<std::atomic<bool>> ready(books.size());
    std::vector<std::exception_ptr> failures(books.size());
    std::mutex mutex;
    std::condition_variable finished;

    const auto work = [&] {
        short_name_cache cache;
        for (;;) {
            const std::size_t book_idx = next.fetch_add(1);
            if (book_idx >= books.size() || stop.load()) {
                return;
            }
            try {
                read_workbook(books[book_idx], sets, cache, stop, cancel);
            } catch (...) {
                failures[book_idx] = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                ready[book_idx].store(true);
            }
            finished.notify_all();
        }
    };

    std::vector<std::jthread> pool;
    // The helpers stop (and are joined) whatever way this function is left.
    struct stopper {
        std::atomic<bool>& stop;
        std::vector<std::jthread>& pool;
        ~stopper() {
            stop.store(true);
            pool.clear();
        }
    } stop_helpers{stop, pool};
    for (std::size_t helper = 0; helper < helpers; ++helper) {
        pool.emplace_back(work);
    }
    short_name_cache cache;
    for (std::size_t book_idx = 0; book_idx < books.size(); ++book_idx) {
        // The calling thread reads too, taking the next workbook nobody has begun.
        while (!ready[book_idx].load()) {
            const std::size_t own = next.fetch_add(1);
            if (own >= books.size()) {
                std::unique_lock lock(mutex);
                finished.wait(lock, [&] { return ready[book_idx].load(); });
                break;
            }
            try {
                read_workbook(books[own], sets, cache, stop, cancel);
            } catch (...) {
                failures[own] = std::current_exception();
            }
            std::lock_guard lock(mutex);
            ready[own].store(true);
        }
        if (failures[book_idx]) {
            std::rethrow_exception(failures[book_idx]);
        }
        done(book_idx);
    }
}

// --- Wide tables --------------------------------------------------------------------------------

/// One column of a wide table: its date and a cell per row (empty where the date has no value).
struct date_column_data {
    date_time date;
    std::string text;
    std::vector<cell> values;
};

struct wide_table {
    std::vector<cell> labels;
    std::vector<date_column_data> columns;
    /// Breakdown tables keep the rows without a value empty while they have one date column.
    bool breakdown = false;

    void add_column(const workbook_data& book, const label_counts& counts) {
        date_column_data column{*book.date, *book.date_text, {}};
        column.values.reserve(labels.size());
        for (const cell& label : labels) {
            const auto found = counts.find(label);
            column.values.push_back(found != counts.end() ? found->second : cell());
        }
        columns.push_back(std::move(column));
    }

    /// Orders the date columns by date and fills the cells without a value with 0, except in a
    /// breakdown table with a single date.
    void finish() {
        std::stable_sort(
            columns.begin(), columns.end(),
            [](const date_column_data& a, const date_column_data& b) { return a.date < b.date; });
        if (breakdown && columns.size() < 2) {
            return;
        }
        for (date_column_data& column : columns) {
            for (cell& value : column.values) {
                if (value.is_empty()) {
                    value = cell(std::int64_t{0});
                }
            }
        }
    }
};

// --- Long tables --------------------------------------------------------------------------------

/// A long table: the rows of each workbook in turn, under the columns of all of them.
struct long_table {
    std::vector<std::string> columns;
    struct part {
        table rows;
        std::string date;
    };
    std::vector<part> parts;

    void append(table rows, std::string date) {
        for (const std::string& name : rows.columns) {
            if (std::find(columns.begin(), columns.end(), name) == columns.end()) {
                columns.push_back(name);
            }
        }
        parts.push_back({std::move(rows), std::move(date)});
    }

    [[nodiscard]] std::size_t row_count() const {
        std::size_t rows = 0;
        for (const part& piece : parts) {
            rows += piece.rows.row_count();
        }
        return rows;
    }
};

long_table make_long_table(const long_layout& shape) {
    long_table result;
    if (!shape.label.empty()) {
        result.columns.emplace_back(shape.label);
    }
    result.columns.emplace_back(vacancy_contract::vacancy_count_header);
    result.columns.emplace_back(date_column);
    return result;
}

// --- Writing ------------------------------------------------------------------------------------

std::uint16_t column_number(std::size_t col_idx) {
    return static_cast<std::uint16_t>(
        std::min<std::size_t>(col_idx, std::numeric_limits<std::uint16_t>::max()));
}

std::uint32_t row_number(std::size_t row_idx) {
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(row_idx, std::numeric_limits<std::uint32_t>::max()));
}

/// Calls the run's progress every few hundred rows, which also checks for cancellation.
class write_meter {
  public:
    write_meter(const run_context& stage, std::size_t total)
        : stage_(stage), total_(std::max<std::size_t>(total, 1)) {}

    void rows(std::size_t count) {
        std::lock_guard lock(mutex_);
        done_ += count;
        stage_.report_progress(static_cast<double>(done_) / static_cast<double>(total_));
    }

  private:
    const run_context& stage_;
    std::size_t total_;
    std::mutex mutex_;
    std::size_t done_ = 0;
};

void write_value(xlsx_file& file, std::size_t sheet, std::size_t row, std::size_t col, const cell& value) {
    if (!value.is_empty()) {
        file.write(sheet, row_number(row), column_number(col), value, nullptr, true);
    }
}

/// A wide table as it is: an empty A1, the dates across row 1, the labels down column A.
void write_wide_sheet(xlsx_file& file, std::string_view name, const wide_table& data, write_meter& meter) {
    const std::size_t sheet = file.add_sheet(name);
    if (data.labels.empty() && data.columns.empty()) {
        return;
    }
    file.declare_extent(sheet, row_number(data.labels.size()), column_number(data.columns.size()));
    for (std::size_t col_idx = 0; col_idx < data.columns.size(); ++col_idx) {
        file.write(sheet, 0, column_number(col_idx + 1), cell(data.columns[col_idx].text), &header_style());
    }
    for (std::size_t row_idx = 0; row_idx < data.labels.size(); ++row_idx) {
        file.write(sheet, row_number(row_idx + 1), 0, data.labels[row_idx], &header_style());
        for (std::size_t col_idx = 0; col_idx < data.columns.size(); ++col_idx) {
            write_value(file, sheet, row_idx + 1, col_idx + 1, data.columns[col_idx].values[row_idx]);
        }
        if ((row_idx + 1) % rows_per_report == 0) {
            meter.rows(rows_per_report);
        }
    }
    meter.rows(data.labels.size() % rows_per_report);
}

/// A wide table transposed: an empty A1, the labels across row 1, the dates down column A.
void write_transposed_sheet(xlsx_file& file, std::string_view name, const wide_table& data,
                            write_meter& meter) {
    const std::size_t sheet = file.add_sheet(name);
    file.declare_extent(sheet, row_number(data.columns.size()), column_number(data.labels.size()));
    for (std::size_t label_idx = 0; label_idx < data.labels.size(); ++label_idx) {
        file.write(sheet, 0, column_number(label_idx + 1), data.labels[label_idx], &header_style());
    }
    for (std::size_t col_idx = 0; col_idx < data.columns.size(); ++col_idx) {
        const date_column_data& column = data.columns[col_idx];
        file.write(sheet, row_number(col_idx + 1), 0, cell(column.text), &header_style());
        for (std::size_t label_idx = 0; label_idx < data.labels.size(); ++label_idx) {
            write_value(file, sheet, col_idx + 1, label_idx + 1, column.values[label_idx]);
        }
    }
    meter.rows(data.labels.size());
}

bool transposes(const wide_table& data) {
    return !data.labels.empty() && data.labels.size() < max_transposed_rows;
}

std::unique_ptr<xlsx_file> write_wide_workbook(const fs::path& target,
                                               const std::array<wide_table, wide_count>& wide, bool vertical,
                                               write_meter& meter) {
    std::size_t cells = 0;
    for (const wide_table& data : wide) {
        cells += (data.labels.size() + 1) * (data.columns.size() + 1);
    }
    auto file = std::make_unique<xlsx_file>(
        target, xlsx_file_options{.constant_memory = cells > constant_memory_cells});
    for (std::size_t wide_idx = 0; wide_idx < wide_count; ++wide_idx) {
        const wide_table& data = wide[wide_idx];
        if (vertical && transposes(data)) {
            write_transposed_sheet(*file, wide_sheets[wide_idx], data, meter);
        } else {
            write_wide_sheet(*file, wide_sheets[wide_idx], data, meter);
        }
    }
    file->write_temporary();
    return file;
}

/// A long table: its column names in row 1, then the rows of each workbook under them, its date in
/// "Данные_на" and 0 in every cell without a value.
void write_long_sheet(xlsx_file& file, std::string_view name, const long_table& data, write_meter& meter) {
    const std::size_t sheet = file.add_sheet(name);
    file.declare_extent(sheet, row_number(data.row_count()),
                        column_number(data.columns.empty() ? 0 : data.columns.size() - 1));
    for (std::size_t col_idx = 0; col_idx < data.columns.size(); ++col_idx) {
        file.write(sheet, 0, column_number(col_idx), cell(data.columns[col_idx]), &header_style());
    }
    const auto date_col = static_cast<std::size_t>(
        std::find(data.columns.begin(), data.columns.end(), date_column) - data.columns.begin());
    const cell zero(std::int64_t{0});
    std::size_t row_idx = 0;
    std::vector<std::size_t> places;
    std::vector<const cell*> values(data.columns.size());
    for (const long_table::part& piece : data.parts) {
        places.clear();
        for (const std::string& column : piece.rows.columns) {
            places.push_back(static_cast<std::size_t>(
                std::find(data.columns.begin(), data.columns.end(), column) - data.columns.begin()));
        }
        const cell date(piece.date);
        for (const table_row& row : piece.rows.rows) {
            std::fill(values.begin(), values.end(), &zero);
            values[date_col] = &date;
            for (std::size_t col_idx = 0; col_idx < row.size() && col_idx < places.size(); ++col_idx) {
                if (!is_blank(row[col_idx])) {
                    values[places[col_idx]] = &row[col_idx];
                }
            }
            ++row_idx;
            for (std::size_t col_idx = 0; col_idx < values.size(); ++col_idx) {
                write_value(file, sheet, row_idx, col_idx, *values[col_idx]);
            }
            if (row_idx % rows_per_report == 0) {
                meter.rows(rows_per_report);
            }
        }
    }
    meter.rows(row_idx % rows_per_report);
}

std::unique_ptr<xlsx_file> open_for(const fs::path& target, std::size_t cells) {
    return std::make_unique<xlsx_file>(target,
                                       xlsx_file_options{.constant_memory = cells > constant_memory_cells});
}

std::size_t long_cells(const long_table& data) {
    return (data.row_count() + 1) * data.columns.size();
}

// --- The run ------------------------------------------------------------------------------------

/// Removes the folder "Отдельные своды" when this run created it and leaves it empty.
struct created_folder {
    fs::path path;
    bool created = false;
    bool keep = false;
    ~created_folder() {
        if (created && !keep) {
            std::error_code ignored;
            fs::remove(path, ignored);  // only an empty folder goes
        }
    }
};

outcome run(const summary_series_input& input, const run_context& context) {
    if (input.data_folder.empty() || input.output_dir.empty()) {
        return outcome::error(messages::choose_files);
    }
    const std::string stamp = run_time_stamp(context.now);
    const fs::path data_folder = utf8_path(input.data_folder);
    const fs::path output_dir = utf8_path(input.output_dir);

    // The tracked sets, read before any summary.
    std::vector<vacancy_contract::tracked_set> sets =
        vacancy_contract::read_tracked_sets(input.tracked_file).sets;
    for (std::size_t set_idx = 0; set_idx < sets.size(); ++set_idx) {
        for (std::size_t other = 0; other < set_idx; ++other) {
            if (sets[other].label == sets[set_idx].label) {
                return outcome::error(same_tracked_label_text(sets[set_idx].label));
            }
        }
    }

    if (!fs::is_directory(data_folder) || !fs::is_directory(output_dir)) {
        return outcome::error(messages::move_input_to_root);
    }
    const std::vector<fs::path> files = find_dated_workbooks(data_folder, summary_extensions);
    const bool has_xlsx = std::any_of(files.begin(), files.end(), [](const fs::path& file) {
        return path_utf8(file.filename()).ends_with(xlsx_extension);
    });
    if (!has_xlsx) {
        throw NotFile(std::string(no_excel_files_text));
    }

    std::vector<workbook_data> books(files.size());
    std::map<std::string, std::size_t> first_of_date;
    for (std::size_t book_idx = 0; book_idx < files.size(); ++book_idx) {
        workbook_data& book = books[book_idx];
        book.path = files[book_idx];
        book.name = dated_workbook_name(path_utf8(files[book_idx].filename()), summary_extensions);
        book.date_text = file_date_text(book.name);
        if (book.date_text) {
            book.date = calendar_date(*book.date_text);
        }
        // Two summaries of one date cannot both be a column of the series; which one was meant
        // is the user's to say.
        if (book.date) {
            const auto [found, added] = first_of_date.try_emplace(*book.date_text, book_idx);
            if (!added) {
                return outcome::error(same_date_text(*book.date_text, books[found->second].name, book.name));
            }
        }
    }

    stage_clock clock(context);
    // Every workbook is read once: its labels, its counts and its long-table rows.
    // The shares follow where the time goes on a folder of a few dozen summaries: reading two
    // thirds, building an eighth, writing the rest.
    const run_context reading = context.stage("Чтение сводов", 0.0, 0.65, work_unit::workbooks);
    table errors = make_error_list();
    std::array<std::vector<cell>, wide_count> label_sets;
    read_workbooks(books, sets, reading, [&](std::size_t book_idx) {
        const workbook_data& book = books[book_idx];
        context.report_trace(path_utf8(book.path.filename()));
        for (const std::string& text : book.errors) {
            add_error(errors, book.name, text);
        }
        for (std::size_t sheet_idx = 0; sheet_idx < required_sheets().size(); ++sheet_idx) {
            const std::vector<cell>& labels = book.sheets[sheet_idx].labels;
            std::vector<cell>& target = label_sets[required_sheets()[sheet_idx].wide];
            target.insert(target.end(), labels.begin(), labels.end());
        }
        reading.report_work(book_idx + 1, books.size());
    });

    clock.lap("reading");
    const run_context building = context.stage("Построение временных рядов", 0.65, 0.78);
    std::array<wide_table, wide_count> wide;
    for (std::size_t wide_idx = 0; wide_idx < wide_count; ++wide_idx) {
        building.check_cancelled();
        std::vector<cell>& labels = label_sets[wide_idx];
        std::sort(labels.begin(), labels.end(), label_less);
        labels.erase(
            std::unique(labels.begin(), labels.end(),
                        [](const cell& a, const cell& b) { return !label_less(a, b) && !label_less(b, a); }),
            labels.end());
        std::erase_if(labels, is_total_label);
        wide[wide_idx].labels = std::move(labels);
    }
    wide[wide_total].labels = {cell(region_total_label)};
    for (const vacancy_contract::tracked_set& set : sets) {
        wide[wide_selected].labels.emplace_back(set.label);
    }
    std::sort(wide[wide_selected].labels.begin(), wide[wide_selected].labels.end(), label_less);
    for (const wide_id breakdown : {wide_education, wide_schedule, wide_employment, wide_experience}) {
        wide[breakdown].breakdown = true;
    }

    std::array<long_table, long_count> longs;
    for (std::size_t long_idx = 0; long_idx < long_count; ++long_idx) {
        longs[long_idx] = make_long_table(long_layouts[long_idx]);
    }
    for (std::size_t book_idx = 0; book_idx < books.size(); ++book_idx) {
        workbook_data& book = books[book_idx];
        building.report_progress(static_cast<double>(book_idx) / static_cast<double>(books.size()));
        if (book.set_aside) {
            continue;
        }
        for (std::size_t sheet_idx = 0; sheet_idx < required_sheets().size(); ++sheet_idx) {
            const required_sheet& required = required_sheets()[sheet_idx];
            sheet_data& data = book.sheets[sheet_idx];
            if (!data.used) {
                continue;
            }
            if (required.kind == sheet_kind::dynamics) {
                if (sets.empty()) {
                    continue;
                }
                label_counts counts;
                table rows;
                rows.columns = {std::string(vacancy_contract::vacancy_column),
                                std::string(vacancy_contract::vacancy_count_header)};
                for (std::size_t set_idx = 0; set_idx < sets.size(); ++set_idx) {
                    counts.emplace(cell(sets[set_idx].label), cell(data.set_counts[set_idx]));
                    rows.rows.push_back({cell(sets[set_idx].label), cell(data.set_counts[set_idx])});
                }
                wide[wide_selected].add_column(book, counts);
                longs[long_dynamics].append(std::move(rows), *book.date_text);
                continue;
            }
            wide[required.wide].add_column(book, data.counts);
            if (required.wide == wide_industry) {
                wide[wide_total].add_column(book, label_counts{{cell(region_total_label), data.total}});
                longs[long_total].append(
                    make_table({std::string(vacancy_contract::vacancy_count_header)}, {{data.total}}),
                    *book.date_text);
            }
            longs[required.long_table].append(std::move(data.long_rows), *book.date_text);
            data.counts.clear();
        }
    }
    for (const wide_id breakdown : {wide_education, wide_schedule, wide_employment, wide_experience}) {
        if (wide[breakdown].columns.empty()) {
            throw missing_key(std::string(wide_names[breakdown]));
        }
    }
    for (wide_table& data : wide) {
        data.finish();
    }

    clock.lap("building");
    // Writing: every workbook goes into its temporary file first and all take their places at the
    // end, in this order, so that a cancelled run leaves nothing and a failed one what writing them
    // one after another would have left.
    const run_context writing = context.stage("Запись книг", 0.78, 1.0);
    std::size_t total_rows = 0;
    for (const wide_table& data : wide) {
        total_rows += 2 * data.labels.size();
    }
    for (const long_table& data : longs) {
        total_rows += 2 * data.row_count();
    }
    write_meter meter(writing, total_rows);

    const fs::path separate_folder = output_dir / utf8_path(separate_folder_name);
    created_folder made{separate_folder, !fs::exists(separate_folder)};
    const auto named = [&](std::string_view prefix) {
        return output_dir /
               utf8_path(std::string(prefix) + stamp + std::string(vacancy_contract::workbook_extension));
    };
    staged_writes writes;
    writes.write_concurrently({
        [&](staged_writes::workbooks& out) {
            out.push_back(write_wide_workbook(named(horizontal_prefix), wide, false, meter));
            out.push_back(write_wide_workbook(named(vertical_prefix), wide, true, meter));
        },
        [&](staged_writes::workbooks& out) {
            std::size_t cells = 0;
            for (const long_table& data : longs) {
                cells += long_cells(data);
            }
            auto file = open_for(named(long_tables_prefix), cells);
            for (std::size_t long_idx = 0; long_idx < long_count; ++long_idx) {
                write_long_sheet(*file, long_layouts[long_idx].sheet, longs[long_idx], meter);
            }
            file->write_temporary();
            out.push_back(std::move(file));
        },
    });
    writes.write([&](staged_writes::workbooks& out) {
        for (std::size_t long_idx = 0; long_idx < long_count; ++long_idx) {
            const fs::path target =
                separate_folder / utf8_path(std::string(long_layouts[long_idx].sheet) +
                                            std::string(vacancy_contract::workbook_extension));
            auto file = open_for(target, long_cells(longs[long_idx]));
            write_long_sheet(*file, "Sheet1", longs[long_idx], meter);
            file->write_temporary();
            out.push_back(std::move(file));
        }
        auto file = open_for(named(errors_prefix), (errors.row_count() + 1) * 2);
        write_table_sheet(*file, "Sheet1", errors);
        file->write_temporary();
        out.push_back(std::move(file));
    });
    // The last check: once committing begins, the workbooks take their places.
    writing.check_cancelled();
    clock.lap("writing");
    made.keep = true;
    writes.commit();
    clock.lap("committing");
    // A run that set workbooks or sheets aside says so, and where to read why.
    if (errors.row_count() > 0) {
        return outcome::error(messages::errors_in_files(path_utf8(named(errors_prefix).filename())));
    }
    return outcome::info(messages::success);
}

}  // namespace

bool label_less(const cell& left, const cell& right) {
    const bool left_number = left.is_number();
    const bool right_number = right.is_number();
    if (left_number != right_number) {
        return left_number;
    }
    if (left_number) {
        if (left.is_whole() && right.is_whole()) {
            return left.whole() < right.whole();
        }
        return left.number() < right.number();
    }
    return left.to_text() < right.to_text();
}

outcome processing_time_series(const summary_series_input& input, const run_context& context) {
    // NotFile and a bad tracked word carry their messages.
    return report_failures(out_of_memory_text, [&] {
        try {
            return run(input, context);
        } catch (const not_a_workbook&) {
            // The tracked-vacancies workbook cannot be read.
            return outcome::error(messages::move_input_to_root);
        } catch (const sheet_not_found&) {
            return outcome::error(messages::move_input_to_root);
        }
    });
}

}  // namespace orvella::time_series
