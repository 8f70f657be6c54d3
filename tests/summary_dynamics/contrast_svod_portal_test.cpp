// The comparison of two summary workbooks: the sheet list, the three comparisons, the written
// workbook's values and colours, and the run's failures.

#include "summary_dynamics/contrast_svod_portal.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.hpp"
#include "common/paths.hpp"
#include "summary_dynamics/dynamics_fixtures.hpp"
#include "support/chart_reading.hpp"
#include "support/test_support.hpp"
#include "vacancy_contract/summary_layout.hpp"

namespace orvella::summary_dynamics {
namespace {

namespace fs = std::filesystem;
using testing::at_10_20_30;
using testing::column_values;
using testing::output_name;
using testing::read_values;
using testing::sheet_rows;
using testing::temp_folder;
using testing::write_workbook;
using testing::written_sheet;

// The column order is a contract with the colouring of count sheets: "Разница" stands fourth, in
// column D, and its sign decides the fill of the row. The expected rows below are written in this
// order: key, two counts, difference, absolute difference, percent change, ratio.
const std::vector<std::string> count_columns = {"Показатель",
                                                "Первая таблица",
                                                "Вторая таблица",
                                                "Разница",
                                                "Абсолютная разница",
                                                "Изменение в %",
                                                "Отношение второй таблицы к первой %"};
// Two texts come before the counts here, which moves "Разница" to the fifth place, column E. The
// vacancy ID decides the pairing but is not part of the result, so a reader tells two equal
// vacancies apart by the link in the last column.
const std::vector<std::string> vacancy_columns = {
    "Работодатель",      "Вакансия",           "Первая таблица", "Вторая таблица",
    "Разница",           "Абсолютная разница", "Изменение в %",  "Отношение второй таблицы к первой %",
    "Ссылка на вакансию"};
// The means of both tables come first, then the medians, then four derived columns for the mean
// and the same four for the median. The mean's difference is the sixth column, F, which the
// colouring of salary sheets goes by. The headers are compared letter for letter, so a change of
// spelling in the code under test must be repeated here.
const std::vector<std::string> salary_columns = {"Показатель",
                                                 "Средняя ариф. минимальная. Первая таблица",
                                                 "Средняя ариф. минимальная. Вторая таблица",
                                                 "Медианная минимальная. Первая таблица",
                                                 "Медианная минимальная. Вторая таблица",
                                                 "Сред.ариф.мин. Разница",
                                                 "Сред.ариф.мин. Абсолютная разница",
                                                 "Сред.ариф.мин. Изменение в %",
                                                 "Сред.ариф.мин. Отношение второй таблицы к первой %",
                                                 "Медианнная.мин. Разница",
                                                 "Медианнная.мин. Абсолютная разница",
                                                 "Медианнная.мин. Изменение в %",
                                                 "Медианнная.мин. Отношение второй таблицы к первой %"};

// A std::string made from the shared layout constant, so it can stand beside literals in the lists
// of column names. Taking it from the contract keeps these tables in step with the headers the
// comparison looks for.
const std::string count_header(vacancy_contract::vacancy_count_header);

/// The header cells of a summary sheet, as the summary writes them.
std::vector<cell> header_of(const vacancy_contract::summary_sheet_layout& sheet) {
    // The cells follow the order of the layout's columns, so a fixture row must give its values in
    // that same order.
    std::vector<cell> header;
    for (const std::string_view column : sheet.columns()) {
        header.emplace_back(column);
    }
    return header;
}

/// A summary sheet: its header row and the given data rows.
sheet_rows summary_sheet(const vacancy_contract::summary_sheet_layout& sheet,
                         std::vector<std::vector<cell>> rows) {
    // The header goes in front of the data, so data row 0 lands in worksheet row 2. The cell
    // addresses in the expected messages rest on this: a bad key in the first data row is reported
    // as A2.
    rows.insert(rows.begin(), header_of(sheet));
    return {std::string(sheet.name), std::move(rows)};
}

/// A table as the reader gives a sheet: columns and rows of values.
table sheet_table(std::vector<std::string> columns, std::vector<table_row> rows) {
    // Builds the table in memory, so the comparison functions can be tested without writing and
    // reading a workbook.
    return make_table(std::move(columns), std::move(rows));
}

// --- The sheet list and the comparison kinds ----------------------------------------------------

TEST(common_sheet_names, keeps_the_shared_names_in_code_point_order_tracked_first_social_last) {
    // The expected list is the intersection of the two name lists in the comparison's own order;
    // neither workbook's order of sheets has a say. The lists of a case are therefore given in
    // different orders where the order is the point.
    struct list_case {
        const char* name;
        std::vector<std::string> first;
        std::vector<std::string> second;
        std::vector<std::string> expected;
    };
    // Code point order differs from the Russian alphabet: Ё is U+0401, А is U+0410, а is U+0430
    // and ё is U+0451, so Ё comes before Б and ё after а. Two names leave this order.
    // "Отслеживаемые вакансии" would sort after "Квоты по отраслям" but goes first, and "Вакансии
    // для соц.кат." would sort before "Вакансии по отраслям" but goes last.
    const std::vector<list_case> cases = {
        {"only names in both", {"Б", "А", "В"}, {"В", "Г", "А"}, {"А", "В"}},
        {"upper case before lower case, Ё before А",
         {"а", "Б", "Ё", "ё"},
         {"ё", "Ё", "Б", "а"},
         {"Ё", "Б", "а", "ё"}},
        {"the tracked sheet goes first",
         {"Вакансии по отраслям", "Отслеживаемые вакансии", "Квоты по отраслям"},
         {"Квоты по отраслям", "Отслеживаемые вакансии", "Вакансии по отраслям"},
         {"Отслеживаемые вакансии", "Вакансии по отраслям", "Квоты по отраслям"}},
        {"the social sheet goes last",
         {"Вакансии для соц.кат.", "Требуемый опыт по отраслям", "Вакансии по отраслям"},
         {"Требуемый опыт по отраслям", "Вакансии для соц.кат.", "Вакансии по отраслям"},
         {"Вакансии по отраслям", "Требуемый опыт по отраслям", "Вакансии для соц.кат."}},
        {"the tracked sheet only in one workbook is left out",
         {"Отслеживаемые вакансии", "Вакансии по отраслям"},
         {"Вакансии по отраслям"},
         {"Вакансии по отраслям"}},
        {"no shared sheet", {"Лист1"}, {"Лист2"}, {}},
    };
    for (const list_case& one : cases) {
        SCOPED_TRACE(one.name);
        EXPECT_EQ(common_sheet_names(one.first, one.second), one.expected);
    }
}

/// The sheets a comparison of two complete summaries compares, in order.
std::vector<std::string> compared_sheets(bool region_mode) {
    // Gives the expectation for two complete summaries by the same two steps a run needs: order
    // the shared names, then drop those without a comparison in this mode. The test of region mode
    // checks the sheets of a written workbook against this list.
    std::vector<std::string> names;
    for (const vacancy_contract::summary_sheet_layout& sheet : vacancy_contract::region_summary_sheets) {
        names.emplace_back(sheet.name);
    }
    std::vector<std::string> compared;
    // Passing one list twice makes the intersection the whole layout, so what is left out below is
    // left out by the mode alone.
    for (const std::string& name : common_sheet_names(names, names)) {
        // An empty optional means that the sheet is skipped in this mode. Which kind of comparison
        // it holds does not matter here, just that there is one.
        if (comparison_for(name, region_mode)) {
            compared.push_back(name);
        }
    }
    return compared;
}

// The lists are spelled out instead of derived, so a sheet added to the layout, renamed or moved
// fails here and its place in the comparison has to be decided on purpose.
TEST(common_sheet_names, two_summaries_give_22_sheets_in_full_and_12_in_region_mode) {
    EXPECT_EQ(compared_sheets(false),
              (std::vector<std::string>{"Отслеживаемые вакансии",          "Вакансии для динамики",
                                        "Вакансии по муниципалитетам",     "Вакансии по отраслям",
                                        "Вакансии по работодателям",       "График работы по отраслям",
                                        "График работы по работодателям",  "Зарплата по отраслям",
                                        "Зарплата по работодателям",       "Категории ЗП по отраслям",
                                        "Категории ЗП по работодателям",   "Квоты по отраслям",
                                        "Квоты по работодателям",          "Муниципалитеты отрасли",
                                        "Образование по отраслям",         "Образование по работодателям",
                                        "Отрасли муниципалитеты",          "Тип занятости по отраслям",
                                        "Тип занятости по работодателям",  "Требуемый опыт по отраслям",
                                        "Требуемый опыт по работодателям", "Вакансии для соц.кат."}));
    // Ten of the 22 sheets drop out: the eight that are broken down by employer, "Вакансии по
    // муниципалитетам" and "Вакансии для динамики". The two sheets that cross municipalities with
    // industries stay, as do the tracked and the social sheet, which keep their first and last
    // places.
    EXPECT_EQ(compared_sheets(true),
              (std::vector<std::string>{
                  "Отслеживаемые вакансии", "Вакансии по отраслям", "График работы по отраслям",
                  "Зарплата по отраслям", "Категории ЗП по отраслям", "Квоты по отраслям",
                  "Муниципалитеты отрасли", "Образование по отраслям", "Отрасли муниципалитеты",
                  "Тип занятости по отраслям", "Требуемый опыт по отраслям", "Вакансии для соц.кат."}));
}

// The sheet name and the mode are the whole input of the choice; the content of the sheet is not
// looked at. A wrong choice would surface later as a missing column, because the three comparisons
// need different headers.
TEST(comparison_for, chooses_the_comparison_by_the_sheet_name) {
    using enum comparison_kind;
    struct kind_case {
        const char* sheet;
        std::optional<comparison_kind> full;
        std::optional<comparison_kind> region;
    };
    // An empty optional in the region column marks a sheet that region mode skips. The last case
    // fixes the default: a name outside the layout, such as a sheet the user added, is compared as
    // counts in both modes and not skipped.
    const std::vector<kind_case> cases = {
        {"Вакансии по отраслям", count, count},
        {"Отслеживаемые вакансии", count, count},
        {"Вакансии для соц.кат.", count, count},
        {"Муниципалитеты отрасли", count, count},
        {"Отрасли муниципалитеты", count, count},
        {"Вакансии по муниципалитетам", count, std::nullopt},
        {"Вакансии по работодателям", count, std::nullopt},
        {"Квоты по работодателям", count, std::nullopt},
        {"Вакансии для динамики", vacancy, std::nullopt},
        {"Зарплата по отраслям", salary, salary},
        {"Зарплата по работодателям", salary, std::nullopt},
        {"Лист пользователя", count, count},
    };
    for (const kind_case& one : cases) {
        SCOPED_TRACE(one.sheet);
        EXPECT_EQ(comparison_for(one.sheet, false), one.full);
        EXPECT_EQ(comparison_for(one.sheet, true), one.region);
    }
}

// --- The derived values ---------------------------------------------------------------------------

TEST(round_to_hundredths, rounds_to_two_decimals_halves_to_even) {
    // The values are the quotients the comparisons produce, such as 100/3 for a change from 3 to
    // 4, together with exact ties for the rounding rule.
    struct rounding {
        double value;
        double expected;
    };
    // 0.125 and 0.375 have exact binary forms, so they are true ties at the third decimal. 0.125
    // times 100 is 12.5, whose even neighbour is 12, giving 0.12; 0.375 gives 37.5, whose even
    // neighbour is 38, giving 0.38. Rounding halves up would turn the first into 0.13.
    for (const rounding one :
         {rounding{100.0 / 3, 33.33}, rounding{400.0 / 3, 133.33}, rounding{200.0 / 3, 66.67},
          rounding{0.125, 0.12}, rounding{0.375, 0.38}, rounding{-0.125, -0.12}, rounding{-100, -100},
          rounding{12.5, 12.5}, rounding{-1.0 / 3 * 100, -33.33}}) {
        SCOPED_TRACE(one.value);
        // The comparison is exact, without a tolerance: the result must be the very double that
        // the two-decimal literal stands for. The expected rows of the other tests rely on this
        // when they compare cells such as 33.33.
        EXPECT_EQ(round_to_hundredths(one.value), one.expected);
    }
}

// A vacancy found in one workbook has its employer, name and link on one side, and a vacancy found
// in both has them twice. This function reduces each such pair to the one cell that the result
// shows.
TEST(union_column, keeps_the_value_of_either_cell_and_the_second_of_two) {
    struct union_case {
        const char* name;
        cell first;
        cell second;
        cell expected;
    };
    // The second cell wins when both hold a value, so a renamed employer appears under the name
    // from the second workbook. An empty text counts as no value, just like an empty cell. When
    // neither side has a value the result is a fixed text and not an empty cell, and that text
    // then takes part in sorting and is written to the sheet.
    const std::vector<union_case> cases = {
        {"only the first", "ООО Ромашка", cell(), "ООО Ромашка"},
        {"only the second", cell(), "ООО Лютик", "ООО Лютик"},
        {"both: the second", "ООО Ромашка", "ООО Ромашка и партнёры", "ООО Ромашка и партнёры"},
        {"a number is a value", cell(), 7, 7},
        {"an empty text is no value", "", "ООО Лютик", "ООО Лютик"},
        {"neither", cell(), cell(), "Проверьте количество передаваемых колонок в коде"},
    };
    for (const union_case& one : cases) {
        SCOPED_TRACE(one.name);
        EXPECT_EQ(union_column(one.first, one.second), one.expected);
    }
}

// --- The count comparison -------------------------------------------------------------------------

TEST(compare_counts, computes_the_four_derived_columns_of_each_pair_of_counts) {
    // An absent optional and an empty cell are different inputs here: the first leaves the key out
    // of the table, the second gives a row whose count cell is empty. Both end up as a count of 0.
    struct pair_case {
        const char* key;
        std::optional<cell> first;  // none: the key is missing from that table
        std::optional<cell> second;
        std::vector<cell> expected;  // the two counts and the four derived columns
    };
    // With counts a and b the derived columns are b - a, its absolute value, (b - a) / a * 100 and
    // b / a * 100. For " 6 " and 2.9 the text is trimmed to 6 and the fraction cut to 2, so the
    // difference is -4, the change -4 / 6 = -66.67 % and the ratio 2 / 6 = 33.33 %. When the first
    // count is 0 both percentages would divide by zero, and their cells stay empty.
    const std::vector<pair_case> cases = {
        {"a 3 to 4", cell(3), cell(4), {3, 4, 1, 1, 33.33, 133.33}},
        {"b 4 to 3", cell(4), cell(3), {4, 3, -1, 1, -25.0, 75.0}},
        {"c unchanged", cell(5), cell(5), {5, 5, 0, 0, 0.0, 100.0}},
        {"d zero twice", cell(0), cell(0), {0, 0, 0, 0, cell(), cell()}},
        {"e only in the first", cell(3), std::nullopt, {3, 0, -3, 3, -100.0, 0.0}},
        {"f only in the second", std::nullopt, cell(2), {0, 2, 2, 2, cell(), cell()}},
        {"g counts as texts and fractions", cell(" 6 "), cell(2.9), {6, 2, -4, 4, -66.67, 33.33}},
        {"h no whole number", cell("много"), cell(), {0, 0, 0, 0, cell(), cell()}},
        {"i 1 to 3", cell(1), cell(3), {1, 3, 2, 2, 200.0, 300.0}},
    };
    // Both tables begin with the headers alone; the loop gives a case's row to one table, to both,
    // or to one side with an empty count. All nine cases go through a single comparison, so they
    // also show that rows do not influence one another.
    table first = sheet_table({"Сфера деятельности", count_header}, {});
    table second = first;
    for (const pair_case& one : cases) {
        if (one.first) {
            first.rows.push_back({cell(one.key), *one.first});
        }
        if (one.second) {
            second.rows.push_back({cell(one.key), *one.second});
        }
    }
    const table result = compare_counts(first, second, "Вакансии по отраслям");
    EXPECT_EQ(result.columns, count_columns);
    ASSERT_EQ(result.row_count(), cases.size());
    // The case names start with the letters a to i, so the sorted result has the order of the list
    // and can be checked by index. A new case has to keep its name in that order.
    for (std::size_t idx = 0; idx < cases.size(); ++idx) {
        SCOPED_TRACE(cases[idx].key);
        std::vector<cell> expected{cell(cases[idx].key)};
        expected.insert(expected.end(), cases[idx].expected.begin(), cases[idx].expected.end());
        EXPECT_EQ(result.rows[idx], expected);
    }
}

// The key is made of the cells under the headers other than the count column, taken from left to
// right and joined by "+&+". Two rows of the two tables are paired when these joined texts are
// equal.
TEST(compare_counts, the_match_key_joins_every_key_cell_as_text) {
    struct key_case {
        const char* name;
        std::vector<std::string> columns;
        table_row row;
        std::string expected;
    };
    // A key cell that holds the number 3 reads as "3" and not "3.0"; otherwise a sheet with whole
    // numbers would show odd keys. An empty key cell keeps its separator, so an unnamed
    // municipality gives "+&+Торговля", which differs from the plain "Торговля" of a sheet with
    // one key column.
    const std::vector<key_case> cases = {
        {"one key column: the industry",
         {"Сфера деятельности", count_header},
         {"Строительство", 4},
         "Строительство"},
        {"municipality and industry",
         {"Муниципалитет", "Сфера деятельности", count_header},
         {"Энск", "Торговля", 4},
         "Энск+&+Торговля"},
        {"a whole number key reads as its digits",
         {"Сфера деятельности", "Требуемый опыт работы в годах", count_header},
         {"Торговля", 3, 1},
         "Торговля+&+3"},
        {"the count column need not be last", {count_header, "Категория"}, {2, "инвалиды"}, "инвалиды"},
        {"an empty key cell is the empty text",
         {"Муниципалитет", "Сфера деятельности", count_header},
         {cell(), "Торговля", 1},
         "+&+Торговля"},
    };
    for (const key_case& one : cases) {
        SCOPED_TRACE(one.name);
        // The one-row table is compared with itself, so the pair is certain to match and the first
        // cell of the single result row is the key under test.
        const table data = sheet_table(one.columns, {one.row});
        const table result = compare_counts(data, data, "Лист");
        ASSERT_EQ(result.row_count(), 1U);
        EXPECT_EQ(result.rows[0][0], cell(one.expected));
    }
}

// The total row gets no special place: "Итого" is a key like the others and sorts between "Анализ"
// and "Строительство". Ёлки comes first because Ё has a lower code point than А.
TEST(compare_counts, sorts_by_the_key_with_the_total_row_among_the_others) {
    const table first =
        sheet_table({"Сфера деятельности", count_header},
                    {{"Юриспруденция", 1}, {"Строительство", 5}, {"Анализ", 2}, {"Итого", 8}});
    const table second = sheet_table({"Сфера деятельности", count_header},
                                     {{"Строительство", 4}, {"Яхты", 1}, {"Ёлки", 3}, {"Итого", 8}});
    const table result = compare_counts(first, second, "Вакансии по отраслям");
    EXPECT_EQ(column_values(result, "Показатель"),
              (std::vector<cell>{"Ёлки", "Анализ", "Итого", "Строительство", "Юриспруденция", "Яхты"}));
    // The differences show which side lacked a key. "Ёлки" goes from nothing to 3 and gives 3,
    // "Анализ" from 2 to nothing and gives -2, and "Строительство" from 5 to 4 gives -1. Being
    // listed in key order, they also prove that the values moved together with their keys.
    EXPECT_EQ(column_values(result, "Разница"), (std::vector<cell>{3, -2, 0, -1, -1, 1}));
}

// The pairing works like a full outer join: one row on the left and two on the right with the same
// key give 1 x 2 = 2 result rows. Repeated keys are neither summed nor dropped, so the result can
// have more rows than either table.
TEST(compare_counts, a_key_repeated_in_one_table_pairs_with_each_matching_row) {
    const table first = sheet_table({"Категория", count_header}, {{"инвалиды", 2}});
    const table second = sheet_table({"Категория", count_header}, {{"инвалиды", 3}, {"инвалиды", 5}});
    const table result = compare_counts(first, second, "Вакансии для соц.кат.");
    ASSERT_EQ(result.row_count(), 2U);
    EXPECT_EQ(column_values(result, "Первая таблица"), (std::vector<cell>{2, 2}));
    EXPECT_EQ(column_values(result, "Вторая таблица"), (std::vector<cell>{3, 5}));
}

// The count column is looked for in both tables before any row matters, as the tables without it
// have no rows at all. The exception carries the sheet's name, from which the run forms the
// message for the user.
TEST(compare_counts, a_table_without_the_count_column_fails_with_not_column_vac) {
    const table good = sheet_table({"Сфера деятельности", count_header}, {{"Торговля", 1}});
    const table quota_header_only = sheet_table({"Сфера деятельности", "Квотируемое место"}, {});
    // A default table has no columns, which stands for a sheet without a header row.
    const table blank;
    EXPECT_THROW_MSG(compare_counts(quota_header_only, good, "Квоты по отраслям"), NotColumnVac,
                     "Квоты по отраслям");
    EXPECT_THROW_MSG(compare_counts(good, blank, "Квоты по работодателям"), NotColumnVac,
                     "Квоты по работодателям");
}

// --- The salary comparison ------------------------------------------------------------------------

TEST(compare_salaries, pairs_by_the_key_texts_joined_by_a_dash_and_compares_means_and_medians) {
    const std::vector<std::string> columns{"Краткое название работодателя", "Сфера деятельности",
                                           "Средняя ариф. минимальная зп", "Медианная минимальная зп"};
    const table first =
        sheet_table(columns, {{"Ромашка", "Торговля", 30000, 27500}, {"Лютик", "Связь", 40000, 40000}});
    const table second =
        sheet_table(columns, {{"Ромашка", "Торговля", 40000, 27500}, {"Астра", "Связь", 20000, 10000}});
    const table result = compare_salaries(first, second, "Зарплата по работодателям");
    EXPECT_EQ(result.columns, salary_columns);
    ASSERT_EQ(result.row_count(), 3U);
    // The key is missing from the first table, so its mean and median count as 0 there. The
    // differences are then the full second values, 20000 and 10000, and the four percentages stay
    // empty because they would divide by zero.
    EXPECT_EQ(result.rows[0], (table_row{"Астра-Связь", 0, 20000, 0, 10000, 20000, 20000, cell(), cell(),
                                         10000, 10000, cell(), cell()}));
    // The opposite case: with 0 in the second table the change is -40000 / 40000 = -100 % and the
    // ratio 0 %, which are true results and are shown as numbers.
    EXPECT_EQ(result.rows[1], (table_row{"Лютик-Связь", 40000, 0, 40000, 0, -40000, 40000, -100.0, 0.0,
                                         -40000, 40000, -100.0, 0.0}));
    // The mean rises from 30000 to 40000, so the change is 10000 / 30000 = 33.33 % and the ratio
    // 133.33 %. The median stays at 27500 and gives 0 and 100 in its own columns.
    EXPECT_EQ(result.rows[2], (table_row{"Ромашка-Торговля", 30000, 40000, 27500, 27500, 10000, 10000, 33.33,
                                         133.33, 0, 0, 0.0, 100.0}));
}

// Both salary columns are required in both tables. The cases lack the median in the first table,
// the mean in the second, and then both at once in a sheet without headers. The same exception
// type covers them, so the message names the sheet and leaves the column open.
TEST(compare_salaries, a_table_without_a_salary_column_fails_with_not_column_pay) {
    const table good =
        sheet_table({"Сфера деятельности", "Средняя ариф. минимальная зп", "Медианная минимальная зп"},
                    {{"Торговля", 1, 1}});
    const table no_median = sheet_table({"Сфера деятельности", "Средняя ариф. минимальная зп"}, {});
    const table no_mean = sheet_table({"Сфера деятельности", "Медианная минимальная зп"}, {});
    EXPECT_THROW_MSG(compare_salaries(no_median, good, "Зарплата по отраслям"), NotColumnPay,
                     "Зарплата по отраслям");
    EXPECT_THROW_MSG(compare_salaries(good, no_mean, "Зарплата по отраслям"), NotColumnPay,
                     "Зарплата по отраслям");
    EXPECT_THROW_MSG(compare_salaries(good, table{}, "Зарплата по работодателям"), NotColumnPay,
                     "Зарплата по работодателям");
}

// Salary keys must be texts, whereas the count comparison also takes numbers and empty cells as
// keys. The message names the file, the cell and the column, so the user can find the place in the
// workbook.
TEST(compare_salaries, a_key_cell_that_is_no_text_is_refused_with_its_place) {
    const table good =
        sheet_table({"Сфера деятельности", "Средняя ариф. минимальная зп", "Медианная минимальная зп"},
                    {{"Торговля", 1, 1}});
    // The number stands in the second data row, which is worksheet row 3 after the header, hence
    // A3 in the message. The valid row before it shows that the check goes through the rows and
    // does not stop at the first.
    const table number_key =
        sheet_table({"Сфера деятельности", "Средняя ариф. минимальная зп", "Медианная минимальная зп"},
                    {{"Торговля", 1, 1}, {12, 1, 1}});
    // The key column stands last here, so the address is C2. The letter comes from the column's
    // place in the sheet and not from its place among the key columns.
    const table empty_key = sheet_table(
        {"Средняя ариф. минимальная зп", "Медианная минимальная зп", "Сфера деятельности"}, {{1, 1, cell()}});
    EXPECT_THROW_MSG(
        compare_salaries(number_key, good, "Зарплата по отраслям"), unexpected_key_cell,
        "На листе Зарплата по отраслям первого файла в ячейке A3 (колонка «Сфера деятельности») должен "
        "быть текст, а там число 12. Для сравнения выберите своды, созданные на вкладке «Свод Работа в "
        "России».");
    EXPECT_THROW_MSG(
        compare_salaries(good, empty_key, "Зарплата по отраслям"), unexpected_key_cell,
        "На листе Зарплата по отраслям второго файла в ячейке C2 (колонка «Сфера деятельности») должен "
        "быть текст, а там пустая ячейка. Для сравнения выберите своды, созданные на вкладке «Свод "
        "Работа в России».");
}

// --- The vacancy comparison -----------------------------------------------------------------------

const std::vector<std::string> dynamics_columns{"Краткое название работодателя", "Вакансия",
                                                "Количество рабочих мест", "ID вакансии",
                                                "Ссылка на вакансию"};

// Pairing goes by ID alone: "id-1" is one vacancy although its employer is called "Ромашка" in one
// workbook and "Ромашка-2" in the other. A vacancy missing from one side counts as 0 workplaces
// there, and the rows are then ordered by the employer's name as it appears in the result.
TEST(compare_vacancies, pairs_vacancies_by_id_and_sorts_them_by_employer) {
    const table first = sheet_table(dynamics_columns, {{"Ромашка", "Повар", 3, "id-1", "https://t/1"},
                                                       {"Лютик", "Сварщик", 2, "id-2", "https://t/2"},
                                                       {cell(), "Врач", 1, "id-3", cell()}});
    const table second = sheet_table(dynamics_columns, {{"Астра", "Токарь", 1, "id-4", "https://t/4"},
                                                        {"Ромашка-2", "Повар", 4, "id-1", "https://t/1"},
                                                        {cell(), "Врач", 1, "id-3", cell()}});
    const table result = compare_vacancies(first, second);
    EXPECT_EQ(result.columns, vacancy_columns);
    ASSERT_EQ(result.row_count(), 4U);
    EXPECT_EQ(result.rows[0], (table_row{"Астра", "Токарь", 0, 1, 1, 1, cell(), cell(), "https://t/4"}));
    EXPECT_EQ(result.rows[1], (table_row{"Лютик", "Сварщик", 2, 0, -2, 2, -100.0, 0.0, "https://t/2"}));
    // The employer and the link are empty in both workbooks; the text sorts before "Ромашка-2".
    EXPECT_EQ(result.rows[2], (table_row{"Проверьте количество передаваемых колонок в коде", "Врач", 1, 1, 0,
                                         0, 0.0, 100.0, "Проверьте количество передаваемых колонок в коде"}));
    // Both employer cells hold a value: the second workbook's stays.
    EXPECT_EQ(result.rows[3], (table_row{"Ромашка-2", "Повар", 3, 4, 1, 1, 33.33, 133.33, "https://t/1"}));
}

// The two vacancies named "Повар" have different IDs and stay two rows. Pairing by employer and
// name would match each of them with both on the other side and give 2 x 2 + 1 = 5 rows instead of
// 3. The order of the two equal names is left open by this test.
TEST(compare_vacancies, vacancies_of_one_employer_follow_their_names) {
    const table first = sheet_table(dynamics_columns, {{"Ромашка", "Повар", 1, "id-9", cell()},
                                                       {"Ромашка", "Бармен", 1, "id-8", cell()},
                                                       {"Ромашка", "Повар", 1, "id-1", cell()}});
    const table result = compare_vacancies(first, first);
    EXPECT_EQ(column_values(result, "Вакансия"), (std::vector<cell>{"Бармен", "Повар", "Повар"}));
}

// The tables have headers but no rows, so the check of columns cannot depend on the data. A single
// name is reported even when several columns are missing, which makes the order of the checks part
// of what the user sees.
TEST(compare_vacancies, a_missing_column_is_named_with_the_id_first) {
    const table good = sheet_table(dynamics_columns, {});
    struct missing_case {
        const char* name;
        table first;
        table second;
        std::string missing;
    };
    // Gives an empty table with the vacancy headers except the named one. A name that is not in
    // the list would leave the table complete and the case would then fail for want of an
    // exception.
    const auto without = [](std::string_view column) {
        std::vector<std::string> columns;
        for (const std::string& name : dynamics_columns) {
            if (name != column) {
                columns.push_back(name);
            }
        }
        return sheet_table(columns, {});
    };
    // The second case fixes the order across tables: the ID is looked for in both before the
    // vacancy name is looked for in either, so its absence from the second table is reported ahead
    // of the vacancy column missing from the first.
    const std::vector<missing_case> cases = {
        {"a blank sheet", table{}, good, "ID вакансии"},
        {"the second lacks the ID, the first the vacancy", without("Вакансия"), without("ID вакансии"),
         "ID вакансии"},
        {"the vacancy", good, without("Вакансия"), "Вакансия"},
        {"the employer", without("Краткое название работодателя"), good, "Краткое название работодателя"},
        {"the workplaces", good, without("Количество рабочих мест"), "Количество рабочих мест"},
        {"the link", without("Ссылка на вакансию"), good, "Ссылка на вакансию"},
    };
    for (const missing_case& one : cases) {
        SCOPED_TRACE(one.name);
        // The missing column is read from the exception's name(), which a check of the message
        // text would not reach, so the exception is caught by hand. The ADD_FAILURE is needed
        // because a call that returns normally would otherwise pass the case.
        try {
            (void)compare_vacancies(one.first, one.second);
            ADD_FAILURE() << "no missing_key thrown";
        } catch (const missing_key& e) {
            EXPECT_EQ(e.name(), one.missing);
        }
    }
}

// The number 101 and the text "101" look alike in Excel but do not match as keys. Without this
// refusal the same vacancy would appear once as removed and once as added, and the workbook of
// changes would look plausible.
TEST(compare_vacancies, ids_as_numbers_in_one_workbook_and_texts_in_the_other_are_refused) {
    const table numbers = sheet_table(dynamics_columns, {{"Ромашка", "Повар", 1, 101, cell()}});
    // The first ID is empty, so the first text stands in D3. The message has to point there and
    // not to D2, which shows that empty IDs are passed over when the type of the column is found.
    const table texts = sheet_table(
        dynamics_columns, {{"Ромашка", "Повар", 1, cell(), cell()}, {"Ромашка", "Повар", 1, "101", cell()}});
    EXPECT_THROW_MSG(
        compare_vacancies(numbers, texts), unexpected_key_cell,
        "На листе Вакансии для динамики колонка «ID вакансии» первого файла хранит числа (ячейка D2), а "
        "второго файла — тексты (ячейка D3): вакансии двух файлов нельзя сопоставить. Для сравнения "
        "выберите своды, созданные на вкладке «Свод Работа в России».");
    // With the arguments swapped the two types and their addresses change places in the message:
    // the words follow the order of the files, not a fixed order of types.
    EXPECT_THROW_MSG(
        compare_vacancies(texts, numbers), unexpected_key_cell,
        "На листе Вакансии для динамики колонка «ID вакансии» первого файла хранит тексты (ячейка D3), а "
        "второго файла — числа (ячейка D2): вакансии двух файлов нельзя сопоставить. Для сравнения "
        "выберите своды, созданные на вкладке «Свод Работа в России».");
    // Numbers in both pair by value.
    const table result = compare_vacancies(numbers, numbers);
    // A single row with no difference shows that 101 found its partner. An unmatched pair would
    // give two rows with -1 and 1.
    EXPECT_EQ(column_values(result, "Разница"), std::vector<cell>{0});
}

// --- The whole run --------------------------------------------------------------------------------

/// A small summary: a count sheet, the vacancy sheet, both salary sheets, a sheet crossing two keys
/// and the social categories.
std::vector<sheet_rows> small_summary(int moved_count) {
    // The parameter moves four values: the count of "Торговля", the total, the workplaces of
    // "Сварщик" and the mean salary of "Торговля". Summaries made with 2 and 5 therefore differ by
    // 3 in each of these places and agree elsewhere. "Связь" and "беженцы" hold 0, so runs on this
    // data also meet the empty percentages. All six sheets have a comparison in full mode, which
    // the progress tests count on.
    return {
        summary_sheet(
            vacancy_contract::vacancies_by_industry_sheet,
            {{"Строительство", 3}, {"Торговля", moved_count}, {"Связь", 0}, {"Итого", 3 + moved_count}}),
        summary_sheet(vacancy_contract::municipality_industries_sheet, {{"Энск", "Торговля", 2}}),
        summary_sheet(vacancy_contract::vacancies_for_dynamics_sheet,
                      {{"Ромашка", "Повар", 3, "id-1", "https://trudvsem.ru/vacancy/1"},
                       {"Лютик", "Сварщик", moved_count, "id-2", "https://trudvsem.ru/vacancy/2"}}),
        summary_sheet(vacancy_contract::salary_by_industry_sheet,
                      {{"Строительство", 30000, 30000}, {"Торговля", 20000 + moved_count, 25000}}),
        summary_sheet(vacancy_contract::salary_by_employer_sheet,
                      {{"Ромашка", "Строительство", 30000, 30000}}),
        summary_sheet(vacancy_contract::social_categories_sheet, {{"инвалиды", 1}, {"беженцы", 0}}),
    };
}

// Lists whatever the folder holds, subfolders included. The folder must exist, since the iterator
// throws otherwise.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(path_utf8(entry.path().filename()));
    }
    // The order in which a directory is iterated is unspecified, so the names are sorted to make
    // them comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

/// Compares without the charts workbook, which the cases at the end look at.
outcome compare(const fs::path& first, const fs::path& second, const fs::path& out, std::string mode = "No",
                const run_context& context = at_10_20_30()) {
    // The request carries its paths as UTF-8 texts and its switches as words, the way they reach
    // the run from outside. The default context fixes the time, on which a file name such as
    // "Графики изменений 10_20_30.xlsx" depends.
    return prepare_diff_svod_portal({.first_file = path_utf8(first),
                                     .second_file = path_utf8(second),
                                     .output_dir = path_utf8(out),
                                     .region_mode = std::move(mode),
                                     .no_charts = "Yes"},
                                    context);
}

// This checks the neutral result end to end through the written file: differences of 0, a change
// of 0 %, a ratio of 100 % and no coloured row in any of the six sheets.
TEST(prepare_diff_svod_portal, the_same_workbook_twice_changes_nothing_and_colours_nothing) {
    temp_folder folder;
    const fs::path summary = folder / "Свод по региону от 12_05_2025.xlsx";
    write_workbook(summary, small_summary(4));
    const fs::path out = folder / "out";
    ASSERT_EQ(compare(summary, summary, out), outcome::info(messages::success));

    const fs::path file = out / testing::utf8_path(output_name);
    for (const std::string sheet :
         {"Вакансии по отраслям", "Муниципалитеты отрасли", "Вакансии для динамики", "Зарплата по отраслям",
          "Зарплата по работодателям", "Вакансии для соц.кат."}) {
        SCOPED_TRACE(sheet);
        const table back = read_values(file, sheet);
        const written_sheet look(file, sheet);
        // Salary sheets have other headers, so the column names are put together from the kind of
        // sheet. For them the checks below cover the mean; the columns of the median are not
        // looked at here.
        const bool salary = sheet.starts_with("Зарплата");
        const std::string first = salary ? "Средняя ариф. минимальная. Первая таблица" : "Первая таблица";
        const std::string prefix = salary ? "Сред.ариф.мин. " : "";
        for (std::size_t row_idx = 0; row_idx < back.row_count(); ++row_idx) {
            SCOPED_TRACE(row_idx);
            EXPECT_EQ(back.at(row_idx, prefix + "Разница"), cell(0));
            // A first value of 0 leaves both percentages empty even when nothing changed, as 0 / 0
            // has no value. The zero rows in the small summary bring this branch into play, with
            // "Связь" among the industries and "беженцы" among the social categories.
            const bool zero = back.at(row_idx, first) == cell(0);
            EXPECT_EQ(back.at(row_idx, prefix + "Изменение в %"), zero ? cell() : cell(0));
            EXPECT_EQ(back.at(row_idx, prefix + "Отношение второй таблицы к первой %"),
                      zero ? cell() : cell(100));
        }
        const auto columns = static_cast<int>(back.column_count());
        // The extra row is the header, which must stay without a fill as well.
        EXPECT_EQ(look.row_colours(static_cast<int>(back.row_count()) + 1, columns),
                  std::vector<std::string>(back.row_count() + 1, "none"));
    }
}

// If the stray value made its column a key column, the key of that row would gain another part,
// would no longer match the second workbook, and the row would split into an added and a removed
// one.
TEST(prepare_diff_svod_portal, a_stray_value_far_right_of_a_sheet_changes_nothing) {
    // A value in the sheet's last column under no header: it is no key column of the comparison.
    temp_folder folder;
    std::vector<sheet_rows> stray = small_summary(4);
    // rows[0] is the header, so this is the first data row. 16 384 is the number of columns in an
    // Excel sheet, which puts the value in the last possible column; the cells added between stay
    // empty.
    stray[0].rows[1].resize(16'384);
    stray[0].rows[1].back() = cell("заметка");
    const fs::path first = folder / "первый.xlsx";
    const fs::path second = folder / "второй.xlsx";
    write_workbook(first, stray);
    write_workbook(second, small_summary(1));
    ASSERT_EQ(compare(first, second, folder / "с заметкой"), outcome::info(messages::success));
    // The first workbook is written again without the note while the second stays as it was, so
    // the two runs differ in that one cell and their results can be compared directly.
    write_workbook(first, small_summary(4));
    ASSERT_EQ(compare(first, second, folder / "без неё"), outcome::info(messages::success));
    const fs::path name = testing::utf8_path(output_name);
    const table with_note = read_values(folder / "с заметкой" / name, "Вакансии по отраслям");
    const table without = read_values(folder / "без неё" / name, "Вакансии по отраслям");
    // The columns are compared as well as the rows, since a stray column that leaked through could
    // widen the table without changing the rows' own values.
    EXPECT_EQ(with_note.columns, without.columns);
    EXPECT_EQ(with_note.rows, without.rows);
}

// The order in the written workbook comes from the shared names and not from the order of sheets
// in either source. An empty "Sheet" follows the compared ones and is part of the expected format.
TEST(prepare_diff_svod_portal, writes_the_compared_sheets_in_order_ending_with_the_empty_sheet) {
    temp_folder folder;
    const fs::path first = folder / "первый.xlsx";
    const fs::path second = folder / "второй.xlsx";
    std::vector<sheet_rows> first_sheets = small_summary(2);
    // The sheet is put at the end of the first workbook alone. Its name is absent from the second,
    // so it drops out at the intersection, before a comparison for it is chosen.
    first_sheets.push_back(
        summary_sheet(vacancy_contract::quotas_by_employer_sheet, {{"Ромашка", "Квотируемое место", 1}}));
    write_workbook(first, first_sheets);
    write_workbook(second, small_summary(5));
    const fs::path out = folder / "папка" / "вложенная";  // missing folders are created
    ASSERT_EQ(compare(first, second, out), outcome::info(messages::success));
    EXPECT_EQ(files_in(out), std::vector<std::string>{std::string(output_name)});

    const fs::path file = out / testing::utf8_path(output_name);
    // A sheet only the first workbook has is not compared.
    EXPECT_EQ(list_sheet_names(file),
              (std::vector<std::string>{"Вакансии для динамики", "Вакансии по отраслям",
                                        "Зарплата по отраслям", "Зарплата по работодателям",
                                        "Муниципалитеты отрасли", "Вакансии для соц.кат.", "Sheet"}));
    // The trailing sheet has neither headers nor data.
    EXPECT_TRUE(read_values(file, "Sheet").columns.empty());
    // The row shows the joined key and the order of the count columns after a full round trip
    // through the file: 2 in both, no difference, 0 % change and a ratio of 100 %.
    EXPECT_EQ(read_values(file, "Муниципалитеты отрасли").rows,
              (std::vector<table_row>{{"Энск+&+Торговля", 2, 2, 0, 0, 0, 100}}));
}

TEST(prepare_diff_svod_portal, a_count_sheet_is_coloured_by_its_difference_and_sized_by_its_texts) {
    temp_folder folder;
    const fs::path first = folder / "первый.xlsx";
    const fs::path second = folder / "второй.xlsx";
    // The two workbooks together give every kind of row: "Строительство" and the total rise,
    // "Связь" stays, "Торговля" is missing from the second and "Яхты и лодки" from the first.
    write_workbook(first,
                   {summary_sheet(vacancy_contract::vacancies_by_industry_sheet,
                                  {{"Строительство", 3}, {"Торговля", 3}, {"Связь", 2}, {"Итого", 8}})});
    write_workbook(second,
                   {summary_sheet(vacancy_contract::vacancies_by_industry_sheet,
                                  {{"Строительство", 4}, {"Связь", 2}, {"Яхты и лодки", 7}, {"Итого", 13}})});
    ASSERT_EQ(compare(first, second, folder.path()), outcome::info(messages::success));
    const fs::path file = folder / output_name;

    const table back = read_values(file, "Вакансии по отраслям");
    EXPECT_EQ(back.columns, count_columns);
    // The total is compared like the other rows: 13 - 8 = 5, 5 / 8 = 62.5 % and 13 / 8 = 162.5 %.
    // "Торговля" falls from 3 to nothing and shows -100 and 0, while "Яхты и лодки" starts from 0
    // and has empty percentages.
    EXPECT_EQ(back.rows, (std::vector<table_row>{{"Итого", 8, 13, 5, 5, 62.5, 162.5},
                                                 {"Связь", 2, 2, 0, 0, 0, 100},
                                                 {"Строительство", 3, 4, 1, 1, 33.33, 133.33},
                                                 {"Торговля", 3, 0, -3, 3, -100, 0},
                                                 {"Яхты и лодки", 0, 7, 7, 7, cell(), cell()}}));

    const written_sheet look(file, "Вакансии по отраслям");
    // The seven entries are the header, the five data rows and one row below the table. A positive
    // difference gives green, a negative one orange and 0 no fill. The row below must stay blank
    // too, so the colouring ends with the data.
    EXPECT_EQ(look.row_colours(7, 7),
              (std::vector<std::string>{"none", "green", "none", "green", "orange", "green", "none"}));
    EXPECT_EQ(look.fill("H3"), "");  // the colour stops at the table's last column
    // Each column is as wide as its longest text plus 2; numbers do not count.
    const std::vector<std::optional<double>> widths{15, 16, 16, 9, 20, 15, 37};
    // The length is counted in characters and not in UTF-8 bytes: "Строительство" has 13 letters,
    // so column A is 15 wide, although it takes 26 bytes. The last header has 35 characters and
    // gives 37. Columns are numbered from 1 in the sheet and from 0 in the list of widths.
    for (int col = 1; col <= 7; ++col) {
        SCOPED_TRACE(col);
        EXPECT_EQ(look.width(col), widths[static_cast<std::size_t>(col - 1)]);
    }
    EXPECT_FALSE(look.wrapped("A1"));
}

// The vacancy sheet has a layout of its own: a fixed width for the first column instead of widths
// measured from the texts, and a header row that wraps.
TEST(prepare_diff_svod_portal, the_vacancy_sheet_is_coloured_by_column_e_with_a_wide_first_column) {
    temp_folder folder;
    const fs::path first = folder / "первый.xlsx";
    const fs::path second = folder / "второй.xlsx";
    // The three vacancies cover the three outcomes: "id-1" grows from 3 to 4, "id-2" is missing
    // from the second workbook, and "id-3" stays at 5.
    write_workbook(first, {summary_sheet(vacancy_contract::vacancies_for_dynamics_sheet,
                                         {{"Ромашка", "Повар", 3, "id-1", "https://trudvsem.ru/vacancy/1"},
                                          {"Лютик", "Сварщик", 2, "id-2", "https://trudvsem.ru/vacancy/2"},
                                          {"Астра", "Токарь", 5, "id-3", "https://trudvsem.ru/vacancy/3"}})});
    write_workbook(second,
                   {summary_sheet(vacancy_contract::vacancies_for_dynamics_sheet,
                                  {{"Ромашка", "Повар", 4, "id-1", "https://trudvsem.ru/vacancy/1"},
                                   {"Астра", "Токарь", 5, "id-3", "https://trudvsem.ru/vacancy/3"}})});
    ASSERT_EQ(compare(first, second, folder.path()), outcome::info(messages::success));
    const fs::path file = folder / output_name;

    const table back = read_values(file, "Вакансии для динамики");
    EXPECT_EQ(back.columns, vacancy_columns);
    EXPECT_EQ(column_values(back, "Работодатель"), (std::vector<cell>{"Астра", "Лютик", "Ромашка"}));
    EXPECT_EQ(column_values(back, "Разница"), (std::vector<cell>{0, -2, 1}));

    const written_sheet look(file, "Вакансии для динамики");
    // The rows are sorted by employer, so after the header come "Астра" with 0, "Лютик" with -2
    // and "Ромашка" with 1. The absolute difference in the next column is 2 for "Лютик" and would
    // have made it green, which shows that the signed column decides.
    EXPECT_EQ(look.row_colours(4, 9), (std::vector<std::string>{"none", "none", "orange", "green"}));
    EXPECT_EQ(look.width(1), 50);
    // No width is stored for the second column, so Excel's default applies there.
    EXPECT_EQ(look.width(2), std::nullopt);
    // The wrapping covers a fixed range, A1 to N1, although this table ends at column I. The data
    // row is checked beside it because wrapping must not spread below the header.
    for (char col = 'A'; col <= 'N'; ++col) {
        SCOPED_TRACE(col);
        EXPECT_TRUE(look.wrapped(std::string(1, col) + "1"));
        EXPECT_FALSE(look.wrapped(std::string(1, col) + "2"));
    }
    EXPECT_FALSE(look.wrapped("O1"));
}

// The salary sheets have two differences, and the fill follows the mean alone. The data sets the
// two against each other so that colouring by the median would give a different picture in each
// row.
TEST(prepare_diff_svod_portal, salary_sheets_are_coloured_by_the_mean_difference_in_column_f) {
    temp_folder folder;
    const fs::path first = folder / "первый.xlsx";
    const fs::path second = folder / "второй.xlsx";
    write_workbook(
        first,
        {summary_sheet(vacancy_contract::salary_by_industry_sheet, {{"Рост средней", 30000, 40000},
                                                                    {"Спад средней", 30000, 20000},
                                                                    {"Рост медианы", 30000, 20000}}),
         summary_sheet(vacancy_contract::salary_by_employer_sheet, {{"Ромашка", "Связь", 30000, 30000}})});
    write_workbook(
        second,
        {summary_sheet(vacancy_contract::salary_by_industry_sheet, {{"Рост средней", 35000, 30000},
                                                                    {"Спад средней", 25000, 40000},
                                                                    {"Рост медианы", 30000, 25000}}),
         summary_sheet(vacancy_contract::salary_by_employer_sheet, {{"Ромашка", "Связь", 20000, 30000}})});
    ASSERT_EQ(compare(first, second, folder.path()), outcome::info(messages::success));
    const fs::path file = folder / output_name;

    const table industries = read_values(file, "Зарплата по отраслям");
    EXPECT_EQ(industries.columns, salary_columns);
    EXPECT_EQ(column_values(industries, "Показатель"),
              (std::vector<cell>{"Рост медианы", "Рост средней", "Спад средней"}));
    const written_sheet look(file, "Зарплата по отраслям");
    // "Рост медианы" has an equal mean and stays blank although its median rises by 5000. "Рост
    // средней" gains 5000 in the mean and is green although its median falls by 10000. "Спад
    // средней" loses 5000 and is orange although its median rises by 20000.
    EXPECT_EQ(look.row_colours(4, 13), (std::vector<std::string>{"none", "none", "green", "orange"}));
    EXPECT_EQ(look.width(1), 50);
    // M is the thirteenth and last column of the salary table, so the wrapped range reaches the
    // whole header.
    EXPECT_TRUE(look.wrapped("M1"));

    const table employers = read_values(file, "Зарплата по работодателям");
    EXPECT_EQ(column_values(employers, "Показатель"), std::vector<cell>{"Ромашка-Связь"});
    // Row 2 is the only data row: the mean falls from 30000 to 20000 while the median stays. The
    // employer sheet is thus coloured by the same rule as the industry sheet.
    EXPECT_EQ(written_sheet(file, "Зарплата по работодателям").row_colour(2, 13), "orange");
}

/// A complete summary: every sheet of the layout with its header and one row.
std::vector<sheet_rows> complete_summary() {
    // The rows are derived from the layout, so a sheet or column added there is covered without a
    // change here.
    std::vector<sheet_rows> sheets;
    for (const vacancy_contract::summary_sheet_layout& sheet : vacancy_contract::region_summary_sheets) {
        std::vector<cell> row;
        for (const std::string_view column : sheet.columns()) {
            // The four columns that a comparison reads as amounts get the number 1. The remaining
            // cells get a text made of their own header, because salary keys are refused unless
            // they are texts; an ID filled this way is a text in both workbooks as well.
            const bool number = column == vacancy_contract::vacancy_count_header ||
                                column == vacancy_contract::mean_salary_header ||
                                column == vacancy_contract::median_salary_header ||
                                column == vacancy_contract::workplaces_column;
            row.push_back(number ? cell(1) : cell(std::string(column) + " 1"));
        }
        sheets.push_back(summary_sheet(sheet, {row}));
    }
    return sheets;
}

// The same complete summary is compared with itself, so the mode is the one thing that changes
// which sheets come out.
TEST(prepare_diff_svod_portal, region_mode_compares_the_industry_sheets_only) {
    temp_folder folder;
    const fs::path summary = folder / "свод.xlsx";
    write_workbook(summary, complete_summary());
    struct mode_case {
        std::string mode;
        std::size_t sheets;
    };
    // Any value but "No" asks for region mode.
    for (const mode_case& one : {mode_case{"No", 22}, mode_case{"Yes", 12}, mode_case{"да", 12}}) {
        SCOPED_TRACE(one.mode);
        const fs::path out = folder / ("out " + one.mode);
        ASSERT_EQ(compare(summary, summary, out, one.mode), outcome::info(messages::success));
        std::vector<std::string> names = list_sheet_names(out / output_name);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), "Sheet");
        // The trailing empty sheet is taken off after it has been checked, since compared_sheets
        // lists just the sheets that have a comparison.
        names.pop_back();
        EXPECT_EQ(names, compared_sheets(one.mode == "Yes" || one.mode == "да"));
        EXPECT_EQ(names.size(), one.sheets);
        // Region mode keeps the salary comparison of the industries' salaries.
        EXPECT_EQ(read_values(out / output_name, "Зарплата по отраслям").columns, salary_columns);
    }
}

