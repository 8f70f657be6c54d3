// Form 2 of the monitoring: the line filter, the line-count test, the form's own line rules, the
// duplicates workbook and the summary's check lines.

#include "monitoring/form_two_fifteen_row_nose.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "monitoring/form_fixtures.hpp"
#include "support/test_support.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::monitoring {
namespace {

using testing::column_texts;
using testing::temp_folder;

/// The 32 header names of the form, "гр.01" to "гр.32".
std::vector<std::string> form_columns() {
    // Numbers below 10 get a leading zero and the rest do not, so the loop yields "гр.09" and then
    // "гр.10". The names are compared as exact text.
    std::vector<std::string> names;
    for (int number = 1; number <= 32; ++number)
        names.push_back((number < 10 ? "гр.0" : "гр.") + std::to_string(number));
    return names;
}

/// A sheet line: code in гр.02, the filter text in гр.03, the count in гр.04, "x" in гр.30.
table_row sheet_line(const char* code, cell filter, const char* count) {
    // The row has one cell for each of the 32 header names, so index n holds column n + 1. The
    // filled cells at index 0 (гр.01) and 29 (гр.30) lie just outside the range the filter keeps,
    // гр.02 to гр.29.
    table_row row(32);
    row[0] = cell("1");
    row[1] = cell(code);
    row[2] = std::move(filter);
    row[3] = cell(count);
    row[29] = cell("x");
    return row;
}

TEST(form_two_fifteen_row_nose, filter_drops_check_and_spacer_lines_and_keeps_positions) {
    const table sheet = make_table(form_columns(), {
                                                       sheet_line("A", "01", "1"),
                                                       sheet_line("A", "Проверка (не редактируется)", "2"),
                                                       sheet_line("A", cell(), "3"),
                                                       sheet_line("A", "строка проверка прошла", "4"),
                                                       sheet_line("A", " ", "5"),
                                                       sheet_line("A", "Итог. Проверка", "6"),
                                                       sheet_line("B", "02", "7"),
                                                   });
    const form_two_lines lines = filter_form_two_lines(sheet);
    // "гр.02" to "гр.29": 28 columns.
    ASSERT_EQ(lines.data.columns.size(), 28U);
    EXPECT_EQ(lines.data.columns.front(), "гр.02");
    EXPECT_EQ(lines.data.columns.back(), "гр.29");
    // Small-letter "проверка" is no check line, a blank is a filled cell.
    EXPECT_EQ(lines.positions, (std::vector<std::size_t>{0, 3, 4, 6}));
    // The kept columns begin at гр.02, so гр.04 moves from index 3 of the sheet line to index 2
    // here.
    std::vector<std::string> counts;
    for (const table_row& row : lines.data.rows) {
        ASSERT_EQ(row.size(), 28U);
        counts.push_back(row[2].to_text());
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"1", "4", "5", "7"}));
}

TEST(form_two_fifteen_row_nose, filter_of_a_sheet_without_the_filter_column_names_it) {
    // Both ends of the kept range, гр.02 and гр.29, are present, so a lookup of either end cannot
    // be what throws; the name in the exception has to be that of the filter column.
    const table sheet = make_table({"гр.01", "гр.02", "гр.29"}, {{cell("1"), cell("A"), cell("3")}});
    try {
        (void)filter_form_two_lines(sheet);
        ADD_FAILURE() << "no missing_key thrown";
    } catch (const missing_key& e) {
        EXPECT_EQ(e.name(), "гр.03");
    }
}

