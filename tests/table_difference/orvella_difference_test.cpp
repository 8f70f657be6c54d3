/*
 * Checks the comparison of two tables from the input workbooks to the closing box and the three
 * sheets of the output workbook. The fixture writes both inputs and the output folder into a
 * temporary folder, runs prepare_diffrence with a fixed clock and reads the result back as a map
 * from cell reference to text. Inputs must be written before run() is called. Refused runs are
 * checked by their exact message, mostly together with an output folder that stays empty. The last
 * test calls the three value functions directly, without workbooks.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "common/messages.hpp"
#include "support/test_support.hpp"
#include "table_difference/orvella_difference.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::table_difference {
namespace {

namespace fs = std::filesystem;
using orvella::testing::temp_folder;

// The tail 14_05_09 is the time that fixed_context sets, 14:05:09; the two must change together or
// the output is not found.
constexpr std::string_view output_name = "Разница между 2 таблицами 14_05_09.xlsx";

run_context fixed_context() {
    run_context context;
    context.now = date_time{2026, 12, 15, 14, 5, 9, 0};
    return context;
}

/// A table of `rows` data rows whose cells are the texts "r{row}c{col}".
table numbered_table(std::size_t rows, std::vector<std::string> columns) {
    table data = make_table(std::move(columns));
    // Two rows under columns a and b give r0c0, r0c1, r1c0 and r1c1, so two tables of the same
    // shape hold equal cells and differ at most in their headers.
    for (std::size_t row_idx = 0; row_idx < rows; ++row_idx) {
        table_row record;
        for (std::size_t col_idx = 0; col_idx < data.column_count(); ++col_idx) {
            record.emplace_back("r" + std::to_string(row_idx) + "c" + std::to_string(col_idx));
        }
        data.rows.push_back(std::move(record));
    }
    return data;
}

// Each test gets its own fixture object and so its own folder, which goes away with the object.
// The three paths are worked out from that folder on each call.
class difference_run : public ::testing::Test {
  protected:
    fs::path first_path() const { return folder / "first.xlsx"; }
    fs::path second_path() const { return folder / "second.xlsx"; }
    fs::path out_dir() const { return folder / "out"; }

    // Also creates the output folder. A test that writes its inputs another way has to create it
    // itself, because the run refuses a missing one.
    void write_inputs(const table& first, const table& second) {
        write_table(first_path(), first);
        write_table(second_path(), second);
        fs::create_directories(out_dir());
    }

    // The defaults name the sheet that write_table makes. Workbooks built with cell_workbook are
    // run with "Sheet" instead, the name of the sheet they start with.
    outcome run(std::string first_sheet = "Sheet1", std::string second_sheet = "Sheet1") const {
        return prepare_diffrence({.first_file = first_path().string(),
                                  .first_sheet = std::move(first_sheet),
                                  .second_file = second_path().string(),
                                  .second_sheet = std::move(second_sheet),
                                  .output_dir = out_dir().string()},
                                 fixed_context());
    }

    bool output_written() const { return fs::exists(out_dir() / orvella::testing::utf8_path(output_name)); }

    /// The non-empty cells of one output sheet as "A1=text" lines keyed by position.
    std::map<std::string, std::string> output_cells(std::string_view sheet) const {
        std::map<std::string, std::string> cells;
        for (const auto& texts : read_workbook_texts(out_dir() / orvella::testing::utf8_path(output_name))) {
            if (texts.name != sheet) {
                continue;
            }
            for (const auto& item : texts.cells) {
                std::string ref;
                std::uint32_t col = item.column;
                // Turns a column number counted from 1 into letters, last letter first. Column 28
                // gives (28 - 1) % 26 = 1, so B, then (28 - 1) / 26 = 1, so A in front: AB. The
                // minus one is needed because the letters have no zero; without it column 26 would
                // not come out as Z.
                while (col > 0) {
                    ref.insert(ref.begin(), static_cast<char>('A' + (col - 1) % 26));
                    col = (col - 1) / 26;
                }
                cells[ref + std::to_string(item.row)] = item.text;
            }
        }
        return cells;
    }

    temp_folder folder;
};

TEST_F(difference_run, different_shapes_name_both_sizes_and_write_nothing) {
    // The header row is not counted in the message: 10 data rows are reported as 10.
    write_inputs(numbered_table(10, {"a", "b", "c", "d", "e"}),
                 numbered_table(11, {"a", "b", "c", "d", "e"}));
    EXPECT_EQ(run(),
              outcome::error("Не совпадают размеры таблиц, В первой таблице 10-стр. и 5-кол.\nВо второй "
                             "таблице 11-стр. и 5-кол."));
    EXPECT_TRUE(fs::is_empty(out_dir()));
}

TEST_F(difference_run, different_headers_list_the_missing_names) {
    struct row {
        std::vector<std::string> first;
        std::vector<std::string> second;
        std::string names;
    };
    // The tables have equal sizes, so the run gets past the size check to the headers. In the
    // first case the names are the same but in another order, which still counts as different;
    // nothing is missing, hence "set()". In the second, B is listed because the second table lacks
    // it, while D, missing from the first table, is not mentioned.
    const row rows[] = {
        {{"A", "B", "C"}, {"A", "C", "B"}, "set()"},
        {{"A", "B"}, {"A", "D"}, "{'B'}"},
        {{"Вакансия", "Зарплата"}, {"Должность", "Оклад"}, "{'Вакансия', 'Зарплата'}"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.names);
        write_inputs(numbered_table(2, r.first), numbered_table(2, r.second));
        EXPECT_EQ(run(),
                  outcome::error("Названия колонок в сравниваемых таблицах отличаются\nКолонок:" + r.names +
                                 "  нет во второй таблице !!!\nСделайте названия колонок одинаковыми."));
        EXPECT_TRUE(fs::is_empty(out_dir()));
    }
}

TEST_F(difference_run, numeric_headers_are_listed_bare) {
    // Header cells stored as numbers, as a form filled in Excel often has them.
    const auto save = [](const fs::path& path, int year) {
        // Built cell by cell because the columns of a table are strings, so write_table could not
        // be given a number as a header.
        cell_workbook book;
        book.sheets().front().append({cell("Код"), cell(year), cell("2022")});
        book.sheets().front().append({cell("x"), cell(1), cell(2)});
        book.save(path);
    };
    save(first_path(), 2023);
    save(second_path(), 2024);
    fs::create_directories(out_dir());
    // Only 2023 is missing from the second table, and it stands without quotes because its header
    // cell is a number; the text headers of the test above are quoted, as in {'B'}. "Код" and the
    // text "2022" are in both tables and are not listed.
    EXPECT_EQ(run("Sheet", "Sheet").text,
              "Названия колонок в сравниваемых таблицах отличаются\nКолонок:{2023}  нет во второй таблице "
              "!!!\nСделайте названия колонок одинаковыми.");
}

TEST_F(difference_run, a_sheet_too_large_to_read_is_not_called_missing) {
    // One cell in the last column widens the sheet to 16,384 columns; with 4,000 rows it passes the
    // reader's cell limit. The sheet exists, so the message must say what is wrong with it.
    cell_workbook book;
    book.sheets().front().append({cell("a")});
    // Just the last of the 16,384 cells has a value, yet the width counts for every row: 4,000
    // rows × 16,384 columns are 65,536,000 cells, although the sheet holds about four thousand
    // values.
    std::vector<cell> wide(16384);
    wide.back() = cell("far");
    book.sheets().front().append(std::move(wide));
    for (int row = 3; row <= 4000; ++row) {
        book.sheets().front().append({cell("x")});
    }
    book.save(first_path());
    write_table(second_path(), numbered_table(1, {"a"}));
    fs::create_directories(out_dir());
    // The second input is an ordinary small table, so the message can only come from the first
    // file.
    const outcome result = run("Sheet", "Sheet1");
    EXPECT_EQ(result.kind, outcome::box::error);
    EXPECT_NE(result.text.find("Лист «Sheet» файла «first.xlsx» слишком велик для чтения"), std::string::npos)
        << result.text;
    EXPECT_TRUE(fs::is_empty(out_dir()));
}

TEST_F(difference_run, missing_sheets_files_and_folders_have_their_messages) {
    write_inputs(numbered_table(1, {"a"}), numbered_table(1, {"a"}));
    const auto no_sheet =
        outcome::error("В файлах нет листа с таким названием!\nПроверьте написание названия листа");
    // The misspelt name is tried on either side, since a missing sheet in one file is enough. The
    // empty name and the name with a trailing blank show that the name is neither given a default
    // nor trimmed.
    EXPECT_EQ(run("Лист1", "Sheet1"), no_sheet);
    EXPECT_EQ(run("Sheet1", ""), no_sheet);
    EXPECT_EQ(run("Sheet1 ", "Sheet1"), no_sheet) << "sheet names are taken as typed";

    {
        // A file that is no workbook at all is told so, by the reader's own reason.
        std::ofstream(folder / "not_a_book.xlsx") << "Вакансия|Регион\n";
        const auto result = prepare_diffrence({.first_file = (folder / "not_a_book.xlsx").string(),
                                               .first_sheet = "Sheet1",
                                               .second_file = second_path().string(),
                                               .second_sheet = "Sheet1",
                                               .output_dir = out_dir().string()},
                                              fixed_context());
        EXPECT_EQ(result, outcome::error("Файл «not_a_book.xlsx» не является книгой Excel (.xlsx)"));
    }

    const auto move = outcome::error(messages::move_input_to_root);
    // An absent file and an empty path lead to the same box, which asks to move the input files.
    for (const std::string& missing : {(folder / "absent.xlsx").string(), std::string()}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(prepare_diffrence({.first_file = first_path().string(),
                                     .first_sheet = "Sheet1",
                                     .second_file = missing,
                                     .second_sheet = "Sheet1",
                                     .output_dir = out_dir().string()},
                                    fixed_context()),
                  move);
    }
    // The output folder is held to the same rule as the inputs, with the same box.
    for (const std::string& out : {(folder / "no such folder").string(), std::string()}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(prepare_diffrence({.first_file = first_path().string(),
                                     .first_sheet = "Sheet1",
                                     .second_file = second_path().string(),
                                     .second_sheet = "Sheet1",
                                     .output_dir = out},
                                    fixed_context()),
                  move);
    }
    // The run must refuse a missing output folder, not create it.
    EXPECT_FALSE(fs::exists(folder / "no such folder"));
    EXPECT_TRUE(fs::is_empty(out_dir()));
}

TEST_F(difference_run, an_output_that_cannot_be_written_is_reported) {
    write_inputs(numbered_table(1, {"a"}), make_table({"a"}, {{cell("other")}}));
    // A folder standing where the workbook should go: the rename over it must fail loudly.
    fs::create_directories(out_dir() / orvella::testing::utf8_path(output_name));
    // The box joins the general advice about the output with the particular reason on a second
    // line.
    const outcome result = run();
    EXPECT_EQ(result.kind, outcome::box::error);
    EXPECT_EQ(result.text, std::string(messages::choose_short_output) + "\nИмя файла занято папкой");
    EXPECT_TRUE(fs::is_directory(out_dir() / orvella::testing::utf8_path(output_name)));
}

TEST_F(difference_run, writes_the_three_sheets_of_differing_cells) {
    // The rows cover the cases one by one: a has two pairs of plain numbers with a zero first
    // value, b has a text and a decimal comma, c has equal numbers written differently, d is equal
    // throughout, and e has an empty cell against a number. "Код" is the same in every row, so
    // neither it nor row d may appear in the output.
    const table first = make_table({"Показатель", "Было", "Стало", "Код"},
                                   {
                                       {cell("a"), cell("10"), cell("0"), cell("x")},
                                       {cell("b"), cell("10"), cell("1,5"), cell("x")},
                                       {cell("c"), cell("5"), cell("0.58"), cell("x")},
                                       {cell("d"), cell("same"), cell("same"), cell("x")},
                                       {cell("e"), cell(), cell("1.5"), cell("x")},
                                   });
    const table second = make_table({"Показатель", "Было", "Стало", "Код"},
                                    {
                                        {cell("a"), cell("15"), cell("5"), cell("x")},
                                        {cell("b"), cell("н/д"), cell("3"), cell("x")},
                                        {cell("c"), cell("5.0"), cell("1.0"), cell("x")},
                                        {cell("d"), cell("same"), cell("same"), cell("x")},
                                        {cell("e"), cell("7"), cell("1.5"), cell("x")},
                                    });
    write_inputs(first, second);
    ASSERT_EQ(run(), outcome::info("Таблицы успешно обработаны"));

    // The order of the sheets matters below, where sheet1.xml, sheet2.xml and sheet3.xml are taken
    // as these three in turn.
    const fs::path book = out_dir() / orvella::testing::utf8_path(output_name);
    EXPECT_EQ(list_sheet_names(book),
              (std::vector<std::string>{"По колонкам", "По строкам", "Значение разницы"}));

    // Differing rows are sheet rows 2, 3, 4 and 6; differing columns "Было" and "Стало".
    const std::map<std::string, std::string> by_columns{
        {"B1", "Было"},
        {"D1", "Стало"},
        {"B2", "Первая таблица"},
        {"C2", "Вторая таблица"},
        {"D2", "Первая таблица"},
        {"E2", "Вторая таблица"},
        {"A3", "№ строки"},
        {"A4", "2"},
        {"B4", "10"},
        {"C4", "15"},
        {"D4", "0"},
        {"E4", "5"},
        {"A5", "3"},
        {"B5", "10"},
        {"C5", "н/д"},
        {"D5", "1,5"},
        {"E5", "3"},
        {"A6", "4"},
        {"B6", "5"},
        {"C6", "5.0"},
        {"D6", "0.58"},
        {"E6", "1.0"},
        {"A7", "6"},
        {"C7", "7"},
    };
    EXPECT_EQ(output_cells("По колонкам"), by_columns);

    // Each differing row takes two lines, one for each table, and its number stands on the first
    // line alone because the two cells are merged. Row 6 has no C8, as the first table's cell is
    // empty, and no D8 or D9, as 1.5 is the same in both tables.
    const std::map<std::string, std::string> by_rows{
        {"A1", "№ строки"},
        {"B1", "Таблица"},
        {"C1", "Было"},
        {"D1", "Стало"},
        {"A2", "2"},
        {"B2", "Первая таблица"},
        {"C2", "10"},
        {"D2", "0"},
        {"B3", "Вторая таблица"},
        {"C3", "15"},
        {"D3", "5"},
        {"A4", "3"},
        {"B4", "Первая таблица"},
        {"C4", "10"},
        {"D4", "1,5"},
        {"B5", "Вторая таблица"},
        {"C5", "н/д"},
        {"D5", "3"},
        {"A6", "4"},
        {"B6", "Первая таблица"},
        {"C6", "5"},
        {"D6", "0.58"},
        {"B7", "Вторая таблица"},
        {"C7", "5.0"},
        {"D7", "1.0"},
        {"A8", "6"},
        {"B8", "Первая таблица"},
        {"B9", "Вторая таблица"},
        {"C9", "7"},
    };
    EXPECT_EQ(output_cells("По строкам"), by_rows);

    // Each differing column takes five columns here: the two values, the difference and two
    // percentages, so "Было" fills B to F and "Стало" G to K. Data starts in row 4, and a pair's
    // results are read from D, E, F or I, J, K. The whole map is not compared, just the cells
    // named below.
    const auto values = output_cells("Значение разницы");
    const std::map<std::string, std::string> expected_values{
        {"B1", "Было"},
        {"G1", "Стало"},
        {"D2", "Разница между первым и вторым значением"},
        {"E2", "% второго от первого значения"},
        {"F2", "Изменение в процентах"},
        // 10 against 15.
        {"D4", "5"},
        {"E4", "150"},
        {"F4", "50"},
        // 0 against 5: the difference, no percentages.
        {"I4", "5"},
        // 10 against н/д and 1,5 against 3: nothing computed.
        // 5 against 5.0: equal numbers written differently.
        {"D6", "0"},
        {"E6", "100"},
        {"F6", "0"},
        // 0.58 against 1.0.
        {"I6", "0.42000000000000004"},
        {"J6", "172.41"},
        {"K6", "72.41"},
    };
    for (const auto& [ref, text] : expected_values) {
        SCOPED_TRACE(ref);
        ASSERT_TRUE(values.contains(ref));
        EXPECT_EQ(values.at(ref), text);
    }
    // Row 5 holds the pairs with a text and a decimal comma. J4 and K4 would need a division by
    // the first value, which is 0. In row 7 "Было" has an empty first value, and "Стало" is left
    // blank because its values are equal.
    for (const char* empty : {"D5", "E5", "F5", "I5", "J5", "K5", "J4", "K4", "D7", "E7", "F7", "I7"}) {
        SCOPED_TRACE(empty);
        EXPECT_FALSE(values.contains(empty));
    }

    // Merged ranges do not show in the cell texts that output_cells collects, so they are looked
    // up in the XML of the sheets.
    const std::string by_columns_xml = orvella::testing::read_zip_part(book, "xl/worksheets/sheet1.xml");
    EXPECT_NE(by_columns_xml.find("<mergeCell ref=\"B1:C1\"/>"), std::string::npos);
    EXPECT_NE(by_columns_xml.find("<mergeCell ref=\"D1:E1\"/>"), std::string::npos);
    const std::string by_rows_xml = orvella::testing::read_zip_part(book, "xl/worksheets/sheet2.xml");
    EXPECT_NE(by_rows_xml.find("<mergeCell ref=\"A2:A3\"/>"), std::string::npos);
    EXPECT_NE(by_rows_xml.find("<mergeCell ref=\"A8:A9\"/>"), std::string::npos);
    const std::string values_xml = orvella::testing::read_zip_part(book, "xl/worksheets/sheet3.xml");
    EXPECT_NE(values_xml.find("<mergeCell ref=\"B1:F1\"/>"), std::string::npos);
    EXPECT_NE(values_xml.find("<mergeCell ref=\"G1:K1\"/>"), std::string::npos);
}

TEST_F(difference_run, identical_tables_give_header_rows_only) {
    write_inputs(numbered_table(3, {"a", "b"}), numbered_table(3, {"a", "b"}));
    // Equal tables are a success, not an error, and the workbook is still written. With no
    // differing column, the sheets by column and of values keep just the row-number label in A3;
    // the sheet by rows keeps its two fixed headers.
    ASSERT_EQ(run(), outcome::info("Таблицы успешно обработаны"));
    EXPECT_EQ(output_cells("По колонкам"), (std::map<std::string, std::string>{{"A3", "№ строки"}}));
    EXPECT_EQ(output_cells("По строкам"),
              (std::map<std::string, std::string>{{"A1", "№ строки"}, {"B1", "Таблица"}}));
    EXPECT_EQ(output_cells("Значение разницы"), (std::map<std::string, std::string>{{"A3", "№ строки"}}));
}

TEST_F(difference_run, a_rerun_with_the_same_stamp_replaces_the_workbook) {
    write_inputs(numbered_table(1, {"a"}), make_table({"a"}, {{cell("first run")}}));
    ASSERT_EQ(run().kind, outcome::box::information);
    write_table(second_path(), make_table({"a"}, {{cell("second run")}}));
    ASSERT_EQ(run().kind, outcome::box::information);
    // C4 is the second table's value in the first differing row, so it shows which of the two runs
    // the workbook comes from.
    EXPECT_EQ(output_cells("По колонкам").at("C4"), "second run");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out_dir())) {
        ++files;
    }
    EXPECT_EQ(files, 1U) << "no temporary file may stay behind";
}

TEST(difference_values, computed_columns_follow_the_rounding_rule) {
    struct row {
        const char* first;
        const char* second;
        std::optional<double> abs;
        std::optional<double> percent;
        std::optional<double> change;
    };
    // The difference has no sign: 100 and 58 give 42, while the change is -42. The value
    // 57.99999999999999 is what 0.58 * 100 gives in doubles, so the ratio is rounded before it is
    // multiplied; rounding the percentage afterwards would give 58. Blanks around a number, a
    // sign, an exponent and a bare point are accepted: " -2e1 " and "+10" are -20 and 10, so 30,
    // -50 and -150. A comma, "inf" and an unfinished exponent are not numbers.
    const row rows[] = {
        {"10", "15", 5.0, 150.0, 50.0},
        {"0", "5", 5.0, std::nullopt, std::nullopt},
        {"10", "н/д", std::nullopt, std::nullopt, std::nullopt},
        {"1,5", "3", std::nullopt, std::nullopt, std::nullopt},
        {"1.5", "3", 1.5, 200.0, 100.0},
        {"100", "58", 42.0, 57.99999999999999, -42.0},
        {"3", "1", 2.0, 33.33, -66.67},
        {" -2e1 ", "+10", 30.0, -50.0, -150.0},
        {"5", "5.0", 0.0, 100.0, 0.0},
        {"1.", ".5", 0.5, 50.0, -50.0},
        {"inf", "1", std::nullopt, std::nullopt, std::nullopt},
        {"1e", "1", std::nullopt, std::nullopt, std::nullopt},
        {"", "1", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.first) + " / " + r.second);
        // An empty text in the list stands for a cell without a value, not for a text cell of
        // length zero.
        const cell a = *r.first ? cell(r.first) : cell();
        const cell b(r.second);
        // The doubles are compared exactly, so the expected values must be the very results of the
        // rounding, not near ones.
        EXPECT_EQ(abs_diff(a, b), r.abs);
        EXPECT_EQ(percent_diff(a, b), r.percent);
        EXPECT_EQ(change_perc_diff(a, b), r.change);
    }
}

}  // namespace
}  // namespace orvella::table_difference
