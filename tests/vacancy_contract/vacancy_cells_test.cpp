/*
 * Checks the rules that turn single vacancy cells into report values, such as cleaned text,
 * salaries, dates, contacts and short company names, and the two readers for list literals and
 * dates. Most tests are tables of input and expected output, run through check_cases or a local
 * loop that names the failing input. The rules differ in how they answer bad input: an empty cell,
 * zero, a fixed phrase or an empty text, and the tables pin down which one applies. Rules that
 * depend on the current date receive it as an argument, which keeps the results repeatable.
 */
#include "vacancy_contract/vacancy_cells.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/number_text.hpp"
#include "support/test_support.hpp"
#include "vacancy_contract/date_reader.hpp"
#include "vacancy_contract/list_literal.hpp"

namespace orvella::vacancy_contract {
namespace {

using orvella::testing::describe;

// The date rule and the language rule share this phrase for content they cannot read.
constexpr std::string_view unreadable = "Не удалось обработать содержимое ячейки";

struct cell_case {
    cell in;
    cell out;
};

// Accepts any callable that takes a cell and returns one. Both sides are compared through
// describe, whose text includes the kind of value, so the number 5 and the text "5" do not pass as
// equal.
template <class Operation>
void check_cases(const std::vector<cell_case>& cases, Operation operation) {
    for (const cell_case& row : cases) {
        SCOPED_TRACE(describe(row.in));
        EXPECT_EQ(describe(operation(row.in)), describe(row.out));
    }
}

// Only the tag or entity itself goes, and blanks around it stay: "a &amp; b" becomes "a  b" with
// two blanks. A match runs from a "<" to the nearest ">", so "<<b>>" loses "<<b>" and keeps the
// last sign, and "1 < 2 > 0" loses its middle although it is no markup.
TEST(vacancy_cells, clear_tag_removes_tags_and_named_entities) {
    check_cases(
        {
            {cell(), cell()},
            {"<p>Текст</p>", "Текст"},
            {"<p><strong>&nbsp;</strong>Опыт</p><br/>", "Опыт"},
            {"a &amp; b &quot;c&quot;", "a  b c"},
            {"&#160;x&#x41;", "&#160;x&#x41;"},  // numeric entities stay
            {"&NBSP;&Amp;", "&NBSP;&Amp;"},      // only lower-case names count
            {"&;", ""},                          // no letters is still an entity
            {"a<b\nc>d", "a<b\nc>d"},            // a tag does not cross a line break
            {"<a\n<b>c", "<a\nc"},
            {"<<b>>", ">"},  // the shortest stretch from the first "<"
            {"1 < 2 > 0", "1  0"},
            {"без тегов", "без тегов"},
            {cell(std::int64_t{5}), cell(std::int64_t{5})},
        },
        clear_tag);
}

// Each tag gives its own full stop and neighbours are not merged, so </li><li> between two items
// becomes "..". Line breaks outside tags are kept.
TEST(vacancy_cells, clear_bonus_tag_br_turns_each_tag_into_a_full_stop) {
    check_cases(
        {
            {cell(), cell()},
            {"<ul><li>ДМС</li><li>Питание</li></ul>", "..ДМС..Питание.."},
            {"Премии<br>\nОбучение", "Премии.\nОбучение"},
            {"a<b\nc>", "a<b\nc>"},
            {"&nbsp;", "&nbsp;"},  // entities stay
        },
        clear_bonus_tag_br);
}

// The part after the first comma counts if it contains «город» or «район» in any letter case.
// Digits are then removed and the ends trimmed: " город Энск 12" becomes «город Энск». No second
// comma is needed, but without a matching part the answer is «Не определен».
TEST(vacancy_cells, extract_municipality_takes_the_second_part_of_the_address) {
    check_cases(
        {
            {cell(), cell()},
            {"Энск", "Не определен"},
            {"Область, село Ромашка", "Не определен"},
            {"Область, Энский район, село Ромашка", "Энский район"},
            {"Область, город Энск 12, улица Мира", "город Энск"},
            {"Область,  ЭНСКИЙ РАЙОН  ", "ЭНСКИЙ РАЙОН"},
            {"Область, Городской округ 5 , дом", "Городской округ"},  // "город" inside a word counts
            {"Область, 12 город", "город"},
            {"Область,", "Не определен"},
            {"город Энск, улица", "Не определен"},  // only the second part is looked at
            {"Область, районный центр, x, y", "районный центр"},
        },
        extract_municipality);
}

// The first run of digits is the result, with a sign if one stands before it. A blank ends the
// run, so "от 15 000 руб." gives 15, and "от 20000 до 40000" gives 20000. Text without digits and
// an empty cell give 0, and a number too large for 64 bits stays at the largest value.
TEST(vacancy_cells, extract_salary_reads_the_minimum) {
    check_cases(
        {
            {cell(), cell(std::int64_t{0})},
            {"от 30000", cell(std::int64_t{30000})},
            {"30000", cell(std::int64_t{30000})},
            {" 42000 ", cell(std::int64_t{42000})},
            {"от 20000 до 40000", cell(std::int64_t{20000})},
            {"договорная", cell(std::int64_t{0})},
            {"от 15 000 руб.", cell(std::int64_t{15})},
            {"до 50000", cell(std::int64_t{50000})},
            {"-500", cell(std::int64_t{-500})},
            {"+700", cell(std::int64_t{700})},
            {"от от 5", cell(std::int64_t{5})},
            {"От 25000", cell(std::int64_t{25000})},  // only the lower-case "от " is removed
            {"99999999999999999999999", cell(std::numeric_limits<std::int64_t>::max())},
            // Decimal digits of any script, as the municipality rule takes them.
            {"от \u0663\u0660\u0660\u0660\u0660", cell(std::int64_t{30000})},
            {"з/п \uff14\uff15\uff10\uff10\uff10 руб.", cell(std::int64_t{45000})},
            {cell(std::int64_t{12}), cell(std::int64_t{12})},
            {cell(12.9), cell(std::int64_t{12})},
        },
        extract_salary);
}

TEST(vacancy_cells, salary_category_bounds_are_closed_on_the_right) {
    struct row {
        std::int64_t salary;
        std::string_view label;
    };
    // A round bound belongs to the band it opens: 24,999 is still «До 25 тысяч» and 25,000 is
    // already «25-50 тысяч». The last band has no upper limit, and a negative salary has no band,
    // so its cell is empty.
    for (const row r :
         {row{0, "До 25 тысяч"}, row{24'999, "До 25 тысяч"}, row{25'000, "25-50 тысяч"},
          row{49'999, "25-50 тысяч"}, row{50'000, "50-75 тысяч"}, row{74'999, "50-75 тысяч"},
          row{75'000, "75-100 тысяч"}, row{99'999, "75-100 тысяч"}, row{100'000, "Свыше 100 тысяч"},
          row{std::numeric_limits<std::int64_t>::max(), "Свыше 100 тысяч"}}) {
        SCOPED_TRACE(r.salary);
        EXPECT_EQ(minimum_salary_category(r.salary), cell(r.label));
    }
    EXPECT_TRUE(minimum_salary_category(-1).is_empty());
}

TEST(vacancy_cells, convert_date_writes_the_day_month_first) {
    // The 31st shows how a missing day is filled: "May 2023" takes 31, and "February 2024" is cut
    // to 29. A day written in the text is never cut, so "31.02.2024" is unreadable. For "05/03/99"
    // the year 2099 would lie 74 years ahead of 2025, hence 1999.
    const date_time now{2025, 1, 31, 14, 5, 9, 0};
    check_cases(
        {
            {cell(), cell()},
            {"2024-03-05T08:00:00", "05.03.2024"},
            {"2023-05-17", "17.05.2023"},
            {"2023-05-17T10:15:00+03:00", "17.05.2023"},
            {"2023-05-17T23:30:00-05:00", "17.05.2023"},  // no time zone conversion
            {"2023-05-17T23:30:00.123456Z", "17.05.2023"},
            {"2023-05-17 10:15", "17.05.2023"},
            {" 2023-05-17 ", "17.05.2023"},
            {"05.03.2024", "03.05.2024"},  // month first when ambiguous
            {"17.05.2023", "17.05.2023"},  // a first number over 12 is the day
            {"2024/03/05", "05.03.2024"},
            {"2024.13.05", "13.05.2024"},
            {"05/03/24", "03.05.2024"},
            {"05/03/99", "03.05.1999"},  // two-digit years within 50 years of now
            {"20230517", "17.05.2023"},
            {"March 5, 2024", "05.03.2024"},
            {"5 Mar 2024", "05.03.2024"},
            {"Tue, 5 Mar 2024 10:00:00 GMT", "05.03.2024"},
            {"Sept 1st 2023 at 10:30 PM", "01.09.2023"},
            {"17 May", "17.05.2025"},         // the year from now
            {"May 2023", "31.05.2023"},       // the day from now
            {"February 2024", "29.02.2024"},  // cut to the month's length
            {"10:15", "31.01.2025"},
            {"2023", "31.01.2023"},
            {"2023-02-30", unreadable},
            {"31.02.2024", unreadable},
            {"2023-05-17T25:00:00", unreadable},
            {"завтра", unreadable},
            {"17 мая 2023", unreadable},
            {"не дата", unreadable},
            {"   ", unreadable},
            {"2023-05-17T10:15:00+3", "17.05.2023"},  // an offset in hours
            {"2023-05-17T10:15:00+3x", unreadable},
            {"1.2.3.4", unreadable},
            {cell(date_time{2022, 12, 1, 0, 0, 0, 0}), "01.12.2022"},
        },
        [&](const cell& value) { return convert_date(value, now); });
}

TEST(vacancy_cells, contact_rules_take_the_first_phone_and_the_first_email) {
    struct row {
        std::string_view contacts;
        cell phone;
        cell email;
    };
    // A value with "@" is an e-mail and one without it a phone. Objects are taken in order, and a
    // value that is no text ends the search: with "+7", 5, "a@b" the phone is found but the e-mail
    // is not. The JSON must be valid as a whole, so a missing closing bracket loses even a
    // readable phone.
    const std::vector<row> rows{
        {R"([{"contactType": "Эл. почта", "contactValue": "hr@example.ru"}])", cell(), "hr@example.ru"},
        {R"([{"contactValue": "+7 900 000-00-00"}, {"contactValue": "a@b.ru"}])", "+7 900 000-00-00",
         "a@b.ru"},
        {R"([{"contactValue": "a@b.ru"}, {"contactValue": "+7 900"}, {"contactValue": "c@d.ru"}])", "+7 900",
         "a@b.ru"},
        // An object without a value stands for "Не указан", which is taken as a phone.
        {R"([{"contactType": "Телефон"}, {"contactValue": "+7"}, {"contactValue": "a@b"}])", "Не указан",
         "a@b"},
        {R"([{"contactValue": "+7"}, {"contactValue": 5}, {"contactValue": "a@b"}])", "+7", cell()},
        {R"([{"contactValue": 79001234567}])", cell(), cell()},
        {R"([{"contactValue": null}, {"contactValue": "a@b"}])", cell(), cell()},
        {R"(["+7 900"])", cell(), cell()},
        {R"({"contactValue": "+7"})", cell(), cell()},
        {R"([])", cell(), cell()},
        {R"([{"contactValue": "+7"})", cell(), cell()},
        {R"([{'contactValue': '+7'}])", cell(), cell()},
        {"", cell(), cell()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.contacts);
        const cell contacts = r.contacts.empty() ? cell() : cell(r.contacts);
        EXPECT_EQ(describe(extract_phone_number(contacts)), describe(r.phone));
        EXPECT_EQ(describe(extract_contact_email(contacts)), describe(r.email));
    }
}

TEST(vacancy_cells, language_rule_joins_values_per_object) {
    // The order of the keys decides the order of the values, not the order inside the object.
    // Values are joined by a comma and objects by a semicolon. Blank or None values are skipped,
    // but an empty object still takes its place, so {} before 'de' gives ";de". A number as a
    // value makes the whole cell unreadable.
    constexpr std::array<std::string_view, 2> keys{"code_language", "level"};
    check_cases(
        {
            {"[]", "Не указано"},
            {"[{'code_language': 'Английский', 'level': 'Базовый'}]", "Английский,Базовый"},
            {"[{'level': 'Базовый', 'code_language': 'Английский'}]", "Английский,Базовый"},
            {"[{'code_language': 'Английский'}]", "Английский"},
            {"[{'code_language': 'Английский', 'level': ''}]", "Английский"},
            {"[{'code_language': 'Английский', 'level': None}]", "Английский"},
            {"[{'code_language': 'en', 'level': 'B1'}, {'code_language': 'de'}]", "en,B1;de"},
            {"[{}, {'code_language': 'de'}]", ";de"},
            {R"([{"code_language": "O'Neil", "level": 'C\'2'}])", "O'Neil,C'2"},
            {cell(), unreadable},
            {"", unreadable},
            {"не список", unreadable},
            {"['en']", unreadable},
            {"[{'code_language': 5}]", unreadable},
            {"[{'code_language': 'en'}", unreadable},
            {"{'code_language': 'en'}", unreadable},
        },
        [&](const cell& value) { return extract_data_from_list_cell(value, keys); });
}

// Bad input gives an empty text here, not the phrase used by the language rule. One item that is
// no text discards the whole list. Commas inside an item are kept as they are, so the joined text
// cannot always be split back into the same skills.
TEST(vacancy_cells, skills_rule_joins_texts_without_blanks) {
    check_cases(
        {
            {"['Excel', '1С: Предприятие']", "Excel,1С: Предприятие"},
            {"[\"a, b\", 'c']", "a, b,c"},
            {"[]", ""},
            {cell(), ""},
            {"не список", ""},
            {"[1, 'a']", ""},
            {"['a',]", "a"},
        },
        extract_skills);
}

TEST(vacancy_cells, json_values_keep_their_types) {
    constexpr std::array<std::string_view, 5> keys{"inn", "kpp", "ogrn", "site", "email"};
    struct row {
        std::string_view json;
        std::array<std::string, 5> values;
    };
    // A missing key gives «Не указано», while a null gives an empty cell. Nested values are
    // written out as compact JSON. The number 18446744073709551615 does not fit a signed 64-bit
    // integer and becomes a fraction, rounded to 18446744073709551616. Digits inside a quoted text
    // must stay untouched, and invalid JSON such as NaN turns all five values into «Не указано».
    const std::vector<row> rows{
        {R"({"inn": "123", "kpp": 456, "ogrn": null, "site": 1.5})",
         {"text:123", "whole:456", "<empty>", "fraction:1.5", "text:Не указано"}},
        {R"({"inn": true, "kpp": {"a": [1, 2]}, "ogrn": -7, "site": "x", "email": 18446744073709551615})",
         {"text:True", "text:{\"a\":[1,2]}", "whole:-7", "text:x", "fraction:18446744073709551616"}},
        {"", {"text:Не указано", "text:Не указано", "text:Не указано", "text:Не указано", "text:Не указано"}},
        {"[1, 2]",
         {"text:Не указано", "text:Не указано", "text:Не указано", "text:Не указано", "text:Не указано"}},
        {"{'inn': '1'}",
         {"text:Не указано", "text:Не указано", "text:Не указано", "text:Не указано", "text:Не указано"}},
        // Whole numbers past 64 bits are valid JSON: they become fractions, and the other keys stay.
        {R"({"inn": 123456789012345678901234, "kpp": "770101001", "ogrn": -99999999999999999999,
             "site": "a 1e999999999999999999999 \" 18446744073709551616", "email": [18446744073709551616]})",
         {"fraction:123456789012345685803008", "text:770101001", "fraction:-100000000000000000000",
          "text:a 1e999999999999999999999 \" 18446744073709551616", "text:[1.8446744073709552e+19]"}},
        {R"({"inn": NaN})",
         {"text:Не указано", "text:Не указано", "text:Не указано", "text:Не указано", "text:Не указано"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.json);
        const std::vector<cell> values = extract_json_values(r.json.empty() ? cell() : cell(r.json), keys);
        // Values come back in the order of the keys, one for each, and the loop below relies on
        // that size.
        ASSERT_EQ(values.size(), keys.size());
        for (std::size_t idx = 0; idx < keys.size(); ++idx)
            EXPECT_EQ(describe(values[idx]), r.values[idx]) << keys[idx];
    }
}

// The non-breaking space and the control character 0x1F count as white space too. The literal with
// \x1f is split in two because "b" is also a hexadecimal digit and would be read as part of the
// escape.
TEST(vacancy_cells, company_name_gets_one_blank_per_run_of_white_space) {
    check_cases(
        {
            {cell(), "Не заполнено название организации"},
            {"ООО  \"Ромашка\"", "ООО \"Ромашка\""},
            {"ООО\n\t\"Ромашка\"\u00a0№2", "ООО \"Ромашка\" №2"},
            {" ООО ", " ООО "},  // the ends are not trimmed
            {"a\x1f"
             "b",
             "a b"},
        },
        clean_company_name);
}

// Every occurrence is replaced, as the name with two equal forms shows, and the result is in
// capitals, «ё» included. The longer form has to win over a shorter one inside it, or the name
// ending in «ДОПОЛНИТЕЛЬНОГО ОБРАЗОВАНИЯ» could not become МБУДО.
TEST(vacancy_cells, short_name_applies_the_table_to_the_name_as_written) {
    struct row {
        std::string_view name;
        std::string_view short_name;
    };
    for (const row r : {
             row{"Общество с ограниченной ответственностью Ромашка", "ООО РОМАШКА"},
             row{"МУНИЦИПАЛЬНОЕ БЮДЖЕТНОЕ УЧРЕЖДЕНИЕ ДОПОЛНИТЕЛЬНОГО ОБРАЗОВАНИЯ ЭНСКА", "МБУДО ЭНСКА"},
             row{"Войсковая часть 12345", "ВЧ 12345"},
             row{"муниципальное казённое учреждение ёлка", "МКУ ЁЛКА"},
             row{"ФИЛИАЛ ПУБЛИЧНОГО АКЦИОНЕРНОГО ОБЩЕСТВА \"СБЕРБАНК\"", "ФИЛИАЛ ПАО \"СБЕРБАНК\""},
             row{"АО \"АКЦИОНЕРНОЕ ОБЩЕСТВО\" АКЦИОНЕРНОЕ ОБЩЕСТВО", "АО \"АО\" АО"},
             row{"ИП Иванов", "ИП ИВАНОВ"},
             row{"Не заполнено название организации", "НЕ ЗАПОЛНЕНО НАЗВАНИЕ ОРГАНИЗАЦИИ"},
         }) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(create_short_name(r.name), r.short_name);
    }
}