TEST(form_two_fifteen_row_nose, line_count_must_be_a_multiple_of_fourteen) {
    // An empty description means that the count is accepted and no error row is expected.
    struct row {
        std::size_t lines;
        std::optional<std::string> description;
    };
    const auto message = testing::form_two_line_count_text;
    // The second argument of the message is the remainder after whole groups of 14: 13 gives 13,
    // 15 gives 1, and 45 gives 3 because 45 - 42 = 3. A count of zero passes.
    for (const row& r : {row{0, {}}, row{14, {}}, row{42, {}}, row{13, message(13, 13)},
                         row{15, message(15, 1)}, row{45, message(45, 3)}}) {
        SCOPED_TRACE(r.lines);
        const std::optional<error_row> found = check_form_two_line_count(r.lines, "Колледж");
        // This has to be an ASSERT: it stops the test on a mismatch, so the description read below
        // is present whenever an error row was found.
        ASSERT_EQ(found.has_value(), r.description.has_value());
        if (found) {
            EXPECT_EQ(*found, (error_row{"Колледж", cell(), *r.description}));
        }
    }
}

// The 26 count columns, гр.04 to гр.29, so position p stands for column p + 4. The vector is
// static: it is built on the first call and the returned reference stays valid for the rest of the
// run.
const std::vector<std::string>& count_columns() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names;
        for (int number = 4; number <= 29; ++number)
            names.push_back((number < 10 ? "гр.0" : "гр.") + std::to_string(number));
        return names;
    }();
    return columns;
}

/// Blocks 0 to `blocks` - 1 of lines that pass every rule: per line the value v in гр.04 and гр.05
/// (and in гр.06, which rule 3 leaves out of its sum), lines 01 to 14 being 10, 4, 2, 3, 1, 7,
/// 1 × 7 and 1. Each line keeps its table position, the template's check line under each block
/// left out.
count_lines correct_blocks(std::size_t blocks) {
    const std::int64_t values[14] = {10, 4, 2, 3, 1, 7, 1, 1, 1, 1, 1, 1, 1, 1};
    count_lines grid{count_columns(), {}, {}};
    for (std::size_t block_idx = 0; block_idx < blocks; ++block_idx) {
        for (std::size_t line_idx = 0; line_idx < 14; ++line_idx) {
            // гр.04 equals гр.05 and the other summed columns are zero, so rule 3 holds on each
            // line.
            std::vector<std::int64_t> line(26, 0);
            line[0] = line[1] = line[2] = values[line_idx];
            grid.values.push_back(line);
            grid.positions.push_back(block_idx * 15 + line_idx);
        }
    }
    return grid;
}

using rule = error_rows (*)(const count_block&, const block_layout&, std::string_view);

// The college name is fixed here, so the checks must be called with the same "Колледж" for the
// rows to compare equal.
error_row fault(std::string location, std::string description) {
    return {"Колледж", cell(std::move(location)), std::move(description)};
}

