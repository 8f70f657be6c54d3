/*
 * Tests the shared steps of a monitoring run, from single cells up to the finished output files.
 * The order follows the data: a folder is scanned, a sheet is read into a table of texts, its
 * header is tested and its lines are cut, and the lines are then checked in blocks of a fixed
 * size. Counts of accepted workbooks become tallies, from which the summary and check tables are
 * built. The last part covers the frame around a run, which turns exceptions into message boxes
 * and puts outputs in place. The block and line tests share the layouts form_one and form_two and
 * the grid of two_good_blocks.
 */
#include "monitoring/orvella_check_functions.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.hpp"
#include "support/test_support.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::monitoring {

// Makes a failed comparison show readable fields. GoogleTest looks PrintTo up through its
// argument's namespace, a search that ignores using-directives, so it has to stand outside the
// unnamed namespace.
void PrintTo(const error_row& row, std::ostream* out) {
    *out << "{" << row.file_name << " | " << row.location.to_text() << " | " << row.description << "}";
}

namespace {

namespace fs = std::filesystem;
using orvella::testing::temp_folder;
using orvella::testing::utf8_path;

/// Writes a workbook with one sheet of the given rows (from sheet row 1).
void write_rows(const fs::path& file, std::string_view sheet, std::vector<std::vector<cell>> rows) {
    // A new cell_workbook already has one sheet, which is renamed here, so the file ends up with
    // exactly the sheet asked for.
    cell_workbook book;
    book.sheets().front().name = std::string(sheet);
    for (auto& row : rows) {
        book.sheets().front().append(std::move(row));
    }
    book.save(file);
}

// ---- Cells ----------------------------------------------------------------------------------------

TEST(check_data, counts_only_texts_of_plain_digits) {
    // A text counts only if it consists of digits and nothing else: a blank, sign, point or comma
    // makes it 0 and does not raise an error. Leading zeros are allowed, so "012" is 12. A number
    // too large for 64 bits is held at the maximum instead of wrapping round. Among number cells,
    // the integer 7 counts and 7.5 gives 0.
    struct row {
        cell value;
        std::int64_t count;
    };
    const row cases[] = {
        {cell("12"), 12},
        {cell("012"), 12},
        {cell(" 12"), 0},
        {cell("12 "), 0},
        {cell("12.5"), 0},
        {cell("5,0"), 0},
        {cell("-3"), 0},
        {cell("+3"), 0},
        {cell("1 000"), 0},
        {cell("пять"), 0},
        {cell("2023-09-01 00:00:00"), 0},
        {cell("\xD9\xA3"), 0},  // an Arabic-Indic three: digits 0 to 9 only
        {cell(""), 0},
        {cell(), 0},
        {cell("0"), 0},
        {cell("99999999999999999999999"), std::numeric_limits<std::int64_t>::max()},
        {cell(std::int64_t{7}), 7},
        {cell(7.5), 0},
    };
    for (const row& current : cases) {
        SCOPED_TRACE(orvella::testing::describe(current.value));
        EXPECT_EQ(check_data(current.value), current.count);
    }
}

// A code is two digits, a point, two digits, a point and two digits, with some character after it
// that is not a digit. What stands before is not tested, so "109.02.07 Х" yields "09.02.07". The
// bare "09.02.07" fails because nothing follows it, and the date "01.09.2023" because "01.09.20"
// is followed by a 2. Failure is the text "error", not an exception.
TEST(extract_code_nose, takes_the_first_code_followed_by_a_non_digit) {
    struct row {
        cell value;
        std::string code;
    };
    const row cases[] = {
        {cell("09.02.07 Информационные системы"), "09.02.07"},
        {cell("09.02.07 Х"), "09.02.07"},
        {cell("09.02.07."), "09.02.07"},
        {cell("Код 09.02.07-Х"), "09.02.07"},
        {cell("109.02.07 Х"), "09.02.07"},
        {cell("09.02.07\nПрограммирование"), "09.02.07"},
        {cell("09.02.07"), "error"},
        {cell("09.02.071 Х"), "error"},
        {cell("9.02.07 Х"), "error"},
        {cell("01.09.2023"), "error"},
        {cell("09,02,07 Х"), "error"},
        {cell(""), "error"},
        {cell(), "error"},
    };
    for (const row& current : cases) {
        SCOPED_TRACE(orvella::testing::describe(current.value));
        EXPECT_EQ(extract_code_nose(current.value), current.code);
    }
}

// ---- Folder scan ----------------------------------------------------------------------------------

TEST(workbook_name, cuts_the_name_at_its_first_workbook_extension) {
    // The extension need not end the name: "a.xlsx.bak" becomes "a". In "a.xls.xlsx" the cut comes
    // at ".xlsx" although ".xls" stands earlier. Case matters, so "Колледж.XLSX" stays whole, as
    // does a name with no workbook extension.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Колледж.xlsx", "Колледж"},
        {"Колледж.xls", "Колледж"},
        {"Колледж.xlsm", "Колледж"},
        {"Колледж.csv", "Колледж.csv"},
        {"Колледж.XLSX", "Колледж.XLSX"},
        {"a.xlsx.xlsx", "a"},
        {"a.xls.xlsx", "a.xls"},
        {"Отчёт", "Отчёт"},
        {"a.xlsx.bak", "a"},
    };
    for (const auto& [entry, name] : cases) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(workbook_name(entry), name);
    }
}

