/*
 * Finds the input workbooks under a data folder and takes each one's name and date from its file
 * name. The walk splits a folder's entries into files to process, subfolders to descend into and
 * look-alikes, which it collects with a reason the user can act on. Date handling has two stages:
 * one cuts date-shaped text out of the name, the other tests that text against the calendar. The
 * remaining helpers normalise cell values and build the two-column error list, the text for a
 * folder without workbooks and the message for a failed read or write.
 */
#include "time_series/dated_workbooks.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "common/regex.hpp"
#include "common/utf8_text.hpp"

namespace orvella::time_series {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view lock_file_prefix = "~$";

bool is_input_workbook(std::string_view file_name, workbook_extensions extensions) {
    // The match is case-sensitive, so "a.XLSX" fails here and is left for look_alike_reason to
    // explain.
    return !file_name.starts_with(lock_file_prefix) &&
           std::any_of(extensions.begin(), extensions.end(),
                       [file_name](std::string_view extension) { return file_name.ends_with(extension); });
}

/// ASCII letters in lower case; other bytes stay.
std::string ascii_lower(std::string_view text) {
    // Changing only A to Z keeps the byte length and leaves multi-byte UTF-8 letters intact, so an
    // ending found in the copy has the same position in the source text.
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

/// Why a file the rule leaves out looks like an input workbook, or nothing when it does not: its
/// ending in another letter case, or blanks after the ending.
std::optional<std::string> look_alike_reason(std::string_view file_name, workbook_extensions extensions) {
    // Call this only for names is_input_workbook has refused: a plain "a.xlsx" would reach the
    // last return and be reported for its letter case.
    if (file_name.starts_with(lock_file_prefix)) {
        return std::nullopt;  // the lock file of an open workbook is no input
    }
    const std::string_view trimmed = trim(file_name);
    const std::string lower = ascii_lower(trimmed);
    for (const std::string_view extension : extensions) {
        if (!lower.ends_with(extension)) {
            continue;
        }
        if (trimmed.size() != file_name.size()) {
            return "Файл не обработан: после расширения «" + std::string(extension) +
                   "» в имени файла стоит пробел. Уберите пробел в конце имени файла";
        }
        // Nothing was trimmed and the exact ending was already refused, so only letter case can
        // differ. The message quotes the ending as the file has it, ".XLSX" for "a.XLSX", and then
        // the accepted spelling.
        return "Файл не обработан: расширение «" +
               std::string(trimmed.substr(trimmed.size() - extension.size())) +
               "» написано не строчными буквами. Переименуйте файл так, чтобы его имя оканчивалось на «" +
               std::string(extension) + "»";
    }
    return std::nullopt;
}

constexpr std::string_view linked_folder_text =
    "Папка не просмотрена: это ссылка на другую папку. Перенесите файлы из неё в папку с данными";

const regex& date_pattern() {
    // Built on the first call and reused for every later name.
    static const regex pattern("\\d{2}_\\d{2}_\\d{4}", regex::options{.caseless = false});
    return pattern;
}

constexpr std::string_view file_name_column = "Название файла";
constexpr std::string_view description_column = "Описание ошибки";

}  // namespace

// Works depth first, calling itself for each subfolder with the same `skipped` list. The list is
// appended to and never cleared, so a caller may pass one that already has entries.
std::vector<fs::path> find_dated_workbooks(const fs::path& folder, workbook_extensions extensions,
                                           std::vector<skipped_entry>* skipped) {
    std::vector<fs::path> found;
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    std::vector<skipped_entry> left_out;
    // A data folder that does not exist holds no workbooks (the jobs say so); a folder that exists
    // but cannot be listed is a failure, so that no workbook is left out without a word. A folder
    // too long for the system's listing (which would seem empty) is such a failure too: the job
    // asks to move the files nearer the root of the drive.
    if (beyond_listing_limit(folder)) {
        throw fs::filesystem_error("cannot list the folder", folder,
                                   std::make_error_code(std::errc::filename_too_long));
    }
    std::error_code error;
    // The error-code form lets a missing folder be told from one that cannot be opened. That also
    // covers a subfolder that disappears between being listed and being walked: it adds nothing.
    fs::directory_iterator entries(folder, error);
    if (error == std::errc::no_such_file_or_directory) {
        return found;
    }
    if (error) {
        throw fs::filesystem_error("cannot list the folder", folder, error);
    }
    for (const fs::directory_entry& entry : entries) {
        std::error_code kind_error;
        std::string name = path_utf8(entry.path().filename());
        // is_directory follows links, so a link to a folder gets here too and needs the is_symlink
        // test. Because folders are tested first, a folder named "a.xlsx" is walked and not taken
        // for a workbook.
        if (entry.is_directory(kind_error)) {
            if (!entry.is_symlink(kind_error)) {
                folders.push_back(entry.path());
            } else {
                left_out.push_back({entry.path(), std::move(name), std::string(linked_folder_text)});
            }
        } else if (is_input_workbook(name, extensions)) {
            files.push_back(entry.path());
        } else if (std::optional<std::string> reason = look_alike_reason(name, extensions)) {
            left_out.push_back({entry.path(), std::move(name), std::move(*reason)});
        }
    }
    // Compares names as UTF-8 bytes, independent of locale. This is not date order:
    // "01_02_2024.xlsx" comes before "31_01_2024.xlsx".
    const auto by_name = [](const fs::path& a, const fs::path& b) {
        return path_utf8(a.filename()) < path_utf8(b.filename());
    };
    std::sort(files.begin(), files.end(), by_name);
    std::sort(folders.begin(), folders.end(), by_name);
    // This folder's look-alikes must be added before the recursion below, which appends those of
    // the subfolders.
    if (skipped != nullptr) {
        std::sort(left_out.begin(), left_out.end(),
                  [](const skipped_entry& a, const skipped_entry& b) { return a.name < b.name; });
        for (skipped_entry& entry : left_out) {
            skipped->push_back(std::move(entry));
        }
    }
    found = std::move(files);
    for (const fs::path& sub : folders) {
        for (fs::path& file : find_dated_workbooks(sub, extensions, skipped)) {
            found.push_back(std::move(file));
        }
    }
    return found;
}

std::string dated_workbook_name(std::string_view file_name, workbook_extensions extensions) {
    // The file's own ending decides where to cut: with both summary extensions "a.xlsm.xlsx"
    // becomes "a.xlsm", while "a.xlsx.xlsx" is cut at the first occurrence and becomes "a". A name
    // without any extension stays whole apart from trimming. `extensions` must not be empty, since
    // front() is read as the fallback.
    const auto own =
        std::find_if(extensions.begin(), extensions.end(),
                     [file_name](std::string_view extension) { return file_name.ends_with(extension); });
    const std::string_view extension = own != extensions.end() ? *own : extensions.front();
    return std::string(trim(file_name.substr(0, file_name.find(extension))));
}

std::optional<std::string> file_date_text(std::string_view workbook_name) {
    // Later dates in the name are ignored: "01_02_2024_03_04_2025" gives "01.02.2024". Text such
    // as "99_99_2024" passes as well, and calendar_date turns it down.
    std::optional<std::string> date = date_pattern().first_match(workbook_name);
    if (date) {
        std::replace(date->begin(), date->end(), '_', '.');
    }
    return date;
}

std::optional<date_time> calendar_date(std::string_view date_text) {
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // The length has to be checked first, as the fixed positions read here and below exist only in
    // a text of ten characters.
    if (date_text.size() != 10 || date_text[2] != '.' || date_text[5] != '.') {
        return std::nullopt;
    }
    for (const std::size_t pos : {0, 1, 3, 4, 6, 7, 8, 9}) {
        if (!is_digit(date_text[pos])) {
            return std::nullopt;
        }
    }
    // Builds the value digit by digit, "2024" going 2, 20, 202, 2024. It relies on the digit check
    // above and at four digits cannot overflow.
    const auto number = [&](std::size_t pos, std::size_t count) {
        int value = 0;
        for (std::size_t idx = pos; idx < pos + count; ++idx) {
            value = value * 10 + (date_text[idx] - '0');
        }
        return value;
    };
    date_time date;
    date.day = number(0, 2);
    date.month = number(3, 2);
    date.year = number(6, 4);
    // The month range must be settled before the table lookup below, which indexes with month - 1.
    if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1) {
        return std::nullopt;
    }
    static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // For 29.02.2024 the limit is 28 + 1 = 29 and the date stands; 1900 divides by 100 but not by
    // 400, so 29.02.1900 is refused.
    const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    const int days = month_days[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
    if (date.day > days) {
        return std::nullopt;
    }
    return date;
}

bool is_blank(const cell& value) {
    // A text of spaces alone does not count as blank, because nothing is trimmed here.
    return value.is_empty() || (value.is_text() && value.text().empty());
}

void rename_value(std::span<const value_rename> renames, cell& value) {
    if (!value.is_text()) {
        return;
    }
    for (const value_rename& pair : renames) {
        // The whole text must match, so "Высшее" does not touch "Высшее-бакалавриат". Returning
        // after the first hit keeps a new spelling from being renamed again by a later pair.
        if (value.text() == pair.from) {
            value = cell(pair.to);
            return;
        }
    }
}

std::string no_workbooks_text(const std::vector<skipped_entry>& skipped) {
    std::string text(no_excel_files_text);
    if (skipped.empty()) {
        return text;
    }
    // Caps the names listed so the message box stays short: with seven look-alikes, five are named
    // and " и ещё 2" follows.
    constexpr std::size_t named = 5;
    text += "\nНе обработаны файлы и папки с похожими именами: ";
    for (std::size_t idx = 0; idx < skipped.size() && idx < named; ++idx) {
        text += (idx == 0 ? "«" : ", «") + skipped[idx].name + "»";
    }
    if (skipped.size() > named) {
        text += " и ещё " + std::to_string(skipped.size() - named);
    }
    return text;
}

void add_skipped_entries(table& errors, const std::vector<skipped_entry>& skipped) {
    for (const skipped_entry& entry : skipped) {
        // The name goes in with its ending, which is what the reason usually refers to.
        add_error(errors, entry.name, entry.reason);
    }
}

table make_error_list() {
    return make_table({std::string(file_name_column), std::string(description_column)});
}

void add_error(table& errors, std::string_view workbook_name, std::string_view text) {
    // The cells follow the column order set in make_error_list; change both together.
    errors.rows.push_back({cell(workbook_name), cell(text)});
}

// report_failures sends both write failures and system errors here, including the exceptions
// find_dated_workbooks throws for a folder it cannot list.
outcome file_failure(const std::error_code& code) {
    if (is_access_denied(code)) {
        return outcome::error(messages::close_excel_for(code));
    }
    if (is_not_found(code)) {
        return outcome::error(messages::move_input_to_root);
    }
    return outcome::error(messages::choose_short_output_for(code));
}

}  // namespace orvella::time_series
