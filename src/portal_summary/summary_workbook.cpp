#include "portal_summary/summary_workbook.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>  // std::hash
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "common/number_text.hpp"
#include "common/paths.hpp"
#include "common/utf8_text.hpp"
#include "vacancy_contract/summary_layout.hpp"
#include "vacancy_contract/vacancy_cells.hpp"
#include "vacancy_contract/vacancy_columns.hpp"
#include "xlsx/table_writer.hpp"

namespace orvella::portal_summary {

// The summary is written in the terms of the vacancy contract that the other jobs read it by.
using namespace vacancy_contract;

namespace fs = std::filesystem;

namespace {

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
    /// The row's position among the summary's rows, where its keys' ranks are.
    std::uint32_t row_idx;
};

/// Non-text keys point into the rows; ordered as key_less orders them.
using key_ref = const cell*;

struct ref_less {
    bool operator()(key_ref a, key_ref b) const { return key_less{}(*a, *b); }
};

/// Distinct texts numbered from 0 in the order they are first met. They are found by hash in an
/// open-addressed table of numbers, so a new text costs no allocation of its own.
class text_numbering {
  public:
    /// The number of the text; the next free one when it was not met before.
    std::uint32_t number(std::string_view text) {
        const std::size_t hash = std::hash<std::string_view>{}(text);
        std::size_t at = hash & mask_;
        for (; slots_[at] != free_slot; at = (at + 1) & mask_) {
            const std::uint32_t found = slots_[at];
            if (hashes_[found] == hash && texts_[found] == text) {
                return found;
            }
        }
        const auto added = static_cast<std::uint32_t>(texts_.size());
        slots_[at] = added;
        texts_.push_back(text);
        hashes_.push_back(hash);
        if (texts_.size() * 2 > slots_.size()) {
            grow();
        }
        return added;
    }

    /// The texts by their numbers.
    [[nodiscard]] const std::vector<std::string_view>& texts() const { return texts_; }

  private:
    static constexpr std::uint32_t free_slot = std::numeric_limits<std::uint32_t>::max();

    /// Doubles the table, which is then at most a quarter full.
    void grow() {
        slots_.assign(slots_.size() * 2, free_slot);
        mask_ = slots_.size() - 1;
        for (std::uint32_t number = 0; number < texts_.size(); ++number) {
            std::size_t at = hashes_[number] & mask_;
            while (slots_[at] != free_slot) {
                at = (at + 1) & mask_;
            }
            slots_[at] = number;
        }
    }

    std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(64, free_slot);
    std::size_t mask_ = 63;
    std::vector<std::string_view> texts_;
    std::vector<std::size_t> hashes_;
};

/// The distinct keys of one column of a summary's rows, each row's key replaced by its place in
/// ascending key order (key_less): the groupings then compare and hash small numbers instead of
/// texts. Equal ranks are exactly the keys a std::map ordered by key_less would take as one:
/// texts are equal keys when their bytes are, and found in a hash table; a text never equals a key
/// of another kind; numbers and dates, which equal each other across kinds (a whole 1 and a
/// fractional 1.0), go through such an ordered map, so they keep its equality and its order. Blank
/// cells have no rank.
class key_column {
  public:
    static constexpr std::uint32_t blank = std::numeric_limits<std::uint32_t>::max();

