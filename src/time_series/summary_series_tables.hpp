#pragma once

// The time series of summaries: the wide tables (a row per label, a column per date) and the long
// tables (the rows of each summary in turn) the run builds from the summaries read.

#include <algorithm>
#include <string>
#include <vector>

#include "common/cell.hpp"
#include "common/table.hpp"
#include "common/time_stamp.hpp"
#include "time_series/summary_series_reading.hpp"
#include "time_series/summary_series_sheets.hpp"

namespace orvella::time_series::series_detail {

// --- Wide tables --------------------------------------------------------------------------------

/// One column of a wide table: its date and a cell per row (empty where the date has no value).
struct date_column_data {
    date_time date;
    std::string text;
    std::vector<cell> values;
};

struct wide_table {
    std::vector<cell> labels;
    std::vector<date_column_data> columns;
    /// Breakdown tables keep the rows without a value empty while they have one date column.
    bool breakdown = false;

    void add_column(const workbook_data& book, const label_counts& counts) {
        date_column_data column{*book.date, *book.date_text, {}};
        column.values.reserve(labels.size());
        for (const cell& label : labels) {
            const auto found = counts.find(label);
            column.values.push_back(found != counts.end() ? found->second : cell());
        }
        columns.push_back(std::move(column));
    }

    /// Orders the date columns by date and fills the cells without a value with 0, except in a
    /// breakdown table with a single date.
    void finish() {
        std::stable_sort(
            columns.begin(), columns.end(),
            [](const date_column_data& a, const date_column_data& b) { return a.date < b.date; });
        if (breakdown && columns.size() < 2) {
            return;
        }
        for (date_column_data& column : columns) {
            for (cell& value : column.values) {
                if (value.is_empty()) {
                    value = cell(std::int64_t{0});
                }
            }
        }
    }
};

// --- Long tables --------------------------------------------------------------------------------

/// A long table: the rows of each workbook in turn, under the columns of all of them.
struct long_table {
    std::vector<std::string> columns;
    struct part {
        table rows;
        std::string date;
    };
    std::vector<part> parts;

    void append(table rows, std::string date) {
        for (const std::string& name : rows.columns) {
            if (std::find(columns.begin(), columns.end(), name) == columns.end()) {
                columns.push_back(name);
            }
        }
        parts.push_back({std::move(rows), std::move(date)});
    }

    [[nodiscard]] std::size_t row_count() const {
        std::size_t rows = 0;
        for (const part& piece : parts) {
            rows += piece.rows.row_count();
        }
        return rows;
    }
};

inline long_table make_long_table(const long_layout& shape) {
    long_table result;
    if (!shape.label.empty()) {
        result.columns.emplace_back(shape.label);
    }
    result.columns.emplace_back(vacancy_contract::vacancy_count_header);
    result.columns.emplace_back(date_column);
    return result;
}

}  // namespace orvella::time_series::series_detail
