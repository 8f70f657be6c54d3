#include "portal_summary/summary_workbook.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "common/paths.hpp"
#include "common/utf8_text.hpp"
#include "portal_summary/vacancy_cells.hpp"
#include "portal_summary/vacancy_columns.hpp"
#include "xlsx/table_writer.hpp"

namespace orvella::portal_summary {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view industry = "Сфера деятельности";
constexpr std::string_view municipality = "Муниципалитет";
constexpr std::string_view employer = "Краткое название работодателя";
constexpr std::string_view vacancy = "Вакансия";
constexpr std::string_view workplaces = "Количество рабочих мест";
constexpr std::string_view min_salary = "Минимальная зарплата";
constexpr std::string_view salary_category = "Категория минимальной зарплаты";
constexpr std::string_view education = "Образование";
constexpr std::string_view schedule = "График работы";
constexpr std::string_view busy_type = "Тип занятости";
constexpr std::string_view quota = "Квотируемое место";
constexpr std::string_view social = "Социально защищенная категория";
constexpr std::string_view experience = "Требуемый опыт работы в годах";
constexpr std::string_view vacancy_id = "ID вакансии";
constexpr std::string_view vacancy_link = "Ссылка на вакансию";

constexpr std::string_view count_header = "Количество вакансий";
constexpr std::string_view mean_header = "Средняя ариф. минимальная зп";
constexpr std::string_view median_header = "Медианная минимальная зп";
constexpr std::string_view category_header = "Категория";
constexpr std::string_view total_label = "Итого";

constexpr std::string_view region_base_name = "Свод по региону";
constexpr std::string_view region_tracked_name = "Полный список";

constexpr std::array<std::string_view, 12> social_categories{
    "беженцы",
    "лица, получившие временное убежище",
    "вынужденные переселенцы",
    "инвалиды",
    "лица, освобождаемые из мест лишения свободы",
    "матери и отцы, воспитывающие без супруга (супруги) детей в возрасте до пяти лет",
    "многодетные семьи",
    "несовершеннолетние работники",
    "работники, имеющие детей-инвалидов",
    "работники, осуществляющие уход за больными членами их семей в соответствии с медицинским заключением",
    "выпускники образовательных организаций",
    "граждане, уволенные с военной службы, и члены их семей",
};

/// Workbooks with more cells than this are written in constant-memory mode (rows go straight to
/// disk); smaller ones keep shared strings, which make the many repeated keys of a summary small.
constexpr std::size_t constant_memory_cells = 250'000;

/// Ascending key order: numbers by value, then dates, then texts by code point.
struct key_less {
    static int rank(const cell& value) {
        switch (value.type()) {
            case cell::kind::whole:
            case cell::kind::fraction:
                return 0;
            case cell::kind::date:
                return 1;
            case cell::kind::text:
                return 2;
            case cell::kind::empty:
                break;
        }
        return 3;
    }

    bool operator()(const cell& a, const cell& b) const {
        const int rank_a = rank(a);
        const int rank_b = rank(b);
        if (rank_a != rank_b) {
            return rank_a < rank_b;
        }
        switch (rank_a) {
            case 0:
                if (a.is_whole() && b.is_whole()) {
                    return a.whole() < b.whole();
                }
                return a.number() < b.number();
            case 1:
                return a.date() < b.date();
            case 2:
                return a.text() < b.text();
            default:
                return false;
        }
    }
};

/// Keys point into the rows, so grouping copies no text; only the written sheet copies its keys.
using key_ref = const cell*;
using key_pair = std::pair<key_ref, key_ref>;

struct ref_less {
    bool operator()(key_ref a, key_ref b) const { return key_less{}(*a, *b); }
};

struct pair_less {
    bool operator()(const key_pair& a, const key_pair& b) const {
        const key_less less;
        if (less(*a.first, *b.first)) {
            return true;
        }
        if (less(*b.first, *a.first)) {
            return false;
        }
        return less(*a.second, *b.second);
    }
};

table make_sheet(std::vector<std::string_view> headers) {
    table data;
    for (const std::string_view header : headers) {
        data.columns.emplace_back(header);
    }
    return data;
}

/// Position of a salary category label, or none for any other value.
std::optional<std::size_t> category_index(const cell& value) {
    if (!value.is_text()) {
        return std::nullopt;
    }
    for (std::size_t idx = 0; idx < salary_categories.size(); ++idx) {
        if (value.text() == salary_categories[idx]) {
            return idx;
        }
    }
    return std::nullopt;
}

/// Reads the columns the summary needs once, so a missing one fails before anything is built.
struct summary_columns {
    std::size_t industry, municipality, employer, vacancy, workplaces, min_salary, salary_category, education,
        schedule, busy_type, quota, social, experience, vacancy_id, vacancy_link;