// Names that start with "~$", as Excel's lock files do, are left out whatever their extension.
// Everything else is listed, folders and foreign files included, so that the scan can report them
// as not being workbooks.
TEST(list_data_folder, lists_entries_sorted_by_name_without_lock_files) {
    temp_folder folder;
    for (const char* name : {"Б.xlsx", "~$Б.xlsx", "А.xlsx", "в.csv", "Колледж.XLSX", "~$abc"}) {
        // The stream is a temporary that closes at the end of the statement, so each file is
        // complete before the folder is listed.
        std::ofstream(folder / name) << "x";
    }
    fs::create_directory(folder / "Папка");
    std::vector<std::string> names;
    std::vector<bool> xlsx;
    for (const folder_entry& entry : list_data_folder(folder.path())) {
        names.push_back(entry.name);
        xlsx.push_back(entry.is_xlsx);
    }
    // The order is that of the character codes, in which capitals precede small letters: "Папка"
    // comes before "в.csv".
    EXPECT_EQ(names, (std::vector<std::string>{"А.xlsx", "Б.xlsx", "Колледж.XLSX", "Папка", "в.csv"}));
    // Only the exact ending ".xlsx" sets the flag; "Колледж.XLSX" does not have it.
    EXPECT_EQ(xlsx, (std::vector<bool>{true, true, false, false, false}));
}

TEST(list_data_folder, a_missing_folder_is_a_platform_failure) {
    temp_folder folder;
    // The exception is passed on rather than read as an empty folder; run_monitoring has a box of
    // its own for a missing input.
    EXPECT_THROW((void)list_data_folder(folder / "нет"), fs::filesystem_error);
}

// ---- Sheet table ----------------------------------------------------------------------------------

TEST(read_form_sheet, names_columns_from_the_header_row_and_keeps_texts_as_they_stand) {
    temp_folder folder;
    const fs::path file = folder / "form.xlsx";
    // The header is on sheet row 3. The title row above is the widest, and its sixth cell gives
    // the table a sixth column although the header stops earlier.
    write_rows(file, "Лист",
               {
                   {cell("Заголовок"), cell(), cell(), cell(), cell(), cell("правее всех")},
                   {},
                   {cell("01"), cell(std::int64_t{2}), cell("05"), cell("05"), cell()},
                   {cell(" 12"), cell(std::int64_t{12}), cell(12.5), cell(), cell("x")},
                   {cell("a")},
                   {},
               });
    const table sheet = read_form_sheet(file, "Лист", 3);
    // The number 2 becomes "2" and not "02", so it would not match a form column named "02". A
    // repeated name gets a suffix, and a column without a name is called by its 0-based position.
    EXPECT_EQ(sheet.columns, (std::vector<std::string>{"01", "2", "05", "05.1", "Unnamed: 4", "Unnamed: 5"}));
    ASSERT_EQ(sheet.row_count(), 2U);
    EXPECT_EQ(sheet.rows[0][0], cell(" 12"));
    // Number cells arrive as texts, which lets later steps such as check_data handle typed and
    // numeric counts alike. Texts keep their blanks, as " 12" shows.
    EXPECT_EQ(sheet.rows[0][1], cell("12"));
    EXPECT_EQ(sheet.rows[0][2], cell("12.5"));
    EXPECT_TRUE(sheet.rows[0][3].is_empty());
    EXPECT_EQ(sheet.rows[1][0], cell("a"));
    // A row shorter than the table is filled up with empty cells, so each column index is valid in
    // every row.
    EXPECT_TRUE(sheet.rows[1][5].is_empty());
}

TEST(read_form_sheet, a_sheet_that_ends_above_its_header_row_has_unnamed_columns_and_no_lines) {
    temp_folder folder;
    const fs::path file = folder / "form.xlsx";
    write_rows(file, "Лист", {{cell("Заголовок"), cell("ещё")}});
    // The header row asked for is 5 and the sheet ends at 1. The width still comes from the cells
    // that exist, so there are two unnamed columns and no exception.
    const table sheet = read_form_sheet(file, "Лист", 5);
    EXPECT_EQ(sheet.columns, (std::vector<std::string>{"Unnamed: 0", "Unnamed: 1"}));
    EXPECT_EQ(sheet.row_count(), 0U);
}

// ---- Header test and end of the lines -------------------------------------------------------------

TEST(check_header, lists_the_names_that_are_not_in_the_form) {
    // The columns must equal this list in names, number and order; no result means that they do.
    const std::vector<std::string_view> expected{"01", "02", "03"};
    struct row {
        std::vector<std::string> columns;
        std::optional<std::string> location;
    };
    // The location names only surplus columns, written like a Python set. When a name is missing
    // or the order differs there is no surplus, so the form is still refused but the location
    // reads "set()".
    const row cases[] = {
        {{"01", "02", "03"}, std::nullopt},
        {{"1", "2", "3"}, "{'1', '2', '3'}"},
        {{"01", "02", "03", "29"}, "{'29'}"},
        {{"01", "02"}, "set()"},
        {{"02", "01", "03"}, "set()"},
        {{"01", "02", "03", "Unnamed: 3"}, "{'Unnamed: 3'}"},
        {{"01", "x", "x.1", "03"}, "{'x', 'x.1'}"},
    };
    for (const row& current : cases) {
        SCOPED_TRACE(::testing::PrintToString(current.columns));
        // The table has columns but no rows, which is enough because only the names are compared.
        const auto found = check_header(make_table(current.columns), expected, "Колледж", "сообщение");
        ASSERT_EQ(found.has_value(), current.location.has_value());
        if (found) {
            EXPECT_EQ(*found, (error_row{"Колледж", cell(*current.location), "сообщение"}));
        }
    }
}

// The tests keep the columns 02 to 06, so 01 and 28 lie outside on either side and show that
// values there do not count.
table lines_table(std::vector<table_row> rows) {
    return make_table({"01", "02", "05", "06", "28"}, std::move(rows));
}

