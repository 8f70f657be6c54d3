#include "portal_summary/prepare_vacancy.hpp"

#include <algorithm>  // std::all_of
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <future>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>  // malloc_trim
#endif

#include "common/failures.hpp"
#include "common/handoff_queue.hpp"
#include "common/number_text.hpp"
#include "common/text_map.hpp"
#include "vacancy_contract/vacancy_cells.hpp"
#include "vacancy_contract/vacancy_columns.hpp"

namespace orvella::portal_summary {

// The summary is written in the terms of the vacancy contract that the other jobs read it by.
using namespace vacancy_contract;

namespace {

// Position of an export header among the forty export columns.
consteval std::size_t source(std::string_view export_header) {
    for (std::size_t idx = 0; idx < export_columns.size(); ++idx) {
        if (export_columns[idx].first == export_header)
            return idx;
    }
    throw "unknown export header";
}

// Position of a column in the prepared vacancy table.
consteval std::size_t target(std::string_view column) {
    for (std::size_t idx = 0; idx < prepared_columns.size(); ++idx) {
        if (prepared_columns[idx] == column)
            return idx;
    }
    throw "unknown prepared column";
}

// Columns copied from the export as they were read, with the names they take.
constexpr std::array<std::pair<std::size_t, std::size_t>, 16> copied_columns{{
    {source("regionName"), target("Регион")},
    {source("vacancyName"), target("Вакансия")},
    {source("salary"), target("Зарплата")},
    {source("retrainingGrantValue"), target("Размер стипендии")},
    {source("transportCompensation"), target("Компенсация транспорт")},
    {source("socialProtecteds"), target("Социально защищенная категория")},
    {source("needMedcard"), target("Требуется медкнижка")},
    {source("requiredСertificates"), target("Требуемые доп. документы")},
    {source("requiredDriveLicense"), target("Требуемые водительские права")},
    {source("sourceType"), target("Источник вакансии")},
    {source("status"), target("Статус проверки вакансии")},
    {source("vacancyAddress"), target("Адрес вакансии")},
    {source("vacancyAddressAdditionalInfo"), target("Доп информация по адресу вакансии")},
    {source("contactPerson"), target("Контактное лицо")},
    {source("id"), target("ID вакансии")},
    {source("vacancyUrl"), target("Ссылка на вакансию")},
}};

// Columns whose cell "True" becomes a word and every other cell empty.
struct flag_column {
    std::size_t from;
    std::size_t to;
    std::string_view word;
};
constexpr std::array<flag_column, 5> flag_columns{{
    {source("isQuoted"), target("Квотируемое место"), "Квотируемое место"},
    {source("accommodationCapability"), target("Жилье от организации"), "Предоставляется жилье"},
    {source("retrainingCapability"), target("Возможность переподготовки"), "Да"},
    {source("foreignWorkersCapability"), target("Для иностранцев"),
     "Возможно трудоустройство иностранных граждан"},
    {source("isMobilityProgram"), target("Программа трудовой мобильности"),
     "Вакансия по программе трудовой мобильности"},
}};

struct code_word {
    std::string_view code;
    std::string_view word;
};
constexpr std::array<code_word, 4> housing_codes{{
    {"DORMITORY", "Общежитие"},
    {"FLAT", "Квартира"},
    {"HOUSE", "Дом"},
    {"ROOM", "Комната"},
}};
constexpr std::array<code_word, 3> company_size_codes{{
    {"SMALL", "Малая"},
    {"MIDDLE", "Средняя"},
    {"MICRO", "Микро"},
}};

// The raw cell a prepared cell is made of: moved out when the raw rows are consumed, copied
// when they are only read.
template <typename Cell>
cell take(Cell& value) {
    if constexpr (std::is_const_v<Cell>)
        return value;
    else
        return std::move(value);
}

template <std::size_t N>
cell translate_code(cell value, const std::array<code_word, N>& codes) {
    if (!value.is_text())
        return value;
    for (const code_word& entry : codes) {
        if (value.text() == entry.code)
            return cell(entry.word);
    }
    return value;
}

// JSON keys read from the nested object cells, and the prepared columns they fill.
constexpr std::array<std::string_view, 2> education_keys{"educationType", "speciality"};
constexpr std::array<std::size_t, 2> education_targets{target("Образование"),
                                                       target("Требуемая специализация")};
constexpr std::array<std::string_view, 2> geo_keys{"latitude", "longitude"};
constexpr std::array<std::size_t, 2> geo_targets{target("Широта адрес вакансии"),
                                                 target("Долгота адрес вакансии")};
constexpr std::array<std::string_view, 7> company_keys{"inn", "kpp",  "ogrn",       "email",
                                                       "url", "site", "companyCode"};
constexpr std::array<std::size_t, 7> company_targets{
    target("ИНН работодателя"),   target("КПП работодателя"),     target("ОГРН работодателя"),
    target("Email работодателя"), target("Профиль работодателя"), target("Сайт работодателя"),
    target("ID работодателя"),
};
constexpr std::array<std::string_view, 2> language_keys{"code_language", "level"};

cell filled(cell value, std::string_view when_empty) {
    const bool blank = value.is_empty() || (value.is_text() && value.text().empty());
    return blank ? cell(when_empty) : value;
}

// A whole-number column: empty cells become 0, and the column becomes whole numbers when every
// cell reads as one; otherwise its cells stay as they are.
void make_whole_column(table& prepared, std::size_t column) {
    bool all_whole = true;
    for (table_row& row : prepared.rows) {
        cell& value = row[column];
        if (value.is_empty() || (value.is_text() && value.text().empty()))
            value = cell(std::int64_t{0});
        if (value.is_whole())
            continue;
        if (!value.is_text() || !read_whole_number<std::int64_t>(value.text(), typed_whole_number))
            all_whole = false;
    }
    if (!all_whole)
        return;
    for (table_row& row : prepared.rows) {
        cell& value = row[column];
        if (value.is_text())
            value = cell(*read_whole_number<std::int64_t>(value.text(), typed_whole_number));
    }
}

template <std::size_t N>
void put_json_values(table_row& out, const cell& json, const std::array<std::string_view, N>& keys,
                     const std::array<std::size_t, N>& targets) {
    std::vector<cell> values = extract_json_values(json, keys);
    for (std::size_t idx = 0; idx < N; ++idx)
        out[targets[idx]] = std::move(values[idx]);
}

// Hands the pages of freed memory back to the system. The raw rows are freed on this thread,
// while the lists workbook is written on another, whose allocator cannot reuse this thread's
// free memory: without this the freed raw rows would still count in the run's peak memory.
void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// The cleaned and the shortened name of each employer, made once per distinct name as the export
// wrote it. An employer posts many vacancies, and shortening a name searches it for every row of
// the abbreviation table; the rows of one employer also share the two texts instead of holding
// copies of their own.
class employer_names {
  public:
    struct names {
        cell full;
        cell short_name;
    };

