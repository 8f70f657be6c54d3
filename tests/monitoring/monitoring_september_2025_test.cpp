/*
 * Tests the rules that September 2025 monitoring workbooks must meet, on two levels. The
 * target_training_checks cases build rows in memory with target_rows and call single checks, which
 * return the error rows they find, so an empty result means that the rows pass. The
 * monitoring_september_2025 cases mostly write real workbooks into a temporary folder and pass
 * them to check_september_2025_workbook. That call appends to an error list and to a
 * september_2025_state, which gathers tallies, nosologies and targets over successive workbooks. A
 * case that wants an isolated result therefore makes a new state first.
 */
#include "monitoring/monitoring_september_2025.hpp"

#include <gtest/gtest.h>

#include "monitoring/monitoring_2025_fixtures.hpp"
#include "monitoring/target_training_checks.hpp"

namespace orvella::monitoring {
namespace {

using testing::cook_name;
using testing::in_force_placement;
using testing::it_name;
using testing::nosology_row;
using testing::september_main_row;
using testing::september_target_row;
using testing::temp_folder;
using testing::write_september_workbook;

/// Rows under the columns "1" ... "10", numbered from sheet row 3.
form_rows target_rows(std::vector<std::vector<cell>> rows) {
    form_rows result;
    // The names are texts because the checks look a column up by name: check_inn_target is given
    // "5" and check_dupl "2".
    for (int number = 1; number <= 10; ++number) {
        result.data.columns.push_back(std::to_string(number));
    }
    for (std::size_t idx = 0; idx < rows.size(); ++idx) {
        // Brings each row to one cell per column name, filling a shorter one with empty cells.
        rows[idx].resize(10);
        result.data.rows.push_back(rows[idx]);
        // Index 0 stands for sheet row 3, so a fault in the second row given is reported on row 4.
        result.sheet_rows.push_back(3 + idx);
    }
    return result;
}

// The three kinds belong in column 8 and the three reasons below them in column 9. Each kind has a
// reason of its own side, and a terminated row passes the employers check only with such a pair.
const std::string graduate_kind =
    "расторгнут по инициативе выпускника с возмещением заказчику расходов на меры поддержки";
const std::string employer_kind = "расторгнут по инициативе работодателя с выплатой компенсации";
const std::string independent_kind =
    "расторгнут по соглашению сторон или по независящим от сторон обстоятельствам";
const std::string graduate_reason =
    "отказ выпускника от трудоустройства в связи с низким уровнем заработной платы";
const std::string employer_reason =
    "отказ работодателя от трудоустройства и выполнения условий договора (по иным причинам)";
const std::string independent_reason =
    "по независящим причинам: смерть выпускника, тяжелое состояние здоровья";
// Accepted in column 10 of a terminated row; "другое" in its place fails the check of columns 6 to
// 10.
const std::string after = "самозанятый";

// Columns 6 and 7 pass as "действует" with a listed placement or as "расторгнут" with column 7
// empty. Columns 6 to 10 pass as "действует" with 8 to 10 empty, or as "расторгнут" with 8, 9 and
// 10 each taken from its own list. The employers check passes when column 6 is exactly "действует"
// or when columns 8 and 9 name the same side.
TEST(target_training_checks, columns_six_to_ten) {
    struct state_case {
        std::string label;
        std::vector<cell> state;  // columns 6 to 10
        bool six_seven;           // true: the check passes
        bool six_ten;
        bool employers;
    };
    const cell none;
    // The capital letter shows that column 6 is compared exactly: "Действует" is neither state, so
    // the first two checks fail whatever stands beside it. The employers check then rests on the
    // pair alone and passes with an employer's kind and reason but fails with both cells empty. In
    // column 7 of a terminated row an empty text counts as filled, unlike an empty cell.
    const state_case cases[] = {
        {"in force, placed",
         {cell("действует"), cell(in_force_placement), none, none, none},
         true,
         true,
         true},
        {"in force, nothing placed", {cell("действует"), none, none, none, none}, false, true, true},
        {"in force, placement not in list A",
         {cell("действует"), cell("работает"), none, none, none},
         false,
         true,
         true},
        {"in force with a termination",
         {cell("действует"), cell(in_force_placement), cell(employer_kind), none, none},
         true,
         false,
         true},
        {"terminated by the employer",
         {cell("расторгнут"), none, cell(employer_kind), cell(employer_reason), cell(after)},
         true,
         true,
         true},
        {"terminated by the graduate",
         {cell("расторгнут"), none, cell(graduate_kind), cell(graduate_reason), cell(after)},
         true,
         true,
         true},
        {"terminated independently",
         {cell("расторгнут"), none, cell(independent_kind), cell(independent_reason), cell(after)},
         true,
         true,
         true},
        {"graduate's termination for the employer's reason",
         {cell("расторгнут"), none, cell(graduate_kind), cell(employer_reason), cell(after)},
         true,
         true,
         false},
        {"terminated with a placement",
         {cell("расторгнут"), cell(in_force_placement), cell(employer_kind), cell(employer_reason),
          cell(after)},
         false,
         true,
         true},
        {"terminated, column 7 blanks alone (trimmed to an empty text)",
         {cell("расторгнут"), cell(""), cell(employer_kind), cell(employer_reason), cell(after)},
         false,
         true,
         true},
        {"terminated without column 10",
         {cell("расторгнут"), none, cell(employer_kind), cell(employer_reason), none},
         true,
         false,
         true},
        {"terminated, column 10 not in list D",
         {cell("расторгнут"), none, cell(employer_kind), cell(employer_reason), cell("другое")},
         true,
         false,
         true},
        {"terminated, column 8 in list C",
         {cell("расторгнут"), none, cell(employer_reason), cell(employer_reason), cell(after)},
         true,
         false,
         false},
        {"capital letter, a pair of one side",
         {cell("Действует"), none, cell(employer_kind), cell(employer_reason), none},
         false,
         false,
         true},
        {"capital letter, no pair",
         {cell("Действует"), cell(in_force_placement), none, none, none},
         false,
         false,
         false},
        {"empty column 6, no pair", {none, none, none, none, none}, false, false, false},
        {"empty column 6, a pair of one side",
         {none, none, cell(graduate_kind), cell(graduate_reason), none},
         false,
         false,
         true},
    };
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.label);
        const form_rows rows = target_rows({september_target_row(it_name, cell("1"), c.state)});
        // Comparing empty() with the flag catches both a missed fault and a false alarm. The three
        // checks are independent, so one row can pass some of them and fail the others.
        EXPECT_EQ(check_six_seven_target(rows, "К", "3. Целевики").empty(), c.six_seven);
        EXPECT_EQ(check_six_ten_target(rows, "К", "3. Целевики").empty(), c.six_ten);
        EXPECT_EQ(check_employers_target(rows, "К", "3. Целевики").empty(), c.employers);
    }
}

