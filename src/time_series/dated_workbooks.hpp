#pragma once

// What the two time-series jobs share: the walk over a folder of workbooks dated by their names,
// the names and dates taken from the file names, the renames of older value spellings, the error
// list and the messages both give.

#include <exception>
#include <filesystem>
#include <new>  // std::bad_alloc
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/cell.hpp"
#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/outcome.hpp"
#include "common/table.hpp"

namespace orvella::time_series {

// --- Input workbooks ----------------------------------------------------------------------------

/// The endings that make a file an input workbook, matched as written (lower case). The summary
/// series takes macro workbooks too; the lists series takes ".xlsx" alone.
using workbook_extensions = std::span<const std::string_view>;

inline constexpr std::string_view xlsx_extension = ".xlsx";
inline constexpr std::string_view summary_extensions[] = {".xlsx", ".xlsm"};
inline constexpr std::string_view list_extensions[] = {".xlsx"};

/// An entry of the data folder that looks like an input but is left out by the rule: a workbook
/// name whose ending is in another letter case (".XLSX") or followed by blanks, or a link to a
/// folder. `name` is the entry's file name, `reason` the error list's text.
struct skipped_entry {
    std::filesystem::path path;
    std::string name;
    std::string reason;
};

/// The input workbooks under a folder in the order they are processed: a folder's files (by name)
/// before its subfolders (by name), every file whose name ends with one of `extensions` and does
/// not begin with "~$" (the lock file of a workbook open in Excel). A link to a folder is not
/// followed, so that no folder is walked twice; a folder that cannot be listed gives nothing.
/// When `skipped` is given, every look-alike left out is added to it, in the same order.
std::vector<std::filesystem::path> find_dated_workbooks(const std::filesystem::path& folder,
                                                        workbook_extensions extensions,
                                                        std::vector<skipped_entry>* skipped = nullptr);

/// A file's workbook name: its name cut at the first occurrence of the extension it ends with
/// (the first of `extensions` when it ends with none), trimmed of blanks.
std::string dated_workbook_name(std::string_view file_name, workbook_extensions extensions);

/// The date a workbook name carries: the first "\d{2}_\d{2}_\d{4}" in it with "_" turned into
/// ".", "dd.mm.yyyy"; none when the name holds no such text. Not checked against the calendar.
std::optional<std::string> file_date_text(std::string_view workbook_name);

/// A date "dd.mm.yyyy" as (year, month, day) for ordering, or none when it names no calendar day
/// (31.02.2024).
std::optional<date_time> calendar_date(std::string_view date_text);

// --- Values -------------------------------------------------------------------------------------

/// True for an empty cell and an empty text.
bool is_blank(const cell& value);

/// An older spelling of a value and the one the tables use.
struct value_rename {
    std::string_view from;
    std::string_view to;
};

/// The renames of "Образование", "График работы" and "Тип занятости" values: the spellings of
/// older exports and summaries.
inline constexpr value_rename education_renames[] = {
    {"Высшее", "Высшее образование"},
    {"Высшее-бакалавриат", "Высшее образование — бакалавриат"},
    {"Высшее-подготовка кадров высшей квалификации",
     "Высшее образование — подготовка кадров высшей квалификации"},
    {"Высшее-специалитет, магистратура", "Высшее образование — специалитет, магистратура"},
    {"Среднее общее", "Среднее общее образование"},
    {"Среднее", "Среднее общее образование"},
    {"Среднее профессиональное", "Среднее профессиональное образование"},
    {"Основное общее", "Основное общее образование"},
    {"Общее образование", "Основное общее образование"},
};
inline constexpr value_rename schedule_renames[] = {
    {"Сменный график", "Сменная работа"},
    {"Неполный рабочий день", "Неполный рабочий день/неполная рабочая неделя"},
    {"Гибкий график", "Режим гибкого рабочего времени"},
};
inline constexpr value_rename employment_type_renames[] = {
    {"Удаленная", "Удалённая"},
};

/// Replaces a text the renames name by its new spelling; other values stay.
void rename_value(std::span<const value_rename> renames, cell& value);

// --- The error list and the messages ------------------------------------------------------------

/// The error list's columns, "Название файла" and "Описание ошибки", without rows.
table make_error_list();

/// Appends one row to the error list.
void add_error(table& errors, std::string_view workbook_name, std::string_view text);

inline constexpr std::string_view no_excel_files_text =
    "В выбранной папке отсутствуют файлы Excel с расширением xlsx";

/// The NotFile text of a folder without input workbooks; when the folder holds look-alikes, a
/// line after it names the first few, so that the user sees why they were not taken.
std::string no_workbooks_text(const std::vector<skipped_entry>& skipped);

/// Adds a row to the error list for every look-alike the scan left out.
void add_skipped_entries(table& errors, const std::vector<skipped_entry>& skipped);
inline constexpr std::string_view no_date_text =
    "В названии файла отсутствует дата в правильном формате. Требуется формат DD_MM_YYYY т.е. 25.12.2025";
inline constexpr std::string_view damaged_text = "Не удалось обработать файл. Возможно файл поврежден";
inline constexpr std::string_view unexpected_text = "Обработка прервана из-за непредвиденной ошибки: ";

/// The message for a file that could not be read or written: access denied asks to close Excel, a
/// path that is gone to move the files to the drive's root, anything else to choose a short folder.
outcome file_failure(const std::error_code& code);

/// Runs a job's `run()` and turns what it throws into the run's one message box: a missing value
/// or column names it, a file that could not be read or written gives file_failure's message,
/// running out of memory `out_of_memory`, any other failure its own text and anything unexpected
/// says so with its text. Cancellation is no exception of these and goes through. A job catches
/// the failures it words otherwise inside `run`.
template <class Run>
outcome report_failures(std::string_view out_of_memory, const Run& run) {
    try {
        return run();
    } catch (const missing_key& e) {
        return outcome::error(messages::not_found(render_tuple(e.name())));
    } catch (const cannot_write& e) {
        return file_failure(e.code());
    } catch (const std::system_error& e) {
        // Also std::filesystem::filesystem_error.
        return file_failure(e.code());
    } catch (const std::bad_alloc&) {
        return outcome::error(out_of_memory);
    } catch (const failure& e) {
        return outcome::error(e.what());
    } catch (const std::exception& e) {
        return outcome::error(std::string(unexpected_text) + e.what());
    }
}

}  // namespace orvella::time_series
