#include "portal_summary/employer_subsets.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "common/utf8_text.hpp"
#include "portal_summary/create_svod_portal.hpp"
#include "portal_summary/summary_workbook.hpp"
#include "vacancy_contract/summary_layout.hpp"
#include "vacancy_contract/vacancy_cells.hpp"
#include "vacancy_contract/vacancy_columns.hpp"
#include "xlsx/staged_writes.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::portal_summary {

// The summary is written in the terms of the vacancy contract that the other jobs read it by.
using namespace vacancy_contract;

namespace fs = std::filesystem;

namespace {

/// The characters of a name that become "_" besides the control characters.
constexpr std::string_view refused_chars = "<>:\"?*|\\/";

std::string utf8_string(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

/// One code point of a UTF-8 text: its value and its bytes. Bytes that are no valid UTF-8 come one
/// at a time with the value 0xFFFD.
struct code_point {
    char32_t value;
    std::string_view bytes;
};

code_point next_code_point(std::string_view text, std::size_t pos) {
    const utf8_char decoded = decode_utf8(text, pos);
    if (decoded.length == 0) {
        return {0xFFFD, text.substr(pos, 1)};
    }
    return {decoded.code, text.substr(pos, decoded.length)};
}

/// Characters a code point counts for in a path's length: two outside the Basic Multilingual Plane.
std::size_t length_units(char32_t value) {
    return value > 0xFFFF ? 2 : 1;
}

bool is_refused(char32_t value) {
    return value < 0x20 ||
           (value < 0x80 && refused_chars.find(static_cast<char>(value)) != std::string_view::npos);
}

/// True when Windows takes the name for a device: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9,
/// LPT0-9 and COM or LPT with a superscript 1, 2 or 3, in any case, alone or before an extension,
/// blanks before the extension ignored.
bool is_device_name(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    std::string upper(base);
    for (char& letter : upper) {
        if (letter >= 'a' && letter <= 'z') {
            letter = static_cast<char>(letter - 'a' + 'A');
        }
    }
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (upper == device) {
            return true;
        }
    }
    if (upper.size() < 4 || (!upper.starts_with("COM") && !upper.starts_with("LPT"))) {
        return false;
    }
    const std::string_view number = std::string_view(upper).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00B9" ||
           number == "\u00B2" || number == "\u00B3";
}

/// The text of a taxpayer-number cell as it is compared with the employer file's texts.
std::string inn_text(const cell& value) {
    if (value.is_text()) {
        return std::string(value.text());
    }
    return value.is_empty() ? std::string() : value.to_text();
}

/// Applies clean_text to the cells of the fourteen text columns.
void clean_text_columns(table& data) {
    for (const std::string_view name : text_columns) {
        const std::size_t col = data.column_index(name);
        for (table_row& row : data.rows) {
            row[col] = clean_text(row[col]);
        }
    }
}

/// True when two paths of one folder name the same file. Windows and macOS ignore letter case in
/// file names by default, so there names equal in lower case do.
bool same_file(const fs::path& first, const fs::path& second) {
#if defined(_WIN32) || defined(__APPLE__)
    return to_lower(utf8_string(first)) == to_lower(utf8_string(second));
#else
    return first == second;
#endif
}

/// True when the path names a workbook this run writes already. The run's workbooks are not in
/// the folder yet (they take their places together at the end of the run), so they are compared by
/// name.
bool written_before(const fs::path& candidate, const std::vector<fs::path>& written) {
    return std::any_of(written.begin(), written.end(),
                       [&](const fs::path& earlier) { return same_file(candidate, earlier); });
}

}  // namespace

std::vector<employer_row> read_employer_file(std::string_view path) {
    std::vector<employer_row> employers;
    if (is_not_chosen(path)) {
        return employers;
    }
    const table sheet = read_first_sheet(utf8_path(path), {.header_row = 1, .mode = read_mode::text});
    for (const table_row& row : sheet.rows) {
        if (row.size() < 2 || is_blank(row[0]) || is_blank(row[1])) {
            continue;
        }
        employers.push_back({row[0].to_text(), row[1].to_text()});
    }
    return employers;
}

std::size_t path_length(const fs::path& path) {
    const std::string text = utf8_string(path);
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const code_point point = next_code_point(text, pos);
        units += length_units(point.value);
        pos += point.bytes.size();
    }
    return units;
}

std::int64_t employer_name_limit(const fs::path& folder) {
    std::error_code code;
    fs::path full = fs::absolute(folder, code);
    if (code) {
        full = folder;
    }
    return 200 - (static_cast<std::int64_t>(path_length(full)) + 10);
}

std::string employer_file_stem(std::string_view name, std::int64_t limit) {
#ifdef _WIN32
    // Windows counts a file name in UTF-16 units, which the limit already bounds.
    constexpr std::size_t max_bytes = static_cast<std::size_t>(-1);
#else
    // The usual POSIX file systems take 255 bytes a name; 25 of them are kept for
    // "_{counter}.xlsx" (a counter of up to 19 digits).
    constexpr std::size_t max_bytes = 255 - 25;
#endif
    const auto max_units = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
    std::string stem;
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < name.size();) {
        const code_point point = next_code_point(name, pos);
        pos += point.bytes.size();
        const bool replace = is_refused(point.value) || point.value == 0xFFFD;
        const std::string_view piece = replace ? std::string_view("_") : point.bytes;
        const std::size_t piece_units = replace ? 1 : length_units(point.value);
        if (units + piece_units > max_units || stem.size() + piece.size() > max_bytes) {
            break;
        }
        stem += piece;
        units += piece_units;
    }
    // A name of dots and blanks alone would name "." or "..", a hidden file, or one that Windows
    // trims away.
    if (stem.find_first_not_of(". ") == std::string::npos) {
        std::replace(stem.begin(), stem.end(), '.', '_');
        std::replace(stem.begin(), stem.end(), ' ', '_');
        if (stem.empty()) {
            stem = "_";
        }
    }
    if (is_device_name(stem)) {
        stem.insert(0, "_");
        if (units + 1 > max_units) {
            // Keeping the limit drops the last character; the name still begins with "_".
            std::size_t cut = stem.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) {
                --cut;
            }
            stem.resize(cut);
        }
    }
    return stem;
}

