/*
 * Lays tables out as worksheet cells through xlsx_file and turns the wide tables into input for
 * charts. The wide path sizes all its tables first, opens one workbook, picks an orientation for
 * each sheet and writes the temporary file before handing the workbook back. The long path is left
 * in pieces: the caller sizes with long_cells, opens with open_for and fills with
 * write_long_sheet. Cells go out row by row in both paths, and the sheet writers pass their
 * finished rows to the same kind of write_meter.
 */
#include "time_series/summary_series_writing.hpp"

#include <limits>

#include "time_series/dated_workbooks.hpp"
#include "xlsx/table_writer.hpp"

namespace orvella::time_series::series_detail {

namespace fs = std::filesystem;

// --- Writing ------------------------------------------------------------------------------------

void write_value(xlsx_file& file, std::size_t sheet, std::size_t row, std::size_t col, const cell& value) {
    // An empty cell is left unwritten, which keeps the gaps of a breakdown table with a single
    // date; a 0 is not empty and is written.
    if (!value.is_empty()) {
        file.write(sheet, row_number(row), column_number(col), value, nullptr, true);
    }
}

/// A wide table as it is: an empty A1, the dates across row 1, the labels down column A.
void write_wide_sheet(xlsx_file& file, std::string_view name, const wide_table& data, write_meter& meter) {
    const std::size_t sheet = file.add_sheet(name);
    // Only a table with neither labels nor dates stops here, with its sheet already added; labels
    // without dates still get their column A.
    if (data.labels.empty() && data.columns.empty()) {
        return;
    }
    // The header takes index 0, so the counts are also the last indexes: 3 labels and 2 dates end
    // at row 3, column 2.
    file.declare_extent(sheet, row_number(data.labels.size()), column_number(data.columns.size()));
    for (std::size_t col_idx = 0; col_idx < data.columns.size(); ++col_idx) {
        file.write(sheet, 0, column_number(col_idx + 1), cell(data.columns[col_idx].text), &header_style());
    }
    for (std::size_t row_idx = 0; row_idx < data.labels.size(); ++row_idx) {
        file.write(sheet, row_number(row_idx + 1), 0, data.labels[row_idx], &header_style());
        for (std::size_t col_idx = 0; col_idx < data.columns.size(); ++col_idx) {
            // Indexing by label relies on add_column having pushed one value per label, so the
            // labels must be complete before the first column is added.
            write_value(file, sheet, row_idx + 1, col_idx + 1, data.columns[col_idx].values[row_idx]);
        }
        if ((row_idx + 1) % rows_per_report == 0) {
            meter.rows(rows_per_report);
        }
    }
    // Reports the rows left after the last full block, so the sheet's reports add up to its label
    // count.
    meter.rows(data.labels.size() % rows_per_report);
}

/// A wide table transposed: an empty A1, the labels across row 1, the dates down column A.
void write_transposed_sheet(xlsx_file& file, std::string_view name, const wide_table& data,
                            write_meter& meter) {
    const std::size_t sheet = file.add_sheet(name);
    file.declare_extent(sheet, row_number(data.columns.size()), column_number(data.labels.size()));
    for (std::size_t label_idx = 0; label_idx < data.labels.size(); ++label_idx) {
        file.write(sheet, 0, column_number(label_idx + 1), data.labels[label_idx], &header_style());
    }
    for (std::size_t col_idx = 0; col_idx < data.columns.size(); ++col_idx) {
        const date_column_data& column = data.columns[col_idx];
        file.write(sheet, row_number(col_idx + 1), 0, cell(column.text), &header_style());
        for (std::size_t label_idx = 0; label_idx < data.labels.size(); ++label_idx) {
            write_value(file, sheet, col_idx + 1, label_idx + 1, column.values[label_idx]);
        }
    }
    // Counts labels, not the date rows written, so a table adds the same amount to the progress in
    // either orientation.
    meter.rows(data.labels.size());
}

// Each label becomes a column when transposed, so the label count must stay strictly below the
// limit.
bool transposes(const wide_table& data) {
    return !data.labels.empty() && data.labels.size() < max_transposed_rows;
}

std::unique_ptr<xlsx_file> write_wide_workbook(const fs::path& target,
                                               const std::array<wide_table, wide_count>& wide, bool vertical,
                                               write_meter& meter) {
    // The memory mode is fixed when the file is constructed, so the cells of all sheets are summed
    // first, headers included: 3 labels and 2 dates count as 4 * 3 = 12.
    std::size_t cells = 0;
    for (const wide_table& data : wide) {
        cells += (data.labels.size() + 1) * (data.columns.size() + 1);
    }
    auto file = std::make_unique<xlsx_file>(
        target, xlsx_file_options{.constant_memory = cells > constant_memory_cells});
    for (std::size_t wide_idx = 0; wide_idx < wide_count; ++wide_idx) {
        const wide_table& data = wide[wide_idx];
        if (vertical && transposes(data)) {
            write_transposed_sheet(*file, wide_sheets[wide_idx], data, meter);
        } else {
            write_wide_sheet(*file, wide_sheets[wide_idx], data, meter);
        }
    }
    file->write_temporary();
    return file;
}

/// A long table: its column names in row 1, then the rows of each workbook under them, its date in
/// "Данные_на" and 0 in every cell without a value.
void write_long_sheet(xlsx_file& file, std::string_view name, const long_table& data, write_meter& meter) {
    const std::size_t sheet = file.add_sheet(name);
    file.declare_extent(sheet, row_number(data.row_count()),
                        column_number(data.columns.empty() ? 0 : data.columns.size() - 1));
    for (std::size_t col_idx = 0; col_idx < data.columns.size(); ++col_idx) {
        file.write(sheet, 0, column_number(col_idx), cell(data.columns[col_idx]), &header_style());
    }
    // The columns must include date_column, as make_long_table ensures; otherwise this index falls
    // one past the end of values.
    const auto date_col = static_cast<std::size_t>(
        std::find(data.columns.begin(), data.columns.end(), date_column) - data.columns.begin());
    const cell zero(std::int64_t{0});
    std::size_t row_idx = 0;
    std::vector<std::size_t> places;
    // Holds pointers, not copies: each is valid only while its row, the part's date cell and zero
    // are alive, so the row is written before the next one is gathered.
    std::vector<const cell*> values(data.columns.size());
    for (const long_table::part& piece : data.parts) {
        // Parts may have different columns, so each maps its own to the sheet's; append has
        // already added every name, so the search succeeds.
        places.clear();
        for (const std::string& column : piece.rows.columns) {
            places.push_back(static_cast<std::size_t>(
                std::find(data.columns.begin(), data.columns.end(), column) - data.columns.begin()));
        }
        const cell date(piece.date);
        for (const table_row& row : piece.rows.rows) {
            // Order matters: zeros first, then the date, then the row's own values, so a non-blank
            // cell in a date column of the part replaces the part's date.
            std::fill(values.begin(), values.end(), &zero);
            values[date_col] = &date;
            // Cells beyond the part's named columns are dropped, and a row that is too short keeps
            // its zeros.
            for (std::size_t col_idx = 0; col_idx < row.size() && col_idx < places.size(); ++col_idx) {
                if (!is_blank(row[col_idx])) {
                    values[places[col_idx]] = &row[col_idx];
                }
            }
            ++row_idx;
            for (std::size_t col_idx = 0; col_idx < values.size(); ++col_idx) {
                write_value(file, sheet, row_idx, col_idx, *values[col_idx]);
            }
            if (row_idx % rows_per_report == 0) {
                meter.rows(rows_per_report);
            }
        }
    }
    meter.rows(row_idx % rows_per_report);
}

// Expects the cell count of everything the workbook will hold; a count equal to the limit still
// leaves constant memory off.
std::unique_ptr<xlsx_file> open_for(const fs::path& target, std::size_t cells) {
    return std::make_unique<xlsx_file>(target,
                                       xlsx_file_options{.constant_memory = cells > constant_memory_cells});
}

// Adds one for the header row: 9 rows under 4 columns give 40.
std::size_t long_cells(const long_table& data) {
    return (data.row_count() + 1) * data.columns.size();
}

// Keeps the order of wide_sheets, and within a table dates and values grow together, so the same
// index names one date column in both.
std::vector<charted_table> charted_tables(const std::array<wide_table, wide_count>& wide) {
    std::vector<charted_table> tables(wide_count);
    for (std::size_t wide_idx = 0; wide_idx < wide_count; ++wide_idx) {
        tables[wide_idx].sheet = wide_sheets[wide_idx];
        tables[wide_idx].labels = wide[wide_idx].labels;
        for (const date_column_data& column : wide[wide_idx].columns) {
            tables[wide_idx].dates.emplace_back(column.text);
            tables[wide_idx].values.emplace_back(column.values);
        }
    }
    // Only this table has its line count set here; the others keep the default of charted_table.
    tables[wide_selected].lines = max_chart_series;
    return tables;
}

}  // namespace orvella::time_series::series_detail