// Having nothing to compare is not an error: the run reports success and writes a workbook that
// holds the empty sheet alone.
TEST(prepare_diff_svod_portal, no_sheet_to_compare_gives_only_the_empty_sheet) {
    temp_folder folder;
    const fs::path first = folder / "первый.xlsx";
    const fs::path second = folder / "второй.xlsx";
    // The employer sheet is shared by both workbooks, so it is the mode that removes it. The
    // industry sheet, which region mode would accept, is in the second workbook alone and is
    // therefore not shared.
    write_workbook(first, {summary_sheet(vacancy_contract::vacancies_by_employer_sheet, {{"Ромашка", 1}})});
    write_workbook(second, {summary_sheet(vacancy_contract::vacancies_by_employer_sheet, {{"Ромашка", 2}}),
                            summary_sheet(vacancy_contract::vacancies_by_industry_sheet, {{"Связь", 2}})});
    const fs::path other = folder / "другой.xlsx";
    write_workbook(other, {{"Лист1", {{"a", "b"}}}});
    struct empty_case {
        const char* name;
        fs::path second;
        std::string mode;
    };
    for (const empty_case& one : {empty_case{"no shared sheet", other, "No"},
                                  empty_case{"region mode leaves the employer sheet out", second, "Yes"}}) {
        SCOPED_TRACE(one.name);
        const fs::path out = folder / one.name;
        ASSERT_EQ(compare(first, one.second, out, one.mode), outcome::info(messages::success));
        EXPECT_EQ(list_sheet_names(out / output_name), std::vector<std::string>{"Sheet"});
    }
}

