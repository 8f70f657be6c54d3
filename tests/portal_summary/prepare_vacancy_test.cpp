/*
 * Turns hand-written export rows into the prepared vacancy table and compares the result with
 * values spelled out here. Field maps go through export_rows into a raw table, then through
 * prepare_data_vacancy in one call or through concurrent_preparation in batches, and the cells
 * that come out are mostly compared as the strings describe makes of them, such as "whole:2" or
 * "<empty>". The tests share only the constants now and full_row; a test that needs other input
 * copies full_row and overwrites some fields. With concurrent_preparation the order is fixed:
 * construct, take the batches, then finish once, or destroy it early to give the work up.
 */
#include "portal_summary/prepare_vacancy.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "portal_summary/summary_fixtures.hpp"
#include "support/test_support.hpp"
#include "vacancy_contract/vacancy_columns.hpp"

namespace orvella::portal_summary {

using namespace vacancy_contract;
namespace {

using orvella::testing::describe;

// A fixed run time handed to the preparation, so the expected values do not depend on the day the
// tests run.
const date_time now{2025, 5, 13, 10, 0, 0, 0};

// Export rows with the forty export columns (and one the program ignores); each row is given as
// the export headers it fills, every other field empty.
table export_rows(const std::vector<std::map<std::string, std::string>>& rows) {
    // The ignored column stands first, so the export columns sit one place to the right of their
    // place in export_columns. Code that read cells by position in that list instead of by header
    // would pick up the neighbouring field.
    std::vector<std::string> columns{"ignoredColumn"};
    // The headers come from the contract while the tests spell out the names they fill, so a
    // header renamed there has to be renamed in full_row and in the tests too.
    for (const auto& [export_name, prepared_name] : export_columns)
        columns.emplace_back(export_name);
    table data = make_table(columns);
    for (const auto& fields : rows) {
        // The row starts at full width with empty cells, so a field missing from the map and a
        // field given as "" end up the same.
        table_row row(columns.size());
        for (const auto& [name, value] : fields) {
            // An empty field is an empty cell, as the export reader gives it.
            if (!value.empty())
                row[data.column_index(name)] = cell(value);
        }
        data.rows.push_back(std::move(row));
    }
    return data;
}

// One row that fills all forty export columns and the ignored one. Several values are untidy on
// purpose: " 2 " has blanks around the number, the company name has a double space, the company
// JSON mixes a text inn, a numeric kpp and a null ogrn. The key requiredСertificates is spelt with
// a Cyrillic С, so retyping it in Latin letters gives a different header. Tests that copy this row
// rely on its fields being valid, so a change here reaches many expectations.
const std::map<std::string, std::string> full_row{
    {"ignoredColumn", "не читается"},
    {"id", "a1b2"},
    {"busyType", "Полная занятость"},
    {"contactPerson", "Иванова Мария"},
    {"creationDate", "2024-03-05T08:00:00"},
    {"dateModify", "2024-03-07T23:59:59+03:00"},
    {"educationRequirements", R"({"educationType": "Высшее", "speciality": "Лечебное дело"})"},
    {"isQuoted", "True"},
    {"accommodationCapability", "True"},
    {"accommodationType", "DORMITORY"},
    {"needMedcard", "Да"},
    {"otherVacancyBenefit", "<ul><li>ДМС</li></ul>"},
    {"positionRequirements", "<p>Опыт&nbsp;работы</p>"},
    {"regionName", "Республика Энск"},
    {"foreignWorkersCapability", "True"},
    {"isMobilityProgram", "True"},
    {"experienceRequirements", "3"},
    {"retrainingCapability", "True"},
    {"requiredСertificates", "Справка"},
    {"requiredDriveLicense", "B"},
    {"retrainingGrantValue", "15000"},
    {"salary", "от 30000"},
    {"scheduleType", "Сменный график"},
    {"socialProtecteds", "Инвалиды"},
    {"sourceType", "Работодатель"},
    {"status", "Одобрено"},
    {"transportCompensation", "Оплата проезда"},
    {"vacancyAddressAdditionalInfo", "Вход со двора"},
    {"vacancyAddress", "Республика Энск, город Энск 12, улица Мира"},
    {"vacancyName", "Врач-терапевт"},
    {"workPlaces", " 2 "},
    {"professionalSphereName", "Здравоохранение"},
    {"fullCompanyName", "Общество с ограниченной ответственностью  \"Ромашка\""},
    {"companyBusinessSize", "SMALL"},
    {"company",
     R"({"inn": "1234567890", "kpp": 123456789, "ogrn": null, "email": "hr@romashka.ru", "url": "https://trudvsem.ru/company/1", "site": "https://www.romashka.ru", "companyCode": "c-1"})"},
    {"languageKnowledge", "[{'code_language': 'Английский', 'level': 'Базовый'}]"},
    {"hardSkills", "['Excel', '1С']"},
    {"softSkills", "['Ответственность']"},
    {"vacancyUrl", "https://trudvsem.ru/vacancy/card/1"},
    {"geo", R"({"latitude": 55.75, "longitude": 37})"},
    {"contactList", R"([{"contactValue": "+7 900 000-00-00"}, {"contactValue": "hr@romashka.ru"}])"},
};

TEST(prepare_vacancy, gives_the_53_columns_in_order) {
    const table prepared = prepare_data_vacancy(export_rows({full_row}), now);
    // The names are compared with the list in the fixtures, not with the program's own, and as
    // vectors, so a swapped pair of columns fails as well as a misspelt name.
    EXPECT_EQ(prepared.columns, orvella::testing::prepared_column_names);
    ASSERT_EQ(prepared.row_count(), 1U);
    // Headers and cells are stored apart, so the row's width is checked on its own: a rule that
    // pushed one cell too many would leave the headers correct.
    EXPECT_EQ(prepared.rows[0].size(), 53U);
}

TEST(prepare_vacancy, prepares_every_column_of_a_full_row) {
    const table prepared = prepare_data_vacancy(export_rows({full_row}), now);
    const std::vector<std::string> expected{
        "text:05.03.2024",
        "text:07.03.2024",
        "text:Республика Энск",
        "text:Врач-терапевт",
        "text:Здравоохранение",
        "whole:2",
        "text:от 30000",
        "whole:30000",
        "text:25-50 тысяч",
        "text:Сменный график",
        "text:Полная занятость",
        "text:Высшее",
        "text:Лечебное дело",
        "text:Опытработы",
        "text:..ДМС..",
        "text:Предоставляется жилье",
        "text:Общежитие",
        "text:Да",
        "text:15000",
        "text:Оплата проезда",
        "text:Квотируемое место",
        "text:Инвалиды",
        "text:Возможно трудоустройство иностранных граждан",
        "text:Вакансия по программе трудовой мобильности",
        "whole:3",
        "text:Да",
        "text:Справка",
        "text:B",
        "text:Английский,Базовый",
        "text:Excel,1С",
        "text:Ответственность",
        "text:Работодатель",
        "text:Одобрено",
        "text:Малая",
        "text:Общество с ограниченной ответственностью \"Ромашка\"",
        "text:ООО \"РОМАШКА\"",
        "text:город Энск",
        "text:Республика Энск, город Энск 12, улица Мира",
        "text:Вход со двора",
        "text:1234567890",
        "whole:123456789",
        "<empty>",
        "text:Иванова Мария",
        "text:+7 900 000-00-00",
        "text:hr@romashka.ru",
        "text:hr@romashka.ru",
        "text:https://trudvsem.ru/company/1",
        "text:romashka.ru",
        "fraction:55.75",
        "whole:37",
        "text:a1b2",
        "text:c-1",
        "text:https://trudvsem.ru/vacancy/card/1",
    };
    // Stops the test before the loop if a line was added to or lost from the list, since cells are
    // matched by index alone and one extra line would shift every later comparison.
    ASSERT_EQ(expected.size(), 53U);
    for (std::size_t idx = 0; idx < expected.size(); ++idx) {
        EXPECT_EQ(describe(prepared.rows[0][idx]), expected[idx]) << prepared.columns[idx];
    }
}

// The export reader stores the texts of these columns in shared blocks that the prepared table
// holds whole: a text the preparation changed or dropped would keep its block's room for nothing.
TEST(prepare_vacancy, columns_kept_as_read_reach_the_prepared_table_unchanged) {
    // Starting from full_row keeps the columns not under test valid; only the kept-as-read ones
    // are overwritten below.
    std::map<std::string, std::string> fields = full_row;
    std::map<std::string, std::string> expected;
    for (const std::string_view name : export_columns_kept_as_read) {
        // export_columns is a list of pairs, export header first and prepared name second. The
        // search finds the prepared name under which the text has to reappear.
        const auto found = std::find_if(export_columns.begin(), export_columns.end(),
                                        [&](const auto& column) { return column.first == name; });
        // Must stop the test here, because found->second below may not be read when the search
        // ends at end().
        ASSERT_NE(found, export_columns.end()) << name << " is no export column";
        // Longer than a cell holds inline, with the markup and JSON the cleaning rules act on.
        const std::string text = std::string(name) + " <b>текст</b> {\"a\": 1} =x&nbsp;y";
        // The text begins with the export header, so it differs from column to column, and two
        // kept columns that changed places would be noticed.
        fields[std::string(name)] = text;
        expected[std::string(found->second)] = text;
    }
    const table prepared = prepare_data_vacancy(export_rows({fields}), now);
    for (const auto& [column, text] : expected) {
        SCOPED_TRACE(column);
        EXPECT_EQ(prepared.at(0, column), cell(text));
    }
}

TEST(prepare_vacancy, empty_cells_get_the_documented_defaults) {
    // Only the region is filled, so the other cells show what an empty field turns into. The
    // describe strings keep two outcomes apart: "<empty>" is a cell without content, while "text:"
    // is a text of length zero, which the two skill columns give. An empty language list gives the
    // failure sentence instead. The minimum salary becomes 0 and therefore falls in the lowest
    // band, and the short employer name is the upper-case form of the full name's fill-in.
    const table prepared = prepare_data_vacancy(export_rows({{{"regionName", "Республика Энск"}}}), now);
    const std::map<std::string, std::string> expected{
        {"Дата размещения вакансии", "<empty>"},
        {"Сфера деятельности", "text:Не указана сфера деятельности"},
        {"Количество рабочих мест", "whole:0"},
        {"Минимальная зарплата", "whole:0"},
        {"Категория минимальной зарплаты", "text:До 25 тысяч"},
        {"График работы", "text:Не указан"},
        {"Тип занятости", "text:Не указан"},
        {"Образование", "text:Не указано"},
        {"Требуемая специализация", "text:Не указано"},
        {"Требования", "<empty>"},
        {"Бонусы", "<empty>"},
        {"Жилье от организации", "<empty>"},
        {"Тип жилья", "<empty>"},
        {"Квотируемое место", "<empty>"},
        {"Требуемый опыт работы в годах", "whole:0"},
        {"Требуемые языки", "text:Не удалось обработать содержимое ячейки"},
        {"Требуемые хардскиллы", "text:"},
        {"Требуемые софтскиллы", "text:"},
        {"Размер организации", "<empty>"},
        {"Полное название работодателя", "text:Не заполнено название организации"},
        {"Краткое название работодателя", "text:НЕ ЗАПОЛНЕНО НАЗВАНИЕ ОРГАНИЗАЦИИ"},
        {"Муниципалитет", "<empty>"},
        {"ИНН работодателя", "text:Не указано"},
        {"Контактный телефон", "<empty>"},
        {"Email контактного лица", "<empty>"},
        {"Сайт работодателя", "text:Не указано"},
        {"Широта адрес вакансии", "text:Не указано"},
        {"ID работодателя", "text:Не указано"},
        {"Ссылка на вакансию", "<empty>"},
    };
    for (const auto& [column, value] : expected)
        EXPECT_EQ(describe(prepared.at(0, column)), value) << column;
}

// The consuming overload moves raw cells into the prepared row; a rule that read a raw cell after
// it was moved (the address, the salary and the contacts feed two columns each) would see it empty.
TEST(prepare_vacancy, consuming_the_export_rows_prepares_exactly_what_reading_them_does) {
    // The second row differs from full_row in the cells that are used for more than one column, so
    // values mixed up between rows would show. Its empty busyType, and the third row with a region
    // alone, send empty cells through the consuming path too.
    std::map<std::string, std::string> second = full_row;
    second["vacancyAddress"] = "Республика Энск, Энский район, село Луговое";
    second["salary"] = "от 120000 до 150000";
    second["workPlaces"] = "7";
    second["busyType"] = "";
    const table source = export_rows({full_row, second, {{"regionName", "Республика Энск"}}});
    const table read = prepare_data_vacancy(source, now);

    // Consumes a copy, so that source stays available for the check that the reading overload did
    // not alter it.
    table consumed_rows = source;
    const table consumed = prepare_data_vacancy(std::move(consumed_rows), now);
    EXPECT_EQ(consumed_rows.row_count(), 0U);  // NOLINT(bugprone-use-after-move): it is left without rows
    // The shape has to match before the loops, which index both tables with the bounds of the one
    // that was read.
    ASSERT_EQ(consumed.columns, read.columns);
    ASSERT_EQ(consumed.row_count(), read.row_count());
    for (std::size_t row = 0; row < read.row_count(); ++row) {
        for (std::size_t col = 0; col < read.column_count(); ++col) {
            EXPECT_EQ(describe(consumed.rows[row][col]), describe(read.rows[row][col]))
                << "row " << row << ", column " << read.columns[col];
        }
    }
    // The reading overload leaves its rows as they were.
    EXPECT_EQ(source.rows, export_rows({full_row, second, {{"regionName", "Республика Энск"}}}).rows);
    // The fixture does fill the columns made from a raw cell that is also copied.
    for (const std::string_view column : {"Муниципалитет", "Минимальная зарплата", "Контактный телефон"})
        EXPECT_NE(describe(read.at(1, column)), "<empty>") << column;
}

TEST(prepare_vacancy, flags_need_exactly_true_and_codes_only_their_words) {
    // A flag is set by the text "True" alone: "true", "False" and "True " with a trailing blank
    // all leave the quota cell empty. The codes work the other way round, since an unknown one
    // passes through unchanged. OTHER and LARGE have no word of their own, and "small" is not
    // SMALL, so these three reach the table as they were written.
    const table prepared = prepare_data_vacancy(
        export_rows({
            {{"isQuoted", "true"}, {"accommodationType", "OTHER"}, {"companyBusinessSize", "LARGE"}},
            {{"isQuoted", "False"}, {"accommodationType", "FLAT"}, {"companyBusinessSize", "MIDDLE"}},
            {{"isQuoted", "True "}, {"accommodationType", "HOUSE"}, {"companyBusinessSize", "MICRO"}},
            {{"isQuoted", "True"}, {"accommodationType", "ROOM"}, {"companyBusinessSize", "small"}},
        }),
        now);
    std::vector<std::string> quoted;
    std::vector<std::string> housing;
    std::vector<std::string> size;
    for (std::size_t row = 0; row < prepared.row_count(); ++row) {
        quoted.push_back(describe(prepared.at(row, "Квотируемое место")));
        housing.push_back(describe(prepared.at(row, "Тип жилья")));
        size.push_back(describe(prepared.at(row, "Размер организации")));
    }
    EXPECT_EQ(quoted, (std::vector<std::string>{"<empty>", "<empty>", "<empty>", "text:Квотируемое место"}));
    EXPECT_EQ(housing, (std::vector<std::string>{"text:OTHER", "text:Квартира", "text:Дом", "text:Комната"}));
    EXPECT_EQ(size, (std::vector<std::string>{"text:LARGE", "text:Средняя", "text:Микро", "text:small"}));
}

TEST(prepare_vacancy, count_columns_become_whole_only_when_every_cell_is_whole) {
    // The decision is made per column, not per table. The workPlaces cells are "3", empty, "-1"
    // and missing, so that column becomes 3, 0, -1 and 0, with the negative number accepted. In
    // the same table the single "x" keeps the experience column from being converted, yet its
    // empty cells still show as whole 0.
    const table whole = prepare_data_vacancy(export_rows({{{"workPlaces", "3"}},
                                                          {{"workPlaces", ""}},
                                                          {{"workPlaces", "-1"}},
                                                          {{"experienceRequirements", "x"}}}),
                                             now);
    std::vector<std::string> places;
    std::vector<std::string> experience;
    for (std::size_t row = 0; row < whole.row_count(); ++row) {
        places.push_back(describe(whole.at(row, "Количество рабочих мест")));
        experience.push_back(describe(whole.at(row, "Требуемый опыт работы в годах")));
    }
    EXPECT_EQ(places, (std::vector<std::string>{"whole:3", "whole:0", "whole:-1", "whole:0"}));
    // One cell that is no whole number keeps the column's texts as they were read.
    EXPECT_EQ(experience, (std::vector<std::string>{"whole:0", "whole:0", "whole:0", "text:x"}));
}

TEST(prepare_vacancy, rows_keep_their_order_and_salaries_their_categories) {
    // Pairs of a salary text and the band expected for it. A range counts by its lower end, so "от
    // 20000 до 40000" lands below 25 thousand, and a text without a number lands there too, like
    // an empty cell. The bounds belong to the band above them: 24999 is still in the lowest band,
    // and 100000 is already over 100 thousand. A negative amount gets no band.
    const std::vector<std::pair<std::string, std::string>> salaries{
        {"от 30000", "25-50 тысяч"},   {"30000", "25-50 тысяч"},      {"от 20000 до 40000", "До 25 тысяч"},
        {"договорная", "До 25 тысяч"}, {"", "До 25 тысяч"},           {"24999", "До 25 тысяч"},
        {"99999", "75-100 тысяч"},     {"100000", "Свыше 100 тысяч"}, {"-5", ""},
    };
    std::vector<std::map<std::string, std::string>> rows;
    for (std::size_t idx = 0; idx < salaries.size(); ++idx) {
        // The index doubles as the id, so the loop below can tell from "ID вакансии" that row idx
        // came from salary idx.
        rows.push_back({{"id", std::to_string(idx)}, {"salary", salaries[idx].first}});
    }
    const table prepared = prepare_data_vacancy(export_rows(rows), now);
    ASSERT_EQ(prepared.row_count(), salaries.size());
    for (std::size_t idx = 0; idx < salaries.size(); ++idx) {
        SCOPED_TRACE(salaries[idx].first);
        EXPECT_EQ(prepared.at(idx, "ID вакансии"), cell(std::to_string(idx)));
        const cell& category = prepared.at(idx, "Категория минимальной зарплаты");
        // The "-5" row has an empty category cell, which is turned into "" here so that text() is
        // asked only of a cell that holds something.
        EXPECT_EQ(category.is_empty() ? std::string() : category.text(), salaries[idx].second);
    }
}

TEST(prepare_vacancy, malformed_nested_cells_do_not_stop_the_preparation) {
    // The values break in different ways: text that does not parse ("{broken", "not json",
    // "['a'"), JSON of the wrong shape (a list for company, null for geo), and lists whose items
    // are of the wrong kind. The nested columns checked below then get the same defaults as empty
    // cells. The date behaves differently: an empty one stays empty, while "позавчера" gives the
    // failure sentence.
    const table prepared = prepare_data_vacancy(export_rows({{
                                                    {"educationRequirements", "{broken"},
                                                    {"company", "[1, 2]"},
                                                    {"geo", "null"},
                                                    {"contactList", "not json"},
                                                    {"languageKnowledge", "['en']"},
                                                    {"hardSkills", "[1, 2]"},
                                                    {"softSkills", "['a'"},
                                                    {"creationDate", "позавчера"},
                                                }}),
                                                now);
    EXPECT_EQ(describe(prepared.at(0, "Образование")), "text:Не указано");
    EXPECT_EQ(describe(prepared.at(0, "ИНН работодателя")), "text:Не указано");
    EXPECT_EQ(describe(prepared.at(0, "Сайт работодателя")), "text:Не указано");
    EXPECT_EQ(describe(prepared.at(0, "Долгота адрес вакансии")), "text:Не указано");
    EXPECT_EQ(describe(prepared.at(0, "Контактный телефон")), "<empty>");
    EXPECT_EQ(describe(prepared.at(0, "Требуемые языки")), "text:Не удалось обработать содержимое ячейки");
    EXPECT_EQ(describe(prepared.at(0, "Требуемые хардскиллы")), "text:");
    EXPECT_EQ(describe(prepared.at(0, "Требуемые софтскиллы")), "text:");
    EXPECT_EQ(describe(prepared.at(0, "Дата размещения вакансии")),
              "text:Не удалось обработать содержимое ячейки");
}

// Cell by cell, as describe shows them.
void expect_same_table(const table& got, const table& expected) {
    // An ASSERT returns only from this helper, which is enough to keep the loops within both
    // tables; the calling test goes on to its next split.
    ASSERT_EQ(got.columns, expected.columns);
    ASSERT_EQ(got.row_count(), expected.row_count());
    for (std::size_t row = 0; row < expected.row_count(); ++row) {
        for (std::size_t col = 0; col < expected.column_count(); ++col) {
            EXPECT_EQ(describe(got.rows[row][col]), describe(expected.rows[row][col]))
                << "row " << row << ", column " << expected.columns[col];
        }
    }
}

// Rows handed over in batches, as the export reader hands them on block by block, are prepared in
// their order into the same table as the whole-table preparation gives; the same employer in
// several rows gets the same names, and the whole-number columns are decided over all batches.
TEST(concurrent_preparation, prepares_batches_into_the_table_the_whole_preparation_gives) {
    std::map<std::string, std::string> second = full_row;
    second["fullCompanyName"] = "Муниципальное бюджетное учреждение \"Парк\"";
    second["workPlaces"] = "много";  // keeps the column from becoming whole numbers
    std::map<std::string, std::string> third = full_row;
    third["id"] = "c3";
    // The first, third and fifth rows name the same employer, so its names are needed again in
    // later batches, with another employer and a row without any in between.
    const std::vector<std::map<std::string, std::string>> rows{
        full_row, second, third, {{"regionName", "Республика Энск"}}, full_row};
    const table expected = prepare_data_vacancy(export_rows(rows), now);

    // The counts in each split add up to the five rows. {2, 0, 1, 2} includes a batch without
    // rows. In {1, 4} and {1, 1, 1, 1, 1} the first batch holds only "2" as its workplaces, and
    // "много" arrives later, so a type settled on the first batch would give whole numbers where
    // texts are expected.
    const std::vector<std::vector<std::size_t>> splits{{5}, {1, 4}, {2, 0, 1, 2}, {1, 1, 1, 1, 1}};
    for (const std::vector<std::size_t>& split : splits) {
        concurrent_preparation preparation(now);
        std::size_t from = 0;
        for (const std::size_t count : split) {
            table batch = export_rows({rows.begin() + static_cast<std::ptrdiff_t>(from),
                                       rows.begin() + static_cast<std::ptrdiff_t>(from + count)});
            preparation.take(batch);
            // take moves the rows out and leaves the batch empty, which is how a caller can tell
            // that they were accepted.
            EXPECT_EQ(batch.row_count(), 0U);
            from += count;
        }
        EXPECT_EQ(preparation.rows_taken(), rows.size());
        const table prepared = preparation.finish(run_context{});
        expect_same_table(prepared, expected);
    }
    // Checks the reference itself: had "много" not kept the column as text, the splits would prove
    // nothing about deciding the type over several batches.
    EXPECT_TRUE(expected.at(0, "Количество рабочих мест").is_text());
}

TEST(concurrent_preparation, an_export_without_a_column_keeps_its_rows_and_nothing_is_prepared) {
    table rows = export_rows({full_row, full_row});
    const std::size_t idx = rows.column_index("geo");
    // The header and the cell at the same index go together; removing only one of them would shift
    // the later cells under wrong names.
    rows.columns.erase(rows.columns.begin() + static_cast<std::ptrdiff_t>(idx));
    for (table_row& row : rows.rows)
        row.erase(row.begin() + static_cast<std::ptrdiff_t>(idx));
    concurrent_preparation preparation(now);
    // A batch that lacks an export column is declined as a whole: both rows stay with the caller
    // and none is counted as taken.
    preparation.take(rows);
    EXPECT_EQ(rows.row_count(), 2U);
    EXPECT_EQ(preparation.rows_taken(), 0U);
}

// A reading that stops (cancelled, or refused) destroys the preparation with rows still waiting:
// the thread stops without finishing them. A cancelled run stops while it waits for the rows.
TEST(concurrent_preparation, stops_when_the_run_stops) {
    const std::vector<std::map<std::string, std::string>> many(2000, full_row);
    {
        concurrent_preparation preparation(now);
        // Twenty batches of 2000 make 40,000 rows, enough to leave work waiting when the scope
        // ends. This part has no expectation of its own; it passes when the destructor returns.
        for (int batch = 0; batch < 20; ++batch) {
            table rows = export_rows(many);
            preparation.take(rows);
        }
    }  // destroyed here, most rows not yet prepared

    concurrent_preparation preparation(now);
    table rows = export_rows(many);
    preparation.take(rows);
    run_context context;
    auto cancel = std::make_shared<cancellation>();
    // The request is made before finish is called, so the outcome does not hang on how far the
    // thread has come: finish has to throw instead of returning a table.
    cancel->request();
    context.cancel = cancel;
    EXPECT_THROW((void)preparation.finish(context), cancelled);
}

TEST(prepare_vacancy, a_missing_export_column_names_the_first_missing_header) {
    table rows = export_rows({full_row});
    // geo is removed first, yet busyType is the name expected, so the error does not simply follow
    // the order of removal.
    for (const std::string_view gone : {"geo", "busyType"}) {
        // The index is looked up afresh each time, since the first removal can move the second
        // column.
        const std::size_t idx = rows.column_index(gone);
        rows.columns.erase(rows.columns.begin() + static_cast<std::ptrdiff_t>(idx));
        for (table_row& row : rows.rows)
            row.erase(row.begin() + static_cast<std::ptrdiff_t>(idx));
    }
    try {
        (void)prepare_data_vacancy(rows, now);
        // Reached only when nothing was thrown. The try block is used because the name inside the
        // exception has to be checked, not just its type.
        ADD_FAILURE() << "no missing_key thrown";
    } catch (const missing_key& e) {
        EXPECT_EQ(e.name(), "busyType");
    }
}

TEST(prepare_vacancy, an_empty_region_gives_an_empty_table_with_all_columns) {
    // An export with headers but no rows is valid input and still gives the full set of headers.
    const table prepared = prepare_data_vacancy(export_rows({}), now);
    EXPECT_EQ(prepared.columns.size(), 53U);
    EXPECT_EQ(prepared.row_count(), 0U);
}

}  // namespace
}  // namespace orvella::portal_summary
