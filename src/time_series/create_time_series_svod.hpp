#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cell.hpp"
#include "common/outcome.hpp"

namespace orvella::time_series {

/// What the tab of time series over summaries passes to `processing_time_series`.
struct summary_series_input {
    std::string data_folder;
    std::string output_dir;
    std::string tracked_file;

    friend bool operator==(const summary_series_input&, const summary_series_input&) = default;
};

/// Turns a folder of summary workbooks, one per date, into time series: the wide tables
/// ("Горизонтальный вид {time}.xlsx", "Вертикальный вид {time}.xlsx"), the long tables ("Для сводов
/// {time}.xlsx" and the folder "Отдельные своды"), the tracked-vacancy counts, and the list of the
/// workbooks and sheets that could not be used ("Ошибки_{time}.xlsx"). Returns the run's one
/// message box.
outcome processing_time_series(const summary_series_input& input, const run_context& context);

/// The input workbooks under a folder in the order they are processed: a folder's files (by name)
/// before its subfolders (by name), every file whose name ends with ".xlsx" or ".xlsm" and does not
/// begin with "~$" (the lock file of a workbook open in Excel).
std::vector<std::filesystem::path> find_summary_workbooks(const std::filesystem::path& folder);

/// A file's workbook name: its name cut at the first ".xlsx" (".xlsm" for such a file), trimmed.
std::string summary_workbook_name(std::string_view file_name);

/// The date a workbook name carries: the first "dd_mm_yyyy" in it, written "dd.mm.yyyy"; none when
/// the name holds no such text. The date is not checked against the calendar.
std::optional<std::string> file_date_text(std::string_view workbook_name);

/// A date "dd.mm.yyyy" as (year, month, day) for ordering, or none when it names no calendar day
/// (31.02.2024).
std::optional<date_time> calendar_date(std::string_view date_text);

/// Orders the labels of a time series: numbers by value before texts by code point.
bool label_less(const cell& left, const cell& right);

}  // namespace orvella::time_series