// The faulty row stands second, so the expected "Строка 4" has to come from sheet_rows and not
// from the index 1. Its "Действует" comes without a termination pair, which makes it the one row
// that fails the employers check too.
TEST(target_training_checks, messages_name_the_sheet_and_the_row) {
    const form_rows rows =
        target_rows({september_target_row(it_name, cell("1")),
                     september_target_row(it_name, cell("2"), {cell("Действует")}, cell("Нет ИНН"))});
    const error_rows errors = check_inn_target(rows, "5", "К", "3. Целевики");
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0], (error_row{"К", cell("Строка 4"),
                                    "ИНН на листе 3. Целевики должен состоять из 10 или 12 цифр"}));
    const error_rows employers = check_employers_target(rows, "К", "3. Целевики");
    ASSERT_EQ(employers.size(), 1U);
    // The whole text is compared, so its doubled space and the semicolons without a following
    // space are part of what the check must produce.
    EXPECT_EQ(employers[0].description,
              "Если на листе 3. Целевики  в колонке 8 выбраны варианты «Расторгнут по инициативе "
              "работодателя…» то в "
              "колонке 9 должны быть только варианты «Отказ работодателя…»;если в колонке 8 выбраны варианты "
              "«Расторгнут по инициативе выпускника…» то в колонке 9 должны быть только варианты «Отказ "
              "выпускника…»;если в колонке 8 выбраны варианты «Расторгнут соглашению сторон…» то в колонке 9 "
              "должны "
              "быть только варианты «По независящим причинам…».");
}

// Length alone decides: 10 or 12 characters pass, 11 or 7 do not. The ten Cyrillic letters pass as
// well although they take 20 bytes in UTF-8, so a count of bytes would break this case.
TEST(target_training_checks, inn_counts_characters) {
    struct inn_case {
        cell inn;
        bool right;
    };
    for (const inn_case& c : {inn_case{cell("7801234567"), true}, inn_case{cell("780123456789"), true},
                              inn_case{cell("78012345678"), false}, inn_case{cell("Нет ИНН"), false},
                              inn_case{cell("абвгдежзик"), true}, inn_case{cell(""), false}}) {
        SCOPED_TRACE(c.inn.to_text());
        const form_rows rows =
            target_rows({september_target_row(it_name, cell("1"), {cell("действует")}, c.inn)});
        EXPECT_EQ(check_inn_target(rows, "5", "К", "3. Целевики").empty(), c.right);
    }
}