// Works on the table in place: it cuts the columns to the given range and drops the first line
// that is empty within that range, along with everything below it. The fourth line is lost here
// although it is filled. The second stays because a single value in 06 is enough.
TEST(end_form_lines, keeps_the_columns_and_the_lines_above_the_first_empty_one) {
    table sheet = lines_table({
        {cell("1"), cell("09.02.07 Х"), cell("3"), cell(), cell("z")},
        {cell(), cell(), cell(), cell("4"), cell()},
        {cell("x"), cell(), cell(), cell(), cell("y")},  // empty in 02..06: ends the table
        {cell(), cell("09.02.07 Х"), cell("1"), cell(), cell()},
    });
    EXPECT_EQ(end_form_lines(sheet, "02", "06", "К"), std::nullopt);
    EXPECT_EQ(sheet.columns, (std::vector<std::string>{"02", "05", "06"}));
    ASSERT_EQ(sheet.row_count(), 2U);
    EXPECT_EQ(sheet.rows[1], (table_row{cell(), cell(), cell("4")}));
}

// An empty cell and a single blank both count as no code, while two blanks count as a value. The
// row for an empty first code appears only if an empty line ended the table; without one the same
// line gives no error here.
TEST(end_form_lines, an_empty_first_code_rejects_the_workbook_only_when_a_line_ended_the_table) {
    for (const std::string_view code : {"", " "}) {
        SCOPED_TRACE(code);
        const cell code_cell = code.empty() ? cell() : cell(code);
        table cut = lines_table({{cell(), code_cell, cell("3"), cell(), cell()}, {}});
        // The empty line is written as {} and needs one cell per column before the table is used.
        cut.rows[1].resize(5);
        EXPECT_EQ(end_form_lines(cut, "02", "06", "К"),
                  (error_row{"К", cell(), std::string(texts::empty_first_code)}));

        table whole = lines_table({{cell(), code_cell, cell("3"), cell(), cell()}});
        EXPECT_EQ(end_form_lines(whole, "02", "06", "К"), std::nullopt);
    }
    table two_blanks = lines_table({{cell(), cell("  "), cell("3"), cell(), cell()}, table_row(5)});
    EXPECT_EQ(end_form_lines(two_blanks, "02", "06", "К"), std::nullopt);
}

TEST(end_form_lines, an_empty_first_line_is_the_forms_general_failure_and_no_line_passes) {
    // With the very first line empty nothing would remain to check, so the form is refused by an
    // exception and not by an error row.
    table empty_first = lines_table({table_row(5), {cell(), cell("09.02.07 Х"), cell(), cell(), cell()}});
    EXPECT_THROW((void)end_form_lines(empty_first, "02", "06", "К"), form_failure);

    // A table that has no lines at all is a different case from one whose first line is empty: it
    // passes and stays empty.
    table no_lines = lines_table({});
    EXPECT_EQ(end_form_lines(no_lines, "02", "06", "К"), std::nullopt);
    EXPECT_EQ(no_lines.row_count(), 0U);

    // The range end must exist among the columns, even when there are no lines. Here "27" does
    // not, and missing_key is thrown.
    table missing = lines_table({});
    EXPECT_THROW((void)end_form_lines(missing, "02", "27", "К"), missing_key);
}

// ---- Block tests ----------------------------------------------------------------------------------

constexpr block_layout form_one{.lines = 5, .first_row = 6, .last_row = 10, .correction = 0};
// The correction is the number of extra sheet rows under each block. With 14 lines and 1 extra
// row, blocks start 15 rows apart.
constexpr block_layout form_two{.lines = 14, .first_row = 6, .last_row = 19, .correction = 1};

// Blocks count from 0. In form 1 block 2 starts at 6 + 2 * 5 = 16 and ends at 10 + 2 * 5 = 20. In
// form 2 the step is 15, which gives 6 + 30 = 36 and 19 + 30 = 49. Twelve lines hold two whole
// blocks of five, and the remaining two lines do not count.
TEST(block_layout, gives_each_forms_sheet_rows) {
    EXPECT_EQ(form_one.first_sheet_row(2), 16U);
    EXPECT_EQ(form_one.last_sheet_row(2), 20U);
    EXPECT_EQ(form_two.first_sheet_row(2), 36U);
    EXPECT_EQ(form_two.last_sheet_row(2), 49U);
    EXPECT_EQ(form_one.whole_blocks(12), 2U);
}

// The two checks look at the same column for different faults, so a block can fail one, both or
// neither. A result names the whole block by its range of sheet rows, not the single cell.
TEST(block_tests, report_each_block_by_its_sheet_rows) {
    const cell a("09.02.07 Х");
    const cell a_blank("09.02.07 Х ");
    struct row {
        std::string name;
        std::vector<cell> cells;  // two blocks of five
        error_rows sameness;
        error_rows blankness;
    };
    const auto differing = [](std::string range) {
        return error_row{"К", cell(std::move(range)), texts::differing_values(texts::code_column_label)};
    };
    const auto blank = [](std::string range) {
        return error_row{"К", cell(std::move(range)), texts::blank_cells(texts::code_column_label)};
    };
    // Sameness compares whole texts, so a trailing blank differs even though the code is equal.
    // Five empty cells are all the same and fail for blankness only. An empty cell or a single
    // blank among filled ones fails both checks, whereas two blanks are a value that merely
    // differs.
    const row cases[] = {
        {"uniform", {a, a, a, a, a, a, a, a, a, a}, {}, {}},
        {"all_empty_second_block",
         {a, a, a, a, a, {}, {}, {}, {}, {}},
         {},
         {blank("Диапазон строк 11 - 15")}},
        {"same_code_other_text",
         {a, a, a_blank, a, a, a, a, a, a, a},
         {differing("Диапазон строк 6 - 10")},
         {}},
        {"one_blank_text",
         {a, a, a, a, a, a, cell(" "), a, a, a},
         {differing("Диапазон строк 11 - 15")},
         {blank("Диапазон строк 11 - 15")}},
        {"two_blanks_are_a_value",
         {a, a, a, a, a, a, cell("  "), a, a, a},
         {differing("Диапазон строк 11 - 15")},
         {}},
        {"code_on_first_line_only",
         {a, {}, {}, {}, {}, a, {}, {}, {}, {}},
         {differing("Диапазон строк 6 - 10"), differing("Диапазон строк 11 - 15")},
         {blank("Диапазон строк 6 - 10"), blank("Диапазон строк 11 - 15")}},
    };
    for (const row& current : cases) {
        SCOPED_TRACE(current.name);
        EXPECT_EQ(check_sameness_column(current.cells, form_one, 2, "К"), current.sameness);
        EXPECT_EQ(check_blankness_column(current.cells, form_one, 2, "К"), current.blankness);
    }
}

