/*
 * Turns form workbooks into a list of faults and, for the accepted ones, into summary tables. A
 * sheet is read as texts, its header compared, its lines cut at the first empty one and their
 * counts put into a grid, over which the line rules run block by block. Faults gather in
 * run.errors, a workbook without faults adds its tally to run.tallies, and the code names go into
 * run.code_names. The tables are built from these shared collections, so the folder scan has to
 * come before any summary or output workbook.
 */
#include "monitoring/orvella_check_functions.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "common/messages.hpp"
#include "common/number_text.hpp"
#include "common/regex.hpp"
#include "common/time_stamp.hpp"
#include "common/whole_number.hpp"
#include "monitoring/form_line_rules.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::monitoring {

namespace texts {

std::string sheet_missing(std::string_view sheet) {
    return fmt::format("Не найден лист с названием {} !!! ", sheet);
}

std::string formulas_without_values(std::string_view sheet, std::string_view cell) {
    return fmt::format(
        "На листе «{}» есть формулы без вычисленных значений (первая — в ячейке {}), проверить "
        "их нельзя. Откройте файл в Excel, сохраните его и запустите проверку снова",
        sheet, cell);
}

std::string differing_values(std::string_view label) {
    return fmt::format("В колонке {} в указанном диапазоне обнаружены отличающиеся значения", label);
}

std::string blank_cells(std::string_view label) {
    return fmt::format("В колонке {} в указанном диапазоне обнаружены незаполненные ячейки", label);
}

std::string general_failure(std::string_view workbook, std::string_view wording) {
    return fmt::format(
        "При обработке файла {} возникла ошибка !!!\nПроверьте файл на соответствие шаблону {}", workbook,
        wording);
}

}  // namespace texts

