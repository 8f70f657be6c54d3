#include "xlsx/table_writer.hpp"

#include <algorithm>  // std::max, std::min
#include <cmath>      // std::isfinite
#include <limits>
#include <stdexcept>
#include <vector>

namespace orvella {

namespace {

/// True when writing the value without a style puts a cell into the sheet: an empty text or a
/// number that is no finite value leaves the cell blank.
bool writes_a_cell(const cell& value) {
    if (value.is_text()) {
        return !value.text().empty();
    }
    if (value.is_fraction()) {
        return std::isfinite(value.fraction());
    }
    return !value.is_empty();
}

/// The cells of a row that are written, in their order (see table_sheet_options::row_cells).
class written_cells {
  public:
    written_cells(const table_row& row, std::span<const std::size_t> picked) : row_(row), picked_(picked) {}
    [[nodiscard]] std::size_t size() const { return picked_.empty() ? row_.size() : picked_.size(); }
    const cell& operator[](std::size_t idx) const {
        return picked_.empty() ? row_[idx] : row_.at(picked_[idx]);
    }

  private:
    const table_row& row_;
    std::span<const std::size_t> picked_;
};

/// Asks the processor to fetch the long texts of a row about to be written. They lie apart from
/// their cells, in the blocks they were read into, and the writer used to wait on memory at the
/// first byte of nearly every one; fetched a row ahead, they arrive while the row before is written.
void prefetch_texts(const written_cells& values) {
#if defined(__GNUC__)
    for (std::size_t col_idx = 0; col_idx < values.size(); ++col_idx) {
        const cell& value = values[col_idx];
        if (!value.is_text()) {
            continue;
        }
        const std::string_view text = value.text();
        if (text.size() > cell::inline_text_bytes) {
            __builtin_prefetch(text.data());
            if (text.size() > 64) {
                __builtin_prefetch(text.data() + 64);
            }
        }
    }
#else
    (void)values;
#endif
}

/// Declares the range the table's cells fill: its header row and its rows up to the last one
/// with a written cell (a row label counts, also a blank one), as far right as the widest.
void declare_table_extent(xlsx_file& file, std::size_t index, std::size_t column_count,
                          std::span<const table_row* const> rows, const table_sheet_options& options) {
    std::size_t last_row = 0;
    std::size_t width = column_count;
    for (std::size_t row_idx = 0; row_idx < rows.size(); ++row_idx) {
        const written_cells values(*rows[row_idx], options.row_cells);
        std::size_t filled = std::min(values.size(), options.label_columns);
        for (std::size_t col_idx = values.size(); col_idx > filled; --col_idx) {
            if (writes_a_cell(values[col_idx - 1])) {
                filled = col_idx;
            }
            if (filled == col_idx) {
                break;
            }
        }
        if (filled > 0) {
            last_row = row_idx + 1;
            width = std::max(width, filled);
        }
    }
    if (width > std::numeric_limits<std::uint16_t>::max() ||
        last_row > std::numeric_limits<std::uint32_t>::max()) {
        return;  // beyond any sheet: writing the cells reports it
    }
    // An empty sheet's extent is its first cell.
    file.declare_extent(index, row_number(width == 0 ? 0 : last_row),
                        column_number(width == 0 ? 0 : width - 1));
}

}  // namespace

void write_table_sheet(xlsx_file& file, std::string_view sheet, std::span<const std::string> columns,
                       std::span<const table_row* const> rows, const table_sheet_options& options) {
    const std::size_t index = file.add_sheet(sheet);
    declare_table_extent(file, index, columns.size(), rows, options);
    const cell_style* header = &header_style();
    for (std::size_t col_idx = 0; col_idx < columns.size(); ++col_idx) {
        file.write(index, 0, column_number(col_idx), cell(columns[col_idx]), header);
    }
    for (std::size_t row_idx = 0; row_idx < rows.size(); ++row_idx) {
        if (row_idx + 1 < rows.size()) {
            prefetch_texts(written_cells(*rows[row_idx + 1], options.row_cells));
        }
        const written_cells values(*rows[row_idx], options.row_cells);
        const std::uint32_t sheet_row = row_number(row_idx + 1);
        for (std::size_t col_idx = 0; col_idx < values.size(); ++col_idx) {
            const cell& value = values[col_idx];
            if (col_idx < options.label_columns) {
                // A row label is styled like the header, also when it is blank.
                file.write(index, sheet_row, column_number(col_idx), value, header, true);
            } else if (!value.is_empty()) {
                file.write(index, sheet_row, column_number(col_idx), value, nullptr, true);
            }
        }
        const std::size_t written = row_idx + 1;
        if (options.rows_written && (written % rows_per_report == 0 || written == rows.size())) {
            options.rows_written(written % rows_per_report == 0 ? rows_per_report
                                                                : written % rows_per_report);
        }
    }
}

void write_table_sheet(xlsx_file& file, std::string_view sheet, const table& data,
                       const table_sheet_options& options) {
    std::vector<const table_row*> rows;
    rows.reserve(data.rows.size());
    for (const table_row& values : data.rows) {
        rows.push_back(&values);
    }
    write_table_sheet(file, sheet, data.columns, rows, options);
}

void write_tables(const std::filesystem::path& file, std::span<const named_table> sheets) {
    std::size_t cells = 0;
    for (const named_table& sheet : sheets) {
        if (sheet.data == nullptr) {
            throw std::invalid_argument("no table given for the sheet " + sheet.sheet);
        }
        cells += (sheet.data->rows.size() + 1) * sheet.data->columns.size();
    }
    xlsx_file out(file, {.constant_memory = cells > constant_memory_cells});
    if (sheets.empty()) {
        out.add_sheet("Sheet1");
    }
    for (const named_table& sheet : sheets) {
        write_table_sheet(out, sheet.sheet, *sheet.data);
    }
    out.save();
}

void write_table(const std::filesystem::path& file, const table& data) {
    const named_table only{.sheet = "Sheet1", .data = &data};
    write_tables(file, std::span<const named_table>(&only, 1));
}

}  // namespace orvella
