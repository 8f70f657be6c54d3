/*
 * Checks the rows of a monitoring main sheet, adds up their counts per specialty code and turns
 * the results into the tables and check sheets of the output workbooks. Rows chosen by
 * select_named_rows carry the sheet row they stood on, so the rule checks can still point to it
 * after blank rows are dropped. tally_main_rows reduces one workbook to sums per code, and both
 * the summary and the check sheets are built from those tallies. Column names are resolved to
 * positions before the row loops, which then read cells by index. file_writer only prepares the
 * writing: the workbook is built when the returned function is called.
 */
#include "monitoring/monitoring_2025.hpp"

#include <algorithm>
#include <memory>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "common/messages.hpp"
#include "common/paths.hpp"
#include "common/utf8_text.hpp"
#include "monitoring/orvella_check_functions.hpp"
#include "xlsx/table_writer.hpp"

namespace orvella::monitoring {

namespace {

constexpr std::string_view first_rule_text =
    "Не выполняется условие:на листе 1. Форма сбора Колонка 2 = сумма колонок (3,4,5 по 17)";
constexpr std::string_view second_rule_text =
    "Не выполняется условие: на листе 1. Форма сбора Колонка 3 >= значений в колонках  (3.1, 3.2, 3.3)";
constexpr std::string_view third_rule_text =
    "Не выполняется условие: на листе 1. Форма сбора Колонка 4 >= значений в колонках(4.1, 4.2, 4.3)";

/// The count values of the named columns of one row.
std::vector<std::int64_t> counts(const form_rows& rows, std::size_t row_idx,
                                 std::span<const std::size_t> columns) {
    std::vector<std::int64_t> values;
    values.reserve(columns.size());
    for (const std::size_t col_idx : columns) {
        // The values keep the order of `columns`. The callers depend on it: the rules take
        // values[0] as the total, and the tally matches values to counters by index.
        values.push_back(check_data(rows.data.rows[row_idx][col_idx]));
    }
    return values;
}

// Looks the names up once, so that the row loops need no header search. Position i of the result
// belongs to name i.
std::vector<std::size_t> column_positions(const table& data, std::span<const std::string_view> names) {
    std::vector<std::size_t> positions;
    positions.reserve(names.size());
    for (const std::string_view name : names) {
        positions.push_back(data.column_index(name));
    }
    return positions;
}

/// Rows whose first count is less than any of the others.
error_rows check_at_least(const form_rows& main, std::string_view file,
                          std::span<const std::string_view> columns, std::string_view text) {
    // `columns` must name at least one column, the total first: values[0] and begin() + 1 below
    // are read without a size check.
    const std::vector<std::size_t> positions = column_positions(main.data, columns);
    error_rows errors;
    for (std::size_t row_idx = 0; row_idx < main.data.row_count(); ++row_idx) {
        const std::vector<std::int64_t> values = counts(main, row_idx, positions);
        // One error per row, however many parts exceed the total. With columns 3, 3.1, 3.2, 3.3
        // holding 5, 5, 6, 7 the row is reported once, for 5 < 6; an equal part such as 3.1 is
        // allowed.
        if (std::any_of(values.begin() + 1, values.end(),
                        [&](std::int64_t part) { return values[0] < part; })) {
            errors.push_back(
                {std::string(file), cell(line_location(main.sheet_rows[row_idx])), std::string(text)});
        }
    }
    return errors;
}

table one_column_table(std::string name, const std::vector<std::string>& texts) {
    table result = make_table({std::move(name)});
    for (const auto& text : texts) {
        result.rows.push_back({cell(text)});
    }
    return result;
}

}  // namespace

std::vector<std::string> missing_headers(const table& sheet, std::span<const std::string_view> required) {
    std::vector<std::string> missing;
    for (const std::string_view name : required) {
        if (!sheet.has_column(name)) {
            missing.emplace_back(name);
        }
    }
    return missing;
}

std::string headers_set_literal(const std::vector<std::string>& headers) {
    // render_set takes cells, so the texts are wrapped first.
    std::vector<cell> values(headers.begin(), headers.end());
    return render_set(values);
}

form_rows select_named_rows(const table& sheet, std::size_t first_data_row) {
    const std::size_t name_col = sheet.column_index("1");
    // The headers are copied along with the rows, so columns can still be looked up by name in the
    // result.
    form_rows kept{.data = {.columns = sheet.columns, .header_cells = sheet.header_cells, .rows = {}},
                   .sheet_rows = {}};
    for (std::size_t row_idx = 0; row_idx < sheet.row_count(); ++row_idx) {
        const cell& name = sheet.rows[row_idx][name_col];
        // A name made only of blanks counts as no name, just like an empty cell.
        if (name.is_empty() || trim(name.to_text()).empty()) {
            continue;
        }
        kept.data.rows.push_back(sheet.rows[row_idx]);
        // Counted from the position in the unfiltered sheet, so gaps survive. With first_data_row
        // 10 and the second of three rows blank, the kept rows get 10 and 12. Each push here must
        // pair with the one into kept.data.rows, as the checks read both by the same index.
        kept.sheet_rows.push_back(first_data_row + row_idx);
    }
    return kept;
}

form_rows keep_columns(const form_rows& rows, std::span<const std::string_view> columns) {
    const std::vector<std::size_t> positions = column_positions(rows.data, columns);
    // No row is dropped here, so the sheet rows are taken over unchanged and still match the data
    // by index.
    form_rows kept{.data = {}, .sheet_rows = rows.sheet_rows};
    kept.data.columns.assign(columns.begin(), columns.end());
    kept.data.rows.reserve(rows.data.row_count());
    for (const table_row& row : rows.data.rows) {
        table_row& copy = kept.data.rows.emplace_back();
        copy.reserve(positions.size());
        for (const std::size_t col_idx : positions) {
            copy.push_back(row[col_idx]);
        }
    }
    return kept;
}

std::vector<std::string_view> numbered_columns(int last) {
    // Static because the function returns views: the texts they point into must outlive the call.
    // The list is built on the first call and not changed afterwards.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (int number = 1; number <= 64; ++number) {
            all.push_back(std::to_string(number));
        }
        return all;
    }();
    // `last` must lie between 0 and 64, the length of the list; it is not checked. With 3 the
    // result is "1", "2", "3".
    return {names.begin(), names.begin() + last};
}