    explicit summary_columns(const vacancy_view& view)
        : industry(view.column(portal_summary::industry)),
          municipality(view.column(portal_summary::municipality)),
          employer(view.column(portal_summary::employer)),
          vacancy(view.column(portal_summary::vacancy)),
          workplaces(view.column(portal_summary::workplaces)),
          min_salary(view.column(portal_summary::min_salary)),
          salary_category(view.column(portal_summary::salary_category)),
          education(view.column(portal_summary::education)),
          schedule(view.column(portal_summary::schedule)),
          busy_type(view.column(portal_summary::busy_type)),
          quota(view.column(portal_summary::quota)),
          social(view.column(portal_summary::social)),
          experience(view.column(portal_summary::experience)),
          vacancy_id(view.column(portal_summary::vacancy_id)),
          vacancy_link(view.column(portal_summary::vacancy_link)) {}
};

/// A row with its workplaces read once.
struct counted_row {
    const table_row* row;
    std::int64_t places;
};

/// A paid row with its minimum salary as a whole number.
struct paid_row {
    const table_row* row;
    std::int64_t places;
    std::int64_t salary;
};

/// Sheets 2, 3 and 6: one key counted, count descending, then the total row.
table count_by_key(const std::vector<counted_row>& rows, std::size_t key_col, std::string_view key_header) {
    std::map<key_ref, std::int64_t, ref_less> counts;
    for (const counted_row& item : rows) {
        const cell& key = (*item.row)[key_col];
        if (!is_blank(key)) {
            counts[&key] += item.places;
        }
    }
    if (counts.empty()) {
        return {};
    }
    std::vector<std::pair<key_ref, std::int64_t>> ordered(counts.begin(), counts.end());
    // Equal counts keep the ascending key order, so the sheet is the same from run to run.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    table sheet = make_sheet({key_header, count_header});
    std::int64_t total = 0;
    for (const auto& [key, count] : ordered) {
        total += count;
        sheet.rows.push_back({*key, cell(count)});
    }
    sheet.rows.push_back({cell(total_label), cell(total)});
    return sheet;
}

/// Sheets 4, 5, 12 to 17, 21 and 22: the pairs of two keys that occur, counted, in ascending key
/// order; rows with either key empty take no part.
table count_by_pair(const std::vector<counted_row>& rows, std::size_t first_col, std::size_t second_col,
                    std::string_view first_header, std::string_view second_header) {
    std::map<key_pair, std::int64_t, pair_less> counts;
    for (const counted_row& item : rows) {
        const cell& first = (*item.row)[first_col];
        const cell& second = (*item.row)[second_col];
        if (!is_blank(first) && !is_blank(second)) {
            counts[key_pair(&first, &second)] += item.places;
        }
    }
    if (counts.empty()) {
        return {};
    }
    table sheet = make_sheet({first_header, second_header, count_header});
    for (const auto& [keys, count] : counts) {
        sheet.rows.push_back({*keys.first, *keys.second, cell(count)});
    }
    return sheet;
}

/// The arithmetic mean and the median of whole salaries, each cut to a whole number.
std::pair<std::int64_t, std::int64_t> mean_and_median(std::vector<std::int64_t>& salaries) {
    std::int64_t sum = 0;
    for (const std::int64_t salary : salaries) {
        sum += salary;
    }
    const auto count = static_cast<std::int64_t>(salaries.size());
    std::sort(salaries.begin(), salaries.end());
    const std::size_t middle = salaries.size() / 2;
    const std::int64_t median =
        salaries.size() % 2 == 1 ? salaries[middle] : (salaries[middle - 1] + salaries[middle]) / 2;
    // The salaries are positive, so integer division cuts toward zero like dropping the fraction.
    return {sum / count, median};
}

/// Sheet 8: mean and median minimum salary per industry of the paid rows.
table salary_by_key(const std::vector<paid_row>& paid, std::size_t key_col) {
    std::map<key_ref, std::vector<std::int64_t>, ref_less> groups;
    for (const paid_row& item : paid) {
        const cell& key = (*item.row)[key_col];
        if (!is_blank(key)) {
            groups[&key].push_back(item.salary);
        }
    }
    if (groups.empty()) {
        return {};
    }
    table sheet = make_sheet({industry, mean_header, median_header});
    for (auto& [key, salaries] : groups) {
        const auto [mean, median] = mean_and_median(salaries);
        sheet.rows.push_back({*key, cell(mean), cell(median)});
    }
    return sheet;
}

/// Sheet 10: mean and median minimum salary per (short employer name, industry) of the paid rows.
table salary_by_pair(const std::vector<paid_row>& paid, std::size_t first_col, std::size_t second_col) {
    std::map<key_pair, std::vector<std::int64_t>, pair_less> groups;
    for (const paid_row& item : paid) {
        const cell& first = (*item.row)[first_col];
        const cell& second = (*item.row)[second_col];
        if (!is_blank(first) && !is_blank(second)) {
            groups[key_pair(&first, &second)].push_back(item.salary);
        }
    }
    if (groups.empty()) {
        return {};
    }
    table sheet = make_sheet({employer, industry, mean_header, median_header});
    for (auto& [keys, salaries] : groups) {
        const auto [mean, median] = mean_and_median(salaries);
        sheet.rows.push_back({*keys.first, *keys.second, cell(mean), cell(median)});
    }
    return sheet;
}

/// Sheets 9 and 11: all five salary categories for every key of the paid rows.
table categories_by_key(const std::vector<paid_row>& paid, std::size_t key_col, std::size_t category_col,
                        std::string_view key_header) {
    std::map<key_ref, std::array<std::int64_t, salary_categories.size()>, ref_less> groups;
    for (const paid_row& item : paid) {
        const cell& key = (*item.row)[key_col];
        if (is_blank(key)) {
            continue;
        }
        auto& counts = groups.try_emplace(&key).first->second;
        if (const auto idx = category_index((*item.row)[category_col])) {
            counts[*idx] += item.places;
        }
    }
    if (groups.empty()) {
        return {};
    }
    table sheet = make_sheet({key_header, salary_category, count_header});
    for (const auto& [key, counts] : groups) {
        for (std::size_t idx = 0; idx < salary_categories.size(); ++idx) {
            sheet.rows.push_back({*key, cell(salary_categories[idx]), cell(counts[idx])});
        }
    }
    return sheet;
}

/// Sheet 7; the region's summaries show an unnamed vacancy as "Не заполнено", the employer summary
/// leaves its name as it is.
table dynamics_sheet(const vacancy_view& vacancies, const summary_columns& cols, summary_variant variant) {
    const bool fill_unnamed = variant == summary_variant::region;
    table sheet = make_sheet({employer, vacancy, workplaces, vacancy_id, vacancy_link});
    sheet.rows.reserve(vacancies.rows.size());
    for (const table_row* row : vacancies.rows) {
        const cell& name = (*row)[cols.vacancy];
        sheet.rows.push_back({(*row)[cols.employer],
                              fill_unnamed && is_blank(name) ? cell(unnamed_vacancy) : name,
                              (*row)[cols.workplaces], (*row)[cols.vacancy_id], (*row)[cols.vacancy_link]});
    }
    return sheet;
}

table social_sheet(const vacancy_view& vacancies) {
    auto counts = extract_soc_category(vacancies, social);
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    table sheet = make_sheet({category_header, count_header});
    for (const auto& [name, count] : counts) {
        sheet.rows.push_back({cell(name), cell(count)});
    }
    return sheet;
}

std::size_t cell_count(const summary_tables& tables) {
    std::size_t cells = 0;
    for (const summary_sheet& sheet : tables.sheets) {
        cells += (sheet.data.rows.size() + 1) * sheet.data.columns.size();
    }
    return cells;
}

fs::path utf8_name(const fs::path& folder, std::string_view name) {
    return folder / utf8_path(name);
}

}  // namespace

