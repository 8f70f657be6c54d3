#pragma once

// Fixtures both time-series jobs' tests use: hand-made workbooks, the command line, and the sample
// export as the same region at two dates.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "common/cell.hpp"
#include "support/cli_runner.hpp"
#include "support/test_support.hpp"
#include "xlsx/cell_writer.hpp"

namespace orvella::time_series::series_testing {

/// One sheet of a hand-made workbook: its rows from sheet row 1 (the header row first); no rows
/// leaves the sheet blank.
struct sheet_rows {
    std::string name;
    std::vector<std::vector<cell>> rows;
};

/// Writes a workbook of the given sheets, in order, creating its folder.
inline void write_workbook(const std::filesystem::path& file, const std::vector<sheet_rows>& sheets) {
    std::filesystem::create_directories(file.parent_path());
    cell_workbook book;
    book.sheets().clear();
    for (const sheet_rows& sheet : sheets) {
        cell_sheet& written = book.create_sheet(sheet.name);
        for (const auto& row : sheet.rows) {
            written.append(row);
        }
    }
    book.save(file);
}

using testing::cli_result;
using testing::run_cli;

inline std::filesystem::path sample_export() {
    return testing::data_file("..") / ".." / "examples" / "sample_export.csv";
}

/// A copy of the sample export without every third vacancy of Moscow: the same region at a later
/// date.
inline std::filesystem::path export_at_a_later_date(const std::filesystem::path& folder) {
    std::ifstream in(sample_export(), std::ios::binary);
    const std::filesystem::path later = folder / "export_later.csv";
    std::ofstream out(later, std::ios::binary);
    std::string line;
    std::size_t moscow = 0;
    while (std::getline(in, line)) {
        if (line.find("|Москва|") != std::string::npos && moscow++ % 3 == 0) {
            continue;
        }
        out << line << '\n';
    }
    return later;
}

}  // namespace orvella::time_series::series_testing