TEST(vacancy_cells, abbreviation_table_has_its_102_rows_in_order) {
    const auto table = abbreviation_table();
    // The size check must stop the test, because the lines below index up to 101. Rows 55 and 71
    // hold the same words in different letter case. Row 101 differs from row 0 by one missing
    // letter, so correcting its spelling would make it a duplicate and fail here.
    ASSERT_EQ(table.size(), 102U);
    EXPECT_EQ(table[0].full_form, "ОБЩЕСТВО С ОГРАНИЧЕННОЙ ОТВЕТСТВЕННОСТЬЮ");
    EXPECT_EQ(table[11].short_form, "МБУДО");
    EXPECT_EQ(table[55].full_form, "Войсковая часть");
    EXPECT_EQ(table[71].full_form, "ВОЙСКОВАЯ ЧАСТЬ");
    EXPECT_EQ(table[101].full_form, "ОБЩЕСТВО С ОГРАНИЧЕННОЙ ОТВЕСТВЕННОСТЬЮ");
    for (const abbreviation& row : table) {
        EXPECT_FALSE(row.full_form.empty());
        EXPECT_FALSE(row.short_form.empty());
    }
}

TEST(vacancy_cells, site_rule_removes_scheme_and_www_anywhere) {
    check_cases(
        {
            {"http://www.example.ru", "example.ru"},
            {"https://romashka.ru/www.page", "romashka.ru/page"},
            {"www.vektor.com", "vektor.com"},
            {"HTTP://WWW.X.RU", "HTTP://WWW.X.RU"},  // case-sensitive
            {"ftp://x.ru", "ftp://x.ru"},
            {"Не указано", "Не указано"},
            {cell(), cell()},
            {cell(std::int64_t{5}), cell(std::int64_t{5})},
        },
        clean_site);
}