// The messages are what the user reads, so they are compared in full, with their leading spaces
// and the form of the missing key. The comparisons throw, and the run turns the exception into an
// error outcome that names the sheet.
TEST(prepare_diff_svod_portal, a_failure_of_a_sheet_stops_the_run_and_writes_nothing) {
    const sheet_rows industries =
        summary_sheet(vacancy_contract::vacancies_by_industry_sheet, {{"Связь", 1}});
    const sheet_rows dynamics = summary_sheet(vacancy_contract::vacancies_for_dynamics_sheet,
                                              {{"Ромашка", "Повар", 1, "id-1", cell()}});
    const sheet_rows salaries =
        summary_sheet(vacancy_contract::salary_by_industry_sheet, {{"Связь", 30000, 30000}});
    // A summary without quoted vacancies: the industries' quota sheet keeps two headers, the
    // employers' is blank.
    const sheet_rows quota_industries{std::string(vacancy_contract::quotas_by_industry_sheet.name),
                                      {{"Сфера деятельности", "Квотируемое место"}}};
    const sheet_rows quota_employers{std::string(vacancy_contract::quotas_by_employer_sheet.name), {}};
    const sheet_rows blank_salaries{std::string(vacancy_contract::salary_by_industry_sheet.name), {}};
    const sheet_rows blank_dynamics{std::string(vacancy_contract::vacancies_for_dynamics_sheet.name), {}};
    // The header is written by hand because summary_sheet would put in the complete one from the
    // layout, and this case needs it without "Вакансия".
    const sheet_rows dynamics_without_vacancy{
        std::string(vacancy_contract::vacancies_for_dynamics_sheet.name),
        {{"Краткое название работодателя", "Количество рабочих мест", "ID вакансии", "Ссылка на вакансию"},
         {"Ромашка", 1, "id-1", cell()}}};
    // A number is a valid cell in the file but not a valid salary key, so this fixture passes the
    // reading and fails in the comparison.
    const sheet_rows numeric_salary_key{
        std::string(vacancy_contract::salary_by_industry_sheet.name),
        {header_of(vacancy_contract::salary_by_industry_sheet), {2024, 30000, 30000}}};
    const sheet_rows numeric_ids =
        summary_sheet(vacancy_contract::vacancies_for_dynamics_sheet, {{"Ромашка", "Повар", 1, 7, cell()}});

    struct failure_case {
        const char* name;
        std::vector<sheet_rows> first;
        std::vector<sheet_rows> second;
        std::string mode;
        std::string message;
    };
    // Where several sheets are faulty, the first in comparison order is reported. The two quota
    // sheets stand in different orders in the two workbooks, yet the message names "Квоты по
    // отраслям", which sorts before "Квоты по работодателям". A salary sheet without headers fails
    // in region mode too, as that mode keeps the sheet.
    const std::vector<failure_case> cases = {
        {"summaries without quoted vacancies stop at the first quota sheet",
         {industries, quota_industries, quota_employers},
         {industries, quota_employers, quota_industries},
         "No",
         " На листе Квоты по отраслям не найдена колонка Количество вакансий"},
        {"only the second lacks the count column",
         {industries},
         {{std::string(vacancy_contract::vacancies_by_industry_sheet.name),
           {{"Сфера деятельности"}, {"Связь"}}}},
         "No",
         " На листе Вакансии по отраслям не найдена колонка Количество вакансий"},
        {"a blank salary sheet",
         {industries, blank_salaries},
         {industries, salaries},
         "Yes",
         " На листе Зарплата по отраслям не найдены колонки  Средняя ариф. минимальная зп или Медианная "
         "минимальная зп"},
        {"a blank vacancy sheet in full mode",
         {industries, blank_dynamics},
         {industries, blank_dynamics},
         "No",
         "Не найдено значение ('ID вакансии',) на листе Вакансии для динамики"},
        {"a vacancy sheet without the vacancy column",
         {dynamics},
         {dynamics_without_vacancy},
         "No",
         "Не найдено значение ('Вакансия',) на листе Вакансии для динамики"},
        {"a salary key stored as a number",
         {salaries},
         {numeric_salary_key},
         "No",
         "На листе Зарплата по отраслям второго файла в ячейке A2 (колонка «Сфера деятельности») должен быть "
         "текст, а там число 2024. Для сравнения выберите своды, созданные на вкладке «Свод Работа в "
         "России»."},
        {"IDs stored as numbers in one workbook",
         {numeric_ids},
         {dynamics},
         "No",
         "На листе Вакансии для динамики колонка «ID вакансии» первого файла хранит числа (ячейка D2), а "
         "второго "
         "файла — тексты (ячейка D2): вакансии двух файлов нельзя сопоставить. Для сравнения выберите своды, "
         "созданные на вкладке «Свод Работа в России»."},
    };
    for (const failure_case& one : cases) {
        SCOPED_TRACE(one.name);
        // A fresh folder for each case keeps the files of an earlier case from standing in for an
        // output that should be absent.
        temp_folder folder;
        write_workbook(folder / "первый.xlsx", one.first);
        write_workbook(folder / "второй.xlsx", one.second);
        const fs::path out = folder / "out";
        // The folder is made beforehand, because files_in needs an existing one. An empty listing
        // then shows that no partial workbook was left, not even when the industry sheet had been
        // compared before the failure.
        fs::create_directory(out);
        EXPECT_EQ(compare(folder / "первый.xlsx", folder / "второй.xlsx", out, one.mode),
                  outcome::error(one.message));
        EXPECT_TRUE(files_in(out).empty());
    }
}