error_rows check_first_error_may_2025(const form_rows& main, std::string_view file) {
    // The total comes first, then its parts. Subcolumns such as 3.1 or 4.2 are left out, since
    // only whole-numbered columns enter the sum, and so is column 18.
    static constexpr std::array<std::string_view, 16> columns = {
        "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17"};
    const std::vector<std::size_t> positions = column_positions(main.data, columns);
    error_rows errors;
    for (std::size_t row_idx = 0; row_idx < main.data.row_count(); ++row_idx) {
        const std::vector<std::int64_t> values = counts(main, row_idx, positions);
        // With 10 in column 2, 6 in column 3, 4 in column 4 and zeros elsewhere the row passes; a
        // further 1 in column 5 makes the sum 11 and the row is reported. The int64_t start value
        // keeps the sum in 64 bits, where a plain 0 would make it an int.
        if (values[0] != std::accumulate(values.begin() + 1, values.end(), std::int64_t{0})) {
            errors.push_back({std::string(file), cell(line_location(main.sheet_rows[row_idx])),
                              std::string(first_rule_text)});
        }
    }
    return errors;
}

error_rows check_second_error_may_2025(const form_rows& main, std::string_view file) {
    // The total must stay first, as check_at_least compares the others with it.
    static constexpr std::array<std::string_view, 4> columns = {"3", "3.1", "3.2", "3.3"};
    return check_at_least(main, file, columns, second_rule_text);
}

error_rows check_third_error_may_2025(const form_rows& main, std::string_view file) {
    static constexpr std::array<std::string_view, 4> columns = {"4", "4.1", "4.2", "4.3"};
    return check_at_least(main, file, columns, third_rule_text);
}

error_rows check_error_main_may_2025(const form_rows& main, std::string_view file) {
    error_rows errors = check_first_error_may_2025(main, file);
    // The errors come out grouped by rule, not by row: a row breaking all three rules appears in
    // three separate places of the list.
    for (auto&& more : {check_second_error_may_2025(main, file), check_third_error_may_2025(main, file)}) {
        errors.insert(errors.end(), more.begin(), more.end());
    }
    return errors;
}