// Spreadsheet programs read a leading "=" as a formula, and the added blank keeps it text. A text
// already starting with " =" is left alone, so applying the rule twice adds only one blank.
TEST(vacancy_cells, clean_equal_guards_a_leading_equals_sign) {
    check_cases(
        {
            {"=СУММ(A1:A2)", " =СУММ(A1:A2)"},
            {" =x", " =x"},
            {"a=b", "a=b"},
            {"", ""},
            {cell(), cell()},
            {cell(std::int64_t{3}), cell(std::int64_t{3})},
        },
        clean_equal);
}

// Other characters are removed without a replacement, so words around a tab, line break or
// non-breaking space run together. The ordinary blank is kept.
TEST(vacancy_cells, clean_text_keeps_letters_digits_and_a_few_signs) {
    check_cases(
        {
            {"Привет,\tмир!\n№5 (x)=y*z+1.2:3;\"q\"'@-_ ё", "Привет,мир5 (x)=y*z+1.2:3;\"q\"'@-_ ё"},
            {"a\x01"
             "b\x0b"
             "c\u00a0d",
             "abcd"},
            {"#$%&/\\[]{}<>?|~`^", ""},
            {cell(), cell()},
            {cell(2.5), cell(2.5)},
        },
        clean_text);
}

// Numbers lose their fraction, so -2.7 becomes -2 and not -3. Text must be a whole number already,
// which makes "4.5" give 0 rather than 4. NaN and infinity need their own answer because
// converting them to an integer is undefined in C++.
TEST(vacancy_cells, convert_int_cuts_toward_zero) {
    check_cases(
        {
            {cell(2.7), cell(std::int64_t{2})},
            {cell(-2.7), cell(std::int64_t{-2})},
            {cell(std::int64_t{7}), cell(std::int64_t{7})},
            {" 42 ", cell(std::int64_t{42})},
            {"-3", cell(std::int64_t{-3})},
            {"+3", cell(std::int64_t{3})},
            {"\u0968\u0966", cell(std::int64_t{20})},
            {"4.5", cell(std::int64_t{0})},
            {"1e3", cell(std::int64_t{0})},
            {"abc", cell(std::int64_t{0})},
            {"", cell(std::int64_t{0})},
            {cell(), cell(std::int64_t{0})},
            {cell(std::nan("")), cell(std::int64_t{0})},
            {cell(std::numeric_limits<double>::infinity()), cell(std::int64_t{0})},
            {cell(date_time{2024, 1, 1, 0, 0, 0, 0}), cell(std::int64_t{0})},
        },
        convert_int);
}