/// The error rows of one workbook as (location, description).
std::vector<std::pair<std::string, std::string>> errors_of(const std::filesystem::path& file,
                                                           september_2025_state& state) {
    // The list starts empty on every call while the state belongs to the caller, so the result
    // covers this workbook alone even when the state already holds others.
    error_rows errors;
    check_september_2025_workbook(file, "К", errors, state);
    std::vector<std::pair<std::string, std::string>> found;
    for (const error_row& error : errors) {
        // As text, an integer location 3 and the text "3" look the same;
        // check_dupl_locates_by_a_bare_number tests the kind of cell.
        found.emplace_back(error.location.to_text(), error.description);
    }
    return found;
}

const std::string first_rule =
    "Не выполняется условие:на листе 1. Форма сбора Колонка 2 = сумма колонок (3,4,5 по 17)";
// Ends the list of a workbook whose rows broke a rule, with an empty location. A header that is
// not found has its own text and comes without this row.
const std::string rejected = "В файле обнаружены ошибки!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!";

// The row of column numbers is accepted on sheet row 4 or 3, and the data are read from the row
// right below it.
TEST(monitoring_september_2025, main_header_on_row_four_or_three) {
    temp_folder folder;
    for (const int header_row : {4, 3}) {
        SCOPED_TRACE(header_row);
        const auto file = folder / ("book" + std::to_string(header_row) + ".xlsx");
        // The first row, given a lone count of 1, breaks the sum rule. It is reported on row 5
        // under a header on row 4 and on row 4 under a header on row 3, while the second row adds
        // nothing.
        write_september_workbook(file, {september_main_row(it_name, {1}), september_main_row(cook_name)}, {},
                                 {}, header_row);
        september_2025_state state = make_september_2025_state();
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"Строка " + std::to_string(header_row + 1), first_rule}, {"", rejected}};
        EXPECT_EQ(errors_of(file, state), expected);
    }
    // Row 5 is neither accepted place, so the header is the only thing reported: one error, whose
    // location lists the 24 expected column names.
    const auto file = folder / "row5.xlsx";
    write_september_workbook(file, {september_main_row(it_name)}, {}, {}, 5);
    september_2025_state state = make_september_2025_state();
    const auto errors = errors_of(file, state);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(
        errors[0].first,
        "{'1', '2', '3', '3.1', '3.2', '3.3', '4', '4.1', '4.2', '4.3', '5', '6', '7', '8', '9', '10', '11', "
        "'12', '13', '14', '15', '16', '17', '18'}");
    EXPECT_EQ(
        errors[0].second,
        "На листе 1. Форма сбора не найдены указанные колонки. Проверьте соответствие файла шаблону с сайта, "
        "строка с номерами колонок должна быть на четвертой строке(если вы используете форму из письма) или "
        "на третьей строке если вы используете форму с сайта ЛОРТ ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ");
}

// Rows that hold a placeholder or lack a key value are taken out before the rules run, so they
// leave neither an error nor a count.
TEST(monitoring_september_2025, selection_drops_rows_silently) {
    temp_folder folder;
    auto no_total = september_main_row(it_name, {99});
    // Index 4 is the cell of the total. Nothing in it, "Сумма" or "Не заполнено" takes the row
    // out; for the hint row further down the name does so.
    no_total[4] = cell();
    auto sum_row = september_main_row(it_name, {99});
    sum_row[4] = cell("Сумма");
    auto unfilled = september_main_row(it_name, {99});
    unfilled[4] = cell("Не заполнено");
    const auto hint = september_main_row("Выпадающий список специальностей", {99});
    // Of the four nosology rows only the last stays: the others have a hint instead of the number,
    // no number at all, or a hint instead of the specialty. The single target row goes because its
    // number reads "Не заполнено".
    write_september_workbook(
        folder / "a.xlsx", {no_total, sum_row, unfilled, hint, september_main_row(it_name)},
        {nosology_row(it_name, cell("Текстовое поле")), nosology_row(it_name, cell()),
         nosology_row("Выпадающий список", cell("5")), nosology_row(it_name, cell(" 7 "))},
        {september_target_row(it_name, cell("Не заполнено"))});
    september_2025_state state = make_september_2025_state();
    EXPECT_TRUE(errors_of(folder / "a.xlsx", state).empty());
    ASSERT_EQ(state.tallies.size(), 1U);
    // Index 0 is the total. The 10 comes from the one sound row, with nothing added by the dropped
    // ones.
    EXPECT_EQ(state.tallies[0].codes.at("09.02.07")[0], 10);
    ASSERT_EQ(state.nosologies.row_count(), 1U);
    // Trimmed texts, column 1 holding the code.
    EXPECT_EQ(state.nosologies.rows[0][1], cell("09.02.07"));
    // The sheet holds " 7 " with blanks, which are gone by the time the row reaches the state.
    EXPECT_EQ(state.nosologies.rows[0][2], cell("7"));
    EXPECT_EQ(state.targets.row_count(), 0U);
}