file_tally tally_main_rows(const form_rows& main, std::string file) {
    // Positions follow tally_columns, the same order as the counters of specialty_counts, so
    // values[idx] below always belongs to sums[idx].
    const std::vector<std::size_t> positions = column_positions(main.data, tally_columns);
    const std::size_t code_col = main.data.column_index("1");
    file_tally tally{.file = std::move(file), .codes = {}};
    for (std::size_t row_idx = 0; row_idx < main.data.row_count(); ++row_idx) {
        // A code met for the first time starts with all counters at zero, because the map
        // value-initializes the new array. Two rows of one code with 5 and 7 in column 2 end as
        // 12. The text of column "1" is the key as it stands, so it must already be the code.
        specialty_counts& sums = tally.codes[main.data.rows[row_idx][code_col].to_text()];
        const std::vector<std::int64_t> values = counts(main, row_idx, positions);
        for (std::size_t idx = 0; idx < sums.size(); ++idx) {
            sums[idx] += values[idx];
        }
    }
    return tally;
}

std::vector<sheet_table> create_specialty_name_tables(std::vector<specialty_entry> specialties) {
    // Sorting brings equal names together, which the counting below needs. Being stable, it keeps
    // the entries of one name in the order they were given, and the full list shows them so.
    std::stable_sort(
        specialties.begin(), specialties.end(),
        [](const specialty_entry& a, const specialty_entry& b) { return a.full_name < b.full_name; });

    // Distinct full names ascending, with the number of workbooks each occurs in (a workbook lists
    // each of its names once).
    std::vector<std::pair<std::string, std::int64_t>> name_counts;
    for (const specialty_entry& entry : specialties) {
        // Comparing with the last name alone is enough in sorted input. The empty check must come
        // first, as back() on an empty vector is undefined.
        if (name_counts.empty() || name_counts.back().first != entry.full_name) {
            name_counts.emplace_back(entry.full_name, 0);
        }
        ++name_counts.back().second;
    }
    std::vector<std::string> unique_names;
    unique_names.reserve(name_counts.size());
    for (const auto& [name, count] : name_counts) {
        unique_names.push_back(name);
    }

    // Names that differ only by surrounding blanks count once in the duplicate-code check.
    std::vector<std::pair<std::string, std::string>> trimmed_codes;
    std::set<std::string> seen;
    std::map<std::string, int> code_uses;
    for (const std::string& name : unique_names) {
        std::string trimmed(trim(name));
        // Without this step "X" and "X " would give the same code twice and be listed as
        // duplicates. They still stay two separate names on the other sheets.
        if (!seen.insert(trimmed).second) {
            continue;
        }
        std::string code = extract_code_nose(cell(trimmed));
        ++code_uses[code];
        // The name and code are moved from here, so this has to follow the counting by code.
        trimmed_codes.emplace_back(std::move(trimmed), std::move(code));
    }
    table duplicates = make_table({"Полное наименование", "Код специальности"});
    for (const auto& [name, code] : trimmed_codes) {
        // Runs only after all names are counted, so the first name of a shared code is listed as
        // well as the later ones.
        if (code_uses[code] > 1) {
            duplicates.rows.push_back({cell(name), cell(code)});
        }
    }

    table per_name = make_table({"Специальность/профессия", "Количество ПОО в которых она есть"});
    for (const auto& [name, count] : name_counts) {
        per_name.rows.push_back({cell(name), cell(count)});
    }
    table full_list = make_table({"Название файла", "Полное наименование"});
    for (const specialty_entry& entry : specialties) {
        full_list.rows.push_back({cell(entry.file), cell(entry.full_name)});
    }
    std::vector<sheet_table> sheets;
    sheets.push_back({"Дублирующиеся коды", std::move(duplicates)});
    sheets.push_back({"Уникальные", one_column_table("Полное наименование", unique_names)});
    sheets.push_back({"Свод по количеству", std::move(per_name)});
    sheets.push_back({"Полный список", std::move(full_list)});
    return sheets;
}