TEST(vacancy_cells, whole_numbers_are_digits_with_a_sign_and_blanks_around) {
    struct row {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    // Failure is an empty optional, so a caller can tell it from a real 0. Blanks are allowed
    // around the number, non-breaking ones included, but not between its digits.
    for (const row r : {row{"0", 0}, row{"  12\t", 12}, row{"-5", -5}, row{"+5", 5}, row{"", std::nullopt},
                        row{"-", std::nullopt}, row{"1 000", std::nullopt}, row{"1_000", std::nullopt},
                        row{"12a", std::nullopt}, row{"--1", std::nullopt}, row{"0x10", std::nullopt},
                        row{"\u00a07\u00a0", 7}}) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(read_whole_number<std::int64_t>(r.text, typed_whole_number), r.value);
    }
}

// Tuples are read like lists, so 'e' has two items: 1 and (2, 3). An unknown key gives a null
// pointer, which callers of find must check before using the result.
TEST(list_literal, reads_the_export_notation) {
    const auto list =
        read_list_literal(R"([{'a': 'x', "b": None, 'c': True, 'd': -1.5e3, 'e': [1, (2, 3)]}, 'y'])");
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->items.size(), 2U);
    const literal_value& object = list->items[0];
    ASSERT_EQ(object.type, literal_value::kind::object);
    EXPECT_EQ(object.find("a")->text, "x");
    EXPECT_EQ(object.find("b")->type, literal_value::kind::none);
    EXPECT_EQ(object.find("c")->text, "True");
    EXPECT_EQ(object.find("d")->type, literal_value::kind::number);
    EXPECT_EQ(object.find("e")->items.size(), 2U);
    EXPECT_EQ(object.find("zz"), nullptr);
    EXPECT_EQ(list->items[1].text, "y");
}