// ---- Line rules -----------------------------------------------------------------------------------

/// Two blocks of five lines over the columns 05, 06, 07, each line 05 = 06 + 07 and every rule met.
count_lines two_good_blocks() {
    count_lines grid;
    grid.columns = {"05", "06", "07"};
    const std::vector<std::vector<std::int64_t>> block{
        {10, 6, 4}, {4, 2, 2}, {2, 1, 1}, {3, 3, 0}, {1, 0, 1}};
    for (std::size_t line = 0; line < 10; ++line) {
        grid.positions.push_back(line);
        grid.values.push_back(block[line % 5]);
    }
    return grid;
}

TEST(line_rules, a_correct_block_passes_every_rule) {
    const count_lines grid = two_good_blocks();
    for (std::size_t k = 0; k < 2; ++k) {
        const count_block block = block_of(grid, form_one, k);
        // Both blocks hold the same counts, so a check that picked the wrong lines for the second
        // block would not show here; the next test changes values in either block.
        EXPECT_EQ(check_first_error(block, form_one, "К"), error_rows{});
        EXPECT_EQ(check_second_error(block, form_one, "К"), error_rows{});
        EXPECT_EQ(check_third_error(block, form_one, "К"), error_rows{});
    }
}

// Changes one value of the good grid at a time and runs all three rules over both blocks. The
// first and second rules report a column within a block's range of rows, while the third reports
// the single line whose total is off.
TEST(line_rules, each_rule_fails_in_its_own_column_or_line_with_its_location) {
    struct row {
        std::string name;
        std::size_t line;    // 0-based line of the whole grid that changes
        std::size_t column;  // its count column
        std::int64_t value;
        error_rows first;
        error_rows second;
        error_rows third;
    };
    const auto in_column = [](std::string range, std::string_view rule) {
        return error_row{"К", cell(std::move(range)), std::string(rule)};
    };
    const error_row line_12{"К", cell("Строка 12"), std::string(texts::third_rule)};
    const error_row line_8{"К", cell("Строка 8"), std::string(texts::third_rule)};
    const error_row line_13{"К", cell("Строка 13"), std::string(texts::third_rule)};
    const error_row line_9{"К", cell("Строка 9"), std::string(texts::third_rule)};
    const error_row line_10{"К", cell("Строка 10"), std::string(texts::third_rule)};
    const row cases[] = {
        // Line 3 equal to line 2 passes the first rule (and breaks the sum of line 3 only).
        {"line3_equal_line2", 2, 1, 2, {}, {}, {line_8}},
        {"line3_over_line2",
         7,
         2,
         3,
         {in_column("Диапазон строк 11 - 15, колонка 07", texts::first_rule)},
         {},
         {line_13}},
        {"line2_over_line1",
         6,
         0,
         11,
         {},
         {in_column("Диапазон строк 11 - 15, колонка 05", texts::second_rule)},
         {line_12}},
        {"line4_over_line1",
         3,
         1,
         7,
         {},
         {in_column("Диапазон строк 6 - 10, колонка 06", texts::second_rule)},
         {line_9}},
        {"line5_over_line1",
         4,
         2,
         5,
         {},
         {in_column("Диапазон строк 6 - 10, колонка 07", texts::second_rule)},
         {line_10}},
        {"total_one_over_its_parts", 6, 0, 5, {}, {}, {line_12}},
    };
    for (const row& current : cases) {
        SCOPED_TRACE(current.name);
        // A new grid for each case keeps the changes from adding up.
        count_lines grid = two_good_blocks();
        grid.values[current.line][current.column] = current.value;
        error_rows first;
        error_rows second;
        error_rows third;
        // The results of both blocks are joined, so a false report from the unchanged block would
        // fail the comparison too.
        for (std::size_t k = 0; k < 2; ++k) {
            const count_block block = block_of(grid, form_one, k);
            for (auto& found : check_first_error(block, form_one, "К"))
                first.push_back(found);
            for (auto& found : check_second_error(block, form_one, "К"))
                second.push_back(found);
            for (auto& found : check_third_error(block, form_one, "К"))
                third.push_back(found);
        }
        EXPECT_EQ(first, current.first);
        EXPECT_EQ(second, current.second);
        EXPECT_EQ(third, current.third);
    }
}

TEST(line_rules, the_first_rule_reports_every_failing_column_in_order) {
    count_lines grid = two_good_blocks();
    grid.values[2] = {5, 2, 3};  // line 3 over line 2 in 05 and 07, not in 06
    const error_rows found = check_first_error(block_of(grid, form_one, 0), form_one, "К");
    EXPECT_EQ(found,
              (error_rows{{"К", cell("Диапазон строк 6 - 10, колонка 05"), std::string(texts::first_rule)},
                          {"К", cell("Диапазон строк 6 - 10, колонка 07"), std::string(texts::first_rule)}}));
}