    key_column(std::span<const counted_row> rows, std::size_t col) : col_(col) {
        ranks_.reserve(rows.size());
        // First every key gets an id in the order it is met: texts count up from 0, other keys
        // down from `blank`, so that the two never meet.
        text_numbering text_ids;
        std::map<key_ref, std::uint32_t, ref_less> others;
        for (const counted_row& item : rows) {
            const cell& key = (*item.row)[col];
            if (key.is_text()) {
                if (key.text().empty()) {
                    ranks_.push_back(blank);
                    continue;
                }
                ranks_.push_back(text_ids.number(key.text()));
            } else if (key.is_empty()) {
                ranks_.push_back(blank);
            } else {
                const auto next = static_cast<std::uint32_t>(blank - 1 - others.size());
                ranks_.push_back(others.try_emplace(&key, next).first->second);
            }
        }
        // Then the ids become ranks: numbers and dates first, in the map's order, then the texts
        // by code point (byte order of UTF-8).
        const std::vector<std::string_view>& texts = text_ids.texts();
        std::vector<std::uint32_t> other_rank(others.size());
        std::uint32_t rank = 0;
        for (const auto& [key, id] : others) {
            other_rank[blank - 1 - id] = rank++;
        }
        std::vector<std::uint32_t> by_text(texts.size());
        for (std::uint32_t id = 0; id < by_text.size(); ++id) {
            by_text[id] = id;
        }
        std::sort(by_text.begin(), by_text.end(),
                  [&texts](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
        std::vector<std::uint32_t> text_rank(texts.size());
        for (const std::uint32_t id : by_text) {
            text_rank[id] = rank++;
        }
        distinct_ = rank;
        for (std::uint32_t& value : ranks_) {
            if (value == blank) {
                continue;
            }
            value = value < texts.size() ? text_rank[value] : other_rank[blank - 1 - value];
        }
    }

    /// The rank of the key of the summary's row `row_idx`, or `blank`.
    [[nodiscard]] std::uint32_t operator[](std::size_t row_idx) const { return ranks_[row_idx]; }
    /// How many distinct keys the column has; ranks are below it.
    [[nodiscard]] std::size_t distinct() const { return distinct_; }
    /// The column's position in the rows.
    [[nodiscard]] std::size_t column() const { return col_; }

  private:
    std::size_t col_;
    std::vector<std::uint32_t> ranks_;
    std::size_t distinct_ = 0;
};

/// The ranks of two keys as one number that orders pairs first by the first key, then by the
/// second, as a std::map of key pairs ordered by key_less would.
std::uint64_t pair_rank(std::uint32_t first, std::uint32_t second) {
    return (std::uint64_t{first} << 32U) | second;
}

/// Row positions grouped by a rank of their keys: sorted by rank, each group's rows in their
/// order. `each_group(begin, end)` is called once per group in ascending rank order.
template <class EachGroup>
void for_each_group(std::vector<std::pair<std::uint64_t, std::uint32_t>>& keyed,
                    const EachGroup& each_group) {
    // The positions are distinct, so sorting the pairs keeps each group's rows in their order.
    std::sort(keyed.begin(), keyed.end());
    for (auto begin = keyed.begin(); begin != keyed.end();) {
        auto end = begin;
        while (end != keyed.end() && end->first == begin->first) {
            ++end;
        }
        each_group(begin, end);
        begin = end;
    }
}

/// An empty table with the sheet's headers as its columns.
table make_sheet(std::span<const std::string_view> headers) {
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
        schedule, employment_type, quota, social, experience, vacancy_id, vacancy_link;

    explicit summary_columns(const vacancy_view& view)
        : industry(view.column(industry_column)),
          municipality(view.column(municipality_column)),
          employer(view.column(short_employer_column)),
          vacancy(view.column(vacancy_column)),
          workplaces(view.column(workplaces_column)),
          min_salary(view.column(minimum_salary_column)),
          salary_category(view.column(salary_category_column)),
          education(view.column(education_column)),
          schedule(view.column(schedule_column)),
          employment_type(view.column(employment_type_column)),
          quota(view.column(quota_column)),
          social(view.column(social_category_column)),
          experience(view.column(experience_column)),
          vacancy_id(view.column(vacancy_id_column)),
          vacancy_link(view.column(vacancy_link_column)) {}
};

/// Sheets 2, 3 and 6: one key counted, count descending, then the total row. Each key is shown as
/// the cell of its first row.
summary_sheet count_by_key(const std::vector<counted_row>& rows, const key_column& keys,
                           const summary_sheet_layout& layout) {
    std::vector<std::int64_t> counts(keys.distinct(), 0);
    std::vector<const table_row*> first(keys.distinct(), nullptr);
    for (std::size_t row_idx = 0; row_idx < rows.size(); ++row_idx) {
        const std::uint32_t rank = keys[row_idx];
        if (rank == key_column::blank) {
            continue;
        }
        if (first[rank] == nullptr) {
            first[rank] = rows[row_idx].row;
        }
        counts[rank] = saturating_add(counts[rank], rows[row_idx].places);
    }
    std::vector<std::pair<key_ref, std::int64_t>> ordered;
    ordered.reserve(keys.distinct());
    for (std::size_t rank = 0; rank < keys.distinct(); ++rank) {
        if (first[rank] != nullptr) {
            ordered.emplace_back(&(*first[rank])[keys.column()], counts[rank]);
        }
    }
    if (ordered.empty()) {
        return {std::string(layout.name), {}};
    }
    // Equal counts keep the ascending key order, so the sheet is the same from run to run.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    table sheet = make_sheet(layout.columns());
    std::int64_t total = 0;
    for (const auto& [key, count] : ordered) {
        total = saturating_add(total, count);
        sheet.rows.push_back({*key, cell(count)});
    }
    sheet.rows.push_back({cell(total_label), cell(total)});
    return {std::string(layout.name), std::move(sheet)};
}

/// Sheets 4, 5, 12 to 17, 21 and 22: the pairs of two keys that occur, counted, in ascending key
/// order; rows with either key empty take no part. Each pair is shown as the cells of its first
/// row.
summary_sheet count_by_pair(const std::vector<counted_row>& rows, const key_column& first,
                            const key_column& second, const summary_sheet_layout& layout) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    keyed.reserve(rows.size());
    for (std::size_t row_idx = 0; row_idx < rows.size(); ++row_idx) {
        if (first[row_idx] != key_column::blank && second[row_idx] != key_column::blank) {
            keyed.emplace_back(pair_rank(first[row_idx], second[row_idx]),
                               static_cast<std::uint32_t>(row_idx));
        }
    }
    if (keyed.empty()) {
        return {std::string(layout.name), {}};
    }
    table sheet = make_sheet(layout.columns());
    for_each_group(keyed, [&](auto begin, auto end) {
        std::int64_t count = 0;
        for (auto at = begin; at != end; ++at) {
            count = saturating_add(count, rows[at->second].places);
        }
        const table_row& shown = *rows[begin->second].row;
        sheet.rows.push_back({shown[first.column()], shown[second.column()], cell(count)});
    });
    return {std::string(layout.name), std::move(sheet)};
}

/// The arithmetic mean and the median of whole salaries, each cut to a whole number.
std::pair<std::int64_t, std::int64_t> mean_and_median(std::vector<std::int64_t>& salaries) {
    // The salaries are positive (only paid rows come here). Their sum could pass 64 bits and wrap
    // to a negative mean, so the mean is taken as the sum of the quotients plus the quotient of the
    // remainders, which is exact and never leaves the range; integer division cuts toward zero
    // like dropping the fraction.
    const auto count = static_cast<std::int64_t>(salaries.size());
    std::int64_t mean = 0;
    std::int64_t remainders = 0;
    for (const std::int64_t salary : salaries) {
        mean += salary / count;
        remainders += salary % count;
        if (remainders >= count) {
            mean += remainders / count;
            remainders %= count;
        }
    }
    std::sort(salaries.begin(), salaries.end());
    const std::size_t middle = salaries.size() / 2;
    const auto halfway = [](std::int64_t a, std::int64_t b) { return a / 2 + b / 2 + (a % 2 + b % 2) / 2; };
    const std::int64_t median =
        salaries.size() % 2 == 1 ? salaries[middle] : halfway(salaries[middle - 1], salaries[middle]);
    return {mean, median};
}

/// The salaries of each group of paid rows, in the rows' order, with the group's first row.
/// `each_group(row, salaries)` is called in ascending key order.
template <class EachGroup>
void for_each_salary_group(const std::vector<paid_row>& paid,
                           std::vector<std::pair<std::uint64_t, std::uint32_t>>& keyed,
                           const EachGroup& each_group) {
    std::vector<std::int64_t> salaries;
    for_each_group(keyed, [&](auto begin, auto end) {
        salaries.clear();
        for (auto at = begin; at != end; ++at) {
            salaries.push_back(paid[at->second].salary);
        }
        each_group(*paid[begin->second].row, salaries);
    });
}

/// Sheet 8: mean and median minimum salary per industry of the paid rows.
summary_sheet salary_by_key(const std::vector<paid_row>& paid, const key_column& keys,
                            const summary_sheet_layout& layout) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    keyed.reserve(paid.size());
    for (std::size_t paid_idx = 0; paid_idx < paid.size(); ++paid_idx) {
        const std::uint32_t rank = keys[paid[paid_idx].row_idx];
        if (rank != key_column::blank) {
            keyed.emplace_back(rank, static_cast<std::uint32_t>(paid_idx));
        }
    }
    if (keyed.empty()) {
        return {std::string(layout.name), {}};
    }
    table sheet = make_sheet(layout.columns());
    for_each_salary_group(paid, keyed, [&](const table_row& shown, std::vector<std::int64_t>& salaries) {
        const auto [mean, median] = mean_and_median(salaries);
        sheet.rows.push_back({shown[keys.column()], cell(mean), cell(median)});
    });
    return {std::string(layout.name), std::move(sheet)};
}

/// Sheet 10: mean and median minimum salary per (short employer name, industry) of the paid rows.
summary_sheet salary_by_pair(const std::vector<paid_row>& paid, const key_column& first,
                             const key_column& second, const summary_sheet_layout& layout) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    keyed.reserve(paid.size());
    for (std::size_t paid_idx = 0; paid_idx < paid.size(); ++paid_idx) {
        const std::uint32_t row_idx = paid[paid_idx].row_idx;
        if (first[row_idx] != key_column::blank && second[row_idx] != key_column::blank) {
            keyed.emplace_back(pair_rank(first[row_idx], second[row_idx]),
                               static_cast<std::uint32_t>(paid_idx));
        }
    }
    if (keyed.empty()) {
        return {std::string(layout.name), {}};
    }
    table sheet = make_sheet(layout.columns());
    for_each_salary_group(paid, keyed, [&](const table_row& shown, std::vector<std::int64_t>& salaries) {
        const auto [mean, median] = mean_and_median(salaries);
        sheet.rows.push_back({shown[first.column()], shown[second.column()], cell(mean), cell(median)});
    });
    return {std::string(layout.name), std::move(sheet)};
}