TEST(list_literal, decodes_escapes_like_python) {
    struct row {
        std::string_view literal;
        std::string_view text;
    };
    // The inputs are raw C++ strings, so the reader itself sees the backslashes. An unknown escape
    // such as \d keeps its backslash, and neighbouring strings are joined. A lone surrogate has no
    // valid UTF-8 form and becomes U+FFFD, the three bytes EF BF BD.
    for (const row r :
         {row{R"(['a\'b'])", "a'b"}, row{R"(["a\"b"])", "a\"b"}, row{R"(['\u0416\x41\n'])", "ЖA\n"},
          row{R"(['\\d'])", "\\d"}, row{R"(['\d'])", "\\d"}, row{R"(['a' 'b'])", "ab"},
          row{R"([r'\n'])", "\\n"}, row{R"([u'Ж'])", "Ж"}, row{R"(['\ud800'])", "\xEF\xBF\xBD"}}) {
        SCOPED_TRACE(r.literal);
        const auto list = read_list_literal(r.literal);
        ASSERT_TRUE(list.has_value());
        ASSERT_EQ(list->items.size(), 1U);
        EXPECT_EQ(list->items[0].text, r.text);
    }
}

TEST(list_literal, refuses_what_is_no_list) {
    // The outermost value must be a list with nothing after it, so a lone object or trailing text
    // fails. Only strings may stand side by side without a comma, hence "[1 2]" is refused.
    for (const std::string_view text :
         {"", "a", "'a'", "[", "['a'", "['a' 'b", "[a]", "['a'] x", "[1 2]", "[,]", "{'a': 1}", "[{'a' 1}]",
          "[{1: }]", "['a\nb']", "[b'x']", "[1e]", "[--1]"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_list_literal(text).has_value());
    }
}

