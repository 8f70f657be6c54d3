#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "common/table.hpp"
#include "vacancy_contract/tracked_vacancies.hpp"
#include "xlsx/staged_writes.hpp"
#include "xlsx/xlsx_file.hpp"

namespace orvella::portal_summary {

/// One employer of the employer file: its name (for file names) and its taxpayer number, both as
/// the cells' texts.
struct employer_row {
    std::string name;
    std::string inn;
};

/// Reads columns A and B of the first sheet of the employer file as texts, skipping the header row
/// and every row whose A or B is empty. "Не выбрано" or an empty path gives no rows. A missing or
/// unreadable workbook throws (filesystem_error, not_a_workbook, sheet_not_found).
std::vector<employer_row> read_employer_file(std::string_view path);

/// Length of a path as the name limit counts it: characters, a character outside the Basic
/// Multilingual Plane counting two (as Windows counts a path against its limit).
std::size_t path_length(const std::filesystem::path& path);

/// The most characters an employer's name keeps in the folder: 200 minus (the folder's length plus
/// 10). Zero or less means no name fits.
std::int64_t employer_name_limit(const std::filesystem::path& folder);

/// The file name, without extension, that an employer's name gives: carriage return, backspace,
/// line feed, tab, < > : " ? * | \ / and every other control character become "_"; the name is cut
/// to `limit` characters (and, where the file system counts bytes, to what fits one file name with
/// a "_{counter}.xlsx" suffix); a name of only dots and blanks has them made "_"; a name that
/// Windows reserves for a device (CON, NUL, COM1, "LPT1.x", ...) gets "_" in front. `limit` must be
/// at least 1.
std::string employer_file_stem(std::string_view name, std::int64_t limit);

/// Stage one of the employer subsets: creates the employer folder, writes one workbook per employer
/// with approved vacancies (selected by taxpayer number compared as text, sorted by "Вакансия",
/// text columns cleaned, named after the employer) and returns the joint employer table:
/// "Организация" and the 53 columns, employer by employer in the file's order. Throws cannot_write
/// (path failure) when the folder's path leaves no room for a name; files written before stay.
table write_employer_files(const vacancy_contract::vacancy_view& approved,
                           const std::vector<employer_row>& employers, const std::filesystem::path& folder);

/// write_employer_files without the commit: each workbook is written into its temporary file and
/// appended to `staged`, for the caller to commit in the run's order. A name that an earlier
/// workbook of the same call takes counts as taken, as if that workbook were in the folder already.
/// Reports the workbooks done to the context's stage (in files), which also checks for
/// cancellation.
table stage_employer_files(const vacancy_contract::vacancy_view& approved,
                           const std::vector<employer_row>& employers, const std::filesystem::path& folder,
                           const run_context& context, staged_writes::workbooks& staged);

/// Stage two: writes "Общий файл.xlsx" (the joint table, readied by prepare_for_writing, and its
/// five subsets, 54 columns each) into the employer folder, only into its temporary file; the
/// caller commits it in the run's order.
/// `rows_written` is the table writer's hook (table_sheet_options::rows_written).
std::unique_ptr<xlsx_file> stage_joint_workbook(const vacancy_contract::vacancy_view& joint,
                                                const std::vector<vacancy_contract::vacancy_view>& subsets,
                                                const std::filesystem::path& folder,
                                                const std::function<void(std::size_t)>& rows_written = {});

/// Stage three: writes "Свод по выбранным работодателям от {date}.xlsx" of the joint employer table
/// into "Аналитика по вакансиям выбранных работодателей/{date}/" under the output folder.
void write_employer_summary(const vacancy_contract::vacancy_view& joint, const std::filesystem::path& output,
                            std::string_view run_date);

/// write_employer_summary without the commit: the summary is written into its temporary file and
/// appended to `staged`.
void stage_employer_summary(const vacancy_contract::vacancy_view& joint, const std::filesystem::path& output,
                            std::string_view run_date, staged_writes::workbooks& staged);

/// "Аналитика по вакансиям выбранных работодателей/{date}" under the output folder.
std::filesystem::path employer_summary_folder(const std::filesystem::path& output, std::string_view run_date);

}  // namespace orvella::portal_summary
