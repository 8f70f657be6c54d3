/*
 * Writes summary workbooks from small prepared tables and reads them back, so what is checked is
 * the file a user would open. Most tests pass sample() or a table of their own to write_summary,
 * which calls create_svod_for_df in a temporary folder and records the workbook's path, and then
 * compare sheets as grids of text. Where the kind of a cell matters, read_sheet is used in value
 * mode instead. A written object has to outlive the reading, because it owns the folder the path
 * points into. Two tests leave this path: one counts social categories directly on a table, the
 * other builds the summary in memory and compares it with the written one.
 */
#include "portal_summary/summary_workbook.hpp"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "portal_summary/summary_fixtures.hpp"
#include "support/test_support.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_file.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::portal_summary {

using namespace vacancy_contract;
namespace {

namespace fs = std::filesystem;
using orvella::testing::grid;
using orvella::testing::prepared_table;
using orvella::testing::read_zip_part;
using orvella::testing::region_summary_sheet_names;
using orvella::testing::sheet_grid;
using orvella::testing::temp_folder;
using orvella::testing::write_rows;

using orvella::testing::path_text;

/// A small region: two industries, three employers, salaries, a quota, social categories.
table sample() {
    // The workplaces are chosen so that the sums tell the rows apart. By industry they give 3 + 2
    // = 5 and 4 + 1 = 5, a tie; by employer 5, 4 and 1; by municipality 3 + 1 = 4 and 2, because
    // the third row has none. That row also has no vacancy name and no salary. Fields not named
    // here take the defaults of prepared_row, such as "Не указан" for the schedule of the last two
    // rows. Many expected grids below depend on these numbers.
    return prepared_table({
        {{"Вакансия", "Врач"},
         {"Сфера деятельности", "Здравоохранение"},
         {"Муниципалитет", "город Энск"},
         {"Краткое название работодателя", "ГБУ БОЛЬНИЦА"},
         {"Количество рабочих мест", 3},
         {"Минимальная зарплата", 30000},
         {"Категория минимальной зарплаты", "25-50 тысяч"},
         {"Образование", "Высшее"},
         {"График работы", "Сменный график"},
         {"Тип занятости", "Полная занятость"},
         {"Квотируемое место", "Квотируемое место"},
         {"Социально защищенная категория", " Работники, имеющие детей-инвалидов; Многодетные семьи "},
         {"Требуемый опыт работы в годах", 10},
         {"ID вакансии", "id-1"},
         {"Ссылка на вакансию", "https://trudvsem.ru/vacancy/1"}},
        {{"Вакансия", "Медсестра"},
         {"Сфера деятельности", "Здравоохранение"},
         {"Муниципалитет", "Энский район"},
         {"Краткое название работодателя", "ГБУ БОЛЬНИЦА"},
         {"Количество рабочих мест", 2},
         {"Минимальная зарплата", 45000},
         {"Категория минимальной зарплаты", "25-50 тысяч"},
         {"Образование", "Среднее профессиональное"},
         {"График работы", "Сменный график"},
         {"Тип занятости", "Полная занятость"},
         {"Социально защищенная категория", "инвалиды"},
         {"Требуемый опыт работы в годах", 2},
         {"ID вакансии", "id-2"}},
        {{"Вакансия", cell()},
         {"Сфера деятельности", "Образование"},
         {"Муниципалитет", cell()},
         {"Краткое название работодателя", "МБОУ СОШ"},
         {"Количество рабочих мест", 4},
         {"Минимальная зарплата", 0},
         {"Образование", "Высшее"},
         {"Требуемый опыт работы в годах", 2},
         {"ID вакансии", "id-3"}},
        {{"Вакансия", "Учитель"},
         {"Сфера деятельности", "Образование"},
         {"Муниципалитет", "город Энск"},
         {"Краткое название работодателя", "ЁЛОЧКА"},
         {"Количество рабочих мест", 1},
         {"Минимальная зарплата", 120000},
         {"Категория минимальной зарплаты", "Свыше 100 тысяч"},
         {"Образование", cell()},
         {"Требуемый опыт работы в годах", 0},
         {"ID вакансии", "id-4"}},
    });
}

// A temporary folder and the path of the summary inside it; the path stays empty until
// write_summary sets it. Because the caller owns the object, two calls on the same one write into
// the same folder, which the replacement test relies on.
struct written {
    temp_folder dir;
    fs::path book;
};

/// Writes the summary of a table as "Свод по региону" and returns where it went.
void write_summary(written& out, const table& data, std::string_view tracked = "Не выбрано",
                   std::string_view base = "Свод по региону") {
    // The date is passed as text and becomes part of the file name. "Не выбрано" as the tracked
    // argument stands for no tracked file.
    create_svod_for_df(data, out.dir.path(), base, "12_05_2025", tracked);
    // Rebuilds the name create_svod_for_df gives the workbook: base, " от ", date. If the naming
    // changes there, it has to change here, or the tests look for a file that is not there.
    out.book = out.dir / (std::string(base) + " от 12_05_2025.xlsx");
}

TEST(create_svod_for_df, writes_twenty_one_sheets_without_tracked_vacancies) {
    written out;
    write_summary(out, sample());
    // Stops here if no workbook was written, as the checks below would try to open it.
    ASSERT_TRUE(fs::exists(out.book));
    EXPECT_EQ(list_sheet_names(out.book), region_summary_sheet_names);
    // Nothing but the summary is written.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.dir.path()), fs::directory_iterator()), 1);
}

TEST(create_svod_for_df, counts_sheets_sum_workplaces_and_end_with_a_total) {
    written out;
    write_summary(out, sample());
    // Rows are ordered by count, largest first. Both industries have 5, and the tie is settled by
    // the key, З before О.
    EXPECT_EQ(sheet_grid(out.book, "Вакансии по отраслям"),
              (grid{{"Сфера деятельности", "Количество вакансий"},
                    {"Здравоохранение", "5"},
                    {"Образование", "5"},
                    {"Итого", "10"}}));
    // The total is 6 and not 10, since the 4 workplaces of the row without a municipality are
    // missing from the total as well as from the groups.
    EXPECT_EQ(sheet_grid(out.book, "Вакансии по муниципалитетам"),
              (grid{{"Муниципалитет", "Количество вакансий"},
                    {"город Энск", "4"},
                    {"Энский район", "2"},
                    {"Итого", "6"}}))
        << "a vacancy without a municipality is left out";
    EXPECT_EQ(sheet_grid(out.book, "Вакансии по работодателям"),
              (grid{{"Краткое название работодателя", "Количество вакансий"},
                    {"ГБУ БОЛЬНИЦА", "5"},
                    {"МБОУ СОШ", "4"},
                    {"ЁЛОЧКА", "1"},
                    {"Итого", "10"}}));
    // The counts are numbers, not texts.
    const table industries = read_sheet(out.book, "Вакансии по отраслям", {.mode = read_mode::value});
    // Row 2 is the total, below the two industries in rows 0 and 1, because read_sheet takes the
    // header row off.
    EXPECT_EQ(industries.at(2, "Количество вакансий"), cell(10));
}

TEST(create_svod_for_df, counts_past_64_bits_stay_at_the_largest_value) {
    // Workplaces typed far past any real count: their sum must not wrap to a negative number.
    constexpr std::int64_t huge = INT64_MAX - 5;
    // The two trade rows add up to INT64_MAX + 5, which has to stop at INT64_MAX. The third row
    // makes the grand total pass the limit again, this time by adding 7 to a value already at the
    // limit. It has no salary, so it stays out of the salary band sheet.
    const table data = prepared_table({
        {{"Сфера деятельности", "Торговля"},
         {"Количество рабочих мест", huge},
         {"Минимальная зарплата", 30000},
         {"Категория минимальной зарплаты", "25-50 тысяч"}},
        {{"Сфера деятельности", "Торговля"},
         {"Количество рабочих мест", 10},
         {"Минимальная зарплата", 40000},
         {"Категория минимальной зарплаты", "25-50 тысяч"}},
        {{"Сфера деятельности", "Образование"}, {"Количество рабочих мест", 7}},
    });
    written out;
    write_summary(out, data);
    // The largest 64-bit value, written with all its digits.
    const std::string largest = "9223372036854775807";
    EXPECT_EQ(sheet_grid(out.book, "Вакансии по отраслям"),
              (grid{{"Сфера деятельности", "Количество вакансий"},
                    {"Торговля", largest},
                    {"Образование", "7"},
                    {"Итого", largest}}));
    const grid categories = sheet_grid(out.book, "Категории ЗП по отраслям");
    // Row 0 is the header and row 1 is the lowest band with a count of 0, so the 25-50 band of the
    // only paid industry is row 2.
    EXPECT_EQ(categories.at(2), (std::vector<std::string>{"Торговля", "25-50 тысяч", largest}));
    const grid pairs = sheet_grid(out.book, "График работы по отраслям");
    // Here the industries are in key order, so "Образование" takes row 1 and "Торговля" row 2. The
    // schedule is the default that prepared_row fills in.
    EXPECT_EQ(pairs.at(2), (std::vector<std::string>{"Торговля", "Не указан", largest}));
}

TEST(create_svod_for_df, pair_sheets_use_ascending_key_order) {
    written out;
    write_summary(out, sample());
    // Pair sheets are ordered by their keys and not by count, and they have no total row. A
    // vacancy missing either key takes no part: the third row has no municipality, so its 4
    // workplaces appear nowhere and "город Энск" with "Образование" counts only the last row's 1.
    EXPECT_EQ(sheet_grid(out.book, "Муниципалитеты отрасли"),
              (grid{{"Муниципалитет", "Сфера деятельности", "Количество вакансий"},
                    {"Энский район", "Здравоохранение", "2"},
                    {"город Энск", "Здравоохранение", "3"},
                    {"город Энск", "Образование", "1"}}))
        << "code point order puts capital Э before small г";
    EXPECT_EQ(sheet_grid(out.book, "Образование по работодателям"),
              (grid{{"Краткое название работодателя", "Образование", "Количество вакансий"},
                    {"ГБУ БОЛЬНИЦА", "Высшее", "3"},
                    {"ГБУ БОЛЬНИЦА", "Среднее профессиональное", "2"},
                    {"МБОУ СОШ", "Высшее", "4"}}))
        << "ЁЛОЧКА has no education and is left out";
    EXPECT_EQ(sheet_grid(out.book, "Требуемый опыт по отраслям"),
              (grid{{"Сфера деятельности", "Требуемый опыт работы в годах", "Количество вакансий"},
                    {"Здравоохранение", "2", "2"},
                    {"Здравоохранение", "10", "3"},
                    {"Образование", "0", "1"},
                    {"Образование", "2", "4"}}))
        << "years sort by value, 10 after 2";
    EXPECT_EQ(sheet_grid(out.book, "График работы по работодателям"),
              (grid{{"Краткое название работодателя", "График работы", "Количество вакансий"},
                    {"ЁЛОЧКА", "Не указан", "1"},
                    {"ГБУ БОЛЬНИЦА", "Сменный график", "5"},
                    {"МБОУ СОШ", "Не указан", "4"}}))
        << "Ё (U+0401) sorts before every other capital";
}

TEST(create_svod_for_df, pair_sheets_order_numbers_before_texts_and_merge_equal_numbers) {
    // Pairs of texts and pairs with a number are counted apart; the sheet still orders them
    // together, and a whole and a fractional number of the same value are one key.
    const table data = prepared_table({
        {{"Сфера деятельности", "Здравоохранение"},
         {"Требуемый опыт работы в годах", "без опыта"},
         {"Количество рабочих мест", 1}},
        {{"Сфера деятельности", "Здравоохранение"},
         {"Требуемый опыт работы в годах", 3},
         {"Количество рабочих мест", 2}},
        {{"Сфера деятельности", "Образование"},
         {"Требуемый опыт работы в годах", 1},
         {"Количество рабочих мест", 4}},
        {{"Сфера деятельности", "Здравоохранение"},
         {"Требуемый опыт работы в годах", "без опыта"},
         {"Количество рабочих мест", 8}},
        {{"Сфера деятельности", "Образование"},
         {"Требуемый опыт работы в годах", 1.0},
         {"Количество рабочих мест", 16}},
    });
    written out;
    write_summary(out, data);
    // The text key adds up 1 + 8 = 9 although other rows stand between its two vacancies. The keys
    // 1 and 1.0 give 4 + 16 = 20 under the single label "1". Within an industry the number 3 comes
    // before the text.
    EXPECT_EQ(sheet_grid(out.book, "Требуемый опыт по отраслям"),
              (grid{{"Сфера деятельности", "Требуемый опыт работы в годах", "Количество вакансий"},
                    {"Здравоохранение", "3", "2"},
                    {"Здравоохранение", "без опыта", "9"},
                    {"Образование", "1", "20"}}));
}

TEST(create_svod_for_df, salary_sheets_use_paid_rows_and_cut_means_and_medians) {
    table data = sample();
    // Salaries 30000 and 45000 in one industry: mean and median 37500.
    written out;
    write_summary(out, data);
    // The mean is taken over vacancies, not workplaces: weighting by 3 and 2 workplaces would give
    // 36000 rather than 37500. The school vacancy has salary 0 and is left out, so "Образование"
    // shows 120000 and not half of it.
    EXPECT_EQ(sheet_grid(out.book, "Зарплата по отраслям"),
              (grid{{"Сфера деятельности", "Средняя ариф. минимальная зп", "Медианная минимальная зп"},
                    {"Здравоохранение", "37500", "37500"},
                    {"Образование", "120000", "120000"}}));
    // Each industry with a paid vacancy gets all five bands, in band order and not alphabetically,
    // with 0 where nothing falls in. The counts are workplaces, hence 3 + 2 = 5 in one band.
    EXPECT_EQ(sheet_grid(out.book, "Категории ЗП по отраслям"),
              (grid{{"Сфера деятельности", "Категория минимальной зарплаты", "Количество вакансий"},
                    {"Здравоохранение", "До 25 тысяч", "0"},
                    {"Здравоохранение", "25-50 тысяч", "5"},
                    {"Здравоохранение", "50-75 тысяч", "0"},
                    {"Здравоохранение", "75-100 тысяч", "0"},
                    {"Здравоохранение", "Свыше 100 тысяч", "0"},
                    {"Образование", "До 25 тысяч", "0"},
                    {"Образование", "25-50 тысяч", "0"},
                    {"Образование", "50-75 тысяч", "0"},
                    {"Образование", "75-100 тысяч", "0"},
                    {"Образование", "Свыше 100 тысяч", "1"}}))
        << "the unpaid school vacancy with 4 workplaces is not counted";
    // An employer is listed together with its industry, and the rows follow key order, so Ё comes
    // before Г. МБОУ СОШ has no paid vacancy and therefore no row.
    EXPECT_EQ(sheet_grid(out.book, "Зарплата по работодателям"),
              (grid{{"Краткое название работодателя", "Сфера деятельности", "Средняя ариф. минимальная зп",
                     "Медианная минимальная зп"},
                    {"ЁЛОЧКА", "Образование", "120000", "120000"},
                    {"ГБУ БОЛЬНИЦА", "Здравоохранение", "37500", "37500"}}));
    // One header row and five bands for each of the two employers with a paid vacancy: 1 + 2 * 5 =
    // 11.
    EXPECT_EQ(sheet_grid(out.book, "Категории ЗП по работодателям").size(), 11U);
}

TEST(create_svod_for_df, groupings_order_and_merge_keys_of_every_kind) {
    // The groupings rank each key column once and group on the ranks: numbers by value (a whole
    // and a fraction of one value being one key), then dates, then texts by code point; blank
    // keys take no part; a key met only in unpaid rows has no salary row.
    struct key_row {
        // A cell and not a string, so that one list can mix numbers, dates, texts and blanks as
        // keys.
        cell industry;
        std::int64_t places;
        // 0 means unpaid: the row counts in the workplace sheets but gives no salary.
        std::int64_t salary;
    };
    struct grouping_case {
        std::string_view what;
        std::vector<key_row> rows;
        grid by_industry;        // "Вакансии по отраслям" below its header
        grid with_municipality;  // "Отрасли муниципалитеты" below its header
        grid salaries;           // "Зарплата по отраслям" below its header
    };
    const cell new_year(date_time{2025, 1, 2});
    const cell old_year(date_time{2024, 12, 31});
    // In the first case the workplaces are powers of two, so a sum shows which rows went into it,
    // and the total is 127 when none is lost. The industry counts go from largest to smallest,
    // with ties in key order; the sheet with municipalities goes by key alone. An empty salary
    // grid means that the case has no paid row. In the third case 2.0 and 2 merge into the label
    // "2" with 1 + 4 = 5 workplaces and a mean of (10 + 30) / 2 = 20. In the last, "б" has 2
    // workplaces but no salary row.
    const std::vector<grouping_case> cases{
        {"kinds in order, texts by code point",
         {{"б", 1, 0},
          {10, 2, 0},
          {new_year, 4, 0},
          {"Б", 8, 0},
          {2.5, 16, 0},
          {"a", 32, 0},
          {old_year, 64, 0}},
         {{"2024-12-31 00:00:00", "64"},
          {"a", "32"},
          {"2.5", "16"},
          {"Б", "8"},
          {"2025-01-02 00:00:00", "4"},
          {"10", "2"},
          {"б", "1"},
          {"Итого", "127"}},
         {{"2.5", "М", "16"},
          {"10", "М", "2"},
          {"2024-12-31 00:00:00", "М", "64"},
          {"2025-01-02 00:00:00", "М", "4"},
          {"a", "М", "32"},
          {"Б", "М", "8"},
          {"б", "М", "1"}},
         {}},
        {"equal counts keep the key order across kinds",
         {{"в", 1, 0}, {"а", 1, 0}, {7, 1, 0}, {new_year, 1, 0}, {3.5, 1, 0}},
         {{"3.5", "1"}, {"7", "1"}, {"2025-01-02 00:00:00", "1"}, {"а", "1"}, {"в", "1"}, {"Итого", "5"}},
         {{"3.5", "М", "1"},
          {"7", "М", "1"},
          {"2025-01-02 00:00:00", "М", "1"},
          {"а", "М", "1"},
          {"в", "М", "1"}},
         {}},
        {"a whole and a fraction of one value are one key",
         {{2.0, 1, 10}, {"x", 2, 0}, {2, 4, 30}},
         {{"2", "5"}, {"x", "2"}, {"Итого", "7"}},
         {{"2", "М", "5"}, {"x", "М", "2"}},
         {{"2", "20", "20"}}},
        {"blank keys take no part",
         {{"", 1, 10}, {cell(), 2, 10}, {"x", 4, 10}},
         {{"x", "4"}, {"Итого", "4"}},
         {{"x", "М", "4"}},
         {{"x", "10", "10"}}},
        {"keys of unpaid rows only have no salary row",
         {{"в", 1, 100}, {"б", 1, 0}, {"а", 1, 300}, {5, 1, 0}, {4, 1, 50}, {"б", 1, 0}},
         {{"б", "2"}, {"4", "1"}, {"5", "1"}, {"а", "1"}, {"в", "1"}, {"Итого", "6"}},
         {{"4", "М", "1"}, {"5", "М", "1"}, {"а", "М", "1"}, {"б", "М", "2"}, {"в", "М", "1"}},
         {{"4", "50", "50"}, {"а", "300", "300"}, {"в", "100", "100"}}},
    };
    // Drops the header row. A grouping without rows gives a blank sheet with no header at all, so
    // the empty grid is returned as it is; begin() + 1 would be out of range there.
    const auto below_header = [](grid sheet) {
        return sheet.empty() ? sheet : grid(sheet.begin() + 1, sheet.end());
    };
    for (const grouping_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes only the columns from prepared_table, whose initializer list cannot be filled in a
        // loop; the rows are added one by one with prepared_row.
        table data = prepared_table({});
        for (const key_row& r : c.rows) {
            // The municipality is the same in every row, so in the two-key sheet only the industry
            // can decide the order.
            data.rows.push_back(orvella::testing::prepared_row({{"Сфера деятельности", r.industry},
                                                                {"Муниципалитет", "М"},
                                                                {"Количество рабочих мест", cell(r.places)},
                                                                {"Минимальная зарплата", cell(r.salary)}}));
        }
        // A new folder for each case, so a sheet read below cannot come from the case before.
        written out;
        write_summary(out, data);
        EXPECT_EQ(below_header(sheet_grid(out.book, "Вакансии по отраслям")), c.by_industry);
        EXPECT_EQ(below_header(sheet_grid(out.book, "Отрасли муниципалитеты")), c.with_municipality);
        EXPECT_EQ(below_header(sheet_grid(out.book, "Зарплата по отраслям")), c.salaries);
    }
}

TEST(create_svod_for_df, means_and_medians_are_cut_toward_zero) {
    struct row {
        std::vector<std::int64_t> salaries;
        std::string mean;
        std::string median;
    };
    // The first three are cut, not rounded: 95000 / 3 = 31666.67 gives 31666, 55001 / 2 = 27500.5
    // gives 27500 for both figures, and 105 / 4 = 26.25 gives 26. With an even count the median is
    // the mean of the two middle salaries, here 2 and 2. In the last row INT64_MAX + 1 is 2 to the
    // power 63, one more than the type can hold, and half of it is 4611686018427387904.
    for (const row& r : {row{{30000, 30000, 35000}, "31666", "30000"}, row{{25000, 30001}, "27500", "27500"},
                         row{{1, 2, 2, 100}, "26", "2"},
                         // Near the 64-bit limit the sum passes the range; the mean and median do not,
                         // and are written with all their digits.
                         row{{INT64_MAX, INT64_MAX - 2}, "9223372036854775806", "9223372036854775806"},
                         row{{INT64_MAX, 1}, "4611686018427387904", "4611686018427387904"}}) {
        SCOPED_TRACE(r.mean);
        table data = prepared_table({});
        for (const std::int64_t salary : r.salaries) {
            data.rows.push_back(orvella::testing::prepared_row(
                {{"Сфера деятельности", "Торговля"}, {"Минимальная зарплата", cell(salary)}}));
        }
        written out;
        write_summary(out, data);
        const grid sheet = sheet_grid(out.book, "Зарплата по отраслям");
        // A header and the single industry; the salaries are read from row 1 below, so the size
        // has to be right first.
        ASSERT_EQ(sheet.size(), 2U);
        EXPECT_EQ(sheet[1], (std::vector<std::string>{"Торговля", r.mean, r.median}));
    }
}

TEST(create_svod_for_df, quota_and_social_sheets) {
    written out;
    write_summary(out, sample());
    // Only the first vacancy is marked as a quota place, and it counts with its 3 workplaces. The
    // nurse vacancy of the same industry has an empty quota cell and adds nothing.
    EXPECT_EQ(sheet_grid(out.book, "Квоты по отраслям"),
              (grid{{"Сфера деятельности", "Квотируемое место", "Количество вакансий"},
                    {"Здравоохранение", "Квотируемое место", "3"}}));
    EXPECT_EQ(sheet_grid(out.book, "Квоты по работодателям"),
              (grid{{"Краткое название работодателя", "Квотируемое место", "Количество вакансий"},
                    {"ГБУ БОЛЬНИЦА", "Квотируемое место", "3"}}));
    const grid social = sheet_grid(out.book, "Вакансии для соц.кат.");
    // A header and the twelve categories. They are listed even when no vacancy names them, and
    // there is no total row.
    ASSERT_EQ(social.size(), 13U);
    EXPECT_EQ(social[0], (std::vector<std::string>{"Категория", "Количество вакансий"}));
    // Each vacancy counts once, whatever its workplaces; ties keep the list's order.
    EXPECT_EQ(social[1], (std::vector<std::string>{"инвалиды", "1"}));
    EXPECT_EQ(social[2], (std::vector<std::string>{"многодетные семьи", "1"}));
    EXPECT_EQ(social[3], (std::vector<std::string>{"работники, имеющие детей-инвалидов", "1"}));
    // extract_soc_category puts "беженцы" first, but the sheet sorts by count, so with 0 it comes
    // after the three categories that have a vacancy.
    EXPECT_EQ(social[4], (std::vector<std::string>{"беженцы", "0"}));
    EXPECT_EQ(social[12],
              (std::vector<std::string>{"граждане, уволенные с военной службы, и члены их семей", "0"}));
}

TEST(extract_soc_category, finds_categories_as_substrings_of_the_lower_case_text) {
    // The first text names two categories and raises both, so the counts can add up to more than
    // the number of vacancies. The second is in capitals with blanks around it and is still found.
    // The third is an empty cell and adds nothing.
    const table data = prepared_table({
        {{"Социально защищенная категория", "Работники, имеющие детей-инвалидов; многодетные семьи"}},
        {{"Социально защищенная категория", "  БЕЖЕНЦЫ  "}},
        {{"Социально защищенная категория", cell()}},
    });
    // The result is a list of name and count in the fixed order of the categories, not sorted by
    // count; the sheet does its sorting afterwards.
    const auto counts = extract_soc_category(data, "Социально защищенная категория");
    ASSERT_EQ(counts.size(), 12U);
    // A map only for looking counts up by name. It sorts its keys, so the order is checked on
    // counts itself.
    std::map<std::string, std::int64_t> by_name(counts.begin(), counts.end());
    EXPECT_EQ(by_name["работники, имеющие детей-инвалидов"], 1);
    EXPECT_EQ(by_name["многодетные семьи"], 1);
    EXPECT_EQ(by_name["инвалиды"], 0) << "«детей-инвалидов;» does not hold «инвалиды»";
    EXPECT_EQ(by_name["беженцы"], 1);
    EXPECT_EQ(counts[0].first, "беженцы");
    EXPECT_EQ(counts[11].first, "граждане, уволенные с военной службы, и члены их семей");
}

// This sheet is a list and not a grouping: one row for each vacancy, in the order of the table. A
// missing vacancy name is replaced by a fill-in, while a missing link stays empty. The part name
// sheet6.xml.rels used at the end follows from the sheet's sixth place in
// region_summary_sheet_names, so it has to change if a sheet is added before it.
TEST(create_svod_for_df, dynamics_sheet_keeps_every_vacancy_and_fills_missing_names) {
    written out;
    write_summary(out, sample());
    // Value mode keeps the workplaces as numbers, so they can be compared with cell(4) below.
    const table dynamics = read_sheet(out.book, "Вакансии для динамики", {.mode = read_mode::value});
    EXPECT_EQ(dynamics.columns,
              (std::vector<std::string>{"Краткое название работодателя", "Вакансия",
                                        "Количество рабочих мест", "ID вакансии", "Ссылка на вакансию"}));
    ASSERT_EQ(dynamics.rows.size(), 4U);
    EXPECT_EQ(dynamics.at(0, "Вакансия"), cell("Врач"));
    EXPECT_EQ(dynamics.at(2, "Вакансия"), cell("Не заполнено"));
    EXPECT_EQ(dynamics.at(2, "Количество рабочих мест"), cell(4));
    EXPECT_EQ(dynamics.at(0, "Ссылка на вакансию"), cell("https://trudvsem.ru/vacancy/1"));
    EXPECT_TRUE(dynamics.at(1, "Ссылка на вакансию").is_empty());
    // The link is stored as a hyperlink.
    EXPECT_NE(read_zip_part(out.book, "xl/worksheets/_rels/sheet6.xml.rels").find("trudvsem.ru/vacancy/1"),
              std::string::npos);
}

/// Every sheet of a workbook as (sheet, row, column, text), in the reader's order.
std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t, std::string>> workbook_cells(
    const fs::path& file) {
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t, std::string>> cells;
    for (const sheet_texts& sheet : read_workbook_texts(file)) {
        // An entry for the sheet itself, so that blank sheets and the order of sheets are compared
        // too. Real cells have positions from 1, so row 0 and column 0 cannot be mistaken for one.
        cells.emplace_back(sheet.name, 0, 0, "");
        for (const positioned_text& item : sheet.cells) {
            cells.emplace_back(sheet.name, item.row, item.column, item.text);
        }
    }
    return cells;
}

TEST(create_svod_for_df, a_summary_written_sheet_by_sheet_holds_the_summary_built_whole) {
    // The sheets are written as they are built; the list for the dynamics is never built, but
    // written from the rows in its place. The workbook must hold the same cells as the summary
    // built whole and written in one go, with few employers and with many.
    struct threshold_case {
        std::string_view what;
        int vacancies;
        int employers;
    };
    // There are more vacancies than employers in both cases, so idx % employers reaches every
    // employer name at least once, which the size check further down needs.
    for (const threshold_case& c : {
             threshold_case{"1009 employers", 50'000, 1009},
             threshold_case{"9973 employers", 40'000, 9973},
         }) {
        SCOPED_TRACE(c.what);
        table data;
        data.columns = orvella::testing::prepared_column_names;
        for (int idx = 0; idx < c.vacancies; ++idx) {
            // The fields repeat with different periods, so their values meet in many combinations.
            // Some rows leave gaps: one vacancy in 97 has no name, and one in 7 has salary 0 and
            // stays out of the salary sheets. The workplaces run from 1 to 5 and the salaries from
            // 0 to 90000.
            data.rows.push_back(orvella::testing::prepared_row({
                {"Вакансия", idx % 97 == 0 ? cell() : cell("Вакансия " + std::to_string(idx % 311))},
                {"Сфера деятельности", "Сфера " + std::to_string(idx % 23)},
                {"Муниципалитет", "Город " + std::to_string(idx % 41)},
                {"Краткое название работодателя", "Работодатель " + std::to_string(idx % c.employers)},
                {"Количество рабочих мест", idx % 5 + 1},
                {"Минимальная зарплата", idx % 7 * 15000},
                {"Категория минимальной зарплаты", idx % 2 == 0 ? "25-50 тысяч" : "Свыше 100 тысяч"},
                {"Образование", idx % 3 == 0 ? "Высшее" : "Среднее"},
                {"Квотируемое место", idx % 11 == 0 ? cell("Квотируемое место") : cell()},
                {"ID вакансии", "id-" + std::to_string(idx)},
                {"Ссылка на вакансию", "https://trudvsem.ru/vacancy/" + std::to_string(idx)},
            }));
        }
        written out;
        write_summary(out, data);

        const fs::path whole = out.dir / "whole.xlsx";
        {
            // Builds the reference from the same data, with the dynamics sheet present as a
            // finished table like the others. The tables are made from a view of data, so data has
            // to stay unchanged in the meantime.
            const summary_tables tables = create_summary_tables(view_of(data), {});
            xlsx_file file(whole, {.constant_memory = true});
            // Sheets are written in the order they were built in, and that order is part of the
            // comparison below.
            for (const summary_sheet& sheet : tables.sheets) {
                write_table_sheet(file, sheet.name, sheet.data, {.label_columns = sheet.label_columns});
            }
            // The file has to be saved inside this scope, before workbook_cells opens it for
            // reading.
            file.save();
        }
        EXPECT_EQ(list_sheet_names(out.book), region_summary_sheet_names);
        // One line for each vacancy and the header, so 50,001 in the first case. Checked apart
        // from the comparison with the reference, which would not notice rows missing from both.
        EXPECT_EQ(sheet_grid(out.book, "Вакансии для динамики").size(),
                  static_cast<std::size_t>(c.vacancies) + 1);
        // Every employer once, under the header and above the total: thousands of distinct names
        // keep keys of their own.
        EXPECT_EQ(sheet_grid(out.book, "Вакансии по работодателям").size(),
                  static_cast<std::size_t>(c.employers) + 2);
        // Compares sheet names, cell positions and texts. Styles and links are not covered here.
        EXPECT_TRUE(workbook_cells(out.book) == workbook_cells(whole));
    }
}

TEST(create_svod_for_df, empty_groupings_give_blank_sheets) {
    // No municipality, no salary, no quota: those groupings are empty.
    const table data = prepared_table({
        {{"Вакансия", "Грузчик"}, {"Сфера деятельности", "Транспорт"}, {"Образование", "Среднее"}},
    });
    written out;
    write_summary(out, data);
    // These sheets exist but hold nothing, not even a header. The salary band sheets are among
    // them although prepared_row fills in a default band, because a vacancy with salary 0 is not
    // counted there.
    for (const char* sheet :
         {"Вакансии по муниципалитетам", "Муниципалитеты отрасли", "Отрасли муниципалитеты",
          "Зарплата по отраслям", "Категории ЗП по отраслям", "Зарплата по работодателям",
          "Категории ЗП по работодателям", "Квоты по работодателям"}) {
        SCOPED_TRACE(sheet);
        EXPECT_TRUE(sheet_grid(out.book, sheet).empty());
    }
    // The exception among the groupings: the quota sheet by industry keeps its two key headers,
    // without the count column, while the one by employer above is blank.
    EXPECT_EQ(sheet_grid(out.book, "Квоты по отраслям"), (grid{{"Сфера деятельности", "Квотируемое место"}}));
    // No workplaces are given, so the count of 1 is the default of prepared_row.
    EXPECT_EQ(sheet_grid(out.book, "Вакансии по отраслям"),
              (grid{{"Сфера деятельности", "Количество вакансий"}, {"Транспорт", "1"}, {"Итого", "1"}}));
}

TEST(create_svod_for_df, an_empty_table_gives_blank_groupings_and_the_fixed_sheets) {
    written out;
    // The table has its columns but no rows. Another base name is used, which changes the file
    // name and not the set of sheets.
    write_summary(out, prepared_table({}), "Не выбрано", "Иностранцы");
    EXPECT_EQ(list_sheet_names(out.book), region_summary_sheet_names);
    for (const std::string& sheet : region_summary_sheet_names) {
        SCOPED_TRACE(sheet);
        const grid cells = sheet_grid(out.book, sheet);
        if (sheet == "Квоты по отраслям") {
            EXPECT_EQ(cells, (grid{{"Сфера деятельности", "Квотируемое место"}}));
        } else if (sheet == "Вакансии для динамики") {
            // The dynamics sheet keeps its header of five columns, since it is a list of rows and
            // not a grouping that can come out empty.
            ASSERT_EQ(cells.size(), 1U);
            EXPECT_EQ(cells[0].size(), 5U);
        } else if (sheet == "Вакансии для соц.кат.") {
            // The categories are a fixed list, so all twelve are written with a count of 0.
            ASSERT_EQ(cells.size(), 13U);
            for (std::size_t row = 1; row < cells.size(); ++row) {
                EXPECT_EQ(cells[row][1], "0");
            }
        } else {
            EXPECT_TRUE(cells.empty());
        }
    }
}

TEST(create_svod_for_df, tracked_vacancies_add_a_first_sheet_and_a_workbook) {
    written out;
    // One set of words per row, with words to leave out in the second column. "врач, медсестра"
    // finds two vacancies and drops the nurse again, leaving 3 workplaces. "заполнено" finds the
    // fill-in "Не заполнено" of the vacancy without a name, with 4. "сварщик" finds nothing, and
    // "учитель" finds one vacancy but excludes it.
    write_rows(out.dir / "tracked.xlsx", {{"Слова", "Исключения"},
                                          {"врач, медсестра", "медсестра"},
                                          {"заполнено"},
                                          {"сварщик"},
                                          {"учитель", "учитель"}});
    const table data = sample();
    // The "out" folder does not exist yet; create_svod_for_df has to make it. It also keeps the
    // results apart from the tracked file.
    create_svod_for_df(data, out.dir.path() / "out", "Свод по региону", "12_05_2025",
                       path_text(out.dir / "tracked.xlsx"));
    const fs::path book = out.dir / "out" / "Свод по региону от 12_05_2025.xlsx";
    auto names = list_sheet_names(book);
    ASSERT_EQ(names.size(), 22U);
    EXPECT_EQ(names[0], "Отслеживаемые вакансии");
    // A set that found nothing, such as "сварщик", gets no row, while a set whose finds were all
    // excluded gets a row with 0. The order is that of the file and not of the counts, and the
    // label loses the blank after the comma. The total is 3 + 4 + 0 = 7.
    EXPECT_EQ(sheet_grid(book, "Отслеживаемые вакансии"), (grid{{"Вакансия", "Количество вакансий"},
                                                                {"врач,медсестра", "3"},
                                                                {"заполнено", "4"},
                                                                {"учитель", "0"},
                                                                {"Итого", "7"}}));
    // The row labels carry the header's style.
    const std::string sheet_xml = read_zip_part(book, "xl/worksheets/sheet1.xml");
    // Cuts the style attribute out of a cell's opening tag by searching the sheet's XML. The
    // search for the attribute can run on into a later cell, so a hit counts only if it lies
    // before the closing ">" of this one; otherwise the result is empty. The 4 skips the space,
    // the s, the equals sign and the quote, so that the next quote found is the closing one.
    const auto style_of = [&](std::string_view ref) {
        const auto at = sheet_xml.find("r=\"" + std::string(ref) + "\"");
        const auto end = sheet_xml.find('>', at);
        const auto style = sheet_xml.find(" s=\"", at);
        return style < end ? sheet_xml.substr(style, sheet_xml.find('"', style + 4) - style) : std::string();
    };
    // Comes first because the two comparisons below would also hold if none of the cells had a
    // style. A5 is the total row.
    EXPECT_FALSE(style_of("A1").empty());
    EXPECT_EQ(style_of("A2"), style_of("A1"));
    EXPECT_EQ(style_of("A5"), style_of("A1"));
    EXPECT_TRUE(style_of("B2").empty());

    // With the base name "Свод по региону" the workbook of lists ends in "Полный список"; with
    // another base, as in the next test, it ends in that base.
    const fs::path lists = out.dir / "out" / "Отслеживаемые вакансии_Полный список.xlsx";
    ASSERT_TRUE(fs::exists(lists));
    EXPECT_EQ(list_sheet_names(lists), (std::vector<std::string>{"1", "2"}))
        << "the set whose matches were all excluded gets no sheet";
    // Holds the full rows found by the second set, with all prepared columns and not just the name
    // and count. The vacancy without a name carries its fill-in here too.
    const table second = read_sheet(lists, "2");
    EXPECT_EQ(second.columns.size(), 53U);
    ASSERT_EQ(second.rows.size(), 1U);
    EXPECT_EQ(second.at(0, "Вакансия"), cell("Не заполнено"));
}

TEST(create_svod_for_df, tracked_workbook_names_and_the_blank_workbook) {
    written out;
    // The only set excludes its own finds, so no list remains. The workbook is written all the
    // same, with a single blank sheet named "Sheet1".
    write_rows(out.dir / "tracked.xlsx", {{"Слова", "Исключения"}, {"врач", "врач"}});
    create_svod_for_df(sample(), out.dir.path(), "Квотируемые", "12_05_2025",
                       path_text(out.dir / "tracked.xlsx"));
    const fs::path lists = out.dir / "Отслеживаемые вакансии_Квотируемые.xlsx";
    ASSERT_TRUE(fs::exists(lists));
    EXPECT_EQ(list_sheet_names(lists), (std::vector<std::string>{"Sheet1"}));
    EXPECT_TRUE(sheet_grid(lists, "Sheet1").empty());

    // A tracked file with no data row adds nothing.
    temp_folder other;
    // The header alone, without a set of words. It goes into a folder of its own because the run
    // above used the same base name, and its list workbook would otherwise be found by the check
    // below.
    write_rows(other / "tracked.xlsx", {{"Слова"}});
    create_svod_for_df(sample(), other.path(), "Квотируемые", "12_05_2025",
                       path_text(other / "tracked.xlsx"));
    // The summary falls back to the sheets of a run without tracking, so the extra first sheet is
    // gone as well.
    EXPECT_EQ(list_sheet_names(other / "Квотируемые от 12_05_2025.xlsx"), region_summary_sheet_names);
    EXPECT_FALSE(fs::exists(other / "Отслеживаемые вакансии_Квотируемые.xlsx"));
}

TEST(create_svod_for_df, replaces_an_earlier_summary) {
    written out;
    write_summary(out, sample());
    // Writes to the same path as the line before. The second table has no rows, so a blank
    // industry sheet shows that nothing of the first summary is left.
    write_summary(out, prepared_table({}));
    EXPECT_TRUE(sheet_grid(out.book, "Вакансии по отраслям").empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(out.dir.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

// Writes three control characters and expects them back unchanged from the reader, in the dynamics
// list and in the grouping where the industry is a key. In the literals the \x escapes stand at
// the end, since such an escape takes in any hexadecimal digits that follow it.
TEST(create_svod_for_df, control_characters_are_stored_not_refused) {
    // The writer escapes the characters a workbook cannot hold, so no clean-up retry is needed.
    const table data =
        prepared_table({{{"Вакансия", "Повар\x01\x1f"}, {"Сфера деятельности", "Питание\x0b"}}});
    written out;
    write_summary(out, data);
    const table dynamics = read_sheet(out.book, "Вакансии для динамики");
    EXPECT_EQ(dynamics.at(0, "Вакансия"), cell("Повар\x01\x1f"));
    EXPECT_EQ(read_sheet(out.book, "Вакансии по отраслям").at(0, "Сфера деятельности"), cell("Питание\x0b"));
}

}  // namespace
}  // namespace orvella::portal_summary