std::vector<std::pair<std::string, std::int64_t>> extract_soc_category(const vacancy_view& vacancies,
                                                                       std::string_view column) {
    std::vector<std::pair<std::string, std::int64_t>> counts;
    for (const std::string_view name : social_categories) {
        counts.emplace_back(std::string(name), 0);
    }
    const std::size_t col = vacancies.column(column);
    for (const table_row* row : vacancies.rows) {
        const cell& value = (*row)[col];
        if (is_blank(value)) {
            continue;
        }
        const std::string text = to_lower(trim(value.to_text()));
        for (auto& [name, count] : counts) {
            if (text.find(name) != std::string::npos) {
                ++count;
            }
        }
    }
    return counts;
}

std::vector<std::pair<std::string, std::int64_t>> extract_soc_category(const table& vacancies,
                                                                       std::string_view column) {
    return extract_soc_category(view_of(vacancies), column);
}

summary_tables create_summary_tables(const vacancy_view& vacancies, const tracked_file& tracked,
                                     summary_variant variant) {
    const bool region = variant == summary_variant::region;
    const summary_columns cols(vacancies);
    summary_tables result;
    if (region) {
        result.tracked = create_chosen_vac_svod(vacancies, tracked);
    }

    std::vector<counted_row> rows;
    rows.reserve(vacancies.rows.size());
    std::vector<paid_row> paid;
    for (const table_row* row : vacancies.rows) {
        const std::int64_t places = whole_value((*row)[cols.workplaces]);
        rows.push_back({row, places});
        const std::int64_t salary = whole_value((*row)[cols.min_salary]);
        if (salary > 0) {
            paid.push_back({row, places, salary});
        }
    }

    std::vector<summary_sheet>& sheets = result.sheets;
    if (!result.tracked.summary.rows.empty()) {
        sheets.push_back({"Отслеживаемые вакансии", result.tracked.summary, 1});
    }
    sheets.push_back({"Вакансии по отраслям", count_by_key(rows, cols.industry, industry)});
    sheets.push_back({"Вакансии по муниципалитетам", count_by_key(rows, cols.municipality, municipality)});
    if (region) {
        sheets.push_back({"Муниципалитеты отрасли",
                          count_by_pair(rows, cols.municipality, cols.industry, municipality, industry)});
        sheets.push_back({"Отрасли муниципалитеты",
                          count_by_pair(rows, cols.industry, cols.municipality, industry, municipality)});
    }
    sheets.push_back({"Вакансии по работодателям", count_by_key(rows, cols.employer, employer)});
    sheets.push_back({"Вакансии для динамики", dynamics_sheet(vacancies, cols, variant)});
    sheets.push_back({"Зарплата по отраслям", salary_by_key(paid, cols.industry)});
    sheets.push_back(
        {"Категории ЗП по отраслям", categories_by_key(paid, cols.industry, cols.salary_category, industry)});
    sheets.push_back({"Зарплата по работодателям", salary_by_pair(paid, cols.employer, cols.industry)});
    sheets.push_back({"Категории ЗП по работодателям",
                      categories_by_key(paid, cols.employer, cols.salary_category, employer)});
    sheets.push_back(
        {"Образование по отраслям", count_by_pair(rows, cols.industry, cols.education, industry, education)});
    sheets.push_back({"Образование по работодателям",
                      count_by_pair(rows, cols.employer, cols.education, employer, education)});
    sheets.push_back(
        {"График работы по отраслям", count_by_pair(rows, cols.industry, cols.schedule, industry, schedule)});
    sheets.push_back({"График работы по работодателям",
                      count_by_pair(rows, cols.employer, cols.schedule, employer, schedule)});
    sheets.push_back({"Тип занятости по отраслям",
                      count_by_pair(rows, cols.industry, cols.busy_type, industry, busy_type)});
    sheets.push_back({"Тип занятости по работодателям",
                      count_by_pair(rows, cols.employer, cols.busy_type, employer, busy_type)});
    table industry_quotas = count_by_pair(rows, cols.industry, cols.quota, industry, quota);
    if (industry_quotas.columns.empty() && region) {
        // Unlike the other groupings, a region summary's industry sheet without quoted vacancies
        // keeps a header of its two key columns; readers of the summary rely on that form. The
        // employer summary leaves it blank.
        industry_quotas = make_sheet({industry, quota});
    }
    sheets.push_back({"Квоты по отраслям", std::move(industry_quotas)});
    sheets.push_back(
        {"Квоты по работодателям", count_by_pair(rows, cols.employer, cols.quota, employer, quota)});
    sheets.push_back({"Вакансии для соц.кат.", social_sheet(vacancies)});
    sheets.push_back({"Требуемый опыт по отраслям",
                      count_by_pair(rows, cols.industry, cols.experience, industry, experience)});
    sheets.push_back({"Требуемый опыт по работодателям",
                      count_by_pair(rows, cols.employer, cols.experience, employer, experience)});
    return result;
}