    const names& of(const cell& written) {
        if (!written.is_text()) {
            other_ = make(written);
            return other_;
        }
        auto found = known_.find(written.text());
        if (found == known_.end()) {
            found = known_.emplace(std::string(written.text()), make(written)).first;
        }
        return found->second;
    }

  private:
    static names make(const cell& written) {
        cell full = clean_company_name(written);
        cell short_name(create_short_name(full.to_text()));
        return {std::move(full), std::move(short_name)};
    }

    text_map<names> known_;
    names other_;
};

// One prepared row from one export row. Every rule that reads a raw cell runs before the raw
// cells are taken over (moved out of a row that is consumed), since several rules read the same
// export column.
template <typename Row>
void prepare_row(Row& row, const std::array<std::size_t, export_columns.size()>& position,
                 const date_time& now, employer_names& employers, table_row& out) {
    const auto in = [&](std::size_t from) -> const cell& { return row[position[from]]; };
    const auto take_in = [&](std::size_t from) { return take(row[position[from]]); };

    out[target("Бонусы")] = clear_bonus_tag_br(in(source("otherVacancyBenefit")));
    out[target("Требования")] = clear_tag(in(source("positionRequirements")));
    out[target("Муниципалитет")] = extract_municipality(in(source("vacancyAddress")));

    const employer_names::names& employer = employers.of(in(source("fullCompanyName")));
    out[target("Краткое название работодателя")] = employer.short_name;
    out[target("Полное название работодателя")] = employer.full;

    cell minimum_salary = extract_salary(in(source("salary")));
    out[target("Категория минимальной зарплаты")] = minimum_salary_category(minimum_salary.whole());
    out[target("Минимальная зарплата")] = std::move(minimum_salary);

    out[target("Дата размещения вакансии")] = convert_date(in(source("creationDate")), now);
    out[target("Дата изменения вакансии")] = convert_date(in(source("dateModify")), now);

    for (const flag_column& flag : flag_columns) {
        const cell& value = in(flag.from);
        if (value.is_text() && value.text() == "True")
            out[flag.to] = cell(flag.word);
    }

    put_json_values(out, in(source("educationRequirements")), education_keys, education_targets);
    put_json_values(out, in(source("geo")), geo_keys, geo_targets);
    put_json_values(out, in(source("company")), company_keys, company_targets);

    const cell& contacts = in(source("contactList"));
    out[target("Контактный телефон")] = extract_phone_number(contacts);
    out[target("Email контактного лица")] = extract_contact_email(contacts);

    out[target("Сайт работодателя")] = clean_site(out[target("Сайт работодателя")]);
    out[target("Требуемые языки")] =
        extract_data_from_list_cell(in(source("languageKnowledge")), language_keys);
    out[target("Требуемые хардскиллы")] = extract_skills(in(source("hardSkills")));
    out[target("Требуемые софтскиллы")] = extract_skills(in(source("softSkills")));

    // The cells kept as they are (or with a default, or a code translated) come last: they may be
    // moved out of the raw row.
    out[target("Сфера деятельности")] =
        filled(take_in(source("professionalSphereName")), "Не указана сфера деятельности");
    out[target("График работы")] = filled(take_in(source("scheduleType")), "Не указан");
    out[target("Тип занятости")] = filled(take_in(source("busyType")), "Не указан");
    out[target("Требуемый опыт работы в годах")] = take_in(source("experienceRequirements"));
    out[target("Количество рабочих мест")] = take_in(source("workPlaces"));
    out[target("Тип жилья")] = translate_code(take_in(source("accommodationType")), housing_codes);
    out[target("Размер организации")] =
        translate_code(take_in(source("companyBusinessSize")), company_size_codes);
    for (const auto& [from, to] : copied_columns)
        out[to] = take_in(from);
}

using column_positions = std::array<std::size_t, export_columns.size()>;

// Where the forty export columns stand in the export rows; a missing one stops the preparation.
column_positions find_export_columns(const table& region_rows) {
    column_positions position{};
    for (std::size_t idx = 0; idx < export_columns.size(); ++idx) {
        position[idx] = region_rows.find_column(export_columns[idx].first);
        if (position[idx] == table::npos)
            throw missing_key(std::string(export_columns[idx].first));
    }
    return position;
}

// True when every one of the forty export columns is present.
bool has_export_columns(const table& region_rows) {
    return std::all_of(export_columns.begin(), export_columns.end(),
                       [&](const auto& column) { return region_rows.has_column(column.first); });
}

table empty_prepared_table() {
    table prepared;
    prepared.columns.assign(prepared_columns.begin(), prepared_columns.end());
    return prepared;
}

// The steps that need the whole table: the whole-number columns.
void finish_prepared_table(table& prepared) {
    make_whole_column(prepared, target("Требуемый опыт работы в годах"));
    make_whole_column(prepared, target("Количество рабочих мест"));
}

// Prepares an export row that is consumed: the raw cells move aside into `raw` and the prepared
// row is built in the export row's own storage (the export reader leaves room for it), so the
// region is never held twice, raw and prepared, and the freed raw texts are reused by the
// prepared ones.
void prepare_in_place(table_row& row, table_row& raw, const column_positions& position, const date_time& now,
                      employer_names& employers) {
    raw.assign(std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    row.clear();
    row.resize(prepared_columns.size());
    prepare_row(raw, position, now, employers, row);
    raw.clear();
}

// The preparation of a whole table; `Table` is const when the raw rows are only read, and the
// raw rows are released one by one as their prepared rows are built when it is not.
template <typename Table>
table prepare_rows(Table& region_rows, const date_time& now, const run_context* context = nullptr) {
    constexpr bool consume = !std::is_const_v<Table>;
    const column_positions position = find_export_columns(region_rows);

    table prepared = empty_prepared_table();
    prepared.rows.reserve(region_rows.row_count());
    employer_names employers;
    table_row raw;  // the cells of the export row being prepared, when the rows are consumed
    // The rows done go to the run's stage (which also checks for cancellation) every so many rows.
    constexpr std::size_t rows_per_report = 1024;
    const std::size_t total = region_rows.rows.size();
    std::size_t done = 0;
    for (auto& row : region_rows.rows) {
        if (context != nullptr && done++ % rows_per_report == 0) {
            context->report_work(done - 1, total);
        }
        if constexpr (consume) {
            prepare_in_place(row, raw, position, now, employers);
            prepared.rows.push_back(std::move(row));
        } else {
            table_row out(prepared_columns.size());
            prepare_row(row, position, now, employers, out);
            prepared.rows.push_back(std::move(out));
        }
    }
    if constexpr (consume) {
        std::vector<table_row>().swap(region_rows.rows);
        release_free_memory();
    }
    finish_prepared_table(prepared);
    return prepared;
}

}  // namespace

table prepare_data_vacancy(const table& region_rows, const date_time& now) {
    return prepare_rows(region_rows, now);
}

table prepare_data_vacancy(table&& region_rows, const date_time& now) {
    return prepare_rows(region_rows, now);
}

table prepare_data_vacancy(table&& region_rows, const run_context& context) {
    return prepare_rows(region_rows, context.now, &context);
}

}  // namespace orvella::portal_summary

namespace orvella::portal_summary {

struct concurrent_preparation::impl {
    explicit impl(const date_time& when) : now(when) {}