TEST(form_two_fifteen_row_nose, each_rule_fails_in_one_place_with_its_location) {
    // One cell to overwrite in the block under test, the other cells keeping the values from
    // correct_blocks.
    struct change {
        std::size_t line;    // from 1
        std::size_t column;  // count column position, гр.04 is 0
        std::int64_t value;
    };
    // Each case names the one rule it runs. A change may break other rules too, but their errors
    // do not show in the result. An empty expected list means that the change must be accepted.
    struct row {
        const char* name;
        rule check;
        std::size_t block_idx;
        std::vector<change> changes;
        error_rows expected;
    };
    const std::string& rule3 = testing::form_two_rule3;
    const std::string& rule4 = testing::form_two_rule4;
    const std::string& rule5 = testing::form_two_rule5;
    // Texts are compared exactly, spaces included. The expected locations of rule 6 have two
    // spaces after "строк", while those of rules 4 and 5 have one.
    const std::string rule6 = "Не выполняется условие: стр. 14<=стр. 06, стр. 14<=стр 05";
    const rule third = form_two_check_third_error;
    const rule fourth = form_two_check_fourth_error;
    const rule fifth = form_two_check_fifth_error;
    const rule sixth = form_two_check_sixth_error;
    const std::vector<row> cases = {
        {"rule 3 on line 2", third, 0, {{2, 10, 1}}, {fault("Строка 7", rule3)}},
        {"rule 3 in the third block keeps the line's sheet row",
         third,
         2,
         {{14, 25, 2}},
         {fault("Строка 49", rule3)}},
        {"rule 3 leaves гр.06, гр.07, гр.23 and гр.24 out",
         third,
         0,
         {{1, 2, 5}, {1, 3, 5}, {1, 19, 5}, {1, 20, 5}},
         {}},
        {"rule 3 counts гр.08 and гр.29",
         third,
         1,
         {{1, 4, 1}, {3, 25, 1}},
         {fault("Строка 21", rule3), fault("Строка 23", rule3)}},
        {"rule 3 fails where гр.04 is less than the sum too",
         third,
         0,
         {{5, 0, 0}},
         {fault("Строка 10", rule3)}},
        {"rule 4 in гр.07", fourth, 0, {{6, 3, 1}}, {fault("Диапазон строк 6 - 19, колонка гр.07", rule4)}},
        {"rule 4 in the third block",
         fourth,
         2,
         {{2, 25, 1}},
         {fault("Диапазон строк 36 - 49, колонка гр.29", rule4)}},
        {"rule 4 where line 6 is more than lines 2 and 4",
         fourth,
         1,
         {{6, 0, 8}},
         {fault("Диапазон строк 21 - 34, колонка гр.04", rule4)}},
        {"rule 5 in гр.05 and гр.20",
         fifth,
         0,
         {{13, 1, 2}, {9, 16, 1}},
         {fault("Диапазон строк 6 - 19, колонка гр.05", rule5),
          fault("Диапазон строк 6 - 19, колонка гр.20", rule5)}},
        {"rule 5 does not count line 14", fifth, 0, {{14, 1, 0}}, {}},
        {"rule 6 where line 14 exceeds line 5 but not line 6",
         sixth,
         0,
         {{14, 5, 3}, {5, 5, 2}, {6, 5, 5}},
         {fault("Диапазон строк  6 - 19, колонка гр.09", rule6)}},
        {"rule 6 where line 14 exceeds line 6 only",
         sixth,
         2,
         {{14, 7, 3}, {5, 7, 4}, {6, 7, 2}},
         {fault("Диапазон строк  36 - 49, колонка гр.11", rule6)}},
        {"rule 6 passes equal values", sixth, 0, {{14, 0, 1}}, {}},
    };
    for (const row& r : cases) {
        SCOPED_TRACE(r.name);
        // The grid is rebuilt for each case, so changes do not carry over, and it is just long
        // enough for the block under test to be the last one.
        count_lines grid = correct_blocks(r.block_idx + 1);
        // The untouched block must pass all four rules first; otherwise an error found later could
        // come from the base data and not from the changes.
        for (const rule each : {third, fourth, fifth, sixth})
            ASSERT_TRUE(
                each(block_of(grid, form_two_blocks, r.block_idx), form_two_blocks, "Колледж").empty());
        for (const change& c : r.changes)
            grid.values[r.block_idx * 14 + c.line - 1][c.column] = c.value;
        EXPECT_EQ(r.check(block_of(grid, form_two_blocks, r.block_idx), form_two_blocks, "Колледж"),
                  r.expected);
    }
}

// Rule 3 must tell a sum of 18 × 10^18 from гр.04 at 9 × 10^18, although that sum does not fit in
// a signed 64-bit integer, whose limit is about 9.22 × 10^18. Signed overflow would be undefined
// behaviour in C++.
TEST(form_two_fifteen_row_nose, sums_of_huge_counts_do_not_overflow) {
    count_lines grid = correct_blocks(1);
    const std::int64_t huge = 9'000'000'000'000'000'000;
    // гр.04 holds a huge count; гр.05 and гр.08 add up past 2^63, to twice it.
    grid.values[0][0] = huge;
    grid.values[0][1] = huge;
    grid.values[0][4] = huge;
    // The block is taken once and the grid is changed afterwards. The second expectation can hold
    // only if the block sees that change, so it relies on block_of referring to the grid's values
    // instead of copying them.
    const count_block block = block_of(grid, form_two_blocks, 0);
    EXPECT_EQ(form_two_check_third_error(block, form_two_blocks, "Колледж").size(), 1U);
    // With гр.08 back at zero the sum is the single huge value in гр.05, equal to гр.04, so the
    // line passes.
    grid.values[0][4] = 0;
    EXPECT_TRUE(form_two_check_third_error(block, form_two_blocks, "Колледж").empty());
}