std::string dated_file_name(std::string_view base_name, std::string_view run_date) {
    return std::string(base_name) + " от " + std::string(run_date) + ".xlsx";
}

std::string tracked_workbook_name(std::string_view base_name) {
    const std::string_view name = base_name == region_base_name ? region_tracked_name : base_name;
    return "Отслеживаемые вакансии_" + std::string(name) + ".xlsx";
}

void stage_summary_workbook(const vacancy_view& vacancies, const fs::path& folder, std::string_view base_name,
                            std::string_view run_date, const tracked_file& tracked,
                            std::vector<std::unique_ptr<xlsx_file>>& staged, summary_variant variant) {
    const summary_tables tables = create_summary_tables(vacancies, tracked, variant);

    auto summary = std::make_unique<xlsx_file>(
        utf8_name(folder, dated_file_name(base_name, run_date)),
        xlsx_file_options{.constant_memory = cell_count(tables) > constant_memory_cells});
    for (const summary_sheet& sheet : tables.sheets) {
        write_table_sheet(*summary, sheet.name, sheet.data, {.label_columns = sheet.label_columns});
    }
    summary->write_temporary();
    staged.push_back(std::move(summary));

    if (tables.tracked.summary.rows.empty()) {
        return;
    }
    std::size_t cells = 0;
    for (const auto& [number, rows] : tables.tracked.per_set) {
        cells += (rows.rows.size() + 1) * rows.columns.size();
    }
    auto lists =
        std::make_unique<xlsx_file>(utf8_name(folder, tracked_workbook_name(base_name)),
                                    xlsx_file_options{.constant_memory = cells > constant_memory_cells});
    if (tables.tracked.per_set.empty()) {
        lists->add_sheet("Sheet1");
    }
    for (const auto& [number, rows] : tables.tracked.per_set) {
        write_table_sheet(*lists, std::to_string(number), rows);
    }
    lists->write_temporary();
    staged.push_back(std::move(lists));
}

void create_svod_for_df(const table& vacancies, const fs::path& folder, std::string_view base_name,
                        std::string_view run_date, std::string_view tracked_path) {
    const tracked_file tracked = read_tracked_sets(tracked_path);
    std::vector<std::unique_ptr<xlsx_file>> staged;
    try {
        stage_summary_workbook(view_of(vacancies), folder, base_name, run_date, tracked, staged);
    } catch (...) {
        // The workbooks written before the failure still appear, in their order.
        for (const auto& file : staged) {
            file->commit();
        }
        throw;
    }
    for (const auto& file : staged) {
        file->commit();
    }
}

}  // namespace orvella::portal_summary
