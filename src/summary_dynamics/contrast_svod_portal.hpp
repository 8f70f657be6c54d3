#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cell.hpp"
#include "common/failures.hpp"
#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "common/table.hpp"

namespace orvella::summary_dynamics {

/// What the dynamics tab passes to `prepare_diff_svod_portal`: two summary workbooks, the output
/// folder and the region mode.
struct dynamics_input {
    std::string first_file;
    std::string second_file;
    std::string output_dir;
    /// "Yes" compares the summaries of two regions (by industry only), "No" two dates of one region.
    std::string region_mode;
    /// "Yes" leaves the charts workbook out (charts_outcome.hpp); the window, which shows no box for
    /// it, passes "No" as the command line does without --no-charts.
    std::string no_charts{};

    friend bool operator==(const dynamics_input&, const dynamics_input&) = default;
};

/// Compares the sheets two summary workbooks share and writes "Изменения от {time}.xlsx" into the
/// output folder, rows orange where a value fell and light green where it grew; then, unless left
/// out, the charts of the largest changes ("Графики изменений {time}.xlsx"). Returns the run's one
/// message box.
outcome prepare_diff_svod_portal(const dynamics_input& input, const run_context& context);

/// How one shared sheet is compared.
enum class comparison_kind {
    count,  ///< rows keyed by every column but "Количество вакансий", which is compared
    vacancy,  ///< "Вакансии для динамики": vacancies keyed by "ID вакансии", workplaces compared
    salary,  ///< the two salary sheets: keyed by every column but the mean and median, both compared
};

/// How a sheet is compared, or no value when region mode leaves it out.
std::optional<comparison_kind> comparison_for(std::string_view sheet, bool region_mode);

/// The names both workbooks hold, in ascending code-point order, with "Отслеживаемые вакансии"
/// moved to the front and "Вакансии для соц.кат." to the end.
std::vector<std::string> common_sheet_names(const std::vector<std::string>& first,
                                            const std::vector<std::string>& second);

/// One sheet of the count comparison: "Показатель" (the key cells' texts joined by "+&+"), the two
/// counts and the four derived columns, one row per key of either table, sorted by "Показатель".
/// Throws NotColumnVac (what() is the sheet name) when either table lacks "Количество вакансий".
table compare_counts(const table& first, const table& second, std::string_view sheet);

/// "Вакансии для динамики" compared vacancy by vacancy ("ID вакансии"): employer, vacancy, the two
/// workplace counts, the four derived columns and the link, sorted by employer. Throws missing_key
/// for a missing column and unexpected_key_cell when one table's IDs are numbers and the other's
/// texts.
table compare_vacancies(const table& first, const table& second);

/// One salary sheet: "Показатель" (the key texts joined by "-"), the two means, the two medians and
/// the four derived columns of each, sorted by "Показатель". Throws NotColumnPay (what() is the sheet
/// name) when either table lacks a salary column, unexpected_key_cell when a key cell is no text.
table compare_salaries(const table& first, const table& second, std::string_view sheet);

/// Of two cells the non-empty one; the second when both hold a value; when neither does, the text
/// "Проверьте количество передаваемых колонок в коде".
cell union_column(const cell& first, const cell& second);

/// The value rounded to 2 decimals, halves to even.
double round_to_hundredths(double value);

/// A key cell of a summary sheet holds a value the comparison cannot pair rows by; what() is the
/// whole message for the user.
struct unexpected_key_cell : failure {
    using failure::failure;
};

}  // namespace orvella::summary_dynamics
