/*
 * Tests the May 2025 monitoring in layers: single ИНН and КПП values, rows built in memory,
 * workbooks written to a temporary folder, and finally the output tables. A workbook check appends
 * its faults to the caller's error list and collects results in a state that the caller creates
 * first. An accepted workbook leaves a tally by code and its target rows there, while a rejected
 * one leaves no tally but can still leave its specialty names. The output tests skip the files and
 * pass hand-made names and tallies straight to the functions that build the tables.
 */
#include "monitoring/monitoring_may_2025.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "monitoring/monitoring_2025_fixtures.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::monitoring {
namespace {

using testing::at_09_05_03;
using testing::consistent_counts;
using testing::cook_name;
using testing::described_rows;
using testing::it_name;
using testing::main_row;
using testing::may_target_row;
using testing::read_values;
using testing::temp_folder;
using testing::write_may_workbook;

// Allowed digit counts for an ИНН: 10 for a legal entity, 12 for a sole proprietor.
constexpr std::array<std::size_t, 2> inn_lengths = {10, 12};

TEST(monitoring_may_2025, checks_inn_and_kpp_pairs) {
    // Both verdicts are stored because the КПП cannot be judged alone: the same nine digits are
    // right beside a 10-digit ИНН and wrong beside a 12-digit one.
    struct pair_case {
        cell inn;
        cell kpp;
        std::string_view inn_result;
        std::string_view kpp_result;
    };
    // An ИНН of a wrong length makes the КПП wrong whatever it holds, even when it is empty.
    // Digits are counted in the first unbroken run, so text before the number does no harm, but a
    // hyphen inside it cuts 7801-234567 down to 4 digits.
    const pair_case cases[] = {
        {cell("7801234567"), cell("780101001"), right_text, right_text},    // legal entity
        {cell("780123456789"), cell(), right_text, right_text},             // sole proprietor
        {cell("780123456789"), cell("780101001"), right_text, wrong_text},  // proprietor with a КПП
        {cell("7801234567"), cell(), right_text, wrong_text},               // legal entity without one
        {cell("78012345678"), cell("780101001"), wrong_text, wrong_text},   // 11 digits
        {cell("78012345678"), cell(), wrong_text, wrong_text},
        {cell(), cell("780101001"), wrong_text, wrong_text},
        {cell(), cell(), wrong_text, wrong_text},
        {cell("7801234567"), cell("78010100"), right_text, wrong_text},           // 8-digit КПП
        {cell("ИНН 7801234567"), cell("КПП 780101001"), right_text, right_text},  // first digit run
        {cell("7801-234567"), cell("780101001"), wrong_text, wrong_text},  // the first run has 4 digits
        {cell("нет"), cell("нет"), wrong_text, wrong_text},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.inn.to_text() + " / " + c.kpp.to_text());
        // The lengths are passed in for the ИНН, while check_kpp takes the ИНН itself and derives
        // from it whether a КПП is needed.
        EXPECT_EQ(check_dight(c.inn, inn_lengths), c.inn_result);
        EXPECT_EQ(check_kpp(c.inn, c.kpp), c.kpp_result);
    }
}

// Builds checked input without a workbook. Data rows and sheet_rows run in parallel, so the row at
// index 3 carries sheet row 4 + 3 = 7. The default of 4 is the first row under a header on row 3.
form_rows main_rows(std::vector<std::vector<cell>> rows, std::size_t first_row = 4) {
    form_rows result;
    const auto headers = testing::may_main_headers();
    result.data.columns.assign(headers.begin(), headers.end());
    for (std::size_t idx = 0; idx < rows.size(); ++idx) {
        // Pads short rows with empty cells, so that the checks find a cell for every column. The
        // rows were passed by value, so the caller's rows stay as they were.
        rows[idx].resize(headers.size());
        result.data.rows.push_back(rows[idx]);
        result.sheet_rows.push_back(first_row + idx);
    }
    return result;
}

