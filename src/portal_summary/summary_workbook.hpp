#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/table.hpp"
#include "vacancy_contract/tracked_vacancies.hpp"
#include "xlsx/staged_writes.hpp"

namespace orvella::portal_summary {

/// One sheet of a summary workbook. A table without columns is written as an entirely blank sheet.
struct summary_sheet {
    std::string name;
    table data;
    /// Leading columns written as row labels, styled like the header.
    std::size_t label_columns = 0;
};

/// The sheets of one summary workbook in their order, and the tracked result behind its first
/// sheet and behind the tracked-vacancy workbook.
struct summary_tables {
    std::vector<summary_sheet> sheets;
    vacancy_contract::tracked_result tracked;
};

/// Which summary a workbook is: the region's (and its subsets'), or the reduced one of the chosen
/// employers.
enum class summary_variant {
    region,
    /// No tracked sheet and no "Муниципалитеты отрасли" or "Отрасли муниципалитеты"; "Вакансии для
    /// динамики" leaves an unnamed vacancy's name empty; "Квоты по отраслям" without quoted
    /// vacancies is blank like every other empty grouping.
    employers,
};

/// Builds the sheets of the summary of a table of prepared vacancies: counts are sums of
/// "Количество рабочих мест", salaries are taken from the rows whose minimum salary is above 0,
/// empty keys take no part in a grouping, and an empty grouping gives a blank sheet.
summary_tables create_summary_tables(const vacancy_contract::vacancy_view& vacancies,
                                     const vacancy_contract::tracked_file& tracked,
                                     summary_variant variant = summary_variant::region);

/// The twelve social categories with the number of vacancies whose "Социально защищенная
/// категория" text (lower case, trimmed) contains each, in the categories' own order.
std::vector<std::pair<std::string, std::int64_t>> extract_soc_category(
    const vacancy_contract::vacancy_view& vacancies, std::string_view column);
std::vector<std::pair<std::string, std::int64_t>> extract_soc_category(const table& vacancies,
                                                                       std::string_view column);

/// Writes the summary workbook and then, when the tracked summary is not empty, the tracked-vacancy
/// workbook into the folder, each only into its temporary file: each is appended to `staged` as
/// soon as it is written, for the caller to commit in order. Throws on the first failure, with
/// the workbooks written before it already in `staged`. `sheet_written`, when given, is called
/// after each sheet (the run's cancellation check: a summary of a large region takes seconds).
void stage_summary_workbook(const vacancy_contract::vacancy_view& vacancies,
                            const std::filesystem::path& folder, std::string_view base_name,
                            std::string_view run_date, const vacancy_contract::tracked_file& tracked,
                            staged_writes::workbooks& staged,
                            summary_variant variant = summary_variant::region,
                            const std::function<void()>& sheet_written = nullptr);

/// Writes the summary workbook "{base name} от {run date}.xlsx" of a table into the folder and,
/// when the tracked-vacancies file matched anything, the tracked-vacancy workbook beside it.
void create_svod_for_df(const table& vacancies, const std::filesystem::path& folder,
                        std::string_view base_name, std::string_view run_date, std::string_view tracked_path);

}  // namespace orvella::portal_summary
