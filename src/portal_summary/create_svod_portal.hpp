#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "common/table.hpp"
#include "vacancy_contract/tracked_vacancies.hpp"

namespace orvella::portal_summary {

/// What the first tab passes, as chosen and typed: UTF-8 paths and the region name. An optional
/// workbook left unchosen is "Не выбрано" (or empty).
struct portal_run_input {
    std::string export_file;
    std::string employer_file;
    std::string output_dir;
    std::string region;
    std::string filter_file;
    std::string tracked_file;

    friend bool operator==(const portal_run_input&, const portal_run_input&) = default;
};

/// The summary run: reads the export, keeps and prepares the region's vacancies, filters them,
/// writes "Вакансии по региону от {date}.xlsx" and the six summaries into
/// "Аналитика по вакансиям региона/{date}/", {date} being the day before the run's local date; with
/// an employer file, also the employer files, "Общий файл.xlsx" and the employer summary. Returns
/// the one message box of the run.
outcome processing_data_portal(const portal_run_input& input, const run_context& context);

/// Sorts the rows by "Вакансия" ascending by code point, vacancies without a name last; equal
/// names keep their order.
void sort_by_vacancy(table& vacancies);

/// Readies a table of prepared vacancies for writing as a vacancy list: sorts it (sort_by_vacancy)
/// and applies clean_equal to its fourteen text columns.
void prepare_for_writing(table& vacancies);

/// The five thematic subsets of approved vacancies, in the order quoted, social categories,
/// housing, labour mobility, foreigners; each keeps the rows' order.
std::vector<vacancy_contract::vacancy_view> select_subsets(const vacancy_contract::vacancy_view& approved);

}  // namespace orvella::portal_summary