// The same blank sheet stops a run in full mode with the message about "ID вакансии". Region mode
// has no comparison for it, so its missing columns do not matter.
TEST(prepare_diff_svod_portal, a_blank_vacancy_sheet_is_not_read_in_region_mode) {
    temp_folder folder;
    const sheet_rows industries =
        summary_sheet(vacancy_contract::vacancies_by_industry_sheet, {{"Связь", 1}});
    const sheet_rows blank_dynamics{std::string(vacancy_contract::vacancies_for_dynamics_sheet.name), {}};
    write_workbook(folder / "первый.xlsx", {industries, blank_dynamics});
    EXPECT_EQ(compare(folder / "первый.xlsx", folder / "первый.xlsx", folder / "out", "Yes"),
              outcome::info(messages::success));
}

// The cases go through both inputs and the output in turn. They show that a problem is returned as
// an error outcome with a text for the user instead of an exception.
TEST(prepare_diff_svod_portal, files_that_cannot_be_read_or_written_are_reported) {
    temp_folder folder;
    const fs::path good = folder / "свод.xlsx";
    write_workbook(good, small_summary(1));
    const fs::path text_file = folder / "текст.xlsx";
    // The extension promises a workbook while the content is plain text, so the refusal has to
    // come from the content.
    std::ofstream(text_file) << "это не книга";
    const fs::path damaged = folder / "повреждённый.xlsx";
    {
        // Half of a real workbook keeps the start of a ZIP archive but loses the directory at its
        // end. It is thus told apart from a file of another kind and reported as damaged. Both
        // streams are binary, since a translation of line ends would change the bytes.
        std::ifstream in(good, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    // A regular file used as a parent folder: a path below it cannot be created, whatever the
    // rights.
    const fs::path plain_file = folder / "файл вместо папки";
    std::ofstream(plain_file) << "x";

    struct file_case {
        const char* name;
        std::string first;
        std::string second;
        std::string out;
        std::string message_start;
    };
    const std::string good_text = path_utf8(good);
    const std::string out_text = path_utf8(folder / "out");
    // The output's name taken by a folder.
    const fs::path taken = folder / "занято";
    // The output's name becomes a folder with another one inside. Not being empty, it cannot be
    // cleared away by a simple remove, so the run has to report the name as taken.
    fs::create_directories(taken / testing::utf8_path(output_name) / "внутри");
    const std::string output_text(messages::choose_short_output);
    // When both inputs are unreadable the first one is named, so the inputs are dealt with in
    // order. An empty path is not treated as a missing file but gets the request to choose the
    // files.
    const std::vector<file_case> cases = {
        {"a missing first file", path_utf8(folder / "нет.xlsx"), good_text, out_text,
         output_text + "\nПапка или файл не найдены"},
        {"a missing second file", good_text, path_utf8(folder / "нет.xlsx"), out_text,
         output_text + "\nПапка или файл не найдены"},
        {"an output folder that is a file", good_text, good_text, path_utf8(plain_file / "out"),
         output_text + "\nЧасть пути не является папкой"},
        {"an output name taken by a folder", good_text, good_text, path_utf8(taken),
         output_text + "\nИмя файла занято папкой"},
        {"a file that is no workbook", good_text, path_utf8(text_file), out_text,
         "Файл «текст.xlsx» не является книгой Excel (.xlsx).\nДля сравнения выберите своды, созданные на "
         "вкладке "
         "«Свод Работа в России»."},
        {"a damaged workbook", path_utf8(damaged), good_text, out_text, "Файл «повреждённый.xlsx» повреждён"},
        {"both unreadable: the first is reported", path_utf8(text_file), path_utf8(damaged), out_text,
         "Файл «текст.xlsx» не является книгой Excel"},
        {"no first file chosen", "", good_text, out_text, std::string(messages::choose_files)},
        {"no output folder chosen", good_text, good_text, "", std::string(messages::choose_files)},
    };
    for (const file_case& one : cases) {
        SCOPED_TRACE(one.name);
        // The run is called directly here, so the paths go in as texts, empty ones included, and
        // the switch for the charts keeps its default.
        const outcome result = prepare_diff_svod_portal(
            {.first_file = one.first, .second_file = one.second, .output_dir = one.out, .region_mode = "No"},
            at_10_20_30());
        EXPECT_EQ(result.kind, outcome::box::error);
        EXPECT_TRUE(result.text.starts_with(one.message_start)) << result.text;
        // The messages about paths and unchosen files are fixed and must match to the end. For the
        // unreadable workbooks the start is enough, which leaves room for details after it.
        if (one.message_start.starts_with(messages::choose_short_output) ||
            one.message_start == messages::choose_files) {
            EXPECT_EQ(result.text, one.message_start);
        }
        // No case may leave the output folder behind: the inputs have to be read before it is
        // created. The cases with another output path pass this check trivially.
        EXPECT_FALSE(fs::exists(folder / "out"));
    }
}

// A refusal by the file system is answered with one message, whether the output folder or an input
// file is the cause, because a workbook open in Excel is the usual reason.
TEST(prepare_diff_svod_portal, a_refused_file_asks_to_close_excel) {
    // Where file permissions do not bind the process, as for root on Linux, the steps below would
    // succeed and the test would fail without reason, so it is skipped.
    if (const auto reason = orvella::testing::permissions_unenforced()) {
        GTEST_SKIP() << *reason;
    }
    temp_folder folder;
    const fs::path summary = folder / "свод.xlsx";
    write_workbook(summary, small_summary(1));
    const fs::path locked = folder / "locked";
    fs::create_directory(locked);
    // The folder can be entered and listed but not written to, so reading the summary works and
    // the run fails when it creates its output.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(
        compare(summary, summary, locked),
        outcome::error("Закройте открытые файлы Excel (13, 'Permission denied')\nНет доступа: файл открыт в "
                       "другой программе или нет прав на запись"));
    // The rights are given back before the next step, so the second failure can come from the
    // unreadable summary alone.
    fs::permissions(locked, fs::perms::owner_all);
    fs::permissions(summary, fs::perms::none);
    EXPECT_EQ(
        compare(summary, summary, locked),
        outcome::error("Закройте открытые файлы Excel (13, 'Permission denied')\nНет доступа: файл открыт в "
                       "другой программе или нет прав на запись"));
    // The last step restores the file as well, so nothing is left locked when the temporary folder
    // goes out of scope.
    fs::permissions(summary, fs::perms::owner_all);
}

// The two callbacks are the run's only voice while it works, so their number, order and texts are
// fixed here. A change in the stages has to be carried over to the indexes below.
TEST(prepare_diff_svod_portal, reports_progress_and_the_time_of_each_stage) {
    temp_folder folder;
    const fs::path summary = folder / "свод.xlsx";
    write_workbook(summary, small_summary(1));
    run_context context = at_10_20_30();
    std::vector<double> shares;
    std::vector<std::string> texts;
    std::vector<std::string> stages;
    // The callbacks write to local vectors captured by reference, which is sound because the run
    // calls them before it returns.
    context.status = [&](const run_status& status) {
        shares.push_back(status.done);
        texts.push_back(status.text);
    };
    context.timing = [&](std::string_view stage, double seconds) {
        stages.emplace_back(stage);
        EXPECT_GE(seconds, 0.0);
    };
    ASSERT_EQ(compare(summary, summary, folder / "out", "No", context), outcome::info(messages::success));
    // The stages are timed once each for the whole run, not once per sheet. The charts are
    // switched off in this call and add no stage.
    EXPECT_EQ(stages, (std::vector<std::string>{"reading", "comparing", "writing"}));
    // The comparing stage's start and one report per compared sheet, the writing stage's start and
    // one report per written sheet, the saving stage's start.
    ASSERT_EQ(shares.size(), 15U);
    // The share of work done may stand still but must not go back, also not where one stage hands
    // over to the next.
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_EQ(texts.front(), "Сравнение сводов…");
    // The reports are 1 + 6 + 1 + 6 + 1 = 15. Index 0 starts the comparison, 1 to 6 follow its
    // sheets, 7 starts the writing, 8 to 13 follow the written sheets and 14 is the saving. The
    // empty sheet at the end is not counted among the six.
    EXPECT_EQ(texts[6], "Сравнение сводов… 6 из 6 листов");
    EXPECT_EQ(texts[7], "Запись книги изменений…");
    EXPECT_EQ(texts[13], "Запись книги изменений… 6 из 6 листов");
    EXPECT_EQ(texts.back(), "Сохранение книги изменений…");
    // The bar stops short of its end: only the outcome ends it.
    EXPECT_EQ(shares.back(), 0.78);
}

#ifndef _WIN32
// The test is left out on Windows because a file that is open there cannot in general be replaced
// by a rename. On POSIX systems the open handle keeps pointing to the old content.
TEST(prepare_diff_svod_portal, each_workbook_is_opened_once_for_all_its_sheets) {
    // Opened anew for every sheet, a workbook's package, styles and shared strings were read once
    // per sheet, and its size limits never added up. Opened once, a workbook replaced on disk
    // after the first sheet is compared does not change what the run reads.
    temp_folder folder;
    const fs::path first = folder / "первый.xlsx";
    const fs::path second = folder / "второй.xlsx";
    write_workbook(first, small_summary(2));
    write_workbook(second, small_summary(5));
    // The replacement is no workbook at all, so a second opening would end in an error and could
    // not pass unnoticed.
    std::ofstream(folder / "замена.xlsx") << "not a workbook";
    run_context context = at_10_20_30();
    // The status callback runs inside the comparison, which gives the test a moment between the
    // first sheet and the second to swap the file.
    context.status = [&](const run_status& status) {
        if (status.text == "Сравнение сводов… 1 из 6 листов")
            fs::rename(folder / "замена.xlsx", second);
    };
    ASSERT_EQ(compare(first, second, folder / "out", "No", context), outcome::info(messages::success));
    // This sheet is compared after the swap, so its correct values show that they came from the
    // workbook opened at the start. The success alone would not show that the right data was read.
    EXPECT_EQ(read_values(folder / "out" / testing::utf8_path(output_name), "Муниципалитеты отрасли").rows,
              (std::vector<table_row>{{"Энск+&+Торговля", 2, 2, 0, 0, 0, 100}}));
}
#endif

// Cancelling leaves the run as an exception and not as an outcome, so a caller can tell it from a
// failure and need not show a message.
TEST(prepare_diff_svod_portal, a_cancelled_comparison_writes_nothing) {
    temp_folder folder;
    const fs::path summary = folder / "свод.xlsx";
    write_workbook(summary, small_summary(1));
    // The first point lies in the middle of the comparison, the second at the start of writing.
    // The second also shows that the output folder is not yet created when that stage begins.
    for (const std::string stop_at : {"Сравнение сводов… 3 из 6 листов", "Запись книги изменений…"}) {
        SCOPED_TRACE(stop_at);
        run_context context = at_10_20_30();
        auto cancel = std::make_shared<cancellation>();
        context.cancel = cancel;
        context.status = [&](const run_status& status) {
            // The request is made from within a status report, as a user's click during the run
            // would be. The callback itself does not throw; the run notices the request afterwards
            // and stops.
            if (status.text == stop_at)
                cancel->request();
        };
        const fs::path out = folder / "out";
        EXPECT_THROW(compare(summary, summary, out, "No", context), cancelled);
        // Both rounds use the same folder, which works because neither of them may create it.
        EXPECT_FALSE(fs::exists(out));
    }
}

// --- The charts workbook ---------------------------------------------------------------------------

TEST(prepare_diff_svod_portal, charts_the_largest_changes_once_the_workbook_of_changes_is_written) {
    // The charts are an addition to the workbook of changes: that workbook is expected in each
    // case here, whether the charts are written, not needed, switched off or impossible to write.
    temp_folder folder;
    const fs::path first = folder / "первый.xlsx";
    const fs::path second = folder / "второй.xlsx";
    write_workbook(first, small_summary(2));
    write_workbook(second, small_summary(5));
    const std::string charts_name = "Графики изменений 10_20_30.xlsx";
    const std::string success(messages::success);
    struct case_ {
        std::string_view name;
        fs::path second;
        std::string no_charts;
        bool name_taken = false;
        // A function checks the outcome because the cases need different strictness: three compare
        // the whole text, while the failed charts end in a reason whose wording is left open.
        std::function<void(const outcome&)> check;
        std::vector<std::string> files;
    };
    const case_ cases[] = {
        {"two dates",
         second,
         "",
         false,
         [&](const outcome& result) {
             EXPECT_EQ(result,
                       outcome::info(success + "\n\nГрафики записаны в книгу «" + charts_name + "»."));
         },
         {charts_name, std::string(output_name)}},
        {"the same summary twice",
         first,
         "",
         false,
         [&](const outcome& result) {
             // With no changed count there is nothing to draw. This is still a success, and the
             // text says why no second workbook is found in the folder.
             EXPECT_EQ(result, outcome::info(success +
                                             "\n\nКоличество вакансий ни на одном листе не изменилось: книга "
                                             "графиков изменений не записана."));
         },
         {std::string(output_name)}},
        {"the command line's --no-charts",
         second,
         "Yes",
         false,
         [&](const outcome& result) { EXPECT_EQ(result, outcome::info(success)); },
         {std::string(output_name)}},
        {"the charts workbook's name taken by a folder",
         second,
         "",
         true,
         [&](const outcome& result) {
             // The outcome is an error although its text begins with the message of success: the
             // changes were saved and only the charts failed, and the user has to learn both.
             EXPECT_EQ(result.kind, outcome::box::error);
             EXPECT_TRUE(result.text.starts_with(success + "\n\nКнигу графиков «" + charts_name +
                                                 "» записать не удалось: "))
                 << result.text;
         },
         {charts_name, std::string(output_name)}},
    };
    for (const case_& one : cases) {
        SCOPED_TRACE(one.name);
        const fs::path out = folder / "out";
        // Every case starts from an empty place, so a charts workbook from the case before cannot
        // satisfy the list of files. Removing a folder that does not exist is no error, which the
        // first round needs.
        fs::remove_all(out);
        if (one.name_taken) {
            fs::create_directories(out / testing::utf8_path(charts_name));
        }
        // The run is called directly because compare() switches the charts off.
        one.check(prepare_diff_svod_portal({.first_file = path_utf8(first),
                                            .second_file = path_utf8(one.second),
                                            .output_dir = path_utf8(out),
                                            .region_mode = "No",
                                            .no_charts = one.no_charts},
                                           at_10_20_30()));
        // The listing includes folders, so in the last case the charts' name appears for the
        // folder that takes it and not for a written workbook.
        EXPECT_EQ(files_in(out), one.files);
        // The workbook of changes is there whatever came of the charts.
        EXPECT_EQ(read_values(out / testing::utf8_path(output_name), "Муниципалитеты отрасли").rows,
                  (std::vector<table_row>{{"Энск+&+Торговля", 2, 2, 0, 0, 0, 100}}));
    }

    // Only the sheets whose counts changed, in the workbook's order; the salaries are no counts.
    const fs::path charts = folder / "out" / testing::utf8_path(charts_name);
    // The last case left a folder under the charts' name, which would block the file needed now.
    fs::remove_all(folder / "out");
    ASSERT_EQ(prepare_diff_svod_portal({.first_file = path_utf8(first),
                                        .second_file = path_utf8(second),
                                        .output_dir = path_utf8(folder / "out"),
                                        .region_mode = "No"},
                                       at_10_20_30())
                  .kind,
              outcome::box::information);
    // The municipality and social sheets are equal in both summaries and get no chart. The mean
    // salary of "Торговля" does differ, 20002 against 20005, but salaries are not charted. Each
    // chart has its own data sheet, and these follow after the charts.
    EXPECT_EQ(
        testing::tab_names(charts),
        (std::vector<std::string>{"Вакансии для динамики", "Вакансии по отраслям", "Данные 1", "Данные 2"}));
    const testing::read_chart vacancies = testing::read_chart_part(charts, 1);
    EXPECT_EQ(vacancies.title, "Вакансии для динамики");
    ASSERT_EQ(vacancies.series.size(), 1U);
    // The label joins the vacancy with its employer, since names of vacancies alone may repeat.
    // "Повар" keeps its 3 workplaces and is left out; "Сварщик" goes from 2 to 5 and gives the
    // value 3.
    EXPECT_EQ(vacancies.series[0].categories.cached, std::vector<std::string>{"Сварщик (Лютик)"});
    EXPECT_EQ(vacancies.series[0].values.cached, std::vector<std::string>{"3"});
    const testing::read_chart industries = testing::read_chart_part(charts, 2);
    EXPECT_EQ(industries.kind, "barChart");
    // In a chart file "bar" stands for horizontal bars and "col" for upright ones, so long names
    // of industries can be read beside their bars.
    EXPECT_EQ(industries.direction, "bar");
    ASSERT_EQ(industries.series.size(), 1U);
    // Row 1 of the data sheet is its header, and the two changed rows fill A2 to A3. The range
    // must end with the data, or the chart would show empty categories.
    EXPECT_EQ(industries.series[0].categories.formula, "'Данные 2'!$A$2:$A$3");
    // "Торговля" rises from 2 to 5 and the total from 5 to 8, so both changes are 3.
    // "Строительство" and "Связь" did not change and are missing. The cached texts are what a
    // viewer shows before it recalculates the formulas.
    EXPECT_EQ(industries.series[0].categories.cached, (std::vector<std::string>{"Итого", "Торговля"}));
    EXPECT_EQ(industries.series[0].values.cached, (std::vector<std::string>{"3", "3"}));
    // The fill is set per point and not per series; both points here are rises and share one
    // colour. The pairs hold the index of the point, counted from 0, and its RGB value.
    EXPECT_EQ(industries.series[0].point_fills,
              (std::vector<std::pair<std::size_t, std::string>>{{0, "90EE90"}, {1, "90EE90"}}));
}

}  // namespace
}  // namespace orvella::summary_dynamics