TEST(line_rules, a_line_keeps_the_sheet_row_it_had_before_lines_were_dropped) {
    // Form 2 drops the check line under each block: the second block's lines stand at positions 15
    // to 28, and the sum rule names their own sheet rows.
    table sheet = make_table({"05", "06"});
    // Holds, for each line that was kept, its index before any line was dropped. A location is
    // reckoned from this and not from the place in the shortened table.
    std::vector<std::size_t> positions;
    for (std::size_t line = 0; line < 4; ++line) {
        sheet.rows.push_back({cell("2"), cell(line == 3 ? "1" : "2")});
        // The four lines get the positions 0, 1, 15 and 16.
        positions.push_back(line < 2 ? line : line + 13);
    }
    const std::string_view columns[] = {"05", "06"};
    const count_lines grid = read_count_lines(sheet, columns, positions);
    constexpr block_layout pairs{.lines = 2, .first_row = 6, .last_row = 7, .correction = 1};
    // The last line has a total of 2 against a sum of 1. Its position is 16 and the data begin on
    // sheet row 6, which gives row 22; the index 3 would have pointed to row 9.
    EXPECT_EQ(check_third_error(block_of(grid, pairs, 1), pairs, "К"),
              (error_rows{{"К", cell("Строка 22"), std::string(texts::third_rule)}}));
    // Two positions for four lines are refused, since each line needs one of its own.
    EXPECT_THROW((void)read_count_lines(sheet, columns, {0, 1}), std::invalid_argument);
}

// ---- Closing a workbook's tests -------------------------------------------------------------------

TEST(extract_codes, fills_the_map_with_the_last_text_of_each_code) {
    // The map is passed in and added to, so names collected from earlier workbooks stay.
    code_name_map names{{"01.01.01", "раньше"}};
    const std::vector<cell> cells{cell("09.02.07 Первое"), cell("09.02.07 Второе"), cell("01.09.2023"),
                                  cell()};
    const extracted_codes codes = extract_codes(cells, names);
    // There is one entry per cell, in the same order, so a code can be matched to its line by
    // index. A date and an empty cell become "error" and set any_error.
    EXPECT_EQ(codes.codes, (std::vector<std::string>{"09.02.07", "09.02.07", "error", "error"}));
    EXPECT_TRUE(codes.any_error);
    // Two texts share this code, and the later one replaces the earlier.
    EXPECT_EQ(names.at("09.02.07"), "09.02.07 Второе");
    EXPECT_EQ(names.at("01.01.01"), "раньше");
}

// The result tells whether the workbook may be used. Nothing found and no bad code gives true and
// leaves the list alone.
TEST(close_workbook_checks, appends_the_rows_the_code_row_and_the_rejection_in_order) {
    error_rows errors{{"Прежний", cell(), "x"}};
    EXPECT_TRUE(close_workbook_checks({}, false, "коды", "К", errors));
    EXPECT_EQ(errors.size(), 1U);

    // The found rows go first, then the message for bad codes, then the rejection. All are
    // appended after what other workbooks left in the list.
    EXPECT_FALSE(close_workbook_checks({{"К", cell("Строка 6"), "правило"}}, true, "коды", "К", errors));
    EXPECT_EQ(errors, (error_rows{{"Прежний", cell(), "x"},
                                  {"К", cell("Строка 6"), "правило"},
                                  {"К", cell(), "коды"},
                                  {"К", cell(), std::string(texts::workbook_rejected)}}));
}

// ---- Tallies, summary, check tables ---------------------------------------------------------------

