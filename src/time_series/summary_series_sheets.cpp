/*
 * Holds the fixed table of summary sheets and the small rules for their labels and counts. The
 * reading code walks the table, checks the columns each entry asks for, and lets the entry's kind
 * choose how rows are taken. Rows are then keyed through the label rule and summed through the
 * count rule, once the count check has passed for the whole sheet.
 */
#include "time_series/summary_series_sheets.hpp"

#include <cstdint>
#include <limits>

namespace orvella::time_series::series_detail {

const std::array<required_sheet, 10>& required_sheets() {
    using namespace vacancy_contract;
    // An entry's position is also its slot in a workbook's `sheets` array, so reordering moves the
    // slots too. Initialization of a local static is thread-safe, which matters because several
    // reading threads call this. Unfilled places in the column list stay empty views, which the
    // column check skips.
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

// Matches whole text exactly, in either spelling. Ordinary sheets use it to keep total rows out of
// the long table and the summed total, while their labels still enter the counts.
bool is_total_label(const cell& value) {
    return value.is_text() &&
           (value.text() == vacancy_contract::total_label || value.text() == upper_total_label);
}

/// A label as the tables hold it: a date becomes its text, so that every label is a number or a
/// text.
cell label_of(const cell& value) {
    // A date cell and a text cell with the same text thus share one key, and their counts add up.
    return value.is_date() ? cell(value.to_text()) : value;
}

/// The sum of two counts: whole while both are whole and the sum fits, else fractional.
cell add_counts(const cell& left, const cell& right) {
    // Two empty cells give a whole 0, so a sum is never empty.
    if (left.is_empty()) {
        return right.is_empty() ? cell(std::int64_t{0}) : right;
    }
    if (right.is_empty()) {
        return left;
    }
    if (left.is_whole() && right.is_whole()) {
        using limits = std::numeric_limits<std::int64_t>;
        const std::int64_t a = left.whole();
        const std::int64_t b = right.whole();
        // The limit is moved by `b` instead of adding first, since signed overflow is undefined.
        // With `a` at the maximum and `b` = 1, `a` exceeds maximum - 1, so the sum turns
        // fractional.
        if (b >= 0 ? a <= limits::max() - b : a >= limits::min() - b) {
            return cell(a + b);
        }
    }
    return cell(left.number() + right.number());
}

/// True when a count cell holds a number or nothing.
bool is_count(const cell& value) {
    // Empty passes because `add_counts` takes it as zero; a single text count rejects the whole
    // sheet.
    return value.is_empty() || value.is_number();
}

}  // namespace orvella::time_series::series_detail
