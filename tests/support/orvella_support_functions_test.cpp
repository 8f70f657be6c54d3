// The highlighted workbook writer of the shared support module.

#include "support/orvella_support_functions.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::support {
namespace {

namespace fs = std::filesystem;

// --- The highlighted writer ----------------------------------------------------------------

const std::vector<color_rule> dynamics_rules = {
    {.number_column = 3, .font_color = black_font, .fill_color = orange_fill, .find_value = '-'},
    {.number_column = 3, .font_color = black_font, .fill_color = light_green_fill, .find_value = '+'},
};
// Sheets named here get the fixed layout: a 50-wide first column and wrapped headers instead of
// widths measured from the text. The two salary sheets are also coloured by the sign in column F
// rather than by the caller's rules; the vacancy sheet still uses those rules, one column to the
// right.
const std::vector<std::string> fixed_sheets = {"Вакансии для динамики", "Зарплата по отраслям",
                                               "Зарплата по работодателям"};

using named_tables = std::vector<std::pair<std::string, table>>;

// Keeps the workbook's own order, so comparing the result with a list checks the position of each
// sheet as well as its presence.
std::vector<std::string> sheet_names(const cell_workbook& book) {
    std::vector<std::string> names;
    for (const cell_sheet& sheet : book.sheets()) {
        names.push_back(sheet.name);
    }
    return names;
}

/// The fill of every row of a sheet over its first `columns` cells: the one fill shared by all of
/// them, "none" for a row without any, "mixed" when the cells differ. The colours are written out
/// rather than taken from the module's constants, so that a wrong constant fails the cases.
std::vector<std::string> row_fills(const cell_sheet& sheet, std::size_t columns) {
    // One entry per sheet row, header included, so data row n of a table (counted from 0) is found
    // at n + 1.
    std::vector<std::string> fills;
    for (std::uint32_t row_idx = 0; row_idx < sheet.rows.size(); ++row_idx) {
        std::optional<std::string> shared;
        // Columns count from 0 here, as in the keys of the style map: column F is 5.
        for (std::uint16_t col_idx = 0; col_idx < columns; ++col_idx) {
            std::string fill = "none";
            // The style map is sparse, keyed by row and column. A cell without an entry counts as
            // "none", and so does one whose style has no fill, such as a header that is only
            // wrapped.
            if (const auto found = sheet.styles.find({row_idx, col_idx}); found != sheet.styles.end()) {
                if (found->second.fill_color == 0x00FFA500) {
                    fill = "orange";
                } else if (found->second.fill_color == 0x0090EE90) {
                    fill = "green";
                } else if (found->second.fill_color) {
                    fill = "other";
                }
                // The font is looked at only on filled cells. The suffix makes a right fill with a
                // wrong font differ from the plain "orange" or "green" the cases expect.
                if (found->second.fill_color && found->second.font_color != 0xFF000000) {
                    fill += " without black font";
                }
            }
            if (!shared) {
                shared = fill;
            } else if (*shared != fill) {
                // "mixed" equals none of the possible fills, so once set it stays: orange, none,
                // none gives "mixed" at the second cell and keeps it at the third.
                shared = "mixed";
            }
        }
        // The fallback is reached only when `columns` is 0 and no cell was looked at.
        fills.push_back(shared.value_or("none"));
    }
    return fills;
}

// Checks that colouring stops at a table's last column: `column` is the first position that must
// be free. Styles without a fill, such as wrapping, are not counted.
bool any_style_at_or_right_of(const cell_sheet& sheet, std::uint16_t column) {
    for (const auto& [position, style] : sheet.styles) {
        if (position.second >= column && style.fill_color) {
            return true;
        }
    }
    return false;
}

TEST(write_df_to_excel_color_selection, an_empty_mapping_keeps_only_the_sheet_named_sheet) {
    // With no tables the workbook still holds one blank sheet, since the rules and fixed names
    // have nothing to apply to.
    const cell_workbook book = write_df_to_excel_color_selection({}, false, dynamics_rules, fixed_sheets);
    EXPECT_EQ(sheet_names(book), std::vector<std::string>{"Sheet"});
    EXPECT_TRUE(book.sheets()[0].rows.empty());
}

TEST(write_df_to_excel_color_selection, sheets_follow_the_mapping_and_sheet_stays_last) {
    // The mapping is a vector of pairs rather than a sorted map, so its order is the order the
    // sheets must come out in. The third table has columns but no rows.
    const named_tables tables = {
        {"Вакансии по отраслям", make_table({"a"}, {{1}})},
        {"Вакансии для динамики", make_table({"b"}, {{2}})},
        {"Квоты по отраслям", make_table({"Отрасль", "Первая таблица", "Вторая таблица", "Разница"})}};
    const cell_workbook book = write_df_to_excel_color_selection(tables, false, dynamics_rules, fixed_sheets);
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ(sheet_names(book), (std::vector<std::string>{"Вакансии по отраслям", "Вакансии для динамики",
                                                           "Квоты по отраслям", "Sheet"}));
    const cell_sheet& first = book.sheets()[0];
    // The header row plus one data row.
    ASSERT_EQ(first.rows.size(), 2U);
    EXPECT_EQ(first.rows[0], (std::vector<cell>{"a"}));
    EXPECT_EQ(first.rows[1], (std::vector<cell>{1}));
    // A table without rows gives its header row alone, which the rules test and never colour.
    const cell_sheet& header_only = book.sheets()[2];
    EXPECT_EQ(header_only.rows,
              (std::vector<std::vector<cell>>{{"Отрасль", "Первая таблица", "Вторая таблица", "Разница"}}));
    // This name is not in fixed_sheets, so the header gets no wrapping either and the style map
    // stays empty altogether.
    EXPECT_TRUE(header_only.styles.empty());
}

TEST(write_df_to_excel_color_selection, rows_are_coloured_by_the_rules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One row of the table under test: `difference` goes into the tested column, and `fill` is
    // what the whole row must then show.
    struct colour_case {
        const char* name;
        cell difference;
        const char* fill;
    };
    // The '-' rule goes by the text of a value and the '+' rule by its whole-number reading. Thus
    // -0.5 is orange although it reads as 0, while 0.5 reads as 0 and stays plain. The dash in the
    // exponent of 1e-05 must not count as a minus, unlike the dash inside the text "5-10".
    const std::vector<colour_case> cases = {
        {"fell", std::int64_t{-2}, "orange"},
        {"grew", std::int64_t{5}, "green"},
        {"unchanged", std::int64_t{0}, "none"},
        {"fell, fractional", -2.0, "orange"},
        {"grew by a fraction below one", 0.5, "none"},  // its whole-number reading is 0
        {"fell by a fraction", -0.5, "orange"},         // the minus sign shows in its text
        {"tiny growth printed with an exponent", 1e-05, "none"},
        {"empty", cell(), "none"},
        {"not a number", nan, "none"},
        {"negative text", "-3", "orange"},
        {"positive text", " 4 ", "green"},
        {"a text with a dash", "5-10", "orange"},
        {"other text", "нет данных", "none"},
    };
    std::vector<table_row> rows;
    for (const colour_case& one : cases) {
        // Only position 3, the column dynamics_rules test, varies between rows; the other cells
        // are the same, so a difference in fill can come only from that value.
        rows.push_back({"Отрасль", std::int64_t{10}, std::int64_t{12}, one.difference, "x"});
    }
    const named_tables tables = {
        {"Вакансии по отраслям",
         make_table({"Отрасль", "Первая таблица", "Вторая таблица", "Разница", "Изменение в %"}, rows)}};
    const cell_workbook book = write_df_to_excel_color_selection(tables, false, dynamics_rules, fixed_sheets);
    const cell_sheet& sheet = book.sheets()[0];
    const std::vector<std::string> fills = row_fills(sheet, 5);
    // Asserted rather than expected because the loop below indexes `fills` by case number.
    ASSERT_EQ(fills.size(), cases.size() + 1);
    EXPECT_EQ(fills[0], "none") << "the header row is tested and never matches";
    for (std::size_t idx = 0; idx < cases.size(); ++idx) {
        // Adds the case name to a failure message, which would otherwise show only the two fills.
        SCOPED_TRACE(cases[idx].name);
        EXPECT_EQ(fills[idx + 1], cases[idx].fill);
    }
    EXPECT_FALSE(any_style_at_or_right_of(sheet, 5)) << "only the table's columns are coloured";
    EXPECT_TRUE(sheet.at(8, 3).is_empty()) << "not-a-number is written as an empty cell";
}

TEST(write_df_to_excel_color_selection, a_later_rule_overwrites_an_earlier_one) {
    // The last three rules use a fill that row_fills reports as "other", so any effect of theirs
    // shows. They hold an unknown sign, a position past the two columns and a negative position;
    // none may colour anything.
    const std::vector<color_rule> rules = {
        {.number_column = 0, .font_color = black_font, .fill_color = orange_fill, .find_value = '-'},
        {.number_column = 1, .font_color = black_font, .fill_color = light_green_fill, .find_value = '+'},
        {.number_column = 0, .font_color = black_font, .fill_color = 0x123456, .find_value = '?'},
        {.number_column = 7, .font_color = black_font, .fill_color = 0x123456, .find_value = '-'},
        {.number_column = -1, .font_color = black_font, .fill_color = 0x123456, .find_value = '-'},
    };
    // Row {-1, 1} matches the first two rules and ends green, as the second is applied later. Row
    // {1, -1} matches neither; it would turn "other" if position -1 were taken as the last column.
    const named_tables tables = {{"Лист", make_table({"a", "b"}, {{-1, 1}, {-1, 0}, {1, 1}, {1, -1}})}};
    const cell_workbook book = write_df_to_excel_color_selection(tables, false, rules, {});
    EXPECT_EQ(row_fills(book.sheets()[0], 2),
              (std::vector<std::string>{"none", "green", "orange", "green", "none"}));
}

TEST(write_df_to_excel_color_selection, fixed_layout_sheets_use_the_sign_rule_on_column_f) {
    struct sign_case {
        const char* name;
        cell value;
        const char* fill;
    };
    // Numbers are cut toward zero before the sign is taken, so -0.2 gives 0 and no colour. A text
    // counts only when it is a whole number: "-7" is orange, but "-7.5" is plain, although the '-'
    // rule on other sheets would match its minus sign.
    const std::vector<sign_case> cases = {
        {"2.5 reads as 2", 2.5, "green"},      {"0.7 reads as 0", 0.7, "none"},
        {"-0.2 reads as 0", -0.2, "none"},     {"-3", std::int64_t{-3}, "orange"},
        {"a whole-number text", "7", "green"}, {"a negative whole-number text", "-7", "orange"},
        {"a decimal text", "-7.5", "none"},    {"empty", cell(), "none"},
    };
    std::vector<table_row> rows;
    for (const sign_case& one : cases) {
        // Column A holds a minus sign: the caller's '-' rule on it would colour every row.
        rows.push_back({"-", 1, 2, 3, 4, one.value, 6});
    }
    // The sixth header is column F, position 5, where each case value was placed.
    const table salaries = make_table({"Отрасль", "b", "c", "d", "e", "Сред.ариф.мин. Разница", "g"}, rows);
    // This fill would be reported as "other", which no case expects, so a single row coloured by
    // the caller's rule fails the test.
    const std::vector<color_rule> rules = {
        {.number_column = 0, .font_color = black_font, .fill_color = 0x123456, .find_value = '-'}};
    const cell_workbook book =
        write_df_to_excel_color_selection({{"Зарплата по отраслям", salaries}}, false, rules, fixed_sheets);
    const std::vector<std::string> fills = row_fills(book.sheets()[0], 7);
    ASSERT_EQ(fills.size(), cases.size() + 1);
    EXPECT_EQ(fills[0], "none");
    for (std::size_t idx = 0; idx < cases.size(); ++idx) {
        SCOPED_TRACE(cases[idx].name);
        EXPECT_EQ(fills[idx + 1], cases[idx].fill);
    }

    // A table too narrow for column F is never coloured.
    const cell_workbook narrow = write_df_to_excel_color_selection(
        {{"Зарплата по отраслям", make_table({"a", "b"}, {{1, 5}})}}, false, rules, fixed_sheets);
    // The 5 in the last column would be green under the sign rule if the rule fell back to the
    // nearest column.
    EXPECT_EQ(row_fills(narrow.sheets()[0], 2), (std::vector<std::string>{"none", "none"}));
}

TEST(write_df_to_excel_color_selection, fixed_layout_sheets_get_a_wide_first_column_and_wrapped_headers) {
    // Two columns only, so that the wrapping checked below has to reach past the table's own
    // width.
    const table salaries = make_table({"Отрасль", "Сред.ариф.мин. Первая таблица"}, {{"Строительство", 1}});
    const cell_workbook book =
        write_df_to_excel_color_selection({{"Зарплата по работодателям", salaries}}, false, {}, fixed_sheets);
    const cell_sheet& sheet = book.sheets()[0];
    // The whole map is compared: the second column must get no width, although its long header
    // would give it one on an ordinary sheet.
    EXPECT_EQ(sheet.widths, (std::map<std::uint16_t, double>{{0, 50.0}}));
    // Wrapping covers a fixed span of 14 header cells, A to N, however few columns the table has.
    for (std::uint16_t col_idx = 0; col_idx < 14; ++col_idx) {
        SCOPED_TRACE(col_idx);
        const auto found = sheet.styles.find({0, col_idx});
        ASSERT_NE(found, sheet.styles.end());
        EXPECT_TRUE(found->second.wrap);
    }
    // The span ends exactly there: neither the fifteenth header cell nor the first data cell has a
    // style entry.
    EXPECT_EQ(sheet.styles.count({0, 14}), 0U);
    EXPECT_EQ(sheet.styles.count({1, 0}), 0U);
}

TEST(write_df_to_excel_color_selection, the_vacancy_dynamics_sheet_tests_one_column_to_the_right) {
    // The rules name position 3, but on this sheet position 4, the difference, must be tested.
    // Without the shift every row would be green, since position 3 holds 1, 6, 2 and 9. The last
    // row has a dash in its name column and a zero difference, so it must stay plain.
    const table vacancies =
        make_table({"ID вакансии", "Вакансия", "Первая таблица", "Вторая таблица", "Разница"},
                   {{"id1", "Повар", 3, 1, -2},
                    {"id2", "Сварщик", 1, 6, 5},
                    {"id3", "Врач", 2, 2, 0},
                    {"id4", "-", 9, 9, 0}});
    // The shift follows from the sheet's name, so the colours are the same whether or not the name
    // is in the fixed list; only the layout differs.
    for (const bool fixed : {true, false}) {
        SCOPED_TRACE(fixed);
        const cell_workbook book =
            write_df_to_excel_color_selection({{"Вакансии для динамики", vacancies}}, false, dynamics_rules,
                                              fixed ? fixed_sheets : std::vector<std::string>{});
        const cell_sheet& sheet = book.sheets()[0];
        EXPECT_EQ(row_fills(sheet, 5), (std::vector<std::string>{"none", "orange", "green", "none", "none"}));
        // Outside the fixed list the width is measured: "ID вакансии" has 11 characters, plus two
        // gives 13.
        EXPECT_EQ(sheet.widths.at(0), fixed ? 50.0 : 13.0);
    }
}

TEST(write_df_to_excel_color_selection, columns_are_as_wide_as_their_longest_text_plus_two) {
    // Only texts are measured, so neither the twelve-digit number nor the dates widen their
    // columns. "Очень длинное название" has 22 characters and gives 24; "Пусто" and "Дата" are
    // measured by their headers alone and give 7 and 6.
    const table data =
        make_table({"Счётчик", "Название", "Пусто", "Дата"},
                   {{std::int64_t{123456789012}, "Юг", cell(), date_time{.year = 2024}},
                    {std::int64_t{5}, "Очень длинное название", cell(), date_time{.year = 2025}}});
    const cell_workbook book = write_df_to_excel_color_selection({{"Лист", data}}, false, {}, {});
    // "Счётчик" has 7 characters (14 bytes): its width is 9 whatever the numbers below it.
    EXPECT_EQ(book.sheets()[0].widths,
              (std::map<std::uint16_t, double>{{0, 9.0}, {1, 24.0}, {2, 7.0}, {3, 6.0}}));
}

TEST(write_df_to_excel_color_selection, a_byte_that_is_no_utf8_is_as_wide_as_its_replacement) {
    // The writer stores each such byte as U+FFFD, one character: "ab" and a stray continuation
    // byte show three characters, an overlong NUL two.
    const table data = make_table({"a", "b"}, {{"ab\x80", "\xC0\x80"}});
    // Three characters plus two give 5, and two plus two give 4; the one-letter headers are
    // shorter and do not matter.
    const cell_workbook book = write_df_to_excel_color_selection({{"Лист", data}}, false, {}, {});
    EXPECT_EQ(book.sheets()[0].widths, (std::map<std::uint16_t, double>{{0, 5.0}, {1, 4.0}}));
}

TEST(write_df_to_excel_color_selection, no_row_is_ever_dropped_without_the_index) {
    // The kinds of value that could pass for a blank row: an empty cell, both zeros and an empty
    // text. Each fills a whole one-column table.
    for (const cell& value : {cell(), cell(0), cell(0.0), cell("")}) {
        SCOPED_TRACE(value.to_text());
        const table data = make_table({"a"}, {{value}, {value}, {value}});
        const cell_workbook book =
            write_df_to_excel_color_selection({{"Лист", data}}, false, dynamics_rules, {});
        // The header row and all three data rows.
        EXPECT_EQ(book.sheets()[0].rows.size(), 4U);
    }
}

TEST(write_df_to_excel_color_selection, the_index_is_a_leading_row_number_column) {
    const table data = make_table({"a", "b"}, {{-1, "x"}, {3, "y"}});
    // Builds the usual pair of rules, orange for '-' and green for '+', on a chosen position, so
    // the same table can be tested at different columns.
    const auto rules_on = [](int position) {
        return std::vector<color_rule>{{.number_column = position,
                                        .font_color = black_font,
                                        .fill_color = orange_fill,
                                        .find_value = '-'},
                                       {.number_column = position,
                                        .font_color = black_font,
                                        .fill_color = light_green_fill,
                                        .find_value = '+'}};
    };
    // The index takes position 0, so position 1 is the table's column "a", holding -1 and 3.
    const cell_workbook book = write_df_to_excel_color_selection({{"Лист", data}}, true, rules_on(1), {});
    const cell_sheet& sheet = book.sheets()[0];
    ASSERT_EQ(sheet.rows.size(), 3U);
    // The index column has an empty header cell, and its numbers start from 0 on the first data
    // row.
    EXPECT_EQ(sheet.rows[0], (std::vector<cell>{cell(), "a", "b"}));
    EXPECT_EQ(sheet.rows[1], (std::vector<cell>{std::int64_t{0}, -1, "x"}));
    EXPECT_EQ(sheet.rows[2], (std::vector<cell>{std::int64_t{1}, 3, "y"}));
    // The index has no text to measure, its header being empty and its values numbers, so only the
    // two extra characters remain.
    EXPECT_EQ(sheet.widths.at(0), 2.0);
    // The tested position counts the index column; the coloured cells span the table's width.
    EXPECT_EQ(row_fills(sheet, 2), (std::vector<std::string>{"none", "orange", "green"}));
    EXPECT_FALSE(any_style_at_or_right_of(sheet, 2));

    // Position 2 lies past the table's two columns, although the sheet has a third one.
    const cell_workbook past = write_df_to_excel_color_selection({{"Лист", data}}, true, rules_on(2), {});
    EXPECT_TRUE(past.sheets()[0].styles.empty());
}

TEST(write_df_to_excel_color_selection, the_saved_workbook_shows_the_fills_and_widths) {
    const table data = make_table({"Отрасль", "Первая", "Вторая", "Разница"},
                                  {{"Строительство", 3, 1, -2}, {"Торговля", 1, 6, 5}});
    const cell_workbook book = write_df_to_excel_color_selection({{"Вакансии по отраслям", data}}, false,
                                                                 dynamics_rules, fixed_sheets);
    testing::temp_folder folder;
    const fs::path file = folder / "Изменения от 10_00_00.xlsx";
    // The checks below read the file from disk, so the workbook has to be saved first.
    book.save(file);

    EXPECT_EQ(list_sheet_names(file), (std::vector<std::string>{"Вакансии по отраслям", "Sheet"}));
    const table back = read_sheet(file, "Вакансии по отраслям", {.header_row = 1, .mode = read_mode::value});
    EXPECT_EQ(back.columns, data.columns);
    // The fills must not disturb the data: the cells read back equal those of the source table,
    // numbers as numbers.
    EXPECT_EQ(back.rows, data.rows);

    const std::string styles = testing::read_zip_part(file, "xl/styles.xml");
    EXPECT_NE(styles.find("<fgColor rgb=\"00FFA500\"/>"), std::string::npos);
    EXPECT_NE(styles.find("<fgColor rgb=\"0090EE90\"/>"), std::string::npos);
    EXPECT_NE(styles.find("<color rgb=\"FF000000\"/>"), std::string::npos);
    const std::string xml = testing::read_zip_part(file, "xl/worksheets/sheet1.xml");
    // "Строительство" is the longest text of column A: 13 characters plus two give 15, and the
    // file adds 0.7109375 for padding.
    EXPECT_NE(xml.find("<col min=\"1\" max=\"1\" width=\"15.7109375\""), std::string::npos)
        << xml.substr(0, 600);
    // D2 is the last cell of the first data row, whose -2 makes it orange, so it refers to a
    // style. E2 lies past the table and must not be written at all.
    EXPECT_NE(xml.find("<c r=\"D2\" s="), std::string::npos);
    EXPECT_EQ(xml.find("<c r=\"E2\""), std::string::npos);
}

}  // namespace
}  // namespace orvella::support