TEST(monitoring_may_2025, main_rules_name_the_sheet_row) {
    // Positions count from column 2 as 0, sub-columns included: 3 is column 3.2, 8 is column 4.3,
    // 21 is column 17 and 22 is column 18. Each call starts from fresh consistent counts, so a
    // case differs from them in one value.
    auto counts_with = [](std::size_t position, std::int64_t value) {
        auto counts = consistent_counts();
        counts[position] = value;
        return counts;
    };
    struct rule_case {
        std::string label;
        std::vector<std::int64_t> counts;
        std::vector<std::string> descriptions;
    };
    // Descriptions are compared character by character, so the spacing around colons and brackets
    // is part of what is tested.
    const std::string first =
        "Не выполняется условие:на листе 1. Форма сбора Колонка 2 = сумма колонок (3,4,5 по 17)";
    const std::string second =
        "Не выполняется условие: на листе 1. Форма сбора Колонка 3 >= значений в колонках  (3.1, 3.2, 3.3)";
    const std::string third =
        "Не выполняется условие: на листе 1. Форма сбора Колонка 4 >= значений в колонках(4.1, 4.2, 4.3)";
    // The consistent total is 10 = 6 + 4. A total of 11 breaks it, and so does a 1 in column 17,
    // which raises the parts to 11. Sub-columns are compared one by one and not added up: with 3.1
    // at 6, the three give 6 + 2 + 1 = 9 against 6 in column 3, and no error follows because none
    // of them exceeds it.
    const rule_case cases[] = {
        {"consistent", consistent_counts(), {}},
        {"total one above the parts", counts_with(0, 11), {first}},
        {"column 17 counts in the sum", counts_with(21, 1), {first}},
        {"column 18 is not checked", counts_with(22, 500), {}},
        {"3.2 above 3", counts_with(3, 7), {second}},
        {"4.3 above 4", counts_with(8, 5), {third}},
        {"3.1 equal to 3", counts_with(2, 6), {}},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.label);
        // The wrong row is the fourth data row: sheet row 7.
        const form_rows rows =
            main_rows({main_row(it_name), main_row(it_name), main_row(it_name), main_row(it_name, c.counts)});
        std::vector<std::string> found;
        // The three consistent rows in front must give no errors, so each location has to be that
        // of the last row.
        for (const error_row& error : check_error_main_may_2025(rows, "Колледж")) {
            EXPECT_EQ(error.file_name, "Колледж");
            EXPECT_EQ(error.location, cell("Строка 7"));
            found.push_back(error.description);
        }
        EXPECT_EQ(found, c.descriptions);
    }
}