namespace {

// A text cell gives its stored text unchanged; to_text() is kept for other kinds of value.
std::string cell_text(const cell& value) {
    return value.is_text() ? std::string(value.text()) : value.to_text();
}

// Takes `more` by value, so the strings are moved out of its own copy and a caller's named list
// stays intact unless the caller moves it in.
void append_rows(error_rows& rows, error_rows more) {
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// One blank counts as no code, but two blanks or a blank before a code count as a value, since the
// text is compared whole and not trimmed.
bool is_blank_code(const cell& value) {
    return value.is_empty() || (value.is_text() && (value.text().empty() || value.text() == " "));
}

}  // namespace

// ---- Error table ----------------------------------------------------------------------------------

std::string range_location(std::size_t first_row, std::size_t last_row) {
    return fmt::format("Диапазон строк {} - {}", first_row, last_row);
}

std::string range_column_location(std::size_t first_row, std::size_t last_row, std::string_view column) {
    return fmt::format("Диапазон строк {} - {}, колонка {}", first_row, last_row, column);
}

std::string line_location(std::size_t sheet_row) {
    return fmt::format("Строка {}", sheet_row);
}

// ---- Sheet table ----------------------------------------------------------------------------------

/// The columns of a form sheet read as they are, the empty ones among them too.
constexpr std::size_t form_dense_columns = 256;

table read_form_sheet(const std::filesystem::path& file, std::string_view sheet, int header_row) {
    // Read from row 1 so that the table is as wide as the furthest cell of the whole sheet, the rows
    // above the header included (a title cell right of the last column widens it), and then take
    // the header row's cells as the names.
    // A formula saved without its value would read as an empty cell and pass every check as zero.
    // Past the first 256 columns (far more than any form has) only the columns that hold a cell are
    // kept: a stray value in the sheet's last column still fails the header check, naming its
    // column, without making the table 16,384 columns wide.
    std::vector<std::size_t> sheet_columns;
    table whole = read_sheet(file, sheet,
                             {.header_row = 1,
                              .mode = read_mode::text,
                              .refuse_formulas_without_values = true,
                              .dense_columns = form_dense_columns,
                              .sheet_columns = &sheet_columns});
    // For header row 1 the names are already those read_sheet took from row 1, so nothing has to
    // be shifted.
    if (header_row <= 1) {
        return whole;
    }
    // Row 1 went into the column names, so sheet row 2 is rows[0] and sheet row n is rows[n - 2].
    // Header row 5 is therefore rows[3].
    const auto header_idx = static_cast<std::size_t>(header_row - 2);  // index among whole.rows
    const std::size_t width = whole.column_count();
    table result;
    result.columns.resize(width);
    result.header_cells.resize(width);
    for (std::size_t col_idx = 0; col_idx < width; ++col_idx) {
        // When the sheet ends above the header row there is no such row to index; the null pointer
        // then sends all columns to the placeholder names.
        const cell* header = header_idx < whole.rows.size() ? &whole.rows[header_idx][col_idx] : nullptr;
        if (header != nullptr && !header->is_empty()) {
            result.columns[col_idx] = cell_text(*header);
            result.header_cells[col_idx] = *header;
        } else {
            // Past the dense columns the table index and the sheet column differ, so the number
            // comes from sheet_columns. If table column 256 holds sheet column 16383, the name is
            // "Unnamed: 16383".
            result.columns[col_idx] = fmt::format("Unnamed: {}", sheet_columns[col_idx]);
        }
    }
    // Runs after all names are set, because a repeat can be told only against the complete list.
    mangle_duplicates(result.columns);
    // The lines start right after the header: with header row 5 the first one is rows[4], which is
    // sheet row 6, the default first_row of block_layout. When nothing follows the header, the
    // result keeps its columns and has no rows.
    if (header_idx + 1 < whole.rows.size()) {
        result.rows.assign(
            std::make_move_iterator(whole.rows.begin() + static_cast<std::ptrdiff_t>(header_idx + 1)),
            std::make_move_iterator(whole.rows.end()));
    }
    return result;
}

// ---- Cells ----------------------------------------------------------------------------------------

std::int64_t check_data(const cell& value) {
    if (value.is_empty()) {
        return 0;
    }
    // Only a cell whose text is plain digits counts; read as any cell is, the digits saturate past
    // the 64-bit range.
    const std::string text = cell_text(value);
    // A sign, a point or a blank makes the whole text count as 0, so "-3", "12.5" and " 5" all
    // give 0, while "007" goes on and gives 7.
    if (!all_ascii_digits(text)) {
        return 0;
    }
    // The text is wrapped in a new cell so that numbers and texts take the same reading; a text
    // that yields no number falls back to 0.
    return whole_number_reading(cell(text)).value_or(0);
}

std::string extract_code_nose(const cell& value) {
    // Two digits, a point, two digits, a point, two digits, and then one character that is no
    // digit: a code at the very end of the text, or one running into more digits, is no code.
    static const regex code_pattern(R"((\d{2}?[.]\d{2}?[.]\d{2})\D)", regex::options{.caseless = false});
    if (value.is_empty()) {
        return std::string(code_error);
    }
    const auto groups = code_pattern.match_groups(cell_text(value));
    // Group 0 is the whole match and group 1 the code, so at least two groups are needed before
    // index 1 is read.
    if (!groups || groups->size() < 2) {
        return std::string(code_error);
    }
    // Group 1 leaves out the closing non-digit character, which group 0 still contains.
    return (*groups)[1];
}

// ---- Header test and end of the lines -------------------------------------------------------------

std::optional<error_row> check_header(const table& sheet, std::span<const std::string_view> expected,
                                      std::string_view workbook, std::string_view message) {
    // Comparing with both end iterators makes lists of different length unequal, so one missing or
    // one extra column is enough to fail.
    const bool equal =
        std::equal(sheet.columns.begin(), sheet.columns.end(), expected.begin(), expected.end(),
                   [](const std::string& name, std::string_view wanted) { return name == wanted; });
    if (equal) {
        return std::nullopt;
    }
    std::vector<cell> surplus;
    // Gathers the unexpected names, each once, in sheet order. With A and B expected, a sheet with
    // B, A, X fails on the order too, but the collected names are X alone.
    for (const std::string& name : sheet.columns) {
        const bool known = std::find(expected.begin(), expected.end(), name) != expected.end();
        const bool listed = std::find(surplus.begin(), surplus.end(), cell(name)) != surplus.end();
        if (!known && !listed) {
            surplus.emplace_back(name);
        }
    }
    return error_row{std::string(workbook), cell(render_set(surplus)), std::string(message)};
}

std::optional<error_row> end_form_lines(table& sheet, std::string_view first_column,
                                        std::string_view last_column, std::string_view workbook) {
    const std::size_t first = sheet.column_index(first_column);
    // If the last column stands left of the first, the range shrinks to the first column alone
    // instead of turning negative.
    const std::size_t last = std::max(first, sheet.column_index(last_column));
    const auto first_kept = static_cast<std::ptrdiff_t>(first);
    // The range is half-open: columns 1 to 4 give first_kept 1 and past_kept 5, so four columns
    // are kept.
    const auto past_kept = static_cast<std::ptrdiff_t>(last + 1);

    table kept;
    kept.columns.assign(sheet.columns.begin() + first_kept, sheet.columns.begin() + past_kept);
    // The header cells are cut along only when there is one per column; otherwise the same offsets
    // could run past their end, and the kept table goes without them.
    if (sheet.header_cells.size() == sheet.columns.size()) {
        kept.header_cells.assign(sheet.header_cells.begin() + first_kept,
                                 sheet.header_cells.begin() + past_kept);
    }
    bool cut = false;
    for (table_row& line : sheet.rows) {
        // Emptiness is judged on the kept columns alone, so a line with a value only outside them
        // still ends the table.
        const bool empty = std::all_of(line.begin() + first_kept, line.begin() + past_kept,
                                       [](const cell& value) { return value.is_empty(); });
        // The first empty line ends the reading for good: filled lines below it are dropped as
        // well.
        if (empty) {
            cut = true;
            break;
        }
        // The cells are moved out of the old rows, which is fine because the whole sheet is
        // replaced right after the loop.
        kept.rows.emplace_back(std::make_move_iterator(line.begin() + first_kept),
                               std::make_move_iterator(line.begin() + past_kept));
    }
    // The caller's table is replaced before the outcome is known, so it is already trimmed when an
    // error row is returned or form_failure is thrown.
    sheet = std::move(kept);
    // Without a cut the first code is not tested here, and a table that has no lines at all leaves
    // by this way too.
    if (!cut) {
        return std::nullopt;
    }
    // Has to come before the test of the first code, which calls front() on the rows.
    if (sheet.rows.empty()) {
        throw form_failure("the first line under the header is empty");
    }
    // The kept columns begin with first_column, so front() of the first line is its code cell.
    if (is_blank_code(sheet.rows.front().front())) {
        return error_row{std::string(workbook), cell(), std::string(texts::empty_first_code)};
    }
    return std::nullopt;
}

// ---- Blocks and line rules ------------------------------------------------------------------------

namespace {

/// The row "Диапазон строк A - B" with `description` for each of the first `block_count` whole
/// blocks whose code cells fail.
template <class Fails>
error_rows code_block_rows(std::span<const cell> code_cells, const block_layout& layout,
                           std::size_t block_count, std::string_view workbook, const std::string& description,
                           Fails fails) {
    error_rows rows;
    for (std::size_t block = 0; block < block_count; ++block) {
        // Blocks lie back to back in the cells: with 5 lines a block, block 0 starts at 0 and
        // block 1 at 5. Gaps between blocks on the sheet enter only through the layout's row
        // numbers.
        const std::size_t start = block * layout.lines;
        // Keeps subspan inside the cells when block_count asks for more than they hold. With 12
        // cells and 5 lines a block, block 2 would need 15 cells, so the loop stops after two
        // blocks.
        if (start + layout.lines > code_cells.size()) {
            break;
        }
        if (fails(code_cells.subspan(start, layout.lines))) {
            // The layout turns the block number into sheet rows: with the default layout block 1
            // is reported as rows 11 - 15.
            rows.push_back({std::string(workbook),
                            cell(range_location(layout.first_sheet_row(block), layout.last_sheet_row(block))),
                            description});
        }
    }
    return rows;
}

}  // namespace

error_rows check_sameness_column(std::span<const cell> code_cells, const block_layout& layout,
                                 std::size_t block_count, std::string_view workbook, std::string_view label) {
    return code_block_rows(code_cells, layout, block_count, workbook, texts::differing_values(label),
                           [](std::span<const cell> cells) {
                               // Comparing with the first cell is enough to find a difference
                               // anywhere in the block; the block gives one row however many cells
                               // differ.
                               return !std::all_of(cells.begin(), cells.end(),
                                                   [&](const cell& value) { return value == cells.front(); });
                           });
}

error_rows check_blankness_column(std::span<const cell> code_cells, const block_layout& layout,
                                  std::size_t block_count, std::string_view workbook,
                                  std::string_view label) {
    return code_block_rows(code_cells, layout, block_count, workbook, texts::blank_cells(label),
                           [](std::span<const cell> cells) {
                               // Only an empty cell and the one-blank text count; two blanks are a value.
                               return std::any_of(cells.begin(), cells.end(), [](const cell& value) {
                                   return value.is_empty() || (value.is_text() && value.text() == " ");
                               });
                           });
}

count_lines read_count_lines(const table& sheet, std::span<const std::string_view> count_columns) {
    std::vector<std::size_t> indexes;
    count_lines result;
    for (const std::string_view name : count_columns) {
        // The grid columns follow the order of count_columns, not that of the sheet.
        // check_third_error relies on this, as it takes grid column 0 for the total.
        indexes.push_back(sheet.column_index(name));
        result.columns.emplace_back(name);
    }
    result.positions.reserve(sheet.row_count());
    result.values.reserve(sheet.row_count());
    for (std::size_t row_idx = 0; row_idx < sheet.row_count(); ++row_idx) {
        std::vector<std::int64_t> values;
        values.reserve(indexes.size());
        for (const std::size_t col_idx : indexes) {
            values.push_back(check_data(sheet.rows[row_idx][col_idx]));
        }
        result.positions.push_back(row_idx);
        result.values.push_back(std::move(values));
    }
    return result;
}

count_lines read_count_lines(const table& sheet, std::span<const std::string_view> count_columns,
                             std::vector<std::size_t> positions) {
    // Checked before anything is read, since a rule would otherwise index positions past its end
    // or name the wrong row.
    if (positions.size() != sheet.row_count()) {
        throw std::invalid_argument("one table position per line is needed");
    }
    count_lines result = read_count_lines(sheet, count_columns);
    // Replaces the running numbers 0, 1, 2. If positions are 0, 1, 3 and first_row is 6, the third
    // line is reported as sheet row 9 rather than 8.
    result.positions = std::move(positions);
    return result;
}

// The block borrows the grid through a pointer, so the grid must outlive it. No range is checked
// here: the block number has to be below whole_blocks for value() to stay inside the grid.
count_block block_of(const count_lines& grid, const block_layout& layout, std::size_t block) {
    return count_block{.grid = &grid, .block = block, .first = block * layout.lines, .size = layout.lines};
}

error_rows check_first_error(const count_block& block, const block_layout& layout,
                             std::string_view workbook) {
    // Line indexes count from 0, so this sets the block's third line against its second and needs
    // blocks of at least three lines. Equal values pass: 4 against 4 is fine, 5 against 4 is a
    // fault.
    return column_rule_rows(block, layout, workbook, texts::first_rule, [&block](std::size_t col_idx) {
        return block.value(2, col_idx) > block.value(1, col_idx);
    });
}

error_rows check_second_error(const count_block& block, const block_layout& layout,
                              std::string_view workbook) {
    // Each of the three lines is held against the total alone, not their sum: a total of 10 with
    // 6, 7 and 8 passes, and 11 in any of them fails. Reading index 4 needs blocks of at least
    // five lines.
    return column_rule_rows(block, layout, workbook, texts::second_rule, [&block](std::size_t col_idx) {
        const std::int64_t total = block.value(0, col_idx);
        return block.value(1, col_idx) > total || block.value(3, col_idx) > total ||
               block.value(4, col_idx) > total;
    });
}

error_rows check_third_error(const count_block& block, const block_layout& layout,
                             std::string_view workbook) {
    error_rows rows;
    const std::size_t columns = block.grid->columns.size();
    for (std::size_t line = 0; line < block.size; ++line) {
        // Starts anew for each line. The loop below begins at column 1 because column 0 holds the
        // total being tested: 10 against 4, 3, 3 passes, 10 against 4, 3, 2 gives a row.
        std::int64_t others = 0;
        for (std::size_t col_idx = 1; col_idx < columns; ++col_idx) {
            // A cell's count may already be the largest 64-bit value, so a plain addition could
            // overflow.
            others = saturating_add(others, block.value(line, col_idx));
        }
        // The test of `columns` comes first so that column 0 is not read from a grid without
        // columns.
        if (columns > 0 && block.value(line, 0) != others) {
            rows.push_back({std::string(workbook), cell(line_location(block.sheet_row(line, layout))),
                            std::string(texts::third_rule)});
        }
    }
    return rows;
}

error_rows check_block_rules(const count_lines& lines, const block_layout& layout, std::string_view workbook,
                             std::span<const block_rule> rules) {
    error_rows rows;
    for (std::size_t block = 0; block < layout.whole_blocks(lines.values.size()); ++block) {
        const count_block current = block_of(lines, layout, block);
        for (const block_rule rule : rules) {
            append_rows(rows, rule(current, layout, workbook));
        }
    }
    return rows;
}

// ---- Closing a workbook's tests -------------------------------------------------------------------

extracted_codes extract_codes(std::span<const cell> code_cells, code_name_map& names) {
    extracted_codes result;
    result.codes.reserve(code_cells.size());
    for (const cell& value : code_cells) {
        std::string code = extract_code_nose(value);
        // An "error" code sets the flag but does not stop the loop, because the tally pairs codes
        // with lines by index and needs one code per cell.
        result.any_error = result.any_error || code == code_error;
        // Must stand before the move of `code` below, which would leave an unusable key. Cells
        // without a code share the entry "error", and the names enter the map even when the
        // workbook is later rejected.
        names.insert_or_assign(code, value.is_empty() ? std::string() : cell_text(value));
        result.codes.push_back(std::move(code));
    }
    return result;
}

bool close_workbook_checks(error_rows rows, bool invalid_codes, std::string_view invalid_code_message,
                           std::string_view workbook, error_rows& errors) {
    // The invalid codes add one row per workbook, however many cells failed. Two earlier faults
    // plus a bad code thus put four rows into `errors`, the closing rejection included.
    if (invalid_codes) {
        rows.push_back({std::string(workbook), cell(), std::string(invalid_code_message)});
    }
    // Returning before the rejection row leaves `errors` untouched for an accepted workbook.
    if (rows.empty()) {
        return true;
    }
    errors.insert(errors.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    errors.push_back({std::string(workbook), cell(), std::string(texts::workbook_rejected)});
    return false;
}

std::vector<cell> column_cells(const table& sheet, std::string_view column) {
    // The name is looked up before the loop, so an absent column throws even when the table has no
    // lines.
    const std::size_t col_idx = sheet.column_index(column);
    std::vector<cell> cells;
    cells.reserve(sheet.row_count());
    for (const table_row& line : sheet.rows) {
        cells.push_back(line[col_idx]);
    }
    return cells;
}

void close_form_workbook(monitoring_run& run, std::string_view workbook, error_rows rows,
                         std::span<const cell> code_cells, const count_lines& lines,
                         const block_layout& layout, std::string_view invalid_code_message) {
    // The block count comes from the code cells, so both block tests cover the same whole blocks
    // and ignore a shorter rest.
    const std::size_t blocks = layout.whole_blocks(code_cells.size());
    append_rows(rows, check_sameness_column(code_cells, layout, blocks, workbook));
    append_rows(rows, check_blankness_column(code_cells, layout, blocks, workbook));

    // Extraction has to precede the closing, which needs any_error, and it runs even when `rows`
    // already holds faults, so that invalid codes are reported along with them.
    const extracted_codes codes = extract_codes(code_cells, run.code_names);
    // `rows` is given up here; the tally is taken only on true, which keeps the counts of a
    // rejected workbook out of the summaries.
    if (close_workbook_checks(std::move(rows), codes.any_error, invalid_code_message, workbook, run.errors)) {
        run.tallies.push_back(tally_workbook(std::string(workbook), codes.codes, lines, layout.lines));
    }
}

// ---- Tallies, summary and check tables ------------------------------------------------------------

workbook_tally tally_workbook(std::string workbook, std::span<const std::string> codes,
                              const count_lines& lines, std::size_t line_kinds) {
    workbook_tally tally{.workbook = std::move(workbook), .codes = {}};
    const std::size_t columns = lines.columns.size();
    // Stops at the shorter of the two lists, so neither is read past its end.
    for (std::size_t line = 0; line < codes.size() && line < lines.values.size(); ++line) {
        // A linear search over a vector keeps the codes in the order in which they first appear in
        // the workbook.
        auto found = std::find_if(tally.codes.begin(), tally.codes.end(),
                                  [&](const auto& entry) { return entry.first == codes[line]; });
        if (found == tally.codes.end()) {
            tally.codes.emplace_back(codes[line],
                                     count_grid(line_kinds, std::vector<std::int64_t>(columns, 0)));
            // Adding an entry may move the vector's storage and invalidate `found`, so it is set
            // again to the new last entry.
            found = std::prev(tally.codes.end());
        }
        std::vector<std::int64_t>& target = found->second[line % line_kinds];
        for (std::size_t col_idx = 0; col_idx < columns; ++col_idx) {
            target[col_idx] = saturating_add(target[col_idx], lines.values[line][col_idx]);
        }
    }
    return tally;
}

namespace {

// The two fixed columns come before the indicators; create_specialty_summary fills its rows in
// this same order.
std::vector<std::string> summary_columns(const form_names& form) {
    std::vector<std::string> columns{std::string(texts::specialty_header),
                                     std::string(texts::line_name_header)};
    for (const std::string_view name : form.indicators) {
        columns.emplace_back(name);
    }
    return columns;
}

}  // namespace

table create_specialty_summary(std::span<const workbook_tally> tallies, const code_name_map& names,
                               const form_names& form) {
    std::map<std::string, count_grid> totals;  // ascending by code
    for (const workbook_tally& tally : tallies) {
        for (const auto& [code, grid] : tally.codes) {
            auto [found, inserted] = totals.try_emplace(code, grid);
            // A new code's grid was copied in whole by try_emplace, so adding it again below would
            // count the first workbook twice.
            if (inserted) {
                continue;
            }
            count_grid& total = found->second;
            // The bounds of both grids are tested, so a grid of another size adds only the part
            // the two have in common.
            for (std::size_t line = 0; line < total.size() && line < grid.size(); ++line) {
                for (std::size_t col_idx = 0; col_idx < total[line].size() && col_idx < grid[line].size();
                     ++col_idx) {
                    total[line][col_idx] = saturating_add(total[line][col_idx], grid[line][col_idx]);
                }
            }
        }
    }
    table summary;
    summary.columns = summary_columns(form);
    for (const auto& [code, grid] : totals) {
        const auto name = names.find(code);
        // A code missing from the map is shown as the code itself.
        const std::string& full_name = name != names.end() ? name->second : code;
        // The form's names, not the grid, set the number of rows: two codes with five line names
        // give ten rows, and a value the grid does not hold is written as 0.
        for (std::size_t line = 0; line < form.lines.size(); ++line) {
            table_row row;
            row.reserve(summary.columns.size());
            row.emplace_back(full_name);
            row.emplace_back(form.lines[line]);
            for (std::size_t col_idx = 0; col_idx < form.indicators.size(); ++col_idx) {
                const bool held = line < grid.size() && col_idx < grid[line].size();
                row.emplace_back(held ? grid[line][col_idx] : std::int64_t{0});
            }
            summary.rows.push_back(std::move(row));
        }
    }
    return summary;
}

table first_lines(const table& summary, std::size_t lines_per_code) {
    table result;
    result.columns = summary.columns;
    // The step is at least 1, since a step of 0 would loop forever. Ten rows with five per code
    // give rows 0 and 5.
    for (std::size_t row_idx = 0; row_idx < summary.row_count();
         row_idx += std::max<std::size_t>(lines_per_code, 1)) {
        result.rows.push_back(summary.rows[row_idx]);
    }
    return result;
}

cell_workbook create_check_tables(std::span<const workbook_tally> tallies, const form_names& form,
                                  bool keep_default_sheet) {
    // Per code, ascending, the tallies holding it in acceptance order.
    std::map<std::string, std::vector<std::pair<const std::string*, const count_grid*>>> by_code;
    for (const workbook_tally& tally : tallies) {
        for (const auto& [code, grid] : tally.codes) {
            // Stores pointers into `tallies` instead of copying the grids, so the tallies must
            // stay unchanged until the sheets are filled.
            by_code[code].emplace_back(&tally.workbook, &grid);
        }
    }
    cell_workbook book;
    // A workbook needs a sheet: without any code the default sheet stays.
    if (!keep_default_sheet && !by_code.empty()) {
        book.sheets().clear();
    }
    std::size_t position = 0;
    for (const auto& [code, entries] : by_code) {
        // The sheets are placed at 0, 1, 2 and so on, which keeps them in code order and pushes a
        // kept default sheet behind them.
        cell_sheet& sheet = book.create_sheet(code, position++);
        sheet.widths[0] = 20;
        sheet.widths[1] = 40;
        std::vector<cell> header{cell(texts::file_header), cell(texts::line_name_header)};
        for (const std::string_view name : form.indicators) {
            header.emplace_back(name);
        }
        sheet.append(std::move(header));
        // The rows of one workbook stay together: three workbooks and five line names give 15 rows
        // under the header.
        for (const auto& [workbook, grid] : entries) {
            for (std::size_t line = 0; line < form.lines.size(); ++line) {
                std::vector<cell> row{cell(*workbook), cell(form.lines[line])};
                for (std::size_t col_idx = 0; col_idx < form.indicators.size(); ++col_idx) {
                    const bool held = line < grid->size() && col_idx < (*grid)[line].size();
                    row.emplace_back(held ? (*grid)[line][col_idx] : std::int64_t{0});
                }
                sheet.append(std::move(row));
            }
        }
    }
    return book;
}

void check_five_line_workbook(monitoring_run& run, const folder_entry& entry, const five_line_form& form) {
    table sheet = read_form_sheet(entry.path, form.sheet, form.header_row);
    // Comes first because the steps below look columns up by name. A wrong header ends the
    // workbook with this one row, without the rejection row of close_workbook_checks.
    if (auto header = check_header(sheet, form.columns, entry.workbook, form.header_message)) {
        run.errors.push_back(std::move(*header));
        return;
    }
    // Trims `sheet` in place, so the counts and the code cells below come from the same lines and
    // agree by index.
    if (auto first_code = end_form_lines(sheet, form.code_column, form.last_count_column, entry.workbook)) {
        run.errors.push_back(std::move(*first_code));
        return;
    }
    const count_lines lines = read_count_lines(sheet, form.count_columns);
    // line_rules is called without a null test, so a form must set it; its rows come before those
    // of the block tests in the error table.
    close_form_workbook(run, entry.workbook, form.line_rules(lines, entry.workbook, form.blocks),
                        column_cells(sheet, form.code_column), lines, form.blocks,
                        form.invalid_codes_message);
}

outcome run_five_line_form(monitoring_run& run, const five_line_form& form) {
    const std::string_view sheets[] = {form.sheet};
    // Fills the run's errors, tallies and code names, all of which the tables below read.
    scan_data_folder(run, sheets,
                     [&](const folder_entry& entry) { check_five_line_workbook(run, entry, form); });

    // Taken once, so that the three output files of a run carry the same time.
    const std::string stamp = run_time_stamp(run.context->now);
    const table summary = create_specialty_summary(run.tallies, run.code_names, form.summary_names);
    const table first = first_lines(summary, form.blocks.lines);
    // `summary` and `first` are handed over by address, so they are declared before the writers
    // and stay alive until write_workbooks returns.
    const workbook_writer writers[] = {
        cell_workbook_writer(run, output_file_name(texts::check_tables_file, stamp),
                             create_check_tables(run.tallies, form.check_table_names, true)),
        table_workbook_writer(run, output_file_name(form.full_table_file, stamp),
                              {{std::string(texts::five_lines_sheet), &summary},
                               {std::string(texts::first_line_sheet), &first}}),
        cell_workbook_writer(
            run, output_file_name(form.errors_file, stamp),
            create_errors_workbook(run.errors, {.file = 50, .location = 40, .description = 50})),
    };
    write_workbooks(run, writers);
    // The outcome is drawn from the same error list that went into the errors workbook.
    return closing_outcome(run.errors);
}

}  // namespace orvella::monitoring