TEST(tally_workbook, adds_every_block_of_a_code_and_a_trailing_part_block_by_line_index) {
    // Twelve lines make two blocks of five and a remainder of two. The first column holds the
    // line's own index, which shows in the totals which lines were added together.
    count_lines grid;
    grid.columns = {"05", "06"};
    for (std::int64_t line = 0; line < 12; ++line) {
        grid.positions.push_back(static_cast<std::size_t>(line));
        grid.values.push_back({line, 1});
    }
    const std::vector<std::string> codes{"09.02.07", "09.02.07", "09.02.07", "09.02.07",
                                         "09.02.07", "01.01.01", "01.01.01", "01.01.01",
                                         "01.01.01", "01.01.01", "09.02.07", "09.02.07"};
    // The last argument is the size of a block: a line is added to its place within the block, the
    // remainder of its index divided by 5.
    const workbook_tally tally = tally_workbook("К", codes, grid, 5);
    ASSERT_EQ(tally.codes.size(), 2U);
    EXPECT_EQ(tally.codes[0].first, "09.02.07");
    EXPECT_EQ(tally.codes[0].second, (count_grid{{0 + 10, 2}, {1 + 11, 2}, {2, 1}, {3, 1}, {4, 1}}));
    EXPECT_EQ(tally.codes[1].first, "01.01.01");
    EXPECT_EQ(tally.codes[1].second, (count_grid{{5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}));
}

// Two lines by two indicators keep the expected grids small. A count grid is read by line first
// and by indicator second.
constexpr std::string_view two_lines[] = {"Всего", "ОВЗ"};
constexpr std::string_view two_indicators[] = {"A", "B"};
constexpr form_names small_form{.lines = two_lines, .indicators = two_indicators};

// The code 09.02.07 stands in both workbooks and 01.01.01 only in the first, where it comes
// second. This shows both the adding up and the sorting.
std::vector<workbook_tally> two_tallies() {
    return {
        {"Первый", {{"09.02.07", {{1, 2}, {3, 4}}}, {"01.01.01", {{5, 6}, {7, 8}}}}},
        {"Второй", {{"09.02.07", {{10, 20}, {30, 40}}}}},
    };
}

// Counts of one code are added cell by cell over the workbooks: 1 + 10, 2 + 20, 3 + 30 and 4 + 40
// give 11, 22, 33 and 44. Each code then takes one row per form line, and its short form is
// replaced by the full text from the names map.
TEST(create_specialty_summary, adds_up_codes_in_ascending_order_under_their_full_names) {
    const code_name_map names{{"09.02.07", "09.02.07 ИС"}, {"01.01.01", "01.01.01 Агро"}};
    const table summary = create_specialty_summary(two_tallies(), names, small_form);
    EXPECT_EQ(summary.columns,
              (std::vector<std::string>{"Код специальности",
                                        "Наименование показателей (категория выпускников)", "A", "B"}));
    const std::vector<table_row> expected{
        {cell("01.01.01 Агро"), cell("Всего"), cell(5), cell(6)},
        {cell("01.01.01 Агро"), cell("ОВЗ"), cell(7), cell(8)},
        {cell("09.02.07 ИС"), cell("Всего"), cell(11), cell(22)},
        {cell("09.02.07 ИС"), cell("ОВЗ"), cell(33), cell(44)},
    };
    EXPECT_EQ(summary.rows, expected);
    // Takes the first row out of every group of two, here the "Всего" row of each code.
    const table first = first_lines(summary, 2);
    EXPECT_EQ(first.rows, (std::vector<table_row>{expected[0], expected[2]}));
    // Without tallies the table has no rows, and no exception is thrown.
    EXPECT_EQ(create_specialty_summary({}, names, small_form).row_count(), 0U);
}

// Unlike the summary, these tables keep the workbooks apart: the counts of 1 and 10 stay on
// separate rows. The sheets are sorted by code. The last argument decides whether the empty
// default sheet stays behind them.
TEST(create_check_tables, gives_each_code_a_sheet_of_the_workbooks_holding_it) {
    const cell_workbook kept = create_check_tables(two_tallies(), small_form, true);
    ASSERT_EQ(kept.sheets().size(), 3U);
    EXPECT_EQ(kept.sheets()[0].name, "01.01.01");
    EXPECT_EQ(kept.sheets()[1].name, "09.02.07");
    EXPECT_EQ(kept.sheets()[2].name, "Sheet");
    EXPECT_TRUE(kept.sheets()[2].rows.empty());
    const cell_sheet& sheet = kept.sheets()[1];
    EXPECT_EQ(sheet.rows,
              (std::vector<std::vector<cell>>{
                  {cell("Название файла"), cell("Наименование показателей (категория выпускников)"),
                   cell("A"), cell("B")},
                  {cell("Первый"), cell("Всего"), cell(1), cell(2)},
                  {cell("Первый"), cell("ОВЗ"), cell(3), cell(4)},
                  {cell("Второй"), cell("Всего"), cell(10), cell(20)},
                  {cell("Второй"), cell("ОВЗ"), cell(30), cell(40)},
              }));
    // The keys are column positions counted from 0, so the file name gets 20 and the indicator
    // name 40.
    EXPECT_EQ(sheet.widths, (std::map<std::uint16_t, double>{{0, 20}, {1, 40}}));

    // With the default sheet removed, only the two code sheets remain.
    const cell_workbook removed = create_check_tables(two_tallies(), small_form, false);
    ASSERT_EQ(removed.sheets().size(), 2U);
    EXPECT_EQ(removed.sheets()[1].name, "09.02.07");
    // A workbook needs one sheet: without any code the default one stays.
    EXPECT_EQ(create_check_tables({}, small_form, false).sheets().size(), 1U);
}

// With no errors the workbook still has its header row, so the file can be written after any run.
TEST(create_errors_workbook, writes_the_headers_and_the_rows_plain) {
    const cell_workbook empty = create_errors_workbook({}, {});
    ASSERT_EQ(empty.sheets().size(), 1U);
    EXPECT_EQ(empty.sheets()[0].name, "Sheet");
    EXPECT_EQ(empty.sheets()[0].rows,
              (std::vector<std::vector<cell>>{
                  {cell("Название файла"), cell("Строка или колонка с ошибкой"), cell("Описание ошибки")}}));
    EXPECT_EQ(empty.sheets()[0].widths, (std::map<std::uint16_t, double>{{0, 50}, {1, 40}, {2, 50}}));
    // Only the width of the first column is given. The number 7 stays a number cell and an empty
    // location stays an empty cell.
    const cell_workbook two =
        create_errors_workbook({{"К", cell(), "весь"}, {"Л", cell(7), "номер"}}, {.file = 30});
    EXPECT_EQ(two.sheets()[0].rows[1], (std::vector<cell>{cell("К"), cell(), cell("весь")}));
    EXPECT_EQ(two.sheets()[0].rows[2], (std::vector<cell>{cell("Л"), cell(7), cell("номер")}));
    EXPECT_EQ(two.sheets()[0].widths.at(0), 30);
}

// ---- Run frame ------------------------------------------------------------------------------------

run_context context_at(int hour, int minute, int second) {
    run_context context;
    // A fixed date and time keep the tests independent of the clock.
    context.now = date_time{2026, 12, 15, hour, minute, second, 0};
    return context;
}

// Goes through the entries in name order. An entry that is not .xlsx, cannot be opened or lacks
// the sheet becomes an error row, and only the others reach the callback. No single bad entry ends
// the scan.
TEST(scan_data_folder, gives_the_rows_of_the_scan_and_hands_on_the_rest_in_name_order) {
    temp_folder folder;
    const fs::path data = folder / "data";
    fs::create_directories(data / "Подпапка");
    write_rows(data / "В.xlsx", "Форма", {{cell("x")}});
    write_rows(data / "Б.xlsx", "Другой", {{cell("x")}});
    write_rows(data / "~$В.xlsx", "Форма", {{cell("x")}});
    std::ofstream(data / "Г.xlsx") << "not a zip";
    std::ofstream(data / "Д.xls") << "x";
    std::ofstream(data / "Е.XLSX") << "x";
    write_rows(data / "А.xlsx", "Форма", {{cell("x")}});

    // The run keeps a pointer to this context, so it must live as long as the run.
    run_context context = context_at(9, 5, 3);
    std::vector<std::string> trace;
    context.trace = [&](std::string_view line) { trace.emplace_back(line); };
    std::vector<std::string> statuses;
    context.status = [&](const run_status& status) { statuses.push_back(status.text); };
    monitoring_run run;
    run.data_folder = data;
    run.context = &context;
    std::vector<std::string> checked;
    const std::string_view sheets[] = {"Форма"};
    scan_data_folder(run, sheets, [&](const folder_entry& entry) { checked.push_back(entry.workbook); });

    // Б has a different sheet and Г is not a zip archive, so neither reaches the callback.
    EXPECT_EQ(checked, (std::vector<std::string>{"А", "В"}));
    // Entries with the .xlsx ending are traced before it is known whether they can be used, which
    // is why Б and Г appear. The others are not traced.
    EXPECT_EQ(trace, (std::vector<std::string>{"А", "Б", "В", "Г"}));
    // The rows follow the scan order. Д loses its .xls ending in the name, whereas Е.XLSX keeps
    // its capital one, by the rule of workbook_name.
    EXPECT_EQ(run.errors, (error_rows{
                              {"Б", cell(), "Не найден лист с названием Форма !!! "},
                              {"Г", cell(), std::string(texts::unreadable_workbook)},
                              {"Д", cell(), std::string(texts::not_xlsx)},
                              {"Е.XLSX", cell(), std::string(texts::not_xlsx)},
                              {"Подпапка", cell(), std::string(texts::not_xlsx)},
                          }));
    // The last entry is recorded even though it is a folder; run_monitoring uses this field to
    // name the file in its general failure text.
    EXPECT_EQ(run.last_workbook, "Подпапка");
    // The total is 7 although the folder holds 8 entries, because the lock file is not counted.
    // While an entry is being handled its name follows the count; the closing status has no name.
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Проверка файлов… 2 из 7 файлов: Б"),
              statuses.end());
    EXPECT_EQ(statuses.back(), "Проверка файлов… 7 из 7 файлов");
}