TEST(form_two_fifteen_row_nose, check_error_form_two_reports_block_by_block_and_rule_by_rule) {
    // The three changes are made in a different order from the expected output, so the result
    // shows the order of the check itself: all errors of block 0 come before block 1, and within a
    // block a lower rule number comes first.
    count_lines grid = correct_blocks(2);
    grid.values[14 + 2][5] = 5;  // block 1, line 3 above line 2 in гр.09: rule 1 (and rule 3 on the line)
    grid.values[13][6] = 2;      // block 0, line 14 above lines 5 and 6 in гр.10: rule 6 (and rule 3)
    grid.values[0][1] = 11;      // block 0, line 1: гр.04 below the sum: rule 3
    const std::string rule1 = "Не выполняется условие: стр. 03 <= стр. 02 ";
    const std::string rule3 =
        "Не выполняется условие: гр. 04 = сумма(с гр.05 по гр.29) кроме гр.06,гр.07,гр.23,гр.24";
    const std::string rule6 = "Не выполняется условие: стр. 14<=стр. 06, стр. 14<=стр 05";
    EXPECT_EQ(check_error_form_two(grid, "Колледж"),
              (error_rows{fault("Строка 6", rule3), fault("Строка 19", rule3),
                          fault("Диапазон строк  6 - 19, колонка гр.10", rule6),
                          fault("Диапазон строк 21 - 34, колонка гр.09", rule1), fault("Строка 23", rule3)}));
}

TEST(form_two_fifteen_row_nose, specialty_list_keeps_each_text_of_a_workbook_once_in_order) {
    std::vector<specialty_name> list;
    // Repeated texts and repeated empty cells each collapse to their first occurrence, an empty
    // cell becoming nullopt. "Б " with a trailing blank differs from "Б" and is kept.
    const std::vector<cell> first = {cell("Б"), cell("Б"), cell(), cell("А"), cell(), cell("Б ")};
    // "А" is already listed for the first workbook but is added again, because repeats are dropped
    // only within one workbook.
    const std::vector<cell> second = {cell("А")};
    add_specialty_names(list, "Первый", first);
    add_specialty_names(list, "Второй", second);
    EXPECT_EQ(
        list,
        (std::vector<specialty_name>{
            {"Первый", "Б"}, {"Первый", std::nullopt}, {"Первый", "А"}, {"Первый", "Б "}, {"Второй", "А"}}));
}