// Each case is a whole workbook with its complete list of errors, and their order is part of the
// expectation. Main rows start on sheet row 5, below the header on row 4, while nosology and
// target rows start on row 3.
TEST(monitoring_september_2025, nosology_and_target_checks) {
    temp_folder folder;
    struct sheet_case {
        std::string label;
        std::vector<std::vector<cell>> main;
        std::vector<std::vector<cell>> nosologies;
        std::vector<std::vector<cell>> targets;
        std::vector<std::pair<std::string, std::string>> errors;
    };
    const std::string absent_nose =
        "Не выполняется условие: указанная на листе 2. Нозологии специальность отсутствует на листе 1. Форма "
        "сбора";
    const std::string leaver_nose =
        "Количество студентов на листе 2. Нозологии с указанными специальностями больше "
        "чем общее количество студентов этих специальностей";
    const std::string id_nose = "На листе 2. Нозологии не заполнена колонка уникальный номер выпускника";
    // The repeated number follows the final blank. Numbers 7, 5, 7, 5 on rows 3 to 6 give rows 4
    // and 6 for the 5 and then rows 3 and 5 for the 7. A number made of blanks gets past the
    // selection, which drops empty cells only, and is trimmed afterwards: two such rows are both
    // unfilled and duplicates of each other, with nothing after the blank.
    const std::string dupl_nose =
        "На листе 2. Нозологии в колонке 2 (Уникальный номер выпускника) найдены дубликат ";
    const std::string dupl_target =
        "На листе 3. Целевики в колонке 2 (Уникальный номер выпускника) найдены дубликат ";
    // The values follow the columns 2, 3, 3.1 and so on. The sum rule holds as 2 = 2, because
    // column 3 is added and its part 3.1 is not added again.
    const std::vector<std::int64_t> two = {2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Only the total becomes a text and the parts keep their 2, so a total that is read as 0
    // breaks the sum rule as 0 against 2.
    auto with_text_total = [&](std::string total) {
        auto row = september_main_row(it_name, two);
        row[4] = cell(std::move(total));
        return row;
    };
    // The graduates listed for a specialty may not outnumber its total: three exceed 2, and one
    // exceeds the 0 read from "2.0". Two against " 2 " fit, since this comparison ignores the
    // blanks that make the sum rule read 0.
    const sheet_case cases[] = {
        {"accepted",
         {september_main_row(it_name)},
         {nosology_row(it_name, cell("1"))},
         {september_target_row(it_name, cell("1"))},
         {}},
        {"a trailing blank on the main sheet only",
         {september_main_row(it_name + " ")},
         {nosology_row(it_name, cell("1"))},
         {},
         {{"Строка 3", absent_nose}, {"", rejected}}},
        {"three graduates against a total of two",
         {september_main_row(it_name, two)},
         {nosology_row(it_name, cell("1")), nosology_row(it_name, cell("2")),
          nosology_row(it_name, cell("3"))},
         {},
         {{it_name, leaver_nose}, {"", rejected}}},
        {"a total written 2.0 counts 0",
         {with_text_total("2.0")},
         {nosology_row(it_name, cell("1"))},
         {},
         {{"Строка 5", first_rule}, {it_name, leaver_nose}, {"", rejected}}},
        {"a total written with blanks around counts for the graduates, not for the main rules",
         {with_text_total(" 2 ")},
         {nosology_row(it_name, cell("1")), nosology_row(it_name, cell("2"))},
         {},
         {{"Строка 5", first_rule}, {"", rejected}}},
        {"unique numbers of blanks alone",
         {september_main_row(it_name)},
         {nosology_row(it_name, cell("  ")), nosology_row(it_name, cell(" "))},
         {},
         {{"Строка 3", id_nose}, {"Строка 4", id_nose}, {"3", dupl_nose}, {"4", dupl_nose}, {"", rejected}}},
        {"repeated numbers stand together by number",
         {september_main_row(it_name)},
         {nosology_row(it_name, cell("7")), nosology_row(it_name, cell("5")),
          nosology_row(it_name, cell("7")), nosology_row(it_name, cell("5")),
          nosology_row(it_name, cell("Неправильно"))},
         {},
         {{"Строка 7", id_nose},
          {"4", dupl_nose + "5"},
          {"6", dupl_nose + "5"},
          {"3", dupl_nose + "7"},
          {"5", dupl_nose + "7"},
          {"", rejected}}},
        {"a target row with an empty ИНН and a repeated number",
         {september_main_row(it_name)},
         {},
         {september_target_row(it_name, cell("1"), {cell("действует"), cell(in_force_placement)}, cell()),
          september_target_row(it_name, cell("1"))},
         {{"3", dupl_target + "1"},
          {"4", dupl_target + "1"},
          {"Строка 3", "ИНН на листе 3. Целевики должен состоять из 10 или 12 цифр"},
          {"", rejected}}},
        {"codes that are no codes, on every sheet",
         {september_main_row(it_name), september_main_row("Итого")},
         {nosology_row("Итого", cell("1"))},
         {september_target_row("Итого", cell("1"))},
         {{"",
           "Некорректные значения в колонке 1 Код и наименование профессии/специальности на листе 1. Форма "
           "сбора.Вместо кода присутствует дата,в колонке есть слово Итого и т.п. проверьте правильность "
           "заполнения "
           "колонки 1!!!"},
          {"",
           "Некорректные значения в колонке 1 Код и наименование профессии/специальности на листе 2. "
           "Нозологии. "
           "Вместо кода присутствует дата,в колонке есть слово Итого и т.п. проверьте правильность "
           "заполнения "
           "колонки 1!!!"},
          {"",
           "Некорректные значения в колонке 1 Код и наименование профессии/специальности на листе 3. "
           "Целевики. "
           "Вместо кода присутствует дата,в колонке есть слово Итого и т.п. проверьте правильность "
           "заполнения "
           "колонки 1!!!"},
          {"", rejected}}},
    };
    int number = 0;
    for (const sheet_case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one folder, so the running number gives each its own file.
        const auto file = folder / ("book" + std::to_string(number++) + ".xlsx");
        write_september_workbook(file, c.main, c.nosologies, c.targets);
        // A new state keeps the rows and tallies of earlier cases out of this one.
        september_2025_state state = make_september_2025_state();
        EXPECT_EQ(errors_of(file, state), c.errors);
    }
}

// Calls check_dupl directly to see the location before errors_of makes a text of it: the integers
// 3 and 4, not "Строка 3" as in other checks.
TEST(monitoring_september_2025, check_dupl_locates_by_a_bare_number) {
    form_rows rows =
        target_rows({september_target_row(it_name, cell("9")), september_target_row(it_name, cell("9"))});
    const error_rows errors = check_dupl(rows, "2", "К", "3. Целевики");
    ASSERT_EQ(errors.size(), 2U);
    EXPECT_EQ(errors[0].location, cell(std::int64_t{3}));
    EXPECT_EQ(errors[1].location, cell(std::int64_t{4}));
}

// Both workbooks pass through one state, whose nosologies gather the rows of each. A repeat is an
// error only inside one workbook; repeats between workbooks are found afterwards by
// repeated_numbers.
TEST(monitoring_september_2025, repeated_numbers_across_workbooks) {
    temp_folder folder;
    write_september_workbook(folder / "a.xlsx", {september_main_row(it_name)},
                             {nosology_row(it_name, cell("1"))});
    write_september_workbook(folder / "b.xlsx", {september_main_row(it_name)},
                             {nosology_row(it_name, cell("1")), nosology_row(it_name, cell("2"))});
    september_2025_state state = make_september_2025_state();
    error_rows errors;
    check_september_2025_workbook(folder / "a.xlsx", "a", errors, state);
    check_september_2025_workbook(folder / "b.xlsx", "b", errors, state);
    EXPECT_TRUE(errors.empty());  // the same number in two workbooks is no error
    // Number 1 stands in both workbooks and gives a row for each, while 2 occurs once and is left
    // out. Column 0 holds the name the workbook was checked under.
    const table repeated = repeated_numbers(state.nosologies);
    ASSERT_EQ(repeated.row_count(), 2U);
    EXPECT_EQ(repeated.rows[0][0], cell("a"));
    EXPECT_EQ(repeated.rows[1][0], cell("b"));
}

}  // namespace
}  // namespace orvella::monitoring