TEST(list_literal, deep_nesting_is_refused_without_exhausting_the_stack) {
    // The depth limit must lie between 60 and 100,000. Without one, a reader that recurses once
    // per bracket could overflow the stack.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_FALSE(read_list_literal(deep).has_value());
    const std::string shallow = std::string(60, '[') + std::string(60, ']');
    EXPECT_TRUE(read_list_literal(shallow).has_value());
}

// Missing date parts come from now, but a missing time is midnight: "June 3" gives 00:00 and not
// 09:30. "3/4" is read month first as 4 March, while 13 cannot be a month, so "13/4" is 13 April.
// Fractions of a second are stored in millionths, making ".5" 500000.
TEST(date_reader, fills_missing_parts_from_now) {
    const date_time now{2025, 6, 15, 9, 30, 0, 0};
    const auto read = [&](std::string_view text) { return read_date_time(text, now); };
    EXPECT_EQ(read("2023-05-17T10:15:42.5"), (date_time{2023, 5, 17, 10, 15, 42, 500000}));
    EXPECT_EQ(read("10:15 pm"), (date_time{2025, 6, 15, 22, 15, 0, 0}));
    EXPECT_EQ(read("12:00 AM"), (date_time{2025, 6, 15, 0, 0, 0, 0}));
    EXPECT_EQ(read("June 3"), (date_time{2025, 6, 3, 0, 0, 0, 0}));
    EXPECT_EQ(read("3/4"), (date_time{2025, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(read("13/4"), (date_time{2025, 4, 13, 0, 0, 0, 0}));
    EXPECT_EQ(read("2024-02-29"), (date_time{2024, 2, 29, 0, 0, 0, 0}));
    EXPECT_FALSE(read("2023-02-29").has_value());
    EXPECT_FALSE(read("May May 2023").has_value());
    EXPECT_FALSE(read("10:15:61").has_value());
}

}  // namespace
}  // namespace orvella::vacancy_contract