TEST(form_two_fifteen_row_nose, duplicates_tables_sort_names_and_find_shared_codes) {
    const std::string informatics = "09.02.07 Информационные системы и программирование";
    // The scan order Б, А, В differs from alphabetical order on purpose: "15.01.05 Сварщик" keeps
    // that order in the full list, which shows that the sort leaves equal names as they were.
    const std::vector<specialty_name> list = {
        {"Колледж Б", informatics + " "},  {"Колледж Б", std::nullopt},
        {"Колледж Б", "15.01.05 Сварщик"}, {"Колледж А", informatics},
        {"Колледж А", "15.01.05 Сварщик"}, {"Колледж В", "15.01.05 Сварщик"},
        {"Колледж В", "Сварщик"},
    };
    const duplicates_tables tables = create_duplicates_tables(list);

    EXPECT_EQ(tables.full_list.columns, (std::vector<std::string>{"Название файла", "Полное наименование"}));
    // By name; the rows of one name keep the order of the scan, the empty name comes last.
    EXPECT_EQ(column_texts(tables.full_list, 0),
              (std::vector<std::string>{"Колледж А", "Колледж Б", "Колледж Б", "Колледж А", "Колледж В",
                                        "Колледж В", "Колледж Б"}));
    EXPECT_EQ(
        column_texts(tables.full_list, 1),
        (std::vector<std::string>{"09.02.07 Информационные системы и программирование",
                                  "09.02.07 Информационные системы и программирование ", "15.01.05 Сварщик",
                                  "15.01.05 Сварщик", "15.01.05 Сварщик", "Сварщик", "<empty>"}));

    EXPECT_EQ(tables.unique_names.columns, (std::vector<std::string>{"Полное наименование"}));
    EXPECT_EQ(
        column_texts(tables.unique_names, 0),
        (std::vector<std::string>{informatics, informatics + " ", "15.01.05 Сварщик", "Сварщик", "<empty>"}));

    // The two spellings of 09.02.07 share the code; "Сварщик" and the empty name share "error".
    EXPECT_EQ(tables.duplicate_codes.columns,
              (std::vector<std::string>{"Полное наименование", "Код специальности"}));
    // A code is listed when two or more different names share it. "15.01.05 Сварщик" occurs in
    // three workbooks but is a single name, so it is absent here.
    EXPECT_EQ(column_texts(tables.duplicate_codes, 0),
              (std::vector<std::string>{informatics, informatics + " ", "Сварщик", "<empty>"}));
    EXPECT_EQ(column_texts(tables.duplicate_codes, 1),
              (std::vector<std::string>{"09.02.07", "09.02.07", "error", "error"}));

    EXPECT_EQ(tables.workbook_counts.columns,
              (std::vector<std::string>{"Специальность/профессия", "Количество ПОО в которых она есть"}));
    // The name with count 3 comes ahead of the names with count 1, although by name it would
    // follow 09.02.07. The empty name is not counted.
    EXPECT_EQ(column_texts(tables.workbook_counts, 0),
              (std::vector<std::string>{"15.01.05 Сварщик", informatics, informatics + " ", "Сварщик"}));
    ASSERT_EQ(tables.workbook_counts.rows.size(), 4U);
    EXPECT_EQ(tables.workbook_counts.rows[0][1], cell(3));
    EXPECT_EQ(tables.workbook_counts.rows[1][1], cell(1));
}

TEST(form_two_fifteen_row_nose, duplicates_workbook_reads_back_sheet_by_sheet) {
    const temp_folder folder;
    // The two names yield the codes "09.02.07" and "error", each used once, so the duplicates
    // sheet has a header and no rows.
    const std::vector<specialty_name> list = {{"Колледж", "09.02.07 Х"}, {"Колледж", std::nullopt}};
    const std::filesystem::path file = folder / "Дублирующиеся коды.xlsx";
    const duplicates_tables tables = create_duplicates_tables(list);
    write_tables(file, duplicates_sheets(tables));

    EXPECT_EQ(list_sheet_names(file), (std::vector<std::string>{"Дублирующиеся коды", "Уникальные",
                                                                "Свод по количеству", "Полный список"}));
    const auto values = [&](std::string_view sheet) {
        return read_sheet(file, sheet, {.header_row = 1, .mode = read_mode::value});
    };
    const table duplicates = values("Дублирующиеся коды");
    EXPECT_EQ(duplicates.columns, (std::vector<std::string>{"Полное наименование", "Код специальности"}));
    EXPECT_TRUE(duplicates.rows.empty());
    const table unique = values("Уникальные");
    // The empty name is the last row, written as an empty cell: a blank row the reader drops.
    EXPECT_EQ(unique.rows, (std::vector<table_row>{{cell("09.02.07 Х")}}));
    const table counts = values("Свод по количеству");
    EXPECT_EQ(counts.rows, (std::vector<table_row>{{cell("09.02.07 Х"), cell(1)}}));
    // Here the row with the empty name survives reading, because its file name cell is filled.
    const table full = values("Полный список");
    EXPECT_EQ(full.rows,
              (std::vector<table_row>{{cell("Колледж"), cell("09.02.07 Х")}, {cell("Колледж"), cell()}}));
}