#ifndef _WIN32
// Opening a FIFO for reading normally waits until something opens it for writing, so a scan that
// opened it like a plain file could hang. It has to become an unreadable row, with the workbooks
// on either side still handled.
TEST(scan_data_folder, a_fifo_named_like_a_workbook_is_a_row_and_the_scan_goes_on) {
    temp_folder folder;
    write_rows(folder / "А.xlsx", "Форма", {{cell("x")}});
    orvella::testing::make_fifo(folder / "Б.xlsx");
    write_rows(folder / "В.xlsx", "Форма", {{cell("x")}});
    const run_context context = context_at(9, 5, 3);
    monitoring_run run;
    run.data_folder = folder.path();
    run.context = &context;
    std::vector<std::string> checked;
    const std::string_view sheets[] = {"Форма"};
    orvella::testing::run_beside_fifo(folder / "Б.xlsx", [&] {
        scan_data_folder(run, sheets, [&](const folder_entry& entry) { checked.push_back(entry.workbook); });
    });
    EXPECT_EQ(checked, (std::vector<std::string>{"А", "В"}));
    EXPECT_EQ(run.errors, (error_rows{{"Б", cell(), std::string(texts::unreadable_workbook)}}));
}

// A folder listing still contains a link whose target does not exist. The failure shows only when
// the file behind it is needed, and it must cost one row and not the whole scan.
TEST(scan_data_folder, a_link_to_nothing_is_a_row_and_the_scan_goes_on) {
    temp_folder folder;
    write_rows(folder / "А.xlsx", "Форма", {{cell("x")}});
    fs::create_symlink(folder / "удалена.xlsx", folder / "Б.xlsx");
    write_rows(folder / "В.xlsx", "Форма", {{cell("x")}});
    const run_context context = context_at(9, 5, 3);
    monitoring_run run;
    run.data_folder = folder.path();
    run.context = &context;
    std::vector<std::string> checked;
    const std::string_view sheets[] = {"Форма"};
    scan_data_folder(run, sheets, [&](const folder_entry& entry) { checked.push_back(entry.workbook); });
    EXPECT_EQ(checked, (std::vector<std::string>{"А", "В"}));
    EXPECT_EQ(run.errors, (error_rows{{"Б", cell(), std::string(texts::unreadable_workbook)}}));
}
#endif

TEST(scan_data_folder, tests_the_sheets_in_order_and_a_read_failure_of_the_form_is_a_row) {
    temp_folder folder;
    write_rows(folder / "А.xlsx", "Второй", {{cell("x")}});
    write_rows(folder / "Б.xlsx", "Первый", {{cell("x")}});
    const run_context context = context_at(9, 5, 3);
    monitoring_run run;
    run.data_folder = folder.path();
    run.context = &context;
    // A workbook needs both sheets. Each of the two here lacks one, and the row names the sheet
    // that was not found.
    const std::string_view sheets[] = {"Первый", "Второй"};
    scan_data_folder(run, sheets, [&](const folder_entry&) { throw not_a_workbook("damaged sheet"); });
    EXPECT_EQ(run.errors, (error_rows{{"А", cell(), "Не найден лист с названием Первый !!! "},
                                      {"Б", cell(), "Не найден лист с названием Второй !!! "}}));
}