/// Sheets 9 and 11: all five salary categories for every key of the paid rows.
summary_sheet categories_by_key(const std::vector<paid_row>& paid, const key_column& keys,
                                std::size_t category_col, const summary_sheet_layout& layout) {
    std::vector<std::array<std::int64_t, salary_categories.size()>> groups(keys.distinct());
    std::vector<const table_row*> first(keys.distinct(), nullptr);
    bool any = false;
    for (const paid_row& item : paid) {
        const std::uint32_t rank = keys[item.row_idx];
        if (rank == key_column::blank) {
            continue;
        }
        any = true;
        if (first[rank] == nullptr) {
            first[rank] = item.row;
        }
        if (const auto idx = category_index((*item.row)[category_col])) {
            auto& counts = groups[rank];
            counts[*idx] = saturating_add(counts[*idx], item.places);
        }
    }
    if (!any) {
        return {std::string(layout.name), {}};
    }
    table sheet = make_sheet(layout.columns());
    for (std::size_t rank = 0; rank < keys.distinct(); ++rank) {
        if (first[rank] == nullptr) {
            continue;
        }
        const cell& key = (*first[rank])[keys.column()];
        for (std::size_t idx = 0; idx < salary_categories.size(); ++idx) {
            sheet.rows.push_back({key, cell(salary_categories[idx]), cell(groups[rank][idx])});
        }
    }
    return {std::string(layout.name), std::move(sheet)};
}

