#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "common/messages.hpp"
#include "common/xlsx_reader.hpp"
#include "support/test_support.hpp"

namespace orvella::cli {
namespace {

namespace fs = std::filesystem;
using orvella::testing::data_file;
using orvella::testing::temp_folder;
using orvella::testing::utf8_path;

struct cli_result {
    int status;
    std::string out;
    std::string err;
};

cli_result run_cli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run(args, out, err);
    return {status, out.str(), err.str()};
}

std::string path_text(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

TEST(cli_usage, wrong_calls_are_usage_errors) {
    struct row {
        std::vector<std::string> args;
        const char* reason;
    };
    const row rows[] = {
        {{}, "no job"},
        {{"frobnicate"}, "unknown job"},
        {{"difference", "--frist", "a.xlsx"}, "unknown option"},
        {{"difference", "--first"}, "option without value"},
        {{"--now", "2026-13-01 00:00:00", "difference"}, "impossible time"},
        {{"--now"}, "--now without value"},
        {{"inspect"}, "inspect without file"},
        {{"inspect", "a.xlsx", "b.xlsx"}, "inspect with two files"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.reason);
        const auto result = run_cli(r.args);
        EXPECT_EQ(result.status, exit_usage);
        EXPECT_TRUE(result.out.empty());
        EXPECT_NE(result.err.find("orvella-cli --help"), std::string::npos);
    }
}

TEST(cli_usage, help_names_every_job) {
    const auto result = run_cli({"--help"});
    EXPECT_EQ(result.status, 0);
    for (const char* job :
         {"summary", "dynamics", "series", "lists", "difference", "monitoring", "inspect"}) {
        SCOPED_TRACE(job);
        EXPECT_NE(result.out.find(job), std::string::npos);
    }
}

TEST(cli_difference, a_required_path_left_out_gives_the_shell_message) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"difference", "--second", "b.xlsx", "--out", "."},
          std::vector<std::string>{"difference", "--first", "a.xlsx", "--out", "."},
          std::vector<std::string>{"difference", "--first", "a.xlsx", "--second", "b.xlsx"}}) {
        const auto result = run_cli(args);
        EXPECT_EQ(result.status, exit_error);
        EXPECT_EQ(result.out, std::string(messages::choose_files) + "\n");
    }
}

TEST(cli_difference, compares_two_workbooks_saved_by_libreoffice) {
    temp_folder out;
    const auto result =
        run_cli({"--now", "2026-12-15 09:30:05", "difference", "--first",
                 path_text(data_file("difference/lo_difference_first.xlsx")), "--first-sheet", "Лист1",
                 "--second", path_text(data_file("difference/lo_difference_second.xlsx")), "--second-sheet",
                 "Лист1", "--out", path_text(out.path())});
    ASSERT_EQ(result.status, exit_information) << result.out;
    EXPECT_EQ(result.out, "Таблицы успешно обработаны\n");

    const fs::path book = out / "Разница между 2 таблицами 09_30_05.xlsx";
    ASSERT_TRUE(fs::exists(book));
    std::map<std::string, std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>> cells;
    for (const auto& sheet : read_workbook_texts(book)) {
        for (const auto& item : sheet.cells) {
            cells[sheet.name][{item.row, item.column}] = item.text;
        }
    }
    // Rows 2, 4 and 5 differ, in the columns Трудоустроено, Доля and Примечание.
    const auto& by_columns = cells["По колонкам"];
    EXPECT_EQ(by_columns.at({1, 2}), "Трудоустроено");
    EXPECT_EQ(by_columns.at({1, 4}), "Доля");
    EXPECT_EQ(by_columns.at({1, 6}), "Примечание");
    EXPECT_EQ(by_columns.at({4, 1}), "2");
    EXPECT_EQ(by_columns.at({4, 2}), "20");
    EXPECT_EQ(by_columns.at({4, 3}), "22");
    EXPECT_EQ(by_columns.at({5, 1}), "4");
    EXPECT_EQ(by_columns.at({5, 7}), "уточнить");
    EXPECT_FALSE(by_columns.contains({5, 6})) << "an empty cell stays empty";
    EXPECT_EQ(by_columns.at({6, 1}), "5");
    EXPECT_FALSE(by_columns.contains({7, 1})) << "three differing rows only";

    const auto& values = cells["Значение разницы"];
    EXPECT_EQ(values.at({4, 4}), "2");
    EXPECT_EQ(values.at({4, 5}), "110.00000000000001");
    EXPECT_EQ(values.at({4, 6}), "10");
    EXPECT_EQ(values.at({4, 9}), "0.07999999999999996");
    EXPECT_EQ(values.at({5, 4}), "3");
    EXPECT_EQ(values.at({5, 5}), "75");
    EXPECT_EQ(values.at({5, 6}), "-25");
    EXPECT_EQ(values.at({6, 4}), "5");
    EXPECT_FALSE(values.contains({6, 5})) << "no percentage of a zero";
}

TEST(cli_difference, a_shape_mismatch_writes_nothing) {
    temp_folder out;
    const auto result = run_cli(
        {"difference", "--first", path_text(data_file("difference/lo_difference_first.xlsx")),
         "--first-sheet", "Лист1", "--second", path_text(data_file("difference/lo_difference_short.xlsx")),
         "--second-sheet", "Лист1", "--out", path_text(out.path())});
    EXPECT_EQ(result.status, exit_error);
    EXPECT_EQ(
        result.out,
        "Не совпадают размеры таблиц, В первой таблице 4-стр. и 5-кол.\nВо второй таблице 3-стр. и 5-кол.\n");
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST(cli_inspect, prints_the_reading_as_json_and_refuses_non_workbooks) {
    const auto good = run_cli({"inspect", path_text(data_file("difference/lo_difference_short.xlsx"))});
    EXPECT_EQ(good.status, 0);
    EXPECT_NE(good.out.find("\"sheets\""), std::string::npos);
    EXPECT_NE(good.out.find("\"Лист1\""), std::string::npos);
    EXPECT_NE(good.out.find("Электромонтёр"), std::string::npos);

    temp_folder folder;
    { std::ofstream(folder / "plain.xlsx") << "id|regionName\n1|Республика Энск\n"; }
    for (const fs::path& bad : {folder / "plain.xlsx", folder / "absent.xlsx"}) {
        SCOPED_TRACE(path_text(bad));
        const auto refused = run_cli({"inspect", path_text(bad)});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out.rfind("{\"error\": ", 0), 0U) << refused.out;
    }
}

}  // namespace
}  // namespace orvella::cli