table create_summary_table(const std::vector<file_tally>& tallies, const code_name_map& code_names,
                           std::span<const std::string_view> empty_columns) {
    // Ordered by code, which also settles the order of rows with the same full name after the
    // stable sort below.
    std::map<std::string, specialty_counts> sums;
    for (const file_tally& tally : tallies) {
        for (const auto& [code, values] : tally.codes) {
            specialty_counts& total = sums[code];
            for (std::size_t idx = 0; idx < total.size(); ++idx) {
                total[idx] += values[idx];
            }
        }
    }
    table summary;
    summary.columns.emplace_back("1");
    summary.columns.insert(summary.columns.end(), empty_columns.begin(), empty_columns.end());
    summary.columns.insert(summary.columns.end(), tally_columns.begin(), tally_columns.end());
    for (const auto& [code, values] : sums) {
        const auto name = code_names.find(code);
        table_row& row = summary.rows.emplace_back();
        // A code without a known name is shown as the code itself, so its sums are not lost.
        row.emplace_back(name == code_names.end() ? code : name->second);
        // Adds the blank cells under empty_columns, so that the sums after them line up with the
        // tally_columns headers.
        row.resize(1 + empty_columns.size());
        for (const std::int64_t value : values) {
            row.emplace_back(value);
        }
    }
    std::stable_sort(summary.rows.begin(), summary.rows.end(),
                     [](const table_row& a, const table_row& b) { return a[0].text() < b[0].text(); });
    return summary;
}

void create_check_tables_may_2025(xlsx_file& out, const std::vector<file_tally>& tallies) {
    // Codes are gathered from all workbooks first, so each gets one sheet, in ascending order,
    // even when only one workbook has it.
    std::set<std::string> codes;
    for (const file_tally& tally : tallies) {
        for (const auto& [code, values] : tally.codes) {
            codes.insert(code);
        }
    }
    for (const std::string& code : codes) {
        const std::size_t sheet = out.add_sheet(code);
        out.set_column_width(sheet, 0, 20);
        out.set_column_width(sheet, 1, 40);
        out.write(sheet, 0, 0, cell(file_name_column));
        for (std::size_t idx = 0; idx < tally_columns.size(); ++idx) {
            out.write(sheet, 0, static_cast<std::uint16_t>(idx + 1), cell(tally_columns[idx]));
        }
        // Row 0 holds the headers. The row number advances only for workbooks that have the code,
        // so skipped ones leave no blank lines.
        std::uint32_t sheet_row = 1;
        for (const file_tally& tally : tallies) {
            const auto found = tally.codes.find(code);
            if (found == tally.codes.end()) {
                continue;
            }
            out.write(sheet, sheet_row, 0, cell(tally.file));
            for (std::size_t idx = 0; idx < found->second.size(); ++idx) {
                out.write(sheet, sheet_row, static_cast<std::uint16_t>(idx + 1), cell(found->second[idx]));
            }
            ++sheet_row;
        }
    }
}

void create_check_tables_september_2025(xlsx_file& out, const std::vector<file_tally>& tallies) {
    create_check_tables_may_2025(out, tallies);
}

std::vector<named_table> named_tables(const std::vector<sheet_table>& sheets) {
    std::vector<named_table> tables;
    tables.reserve(sheets.size());
    for (const sheet_table& sheet : sheets) {
        // Only the address of the table is stored. The vector passed in must therefore stay alive
        // and unresized until the sheets are written.
        tables.push_back({sheet.sheet, &sheet.data});
    }
    return tables;
}

workbook_writer file_writer(const monitoring_run& run, std::string file_name,
                            std::function<void(xlsx_file&)> fill) {
    // The path is fixed now, so the returned function does not need `run` any more.
    std::filesystem::path target = run.output_folder / utf8_path(file_name);
    return [target = std::move(target), fill = std::move(fill)] {
        // Nothing is created until the writer is called. It then writes only the temporary form of
        // the workbook; moving it into place is left to the commit in write_workbooks.
        auto file = std::make_unique<xlsx_file>(target);
        fill(*file);
        file->write_temporary();
        return file;
    };
}

table sorted_by_column(table data, std::string_view column) {
    // The position is found before sorting, so the comparison does no lookup by name.
    const std::size_t col_idx = data.column_index(column);
    std::stable_sort(data.rows.begin(), data.rows.end(), [col_idx](const table_row& a, const table_row& b) {
        const cell& left = a[col_idx];
        const cell& right = b[col_idx];
        // Two empty cells compare as equal and an empty one is never less than a filled one, which
        // keeps the ordering consistent as std::stable_sort requires.
        if (left.is_empty() || right.is_empty()) {
            return !left.is_empty() && right.is_empty();  // empty cells go last
        }
        // The order is that of texts, not numbers: "10" comes before "9".
        return left.to_text() < right.to_text();
    });
    return data;
}

}  // namespace orvella::monitoring