/// Sheet 7; the region's summaries show an unnamed vacancy as "Не заполнено", the employer summary
/// leaves its name as it is.
summary_sheet dynamics_sheet(const vacancy_view& vacancies, const summary_columns& cols,
                             summary_variant variant) {
    const bool fill_unnamed = variant == summary_variant::region;
    table sheet = make_sheet(vacancies_for_dynamics_sheet.columns());
    sheet.rows.reserve(vacancies.rows.size());
    for (const table_row* row : vacancies.rows) {
        const cell& name = (*row)[cols.vacancy];
        sheet.rows.push_back({(*row)[cols.employer],
                              fill_unnamed && is_blank(name) ? cell(unnamed_vacancy) : name,
                              (*row)[cols.workplaces], (*row)[cols.vacancy_id], (*row)[cols.vacancy_link]});
    }
    return {std::string(vacancies_for_dynamics_sheet.name), std::move(sheet)};
}

/// Sheet 7 written straight from the vacancies' own rows, as dynamics_sheet builds it: the region's
/// list is as long as the region, and a copy of its cells would be held while it is written. Only
/// the rows of unnamed vacancies are copied, to show "Не заполнено".
void write_dynamics_sheet(xlsx_file& file, const vacancy_view& vacancies, const summary_columns& cols,
                          summary_variant variant) {
    const bool fill_unnamed = variant == summary_variant::region;
    std::size_t unnamed = 0;
    for (const table_row* row : vacancies.rows) {
        unnamed += fill_unnamed && is_blank((*row)[cols.vacancy]) ? 1 : 0;
    }
    std::vector<table_row> named_copies;
    named_copies.reserve(unnamed);  // the rows below point into it: it must not grow
    std::vector<const table_row*> rows;
    rows.reserve(vacancies.rows.size());
    for (const table_row* row : vacancies.rows) {
        if (fill_unnamed && is_blank((*row)[cols.vacancy])) {
            table_row& copy = named_copies.emplace_back(*row);
            copy[cols.vacancy] = cell(unnamed_vacancy);
            rows.push_back(&copy);
        } else {
            rows.push_back(row);
        }
    }
    const table header = make_sheet(vacancies_for_dynamics_sheet.columns());
    const std::array<std::size_t, 5> picked{cols.employer, cols.vacancy, cols.workplaces, cols.vacancy_id,
                                            cols.vacancy_link};
    write_table_sheet(file, vacancies_for_dynamics_sheet.name, header.columns, rows, {.row_cells = picked});
}

