// Every workbook a summary run writes (the lists workbook, the employer files, the joint employer
// workbook, the summaries) must open in LibreOffice: each is converted headless to .xlsx again and
// must read back with the same sheets and cells. Runs only where `soffice` is installed.

#include <cstdlib>  // std::getenv, std::system
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "portal_summary/create_svod_portal.hpp"
#include "support/test_support.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::portal_summary {

using namespace vacancy_contract;
namespace {

namespace fs = std::filesystem;
using orvella::testing::path_text;
using orvella::testing::temp_folder;

/// The LibreOffice program on the search path, or empty.
fs::path find_soffice() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return {};
    }
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder) / "soffice";
        std::error_code ignored;
        if (!folder.empty() && fs::is_regular_file(candidate, ignored)) {
            return candidate;
        }
    }
    return {};
}

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char ch : text) {
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return quoted + "'";
}

/// A workbook's sheets and non-empty cells as text, one line each.
std::vector<std::string> cells_of(const fs::path& file) {
    std::vector<std::string> lines;
    for (const sheet_texts& sheet : read_workbook_texts(file)) {
        lines.push_back("sheet " + sheet.name);
        for (const positioned_text& one : sheet.cells) {
            lines.push_back(std::to_string(one.row) + ":" + std::to_string(one.column) + " " + one.text);
        }
    }
    return lines;
}

TEST(libreoffice, every_workbook_of_a_summary_run_converts_and_keeps_its_cells) {
    const fs::path soffice = find_soffice();
    if (soffice.empty()) {
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    }
    const fs::path examples = fs::path(ORVELLA_TEST_DATA_DIR) / ".." / ".." / "examples";
    temp_folder out;
    const portal_run_input input{
        .export_file = path_text(examples / "sample_export.csv"),
        .employer_file = path_text(examples / "employers.xlsx"),
        .output_dir = path_text(out / "run"),
        .region = "Москва",
        .filter_file = "Не выбрано",
        .tracked_file = "Не выбрано",
    };
    run_context context;
    context.now = {.year = 2026, .month = 12, .day = 10, .hour = 12};
    const outcome result = processing_data_portal(input, context);
    ASSERT_EQ(result.kind, outcome::box::information) << result.text;

    // Flat ASCII names: LibreOffice names its output after the input.
    fs::create_directories(out / "in");
    std::vector<fs::path> written;
    for (const auto& entry : fs::recursive_directory_iterator(out / "run")) {
        if (entry.path().extension() == ".xlsx") {
            written.push_back(entry.path());
        }
    }
    ASSERT_GE(written.size(), 8U) << "the lists workbook, employer files, the joint workbook and summaries";
    std::string command = shell_quoted(soffice.string()) +
                          " --headless --norestore -env:UserInstallation=file://" +
                          path_text(out / "profile") + " --convert-to xlsx --outdir " +
                          shell_quoted(path_text(out / "converted"));
    for (std::size_t idx = 0; idx < written.size(); ++idx) {
        const fs::path copy = out / "in" / (std::to_string(idx) + ".xlsx");
        fs::copy_file(written[idx], copy);
        command += " " + shell_quoted(path_text(copy));
    }
    command += " > " + shell_quoted(path_text(out / "soffice.log")) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    for (std::size_t idx = 0; idx < written.size(); ++idx) {
        SCOPED_TRACE(path_text(written[idx].filename()));
        const fs::path converted = out / "converted" / (std::to_string(idx) + ".xlsx");
        ASSERT_TRUE(fs::exists(converted)) << "LibreOffice could not convert it";
        EXPECT_EQ(cells_of(converted), cells_of(written[idx]));
    }
}

}  // namespace
}  // namespace orvella::portal_summary