// The body of a run reports trouble by throwing, and run_monitoring picks the box from the
// exception type, from the error code it carries and from how far the run had come.
TEST(run_monitoring, turns_failures_into_their_boxes) {
    temp_folder folder;
    const std::string data = orvella::testing::path_text(folder.path());
    const run_context context = context_at(9, 5, 3);
    // Makes a run body that fails in the given way, before or after the scan reached a workbook.
    // The inner lambda copies its captures because it outlives this call.
    const auto throwing = [&](auto failure_maker, bool after_entry) {
        return [failure_maker, after_entry](monitoring_run& run) -> outcome {
            // These two fields are what a scan would have left behind, set by hand because no scan
            // takes place here.
            if (after_entry) {
                run.last_workbook = "Колледж";
                run.reached_entry = true;
            }
            failure_maker();
            return outcome::info("не дошло");
        };
    };
    // Joins the last workbook reached with the window name given to run_monitoring.
    const std::string general =
        "При обработке файла Колледж возникла ошибка !!!\nПроверьте файл на соответствие шаблону Формы 1 "
        "(пятистрочная)";
    struct row {
        std::string name;
        std::function<outcome(monitoring_run&)> body;
        outcome expected;
    };
    // Denied access has a box of its own, while other write failures share the advice about the
    // output folder followed by the cause. The same kind of unexpected exception gives the general
    // text once a workbook was reached and the request to choose files when none was.
    const row cases[] = {
        {"not_correct_file", throwing([] { throw NotCorrectFile(""); }, true),
         outcome::error(texts::no_correct_file)},
        {"missing_key", throwing([] { throw missing_key("02"); }, true),
         outcome::error("Не найдено значение ('02',)")},
        {"access_denied",
         throwing([] { throw cannot_write("x", std::make_error_code(std::errc::permission_denied)); }, true),
         outcome::error("Закройте открытые файлы Excel (13, 'Permission denied')\nНет доступа: файл открыт в "
                        "другой программе или нет прав на запись")},
        {"cannot_write",
         throwing([] { throw cannot_write("x", std::make_error_code(std::errc::io_error)); }, true),
         outcome::error(std::string(messages::choose_short_output) +
                        "\nОшибка ввода-вывода: диск неисправен или отключён")},
        {"full_disk",
         throwing([] { throw cannot_write("x", std::make_error_code(std::errc::no_space_on_device)); }, true),
         outcome::error(std::string(messages::choose_short_output) + "\nНет места на диске")},
        {"missing_input",
         throwing(
             [] {
                 throw fs::filesystem_error("x", std::make_error_code(std::errc::no_such_file_or_directory));
             },
             false),
         outcome::error(messages::move_input_to_root)},
        {"general", throwing([] { throw form_failure("x"); }, true), outcome::error(general)},
        {"general_before_any_entry", throwing([] { throw std::runtime_error("x"); }, false),
         outcome::error(messages::choose_files)},
    };
    for (const row& current : cases) {
        SCOPED_TRACE(current.name);
        EXPECT_EQ(run_monitoring({data, data}, context, "Формы 1 (пятистрочная)", current.body),
                  current.expected);
    }
    // An empty folder is answered before the body has a say: this body would lead to the box for a
    // wrong file, yet the result asks to choose files.
    EXPECT_EQ(run_monitoring({"", data}, context, "w", cases[0].body),
              outcome::error(messages::choose_files));
    EXPECT_EQ(run_monitoring({data, ""}, context, "w", cases[0].body),
              outcome::error(messages::choose_files));
    // With an empty window name there is no form to refer to, so the exception's own text is shown
    // although a workbook was reached.
    EXPECT_EQ(
        run_monitoring({data, data}, context, "", throwing([] { throw std::runtime_error("своё"); }, true)),
        outcome::error("своё"));
}

TEST(write_workbooks, puts_the_outputs_in_place_in_order_up_to_a_failure) {
    temp_folder folder;
    const run_context context = context_at(9, 5, 3);
    monitoring_run run;
    // The test does not create this folder, so finding the first file in it also shows that the
    // folder gets made.
    run.output_folder = folder / "out";
    run.context = &context;
    const std::string first = output_file_name("Первая", "09_05_03");
    EXPECT_EQ(first, "Первая от 09_05_03.xlsx");
    // The second writer fails between two good ones, which separates what was finished before the
    // failure from what would have come after it.
    const workbook_writer writers[] = {
        cell_workbook_writer(run, first, create_errors_workbook({}, {})),
        []() -> std::unique_ptr<xlsx_file> {
            throw cannot_write("x", std::make_error_code(std::errc::io_error));
        },
        cell_workbook_writer(run, "Третья.xlsx", cell_workbook()),
    };
    EXPECT_THROW(write_workbooks(run, writers), cannot_write);
    // An output completed before the failure stays, and the third is not written.
    EXPECT_TRUE(fs::exists(run.output_folder / utf8_path(first)));
    EXPECT_FALSE(fs::exists(run.output_folder / utf8_path("Третья.xlsx")));
    EXPECT_EQ(
        read_sheet(run.output_folder / utf8_path(first), "Sheet").columns,
        (std::vector<std::string>{"Название файла", "Строка или колонка с ошибкой", "Описание ошибки"}));
}

// Cancelling differs from a failure: here even the output of the writer that ran before the
// request must not remain.
TEST(write_workbooks, a_cancelled_run_leaves_nothing) {
    temp_folder folder;
    run_context context = context_at(9, 5, 3);
    // The flag is shared, so the request made inside the second writer is seen by the run that
    // holds the same context.
    auto cancel = std::make_shared<cancellation>();
    context.cancel = cancel;
    monitoring_run run;
    run.output_folder = folder.path();
    run.context = &context;
    const workbook_writer writers[] = {
        cell_workbook_writer(run, "Первая.xlsx", cell_workbook()),
        [&]() -> std::unique_ptr<xlsx_file> {
            // The request comes in the middle of the work and this writer still delivers its file,
            // so the run has to notice the flag afterwards.
            cancel->request();
            return cell_workbook().write_temporary(folder / "Вторая.xlsx");
        },
        cell_workbook_writer(run, "Третья.xlsx", cell_workbook()),
    };
    EXPECT_THROW(write_workbooks(run, writers), cancelled);
    // An empty folder means that the temporary files are gone as well as the finished ones.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// A single error row is enough to turn the closing message into an error; its content plays no
// part in the text.
TEST(closing_outcome, tells_whether_any_workbook_had_faults) {
    EXPECT_EQ(closing_outcome({}), outcome::info("Данные успешно обработаны.Ошибок не обнаружено"));
    EXPECT_EQ(closing_outcome({{"К", cell(), "x"}}),
              outcome::error(
                  "Обнаружены ошибки в обрабатываемых файлах.\nНазвания файлов с ошибками и ошибки вы "
                  "можете найти в файле Ошибки.\nИсправьте ошибки и запустите повторную обработку для того "
                  "чтобы получить полный результат."));
}

}  // namespace
}  // namespace orvella::monitoring