summary_sheet social_sheet(const vacancy_view& vacancies) {
    auto counts = extract_soc_category(vacancies, social_category_column);
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    table sheet = make_sheet(social_categories_sheet.columns());
    for (const auto& [name, count] : counts) {
        sheet.rows.push_back({cell(name), cell(count)});
    }
    return {std::string(social_categories_sheet.name), std::move(sheet)};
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

namespace {

/// Builds the sheets of a summary one after another, handing each to `take` as soon as it is
/// built, so that a caller writing them needs only one sheet at a time; `tracked` receives the
/// tracked result first.
/// `take_dynamics(vacancies, cols)` stands in for the list for the dynamics, which the caller may
/// write without building it.
template <class Take, class TakeDynamics>
void build_summary_sheets(const vacancy_view& vacancies, const tracked_file& tracked_sets,
                          summary_variant variant, tracked_result& tracked, const Take& take,
                          const TakeDynamics& take_dynamics) {
    const bool region = variant == summary_variant::region;
    const summary_columns cols(vacancies);
    if (region) {
        tracked = create_chosen_vac_svod(vacancies, tracked_sets);
    }

    std::vector<counted_row> rows;
    rows.reserve(vacancies.rows.size());
    std::vector<paid_row> paid;
    paid.reserve(vacancies.rows.size());
    for (const table_row* row : vacancies.rows) {
        const std::int64_t places = whole_value((*row)[cols.workplaces]);
        const std::int64_t salary = whole_value((*row)[cols.min_salary]);
        if (salary > 0) {
            paid.push_back({row, places, salary, static_cast<std::uint32_t>(rows.size())});
        }
        rows.push_back({row, places});
    }
    // The key columns are ranked once; every grouping below works on the ranks.
    const key_column industry(rows, cols.industry);
    const key_column municipality(rows, cols.municipality);
    const key_column employer(rows, cols.employer);
    const key_column education(rows, cols.education);
    const key_column schedule(rows, cols.schedule);
    const key_column employment_type(rows, cols.employment_type);
    const key_column quota(rows, cols.quota);
    const key_column experience(rows, cols.experience);

    if (!tracked.summary.rows.empty()) {
        take(summary_sheet{std::string(tracked_vacancies_sheet.name), tracked.summary, 1});
    }
    take(count_by_key(rows, industry, vacancies_by_industry_sheet));
    take(count_by_key(rows, municipality, vacancies_by_municipality_sheet));
    if (region) {
        take(count_by_pair(rows, municipality, industry, municipality_industries_sheet));
        take(count_by_pair(rows, industry, municipality, industry_municipalities_sheet));
    }
    take(count_by_key(rows, employer, vacancies_by_employer_sheet));
    take_dynamics(vacancies, cols);
    take(salary_by_key(paid, industry, salary_by_industry_sheet));
    take(categories_by_key(paid, industry, cols.salary_category, salary_categories_by_industry_sheet));
    take(salary_by_pair(paid, employer, industry, salary_by_employer_sheet));
    take(categories_by_key(paid, employer, cols.salary_category, salary_categories_by_employer_sheet));
    take(count_by_pair(rows, industry, education, education_by_industry_sheet));
    take(count_by_pair(rows, employer, education, education_by_employer_sheet));
    take(count_by_pair(rows, industry, schedule, schedule_by_industry_sheet));
    take(count_by_pair(rows, employer, schedule, schedule_by_employer_sheet));
    take(count_by_pair(rows, industry, employment_type, employment_type_by_industry_sheet));
    take(count_by_pair(rows, employer, employment_type, employment_type_by_employer_sheet));
    summary_sheet industry_quotas = count_by_pair(rows, industry, quota, quotas_by_industry_sheet);
    if (industry_quotas.data.columns.empty() && region) {
        // Unlike the other groupings, a region summary's industry sheet without quoted vacancies
        // keeps a header of its two key columns; readers of the summary rely on that form. The
        // employer summary leaves it blank.
        industry_quotas.data = make_sheet(quotas_by_industry_sheet.columns().first(2));
    }
    take(std::move(industry_quotas));
    take(count_by_pair(rows, employer, quota, quotas_by_employer_sheet));
    take(social_sheet(vacancies));
    take(count_by_pair(rows, industry, experience, experience_by_industry_sheet));
    take(count_by_pair(rows, employer, experience, experience_by_employer_sheet));
}

}  // namespace

summary_tables create_summary_tables(const vacancy_view& vacancies, const tracked_file& tracked,
                                     summary_variant variant) {
    summary_tables result;
    build_summary_sheets(
        vacancies, tracked, variant, result.tracked,
        [&](summary_sheet&& sheet) { result.sheets.push_back(std::move(sheet)); },
        [&](const vacancy_view& rows, const summary_columns& cols) {
            result.sheets.push_back(dynamics_sheet(rows, cols, variant));
        });
    return result;
}

void stage_summary_workbook(const vacancy_view& vacancies, const fs::path& folder, std::string_view base_name,
                            std::string_view run_date, const tracked_file& tracked,
                            staged_writes::workbooks& staged, summary_variant variant,
                            const std::function<void()>& sheet_written) {
    const auto written = [&sheet_written] {
        if (sheet_written) {
            sheet_written();
        }
    };
    // The workbook is streamed: each sheet is written as it is built and then freed, and the list
    // for the dynamics is never built but written straight from the vacancies' rows. (A summary
    // written by libxlsxwriter kept every sheet until it was closed, and its packing at zlib's
    // default level took more of the run than building the summary.)
    summary_tables tables;
    auto summary = std::make_unique<xlsx_file>(utf8_name(folder, dated_file_name(base_name, run_date)),
                                               xlsx_file_options{.constant_memory = true});
    build_summary_sheets(
        vacancies, tracked, variant, tables.tracked,
        [&](summary_sheet&& sheet) {
            write_table_sheet(*summary, sheet.name, sheet.data, {.label_columns = sheet.label_columns});
            written();
        },
        [&](const vacancy_view& rows, const summary_columns& cols) {
            write_dynamics_sheet(*summary, rows, cols, variant);
            written();
        });
    summary->write_temporary();
    staged.push_back(std::move(summary));

    if (tables.tracked.summary.rows.empty()) {
        return;
    }
    std::size_t tracked_cells = 0;
    for (const auto& [number, rows] : tables.tracked.per_set) {
        tracked_cells += (rows.rows.size() + 1) * rows.columns.size();
    }
    auto lists = std::make_unique<xlsx_file>(
        utf8_name(folder, tracked_workbook_name(base_name)),
        xlsx_file_options{.constant_memory = tracked_cells > constant_memory_cells});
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
    staged_writes writes;
    writes.write([&](staged_writes::workbooks& files) {
        stage_summary_workbook(view_of(vacancies), folder, base_name, run_date, tracked, files);
    });
    // The workbooks written before a failure still appear, in their order.
    writes.commit();
}

}  // namespace orvella::portal_summary