table write_employer_files(const vacancy_view& approved, const std::vector<employer_row>& employers,
                           const fs::path& folder) {
    staged_writes writes;
    table joint;
    writes.write([&](staged_writes::workbooks& files) {
        joint = stage_employer_files(approved, employers, folder, make_run_context(), files);
    });
    writes.commit();
    return joint;
}

table stage_employer_files(const vacancy_view& approved, const std::vector<employer_row>& employers,
                           const fs::path& folder, const run_context& context,
                           staged_writes::workbooks& staged) {
    fs::create_directories(folder);
    const std::int64_t limit = employer_name_limit(folder);

    // The approved vacancies by taxpayer number, each list in the table's order.
    const std::size_t inn_col = approved.column(taxpayer_number_column);
    std::unordered_map<std::string, std::vector<const table_row*>> by_inn;
    for (const table_row* row : approved.rows) {
        const cell& value = (*row)[inn_col];
        if (!is_blank(value)) {
            by_inn[inn_text(value)].push_back(row);
        }
    }

    table joint;
    joint.columns.reserve(approved.columns->size() + 1);
    joint.columns.emplace_back(organisation_column);
    joint.columns.insert(joint.columns.end(), approved.columns->begin(), approved.columns->end());

    std::uint64_t with_vacancies = 0;
    for (const employer_row& employer : employers) {
        with_vacancies += by_inn.contains(employer.inn) ? 1 : 0;
    }
    std::uint64_t done = 0;
    context.report_work(done, with_vacancies);

    std::int64_t counter = 0;
    std::vector<fs::path> written;
    for (const employer_row& employer : employers) {
        const auto found = by_inn.find(employer.inn);
        if (found == by_inn.end()) {
            continue;
        }
        table vacancies;
        vacancies.columns = *approved.columns;
        vacancies.rows.reserve(found->second.size());
        for (const table_row* row : found->second) {
            vacancies.rows.push_back(*row);
        }
        prepare_for_writing(vacancies);
        clean_text_columns(vacancies);

        if (limit <= 0) {
            throw cannot_write("the employer folder's path leaves no room for a file name",
                               std::make_error_code(std::errc::filename_too_long));
        }
        const std::string stem = employer_file_stem(employer.name, limit);
        fs::path target = folder / utf8_path(stem + ".xlsx");
        if (fs::exists(target) || written_before(target, written)) {
            // Suffixed names replace files of earlier runs, never a file of this run.
            do {
                target = folder / utf8_path(stem + "_" + std::to_string(counter) + ".xlsx");
                ++counter;
            } while (written_before(target, written));
        }
        auto file = std::make_unique<xlsx_file>(target, xlsx_file_options{.constant_memory = true});
        write_table_sheet(*file, "Sheet1", vacancies,
                          {.rows_written = [&](std::size_t) { context.check_cancelled(); }});
        file->write_temporary();
        staged.push_back(std::move(file));
        written.push_back(target);
        context.report_work(++done, with_vacancies);

        for (table_row& row : vacancies.rows) {
            table_row joint_row;
            joint_row.reserve(row.size() + 1);
            joint_row.emplace_back(stem);
            std::move(row.begin(), row.end(), std::back_inserter(joint_row));
            joint.rows.push_back(std::move(joint_row));
        }
    }
    return joint;
}

std::unique_ptr<xlsx_file> stage_joint_workbook(const vacancy_view& joint,
                                                const std::vector<vacancy_view>& subsets,
                                                const fs::path& folder,
                                                const std::function<void(std::size_t)>& rows_written) {
    auto file = std::make_unique<xlsx_file>(folder / utf8_path(joint_workbook_name),
                                            xlsx_file_options{.constant_memory = true});
    const table_sheet_options options{.rows_written = rows_written};
    write_table_sheet(*file, joint_sheet_names[0], *joint.columns, joint.rows, options);
    for (std::size_t idx = 0; idx < subsets.size(); ++idx) {
        write_table_sheet(*file, joint_sheet_names[idx + 1], *subsets[idx].columns, subsets[idx].rows,
                          options);
    }
    file->write_temporary();
    return file;
}

std::filesystem::path employer_summary_folder(const fs::path& output, std::string_view run_date) {
    return output / utf8_path(employer_summary_folder_name) / utf8_path(run_date);
}

void write_employer_summary(const vacancy_view& joint, const fs::path& output, std::string_view run_date) {
    staged_writes writes;
    writes.write(
        [&](staged_writes::workbooks& files) { stage_employer_summary(joint, output, run_date, files); });
    writes.commit();
}

void stage_employer_summary(const vacancy_view& joint, const fs::path& output, std::string_view run_date,
                            staged_writes::workbooks& staged) {
    const fs::path folder = employer_summary_folder(output, run_date);
    fs::create_directories(folder);
    stage_summary_workbook(joint, folder, employer_summary_base_name, run_date, tracked_file{}, staged,
                           summary_variant::employers);
}

}  // namespace orvella::portal_summary
