/*
 * Looks up table columns by exact name and builds tables whose rows all fit the column count.
 */
#include "common/table.hpp"

#include "common/failures.hpp"

namespace orvella {

std::size_t table::find_column(std::string_view name) const {
    // Where names repeat, the leftmost column wins.
    for (std::size_t col_idx = 0; col_idx < columns.size(); ++col_idx) {
        if (columns[col_idx] == name) {
            return col_idx;
        }
    }
    return npos;
}

std::size_t table::column_index(std::string_view name) const {
    const auto col_idx = find_column(name);
    if (col_idx == npos) {
        throw missing_key(std::string(name));
    }
    return col_idx;
}

table make_table(std::vector<std::string> columns, std::vector<table_row> rows) {
    table result;
    result.columns = std::move(columns);
    result.rows = std::move(rows);
    // Short rows gain default cells and long ones lose their tail, keeping one cell per column.
    for (auto& record : result.rows) {
        record.resize(result.columns.size());
    }
    return result;
}

}  // namespace orvella
