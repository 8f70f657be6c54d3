// The names the summary run's workbooks are read back by, held against the names written out here:
// the dynamics and time-series jobs find sheets and columns by these texts, so a misspelt constant
// would break them while every test that takes its expectation from the constant still passed.

#include "vacancy_contract/summary_layout.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "portal_summary/summary_fixtures.hpp"

namespace orvella::vacancy_contract {
namespace {

using orvella::testing::employer_summary_sheet_names;
using orvella::testing::prepared_column_names;
using orvella::testing::region_summary_sheet_names;

// Copies the names into strings, in order, so that a mismatch in spelling, number or position
// shows up in one comparison with a vector of literals.
template <typename Range>
std::vector<std::string> texts(const Range& names) {
    return {names.begin(), names.end()};
}

// Keeps the order of the layouts, which the comparisons with the fixture lists depend on.
// `emplace_back` builds each string from the layout's name explicitly.
std::vector<std::string> sheet_names(std::span<const summary_sheet_layout> sheets) {
    std::vector<std::string> names;
    for (const summary_sheet_layout& sheet : sheets) {
        names.emplace_back(sheet.name);
    }
    return names;
}

// The expected list comes from the summary fixtures, and the comparison covers the order of the
// columns as well as their spelling.
TEST(summary_layout, prepared_columns) {
    EXPECT_EQ(texts(prepared_columns), prepared_column_names);
}

TEST(summary_layout, the_columns_looked_up_by_name) {
    struct row {
        std::string_view constant;
        std::string expected;
    };
    // The texts on the right are typed out on purpose. Replacing one with its constant would make
    // that row compare the constant with itself, and it could no longer fail.
    const std::vector<row> rows{
        {vacancy_column, "Вакансия"},
        {industry_column, "Сфера деятельности"},
        {workplaces_column, "Количество рабочих мест"},
        {minimum_salary_column, "Минимальная зарплата"},
        {salary_category_column, "Категория минимальной зарплаты"},
        {schedule_column, "График работы"},
        {employment_type_column, "Тип занятости"},
        {education_column, "Образование"},
        {housing_column, "Жилье от организации"},
        {quota_column, "Квотируемое место"},
        {social_category_column, "Социально защищенная категория"},
        {foreigners_column, "Для иностранцев"},
        {mobility_column, "Программа трудовой мобильности"},
        {experience_column, "Требуемый опыт работы в годах"},
        {status_column, "Статус проверки вакансии"},
        {short_employer_column, "Краткое название работодателя"},
        {municipality_column, "Муниципалитет"},
        {taxpayer_number_column, "ИНН работодателя"},
        {vacancy_id_column, "ID вакансии"},
        {vacancy_link_column, "Ссылка на вакансию"},
    };
    // EXPECT rather than ASSERT lets the loop go on, so one run reports each constant that
    // differs.
    for (const row& r : rows) {
        EXPECT_EQ(r.constant, r.expected);
    }
}

// The two workbooks share five sheet names but not their first one, and the lists workbook alone
// ends with a sheet for vacancies of all statuses, so neither list can stand in for the other.
TEST(summary_layout, lists_and_joint_workbook_sheets) {
    EXPECT_EQ(texts(lists_sheet_names),
              (std::vector<std::string>{"Только подтвержденные вакансии", "Квотируемые", "Для соц категорий",
                                        "С предоставлением жилья", "Трудовая мобильность", "Для иностранцев",
                                        "Вакансии со всеми статусами"}));
    EXPECT_EQ(
        texts(joint_sheet_names),
        (std::vector<std::string>{"Общий список", "Квотируемые", "Для соц категорий",
                                  "С предоставлением жилья", "Трудовая мобильность", "Для иностранцев"}));
    EXPECT_EQ(organisation_column, "Организация");
}

TEST(summary_layout, summary_sheets_and_their_headers) {
    using headers = std::vector<std::string>;
    // These three headers recur in many rows below and are spelt once here as literals, still
    // independent of the constants under test.
    const std::string count = "Количество вакансий";
    const std::string industry = "Сфера деятельности";
    const std::string employer = "Краткое название работодателя";
    // The position of an entry counts, since the layouts are compared by index, and so does the
    // order of headers within it: "Муниципалитеты отрасли" and "Отрасли муниципалитеты" have the
    // same three columns with the first two swapped. A sheet added to the layout needs its entry
    // at the same place here.
    const std::vector<std::pair<std::string, headers>> expected{
        {"Отслеживаемые вакансии", {"Вакансия", count}},
        {"Вакансии по отраслям", {industry, count}},
        {"Вакансии по муниципалитетам", {"Муниципалитет", count}},
        {"Муниципалитеты отрасли", {"Муниципалитет", industry, count}},
        {"Отрасли муниципалитеты", {industry, "Муниципалитет", count}},
        {"Вакансии по работодателям", {employer, count}},
        {"Вакансии для динамики",
         {employer, "Вакансия", "Количество рабочих мест", "ID вакансии", "Ссылка на вакансию"}},
        {"Зарплата по отраслям", {industry, "Средняя ариф. минимальная зп", "Медианная минимальная зп"}},
        {"Категории ЗП по отраслям", {industry, "Категория минимальной зарплаты", count}},
        {"Зарплата по работодателям",
         {employer, industry, "Средняя ариф. минимальная зп", "Медианная минимальная зп"}},
        {"Категории ЗП по работодателям", {employer, "Категория минимальной зарплаты", count}},
        {"Образование по отраслям", {industry, "Образование", count}},
        {"Образование по работодателям", {employer, "Образование", count}},
        {"График работы по отраслям", {industry, "График работы", count}},
        {"График работы по работодателям", {employer, "График работы", count}},
        {"Тип занятости по отраслям", {industry, "Тип занятости", count}},
        {"Тип занятости по работодателям", {employer, "Тип занятости", count}},
        {"Квоты по отраслям", {industry, "Квотируемое место", count}},
        {"Квоты по работодателям", {employer, "Квотируемое место", count}},
        {"Вакансии для соц.кат.", {"Категория", count}},
        {"Требуемый опыт по отраслям", {industry, "Требуемый опыт работы в годах", count}},
        {"Требуемый опыт по работодателям", {employer, "Требуемый опыт работы в годах", count}},
    };
    // A difference in size has to end the test here, because the loop indexes both lists with the
    // same `idx`.
    ASSERT_EQ(region_summary_sheets.size(), expected.size());
    for (std::size_t idx = 0; idx < expected.size(); ++idx) {
        // The trace names the sheet expected at this position, so a failure in its headers can be
        // told from the same failure in another sheet.
        SCOPED_TRACE(expected[idx].first);
        EXPECT_EQ(region_summary_sheets[idx].name, expected[idx].first);
        EXPECT_EQ(texts(region_summary_sheets[idx].columns()), expected[idx].second);
    }
    std::vector<std::string> without_tracked = sheet_names(region_summary_sheets);
    // The fixture list leaves out the sheet of tracked vacancies. Dropping the first name is right
    // only while that sheet comes first, which the loop above has checked at index 0.
    without_tracked.erase(without_tracked.begin());
    EXPECT_EQ(without_tracked, region_summary_sheet_names);
    // The sheets for chosen employers are held against the fixture by name and order only; their
    // headers are not compared here.
    EXPECT_EQ(sheet_names(employer_summary_sheets), employer_summary_sheet_names);
    EXPECT_EQ(total_label, "Итого");
}

TEST(summary_layout, file_and_folder_names) {
    // The date goes in as ready text with underscores and is joined to the base name by " от ",
    // with the extension added at the end.
    EXPECT_EQ(dated_file_name(lists_workbook_base_name, "12_05_2025"),
              "Вакансии по региону от 12_05_2025.xlsx");
    EXPECT_EQ(dated_file_name(employer_summary_base_name, "31_12_2025"),
              "Свод по выбранным работодателям от 31_12_2025.xlsx");
    // The order is checked too, with the full summary first and the five narrower ones after it.
    EXPECT_EQ(texts(region_summary_base_names),
              (std::vector<std::string>{"Свод по региону", "Квотируемые", "Соцкатегории",
                                        "С предоставлением жилья", "Трудовая мобильность", "Иностранцы"}));
    // The full summary is the special case: its base name is replaced by "Полный список", while
    // "Квотируемые" goes into the file name unchanged.
    EXPECT_EQ(tracked_workbook_name("Свод по региону"), "Отслеживаемые вакансии_Полный список.xlsx");
    EXPECT_EQ(tracked_workbook_name("Квотируемые"), "Отслеживаемые вакансии_Квотируемые.xlsx");
    // The end-to-end test of the time series spells this folder out in its own path to the
    // summary, so a renamed folder has to be changed there as well.
    EXPECT_EQ(region_summary_folder_name, "Аналитика по вакансиям региона");
    EXPECT_EQ(employer_folder_name, "Вакансии по организациям");
    EXPECT_EQ(employer_summary_folder_name, "Аналитика по вакансиям выбранных работодателей");
    EXPECT_EQ(joint_workbook_name, "Общий файл.xlsx");
}

}  // namespace
}  // namespace orvella::vacancy_contract