TEST(monitoring_may_2025, counts_only_cells_of_digits) {
    // "5.0" and " 5" count 0: a total of 5 written so against parts of 5 is wrong, and a part
    // written so leaves the total alone.
    auto row = main_row(it_name, {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Index 3 is column 2, and column 3 holds the matching 5. Read as 0, the total no longer
    // equals its parts.
    row[3] = cell("5.0");
    EXPECT_EQ(check_first_error_may_2025(main_rows({row}), "К").size(), 1U);
    row[3] = cell(" 5");
    EXPECT_EQ(check_first_error_may_2025(main_rows({row}), "К").size(), 1U);
    // Text made of digits alone counts like a number, so 5 = 5 holds.
    row[3] = cell("5");
    EXPECT_TRUE(check_first_error_may_2025(main_rows({row}), "К").empty());
}

/// Runs one workbook through the checks and returns the error rows as (where, description).
std::vector<std::pair<std::string, std::string>> errors_of(const std::filesystem::path& file,
                                                           may_2025_state& state) {
    // The error list is new on each call, but the state belongs to the caller and would gather
    // results over several calls.
    error_rows errors;
    // The name for the error rows is passed separately from the path, so it need not match the
    // file on disk.
    check_may_2025_workbook(file, "Колледж", errors, state);
    std::vector<std::pair<std::string, std::string>> found;
    for (const error_row& error : errors) {
        EXPECT_EQ(error.file_name, "Колледж");
        // An error about the whole workbook has an empty location cell, which becomes an empty
        // string in the expected pairs.
        found.emplace_back(error.location.to_text(), error.description);
    }
    return found;
}

// Closes the list for workbooks that got as far as the checks of codes and rows. Faults in the
// header or an empty main sheet end the processing with their own row and without this one.
const std::string rejected = "В файле обнаружены ошибки!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!";

TEST(monitoring_may_2025, rejects_workbooks_by_their_faults) {
    temp_folder folder;
    // Each case writes its own workbook through a callback. An empty error list means that the
    // workbook must be accepted.
    struct workbook_case {
        std::string label;
        std::function<void(const std::filesystem::path&)> write;
        std::vector<std::pair<std::string, std::string>> errors;
    };
    // The missing specialties are printed in braces, the exceeded ones below in square brackets;
    // both forms are compared exactly.
    const std::string presence = "На листе 3. Целевики обнаружены специальности {'" + cook_name +
                                 "'} которых нет на листе 1. Форма сбора!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!";
    const std::string over =
        "На листе 3. Целевики обнаружены специальности ['" + cook_name +
        "'] численность выпускников которых превышает количество для этих специальностей "
        "указанное на листе 1. Форма сбора на листе 1. Форма сбора!!! ДАННЫЕ ФАЙЛА НЕ "
        "ОБРАБОТАНЫ !!!";
    const std::string inn =
        "Количество цифр в ИНН (колонка 3 на листе 3. Целевики) на указанной строке не равно 10 "
        "(юрлица) или 12 (в случае ИП)";
    const std::string kpp =
        "Количество цифр в КПП (колонка 4 на листе 3. Целевики) на указанной строке не равно 9 "
        "для юридических лиц или указан КПП для ИП";
    const workbook_case cases[] = {
        {"accepted",
         [](const auto& file) { write_may_workbook(file, {main_row(it_name)}, {may_target_row(it_name)}); },
         {}},
        {"header on row 4",
         [](const auto& file) {
             // Sheet row 3 then holds the title where the column numbers are expected, so all 26
             // columns are reported as missing.
             testing::write_form_workbook(file, {{.name = "1. Форма сбора",
                                                  .header_row = 4,
                                                  .headers = testing::may_main_headers(),
                                                  .rows = {}},
                                                 {.name = "3. Целевики",
                                                  .header_row = 3,
                                                  .headers = testing::numbers_up_to(27),
                                                  .rows = {}}});
         },
         {{"{'1', '1.1', '1.2', '2', '3', '3.1', '3.2', '3.3', '4', '4.1', '4.2', '4.3', '5', '6', '7', '8', "
           "'9', "
           "'10', '11', '12', '13', '14', '15', '16', '17', '18'}",
           "На листе 1. Форма сбора не найдены указанные колонки. Проверьте соответствие файла шаблону с "
           "сайта, "
           "строка с номерами колонок должна быть на третьй строке ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "}}},
        {"target columns 26 and 27 missing",
         [](const auto& file) {
             // The main sheet is in order, so the error must name the targets sheet and just the
             // two columns that numbers_up_to(25) leaves out.
             testing::write_form_workbook(file, {{.name = "1. Форма сбора",
                                                  .header_row = 3,
                                                  .headers = testing::may_main_headers(),
                                                  .rows = {main_row(it_name)}},
                                                 {.name = "3. Целевики",
                                                  .header_row = 3,
                                                  .headers = testing::numbers_up_to(25),
                                                  .rows = {}}});
         },
         {{"{'26', '27'}",
           "На листе 3. Целевики не найдены указанные колонки. Проверьте соответствие файла шаблону с сайта, "
           "строка с номерами колонок должна быть на третьй строке ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "}}},
        {"main sheet without names",
         [](const auto& file) {
             // A name made of a blank counts as no name. The row is dropped, and the sheet is then
             // treated as empty.
             auto unnamed = main_row(" ");
             write_may_workbook(file, {unnamed});
         },
         {{"Отсутствуют коды специальностей в колонке 1",
           "Лист 1. Форма сбора пустой. ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "}}},
        {"rows without a name are neither checked nor counted",
         [](const auto& file) {
             // A total of 99 against parts of 0 would break the sum rule if the row were checked.
             auto unnamed =
                 main_row("", {99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
             // Replaces the empty text from main_row with a cell that has no value at all.
             unnamed[0] = cell();
             write_may_workbook(file, {unnamed, main_row(it_name)}, {});
         },
         {}},
        {"a main code that is a date",
         [](const auto& file) {
             // The date begins like a code, 01.09.20, and must still be refused. Two bad values
             // give one error row for the sheet, without a row number.
             write_may_workbook(file, {main_row("01.09.2023"), main_row("Итого")});
         },
         {{"",
           "Некорректные значения в колонке 1 Код и наименование профессии/специальности на листе 1. Форма "
           "сбора.Вместо кода присутствует дата,в колонке есть слово Итого и т.п. проверьте правильность "
           "заполнения колонки 1!!!"},
          {"", rejected}}},
        {"a target code that is a word",
         [](const auto& file) { write_may_workbook(file, {main_row(it_name)}, {may_target_row("Итого")}); },
         {{"",
           "Некорректные значения в колонке 1 Код и наименование профессии/специальности на листе 3. "
           "Целевики.Вместо кода присутствует дата, слово Итого и т.п. проверьте правильность заполнения "
           "колонки 1!!!"},
          {"", rejected}}},
        {"a wrong main row and a wrong target row",
         [](const auto& file) {
             // Column 5 keeps its 2 while column 6, the only part that was filled, drops to 1.
             auto target = may_target_row(it_name);
             target[5] = cell(std::int64_t{1});
             // The second main row has a total of 1 and no parts, so it fails on sheet row 5.
             // Errors of the main sheet come before those of the targets sheet, although the
             // target row number is lower.
             write_may_workbook(file, {main_row(it_name), main_row(it_name, {1})}, {target});
         },
         {{"Строка 5",
           "Не выполняется условие:на листе 1. Форма сбора Колонка 2 = сумма колонок (3,4,5 по 17)"},
          {"Строка 4", "Не выполняется условие:на листе 3. Целевики Колонка 5 = сумма колонок 6:27"},
          {"", rejected}}},
        {"a target specialty missing on the main sheet",
         [](const auto& file) {
             // A specialty absent from the main sheet has 0 graduates there, so its 2 target
             // graduates also exceed the number, and both errors are expected.
             write_may_workbook(file, {main_row(it_name)},
                                {may_target_row(it_name), may_target_row(cook_name)});
         },
         {{"", presence}, {"", over}, {"", rejected}}},
        {"more target graduates than graduates",
         [](const auto& file) {
             // Neither row alone is above the 10 graduates of the main sheet; their sum of 11 is.
             // The comparison must therefore add up the rows of a specialty first.
             write_may_workbook(file, {main_row(it_name)},
                                {may_target_row(it_name, cell("7801234567"), cell("780101001"), 6),
                                 may_target_row(it_name, cell("7801234567"), cell("780101001"), 5)});
         },
         {{"",
           "На листе 3. Целевики обнаружены специальности ['" + it_name +
               "'] численность выпускников которых превышает количество для этих специальностей указанное на "
               "листе 1. Форма сбора на листе 1. Форма сбора!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!"},
          {"", rejected}}},
        {"ИНН and КПП rows, ИНН first",
         [](const auto& file) {
             // The 11-digit ИНН on row 4 spoils both values, while the 12-digit one on row 5 is
             // right in itself and makes its КПП wrong. Small counts keep the comparison with the
             // main sheet out of the result.
             write_may_workbook(file, {main_row(it_name)},
                                {may_target_row(it_name, cell("78012345678"), cell("780101001"), 1),
                                 may_target_row(it_name, cell("780123456789"), cell("780101001"), 1)});
         },
         {{"Строка 4", inn}, {"Строка 4", kpp}, {"Строка 5", kpp}, {"", rejected}}},
    };
    int number = 0;
    for (const workbook_case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new name for each case, so no workbook replaces an earlier one.
        const auto file = folder / ("book" + std::to_string(number++) + ".xlsx");
        c.write(file);
        // A fresh state for each case, so that the tally count below speaks of this workbook
        // alone.
        may_2025_state state = make_may_2025_state();
        EXPECT_EQ(errors_of(file, state), c.errors);
        // Acceptance is all or nothing: any error leaves the workbook without a tally.
        EXPECT_EQ(state.tallies.size(), c.errors.empty() ? 1U : 0U);
    }
}

TEST(monitoring_may_2025, a_rejected_workbook_still_names_specialties) {
    temp_folder folder;
    // The cook row has a total of 1 without parts, which is enough to reject the workbook. The
    // trailing blank shows whether names are stored as they were read.
    write_may_workbook(folder / "a.xlsx",
                       {main_row(it_name + " "), main_row(it_name + " "), main_row(cook_name, {1})});
    may_2025_state state = make_may_2025_state();
    error_rows errors;
    check_may_2025_workbook(folder / "a.xlsx", "a", errors, state);
    EXPECT_FALSE(errors.empty());
    EXPECT_TRUE(state.tallies.empty());
    ASSERT_EQ(state.specialties.size(), 2U);  // repeated names once per workbook
    // The name is kept untrimmed, blank included.
    EXPECT_EQ(state.code_names.at("09.02.07"), it_name + " ");
}

TEST(monitoring_may_2025, tallies_rows_of_one_code_together) {
    temp_folder folder;
    // The first and third rows differ in name but share a code, which is what the tally goes by.
    write_may_workbook(folder / "a.xlsx",
                       {main_row(it_name), main_row(cook_name), main_row(it_name + " (очно)")},
                       {may_target_row(it_name)});
    may_2025_state state = make_may_2025_state();
    error_rows errors;
    check_may_2025_workbook(folder / "a.xlsx", "a", errors, state);
    // Stops here on failure, since a rejected workbook has no tally and the indexing below would
    // run past the end.
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(state.tallies.size(), 1U);
    const specialty_counts& it = state.tallies[0].codes.at("09.02.07");
    // The array starts at column 2, so index 0 is 10 + 10 from the two rows of this code.
    EXPECT_EQ(it[0], 20);   // column 2
    EXPECT_EQ(it[22], 14);  // column 18, added up though never checked
    ASSERT_EQ(state.targets.row_count(), 1U);
    // The file name is put in front of the template columns and moves them by one.
    EXPECT_EQ(state.targets.rows[0][0], cell("a"));
    EXPECT_EQ(state.targets.rows[0][5], cell(std::int64_t{2}));  // column 5 as a number
    EXPECT_EQ(state.targets.rows[0][3], cell("7801234567"));
}

}  // namespace
}  // namespace orvella::monitoring

namespace orvella::monitoring {
namespace {

// Cell kinds are dropped, so a count of 2 is compared as plain text.
std::vector<std::vector<std::string>> texts_of(const table& data) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : data.rows) {
        auto& out = rows.emplace_back();
        for (const cell& value : row) {
            out.push_back(value.to_text());
        }
    }
    return rows;
}

TEST(monitoring_2025_outputs, specialty_name_sheets) {
    const std::string it_other = "09.02.07 Информационные системы";
    // Pairs of workbook and specialty name, deliberately out of order to show the sorting. One
    // name has a leading blank, and two have no code.
    const std::vector<sheet_table> sheets = create_specialty_name_tables({
        {"b", it_name},
        {"a", " " + it_name},
        {"a", cook_name},
        {"c", it_name},
        {"c", "Итого"},
        {"d", "Всего"},
        {"d", it_other},
    });
    ASSERT_EQ(sheets.size(), 4U);
    EXPECT_EQ(sheets[0].sheet, "Дублирующиеся коды");
    // Trimmed and made distinct again: the name with a leading blank counts once; names without a
    // code share "error".
    EXPECT_EQ(texts_of(sheets[0].data),
              (std::vector<std::vector<std::string>>{
                  {it_name, "09.02.07"}, {it_other, "09.02.07"}, {"Всего", "error"}, {"Итого", "error"}}));
    EXPECT_EQ(sheets[1].sheet, "Уникальные");
    // Names are not trimmed on this sheet, so the variant with a leading blank is a separate entry
    // and sorts first, a blank being lower than a digit.
    EXPECT_EQ(texts_of(sheets[1].data),
              (std::vector<std::vector<std::string>>{
                  {" " + it_name}, {it_other}, {it_name}, {cook_name}, {"Всего"}, {"Итого"}}));
    EXPECT_EQ(sheets[2].sheet, "Свод по количеству");
    EXPECT_EQ(sheets[2].data.columns,
              (std::vector<std::string>{"Специальность/профессия", "Количество ПОО в которых она есть"}));
    // Workbooks b and c. The name in workbook a has the leading blank and is counted apart.
    EXPECT_EQ(texts_of(sheets[2].data)[2], (std::vector<std::string>{it_name, "2"}));
    EXPECT_EQ(sheets[3].sheet, "Полный список");
    // Ascending by name; equal names keep the order they came in.
    EXPECT_EQ(texts_of(sheets[3].data)[2], (std::vector<std::string>{"b", it_name}));
    // Workbook c was given after b, and the sort must not swap them.
    EXPECT_EQ(texts_of(sheets[3].data)[3], (std::vector<std::string>{"c", it_name}));
}

TEST(monitoring_2025_outputs, summary_adds_up_workbooks_by_code) {
    // Tallies are filled by hand with one value in all columns, so a sum shows at once which
    // workbooks went into it.
    file_tally first{.file = "a", .codes = {}};
    first.codes["09.02.07"].fill(1);
    first.codes["43.02.15"].fill(2);
    file_tally second{.file = "b", .codes = {}};
    // Workbook b has no entry for 43.02.15, so the codes of the tallies need not match.
    second.codes["09.02.07"].fill(10);
    // The name for 09.02.07 starts with a letter, which sorts after the digits of the cook's name.
    // Sorting by code would give the opposite order.
    const code_name_map names{{"09.02.07", "Я последняя по имени 09.02.07 "}, {"43.02.15", cook_name}};
    // The caller names the columns to leave blank; they keep their places between column 1 and
    // column 2.
    static constexpr std::array<std::string_view, 2> empty_columns = {"1.1", "1.2"};
    const table summary = create_summary_table({first, second}, names, empty_columns);
    EXPECT_EQ(summary.columns, testing::may_main_headers());
    ASSERT_EQ(summary.row_count(), 2U);
    EXPECT_EQ(summary.rows[0][0], cell(cook_name));  // rows by full name, not by code
    EXPECT_EQ(summary.rows[1][0], cell("Я последняя по имени 09.02.07 "));
    EXPECT_TRUE(summary.rows[1][1].is_empty());
    // Index 3 is column 2: 1 from workbook a and 10 from workbook b.
    EXPECT_EQ(summary.rows[1][3], cell(std::int64_t{11}));
    // The last column, 18, is added up in the same way.
    EXPECT_EQ(summary.rows[1][25], cell(std::int64_t{11}));
}

}  // namespace
}  // namespace orvella::monitoring