    // The worker: prepares the batches in the order they were handed over until no more will
    // come, or until it is told to stop.
    void run() {
        try {
            prepare_waiting();
        } catch (...) {
            // The rows handed over after this are dropped; finish reports the failure.
            failure = std::current_exception();
            waiting.abandon();
        }
        finished.set_value();
    }

    void prepare_waiting() {
        table_row raw;
        while (std::optional<std::vector<table_row>> batch = waiting.pop()) {
            for (table_row& row : *batch) {
                if (stop_now.load(std::memory_order_relaxed)) {
                    return;
                }
                prepare_in_place(row, raw, *position, now, employers);
                prepared.rows.push_back(std::move(row));
                done.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }

    void stop() noexcept {
        stop_now.store(true, std::memory_order_relaxed);
        waiting.abandon();
        if (worker.joinable()) {
            worker.join();
        }
    }

    date_time now;
    std::optional<column_positions> position;  // set once the columns are known and complete
    bool refused = false;                      // the export lacks a column: nothing is prepared
    std::size_t taken = 0;

    handoff_queue<std::vector<table_row>> waiting;
    std::atomic<bool> stop_now{false};
    std::atomic<std::size_t> done{0};
    std::promise<void> finished;  // set by the worker as it ends

    // The worker's own, until it has ended.
    table prepared = empty_prepared_table();
    employer_names employers;
    std::exception_ptr failure;

    std::thread worker;
};

concurrent_preparation::concurrent_preparation(const date_time& now) : impl_(std::make_unique<impl>(now)) {}

concurrent_preparation::~concurrent_preparation() {
    impl_->stop();
}

void concurrent_preparation::take(table& region_rows) {
    impl& state = *impl_;
    if (state.refused || region_rows.rows.empty()) {
        return;
    }
    if (!state.position) {
        if (!has_export_columns(region_rows)) {
            state.refused = true;
            return;
        }
        state.position = find_export_columns(region_rows);
        state.worker = std::thread([&state] { state.run(); });
    }
    state.taken += region_rows.rows.size();
    std::vector<table_row> batch;
    batch.swap(region_rows.rows);
    // Refused once the preparation has failed: finish reports it, the rows are dropped here.
    (void)state.waiting.push(std::move(batch));
}

std::size_t concurrent_preparation::rows_taken() const {
    return impl_->taken;
}

table concurrent_preparation::finish(const run_context& context) {
    impl& state = *impl_;
    if (state.refused) {
        throw std::logic_error("the preparation was given an export that lacks a column");
    }
    if (!state.worker.joinable()) {
        return empty_prepared_table();  // no row was handed over
    }
    state.waiting.finish();
    // The rows done go to the stage (which also checks for cancellation) a few times a second.
    const std::future<void> ended = state.finished.get_future();
    do {
        context.report_work(state.done.load(std::memory_order_relaxed), state.taken);
    } while (ended.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
    state.worker.join();
    if (state.failure) {
        std::rethrow_exception(state.failure);
    }
    table prepared = std::move(state.prepared);
    finish_prepared_table(prepared);
    release_free_memory();
    context.report_work(state.taken, state.taken);
    return prepared;
}

}  // namespace orvella::portal_summary
