/*
 * Builds workbooks as in-memory sheets of cells and turns them into an xlsx_file. Saving runs
 * through write_temporary, which counts the values to choose the writing mode and passes the
 * sheets in vector order to write_sheet; save then commits the result. A lookup by position falls
 * back to an empty cell, while a lookup by sheet name throws.
 */
#include "xlsx/cell_writer.hpp"

#include <algorithm>
#include <limits>

#include "common/failures.hpp"

namespace orvella {

namespace {

void write_sheet(xlsx_file& file, const cell_sheet& sheet) {
    const std::size_t index = file.add_sheet(sheet.name);
    for (const auto& [col, width] : sheet.widths) {
        file.set_column_width(index, col, width);
    }
    // Rows are written in ascending order, each row left to right, merging the row's values with
    // its styled cells (a styled cell beyond the values is written blank with its style).
    std::size_t row_limit = sheet.rows.size();
    // The map is sorted by row first, so its last key holds the lowest styled row: two rows of
    // values and a style in row 4 give a limit of 5.
    if (!sheet.styles.empty()) {
        row_limit = std::max<std::size_t>(row_limit, std::size_t{sheet.styles.rbegin()->first.first} + 1);
    }
    static const std::vector<cell> no_values;
    static const cell blank;
    // One iterator serves the whole sheet, because the map's (row, column) order is the order in
    // which the cells are written.
    auto style_at = sheet.styles.begin();
    const auto style_end = sheet.styles.end();
    for (std::size_t row_idx = 0; row_idx < row_limit; ++row_idx) {
        const auto sheet_row = static_cast<std::uint32_t>(row_idx);
        const std::vector<cell>& values = row_idx < sheet.rows.size() ? sheet.rows[row_idx] : no_values;
        std::size_t col_idx = 0;
        for (;;) {
            const bool styled = style_at != style_end && style_at->first.first == sheet_row;
            if (!styled && col_idx >= values.size()) {
                break;
            }
            // With values in columns 0 to 2 and styles at 1 and 5, this writes 0 plain, 1 styled,
            // 2 plain and 5 blank but styled; columns 3 and 4 are not written.
            if (styled && (col_idx >= values.size() || style_at->first.second <= col_idx)) {
                const std::size_t styled_col = style_at->first.second;
                const cell& value = styled_col < values.size() ? values[styled_col] : blank;
                file.write(index, sheet_row, column_number(styled_col), value, &style_at->second);
                ++style_at;
                col_idx = std::max(col_idx, styled_col + 1);
                continue;
            }
            file.write(index, sheet_row, column_number(col_idx), values[col_idx]);
            ++col_idx;
        }
    }
}

}  // namespace

const cell& cell_sheet::at(std::uint32_t row, std::uint16_t col) const {
    // Static, so that the returned reference outlives the call.
    static const cell empty;
    if (row >= rows.size() || col >= rows[row].size()) {
        return empty;
    }
    return rows[row][col];
}

std::uint16_t cell_sheet::width() const {
    std::size_t widest = 0;
    for (const auto& values : rows) {
        widest = std::max(widest, values.size());
    }
    return column_number(widest);
}

cell_workbook::cell_workbook() {
    sheets_.emplace_back().name = "Sheet";
}

cell_sheet& cell_workbook::create_sheet(std::string_view name, std::size_t position) {
    // The default position is the largest std::size_t, which this cuts down to the end.
    const std::size_t at = std::min(position, sheets_.size());
    // Inserting moves sheets, so references handed out earlier by create_sheet or sheet must not
    // be used afterwards.
    const auto inserted = sheets_.emplace(sheets_.begin() + static_cast<std::ptrdiff_t>(at));
    inserted->name = std::string(name);
    return *inserted;
}

cell_sheet& cell_workbook::sheet(std::string_view name) {
    for (cell_sheet& candidate : sheets_) {
        if (candidate.name == name) {
            return candidate;
        }
    }
    throw sheet_not_found(std::string(name));
}

void cell_workbook::save(const std::filesystem::path& file) const {
    write_temporary(file)->commit();
}

std::unique_ptr<xlsx_file> cell_workbook::write_temporary(const std::filesystem::path& file) const {
    std::size_t cells = 0;
    for (const cell_sheet& sheet : sheets_) {
        for (const auto& values : sheet.rows) {
            cells += values.size();
        }
    }
    // The cell writer sets widths first and writes rows in ascending order, as streaming needs, so
    // the mode changes nothing in the cells.
    auto out = std::make_unique<xlsx_file>(
        file, xlsx_file_options{.constant_memory = cells > constant_memory_cells});
    for (const cell_sheet& sheet : sheets_) {
        write_sheet(*out, sheet);
    }
    out->write_temporary();
    return out;
}

}  // namespace orvella