TEST(form_two_fifteen_row_nose, summary_gets_a_check_line_and_numbered_names_per_code) {
    std::vector<std::string> columns = {"Код специальности",
                                        "Наименование показателей (категория выпускников)"};
    for (const std::string_view name : form_two_indicator_names)
        columns.emplace_back(name);
    std::vector<table_row> rows;
    for (const char* code : {"09.02.07 Информационные системы", "15.01.05 Сварщик"}) {
        for (std::size_t line_idx = 0; line_idx < 14; ++line_idx) {
            table_row row = {cell(code), cell(form_two_line_names[line_idx])};
            for (std::int64_t col = 0; col < 26; ++col)
                row.emplace_back(static_cast<std::int64_t>(line_idx) * 100 + col);
            rows.push_back(row);
        }
    }
    const form_two_summary_tables tables = create_form_two_summary_tables(make_table(columns, rows));

    // Two codes give 2 × (14 + 1) lines with the check line, 2 × 5 in the short table and 2 × 1 in
    // the first-line table.
    ASSERT_EQ(tables.fifteen_lines.rows.size(), 30U);
    ASSERT_EQ(tables.five_lines.rows.size(), 10U);
    ASSERT_EQ(tables.first_line.rows.size(), 2U);
    EXPECT_EQ(tables.fifteen_lines.columns, columns);
    EXPECT_EQ(tables.five_lines.columns, columns);
    EXPECT_EQ(tables.first_line.columns, columns);

    const table_row& first = tables.fifteen_lines.rows[0];
    EXPECT_EQ(first[1], cell("01. Всего (общая численность выпускников)"));
    EXPECT_EQ(first[2], cell(0));
    EXPECT_EQ(tables.fifteen_lines.rows[5][1], cell("06. Автосумма строк 02 и 04 - Всего (общая численность "
                                                    "выпускников из числа лиц с ОВЗ, инвалидов "
                                                    "и детей-инвалидов) "));
    EXPECT_EQ(tables.fifteen_lines.rows[12][1], cell("13. с инвалидностью вследствие  других причин"));
    EXPECT_EQ(tables.fifteen_lines.rows[13][27], cell(1325));

    // The check lines close each group of 15, at indexes 14 and 29. Each takes its code from the
    // line before it and has the same text in all its count columns.
    for (const std::size_t check_idx : {14U, 29U}) {
        const table_row& check = tables.fifteen_lines.rows[check_idx];
        EXPECT_EQ(check[0], tables.fifteen_lines.rows[check_idx - 1][0]);
        EXPECT_EQ(check[1], cell("15. Проверка (строка не редактируется) - для специальностей"));
        for (std::size_t col = 2; col < check.size(); ++col)
            EXPECT_EQ(check[col], cell("проверка пройдена"));
    }
    EXPECT_EQ(tables.fifteen_lines.rows[15][0], cell("15.01.05 Сварщик"));
    EXPECT_EQ(tables.fifteen_lines.rows[15][1], cell("01. Всего (общая численность выпускников)"));

    EXPECT_EQ(tables.five_lines.rows[4][1], cell("05. Имеют договор о целевом обучении"));
    EXPECT_EQ(tables.five_lines.rows[5], tables.fifteen_lines.rows[15]);
    EXPECT_EQ(tables.first_line.rows[0], tables.fifteen_lines.rows[0]);
    EXPECT_EQ(tables.first_line.rows[1], tables.fifteen_lines.rows[15]);
}

}  // namespace
}  // namespace orvella::monitoring
