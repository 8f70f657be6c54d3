/*
 * Checks two steps driven by a workbook: filtred_df keeps the table rows that match a parameter
 * file, and create_chosen_vac_svod adds up workplaces for sets of tracked words. The tests write
 * small workbooks into a temporary folder, pass the path together with an in-memory sample table,
 * and compare the rows, counts or exception that come back. Both steps search file values as
 * regular expressions without regard to letter case. Expected names and counts follow from the
 * exact rows of the two samples, so a changed sample row means working them out again.
 */
#include "vacancy_contract/tracked_vacancies.hpp"

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "portal_summary/summary_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvella::vacancy_contract {
namespace {

namespace fs = std::filesystem;
using orvella::testing::prepared_table;
using orvella::testing::temp_folder;
using orvella::testing::write_rows;

using orvella::testing::path_text;

std::vector<std::string> column_texts(const table& data, std::string_view column) {
    std::vector<std::string> texts;
    for (std::size_t row_idx = 0; row_idx < data.rows.size(); ++row_idx) {
        texts.push_back(data.at(row_idx, column).to_text());
    }
    return texts;
}

// The expectations rely on details of these rows: the same field of activity in two letter cases,
// an empty municipality for «Фельдшер», and a workplace count given only for «аXб».
table filter_sample() {
    return prepared_table({
        {{"Вакансия", "Врач"}, {"Сфера деятельности", "Здравоохранение"}, {"Муниципалитет", "город Энск"}},
        {{"Вакансия", "Медсестра"},
         {"Сфера деятельности", "ЗДРАВООХРАНЕНИЕ"},
         {"Муниципалитет", "Энский район"}},
        {{"Вакансия", "Учитель"}, {"Сфера деятельности", "Образование"}, {"Муниципалитет", "Город Энск"}},
        {{"Вакансия", "Фельдшер"}, {"Сфера деятельности", "Здравоохранение"}, {"Муниципалитет", cell()}},
        {{"Вакансия", "аXб"}, {"Сфера деятельности", "Прочее"}, {"Количество рабочих мест", 4}},
    });
}

TEST(filtred_df, keeps_rows_matching_every_column_in_any_letter_case) {
    temp_folder dir;
    write_rows(dir / "params.xlsx", {{"Сфера деятельности", "Муниципалитет"}, {"здрав", "город"}});
    // Alone, «здрав» keeps Врач, Медсестра and Фельдшер, and «город» keeps Врач and Учитель. A row
    // must satisfy both columns, which leaves Врач.
    const table kept = filtred_df(filter_sample(), path_text(dir / "params.xlsx"));
    EXPECT_EQ(column_texts(kept, "Вакансия"), (std::vector<std::string>{"Врач"}));
    EXPECT_EQ(kept.columns, filter_sample().columns);
}

TEST(filtred_df, values_of_one_column_are_alternatives_and_act_as_expressions) {
    struct row {
        std::vector<std::vector<cell>> file;
        std::vector<std::string> kept;
        const char* reason;
    };
    // The first inner list of each file is its header row. In the last case the header is four
    // cells wide, but the two without a name do not count, so «x» and «y» are ignored and the file
    // is not refused with MoreColumn.
    const std::vector<row> rows{
        {{{"Сфера деятельности"}, {"образ"}, {"проч"}}, {"Учитель", "аXб"}, "two values are an OR"},
        {{{"Вакансия"}, {"а.б"}}, {"аXб"}, "a dot is expression syntax"},
        {{{"Вакансия"}, {"^в"}}, {"Врач"}, "an anchor works, caseless"},
        {{{"Сфера деятельности", "Муниципалитет"}, {"здрав", cell()}},
         {"Врач", "Медсестра", "Фельдшер"},
         "a column without values filters nothing, empty cells included"},
        {{{"Муниципалитет"}, {"энск"}}, {"Врач", "Медсестра", "Учитель"}, "an empty cell is no match"},
        {{{"Количество рабочих мест"}, {"^4$"}}, {"аXб"}, "a number is searched as its digits"},
        {{{"Сфера деятельности", cell(), cell(), "Муниципалитет"}, {"здрав", "x", "y", "район"}},
         {"Медсестра"},
         "columns without a header are dropped before counting"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.reason);
        temp_folder dir;
        write_rows(dir / "params.xlsx", r.file);
        const table kept = filtred_df(filter_sample(), path_text(dir / "params.xlsx"));
        EXPECT_EQ(column_texts(kept, "Вакансия"), r.kept);
    }
}

TEST(filtred_df, keeps_the_values_of_the_filtered_column) {
    temp_folder dir;
    write_rows(dir / "params.xlsx", {{"Количество рабочих мест"}, {"4"}});
    const table kept = filtred_df(filter_sample(), path_text(dir / "params.xlsx"));
    ASSERT_EQ(kept.rows.size(), 1U);
    // The file holds the text "4" and the cell the number 4. Matching compares digits but must
    // leave the cell a number, since text could not be summed later.
    EXPECT_EQ(kept.at(0, "Количество рабочих мест"), cell(4)) << "the summaries add this column up";
}

TEST(filtred_df, no_file_keeps_every_row) {
    // «Не выбрано» means that no file was chosen and must not be opened as a path, which would end
    // in the error for a missing file.
    for (const std::string_view path : {"Не выбрано", ""}) {
        EXPECT_EQ(filtred_df(filter_sample(), path).rows, filter_sample().rows);
    }
}

TEST(filtred_df, refuses_four_columns_and_unknown_headers) {
    temp_folder dir;
    write_rows(dir / "four.xlsx", {{"Вакансия", "Муниципалитет", "Регион", "Образование"}, {"а"}});
    EXPECT_THROW((void)filtred_df(filter_sample(), path_text(dir / "four.xlsx")), MoreColumn);
    write_rows(dir / "unknown.xlsx", {{"Вакансия", "Отрасль"}, {"а", "б"}});
    EXPECT_THROW((void)filtred_df(filter_sample(), path_text(dir / "unknown.xlsx")), NotColumn);
    // The count is checked before the names.
    write_rows(dir / "both.xlsx", {{"Отрасль", "Муниципалитет", "Регион", "Образование"}, {"а"}});
    EXPECT_THROW((void)filtred_df(filter_sample(), path_text(dir / "both.xlsx")), MoreColumn);
}

TEST(filtred_df, names_a_value_that_is_no_expression) {
    temp_folder dir;
    // The faulty value sits in the second column and the second data row, so the message has to
    // find the column by the value's own position. The open bracket without a partner makes it an
    // invalid expression.
    write_rows(dir / "params.xlsx", {{"Муниципалитет", "Вакансия"}, {"город", "врач"}, {cell(), "(повар"}});
    EXPECT_THROW_MSG(
        (void)filtred_df(filter_sample(), path_text(dir / "params.xlsx")), bad_search_word,
        "В файле параметров фильтрации в колонке «Вакансия» значение «(повар» не является "
        "правильным регулярным выражением.\nИсправьте это значение (например, поставьте \\ перед "
        "скобкой) и запустите обработку снова");
}

TEST(filtred_df, a_missing_file_is_a_file_failure) {
    temp_folder dir;
    EXPECT_THROW((void)filtred_df(filter_sample(), path_text(dir / "нет.xlsx")),
                 std::filesystem::filesystem_error);
}

table tracked_sample() {
    return prepared_table({
        {{"Вакансия", "Повар"}, {"Количество рабочих мест", 2}},
        {{"Вакансия", "Помощник повара"}, {"Количество рабочих мест", 5}},
        {{"Вакансия", "КОНДИТЕР"}, {"Количество рабочих мест", 1}},
        {{"Вакансия", cell()}, {"Количество рабочих мест", 3}},
        {{"Вакансия", "Водитель"}, {"Количество рабочих мест", 4}},
    });
}

// The folder object outlives the evaluation of the return expression, so the workbook still exists
// while it is read. The default table is a temporary that lives until the caller's full expression
// ends.
tracked_result tracked_from(std::vector<std::vector<cell>> rows, const table& data = tracked_sample()) {
    temp_folder dir;
    write_rows(dir / "tracked.xlsx", std::move(rows));
    return create_chosen_vac_svod(data, path_text(dir / "tracked.xlsx"));
}

// Reads the summary by position, name first and count second. A count that is not a whole number
// would not fit this reading.
std::vector<std::pair<std::string, std::int64_t>> summary_rows(const tracked_result& result) {
    std::vector<std::pair<std::string, std::int64_t>> rows;
    for (const table_row& row : result.summary.rows) {
        rows.emplace_back(row.at(0).text(), row.at(1).whole());
    }
    return rows;
}

using counts = std::vector<std::pair<std::string, std::int64_t>>;

TEST(create_chosen_vac_svod, counts_the_workplaces_of_each_set_in_file_order) {
    const auto result = tracked_from(
        {{"Слова", "Исключения"}, {"Повар, кондитер", "помощник"}, {"водитель"}, {"  "}, {"повар"}});
    EXPECT_EQ(result.summary.columns, (std::vector<std::string>{"Вакансия", "Количество вакансий"}));
    // Set 1 takes Повар (2) and КОНДИТЕР (1) but not «Помощник повара», giving 3. Set 3 has no
    // exclusions and takes 2 + 5 = 7. Sets may overlap, so Повар counts twice in the total: 3 + 4
    // + 7 = 14.
    EXPECT_EQ(summary_rows(result),
              (counts{{"повар,кондитер", 3}, {"водитель", 4}, {"повар", 7}, {"Итого", 14}}));
    ASSERT_EQ(result.per_set.size(), 3U);
    // A white-space row is skipped before numbering, so "повар" is set 3.
    EXPECT_EQ(result.per_set[0].first, 1);
    EXPECT_EQ(result.per_set[1].first, 2);
    EXPECT_EQ(result.per_set[2].first, 3);
    EXPECT_EQ(column_texts(result.per_set[0].second, "Вакансия"),
              (std::vector<std::string>{"Повар", "КОНДИТЕР"}));
    EXPECT_EQ(result.per_set[0].second.columns.size(), 53U);
}

TEST(create_chosen_vac_svod, counts_past_64_bits_stay_at_the_largest_value) {
    const table data = prepared_table({
        {{"Вакансия", "Повар"}, {"Количество рабочих мест", INT64_MAX - 1}},
        {{"Вакансия", "Повар"}, {"Количество рабочих мест", 5}},
        {{"Вакансия", "Водитель"}, {"Количество рабочих мест", 4}},
    });
    const auto result = tracked_from({{"Слова"}, {"повар"}, {"водитель"}}, data);
    // INT64_MAX - 1 plus 5 would overflow, so the sum stops at INT64_MAX. The total is limited in
    // the same way when 4 more is added, instead of wrapping to a negative number.
    EXPECT_EQ(summary_rows(result), (counts{{"повар", INT64_MAX}, {"водитель", 4}, {"Итого", INT64_MAX}}));
}

TEST(create_chosen_vac_svod, edge_cases_of_sets) {
    struct row {
        std::vector<std::vector<cell>> file;
        counts summary;
        std::vector<int> sheets;
        const char* reason;
    };
    // A set whose words match nothing gets no summary row, while a set emptied by its exclusions
    // keeps a row with 0; neither gets a table in per_set. Numbers are given before matching, so
    // «водитель» stays 2 after «сварщик» drops out. The word «заполнено» finds the nameless
    // vacancy through the text «Не заполнено» and counts its 3 workplaces.
    const std::vector<row> rows{
        {{{"A"}, {"повар, "}}, {{"повар", 7}, {"Итого", 7}}, {1}, "a trailing comma and blank"},
        {{{"A", "B"}, {"повар", "повар"}},
         {{"повар", 0}, {"Итого", 0}},
         {},
         "exclusions removed every match"},
        {{{"A"}, {"сварщик"}, {"водитель"}}, {{"водитель", 4}, {"Итого", 4}}, {2}, "a set matching nothing"},
        {{{"A", "B"}, {cell(), "повар"}, {" ", "x"}}, {{"Итого", 0}}, {}, "every column A empty"},
        {{{"A"}, {"заполнено"}}, {{"заполнено", 3}, {"Итого", 3}}, {1}, "a vacancy without a name"},
        {{{"A"}, {"ПОВАР"}}, {{"повар", 7}, {"Итого", 7}}, {1}, "words are lower-cased, matched caselessly"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.reason);
        const auto result = tracked_from(r.file);
        EXPECT_EQ(summary_rows(result), r.summary);
        std::vector<int> sheets;
        for (const auto& [number, data] : result.per_set) {
            sheets.push_back(number);
        }
        EXPECT_EQ(sheets, r.sheets);
    }
}

TEST(create_chosen_vac_svod, lists_an_unnamed_vacancy_as_not_filled_without_changing_the_table) {
    const table data = tracked_sample();
    const auto result = tracked_from({{"A"}, {"заполнено"}}, data);
    ASSERT_EQ(result.per_set.size(), 1U);
    EXPECT_EQ(result.per_set[0].second.at(0, "Вакансия"), cell("Не заполнено"));
    // The replacement text belongs to the result alone; the caller's table must keep its empty
    // cell.
    EXPECT_TRUE(data.at(3, "Вакансия").is_empty());
}

TEST(create_chosen_vac_svod, no_file_or_no_data_rows_gives_an_empty_summary) {
    for (const std::string_view path : {"Не выбрано", ""}) {
        const auto result = create_chosen_vac_svod(tracked_sample(), path);
        EXPECT_TRUE(result.summary.columns.empty());
        EXPECT_TRUE(result.summary.rows.empty());
    }
    // A file with only a header gives no rows, not even «Итого». This differs from data rows with
    // an empty column A, where the total appears with 0.
    const auto header_only = tracked_from({{"Слова", "Исключения"}});
    EXPECT_TRUE(header_only.summary.rows.empty());
    EXPECT_TRUE(header_only.per_set.empty());
}

TEST(create_chosen_vac_svod, names_a_word_that_is_no_expression) {
    struct row {
        std::vector<std::vector<cell>> file;
        const char* word;
    };
    // The second case puts the fault among the exclusions, so both columns are checked. The word
    // is reported after splitting and trimming, without its neighbours.
    const std::vector<row> rows{
        {{{"A"}, {"повар, (кондитер"}}, "(кондитер"},
        {{{"A", "B"}, {"повар", "помощник, ["}}, "["},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.word);
        EXPECT_THROW_MSG(
            (void)tracked_from(r.file), bad_search_word,
            std::string("В файле отслеживаемых вакансий слово «") + r.word +
                "» не является правильным регулярным выражением.\nИсправьте это слово (например, "
                "поставьте \\ перед скобкой) и запустите обработку снова");
    }
}

TEST(read_tracked_sets, splits_trims_and_labels) {
    temp_folder dir;
    // The text is split at commas, then parts are trimmed, lower-cased and dropped if blank: "
    // Повар ,, Кондитер ," leaves two words. The label joins those words with a bare comma and
    // leaves the exclusions out.
    write_rows(dir / "tracked.xlsx", {{"A", "B"}, {" Повар ,, Кондитер ,", " Помощник, , ученик "}});
    const tracked_file tracked = read_tracked_sets(path_text(dir / "tracked.xlsx"));
    ASSERT_TRUE(tracked.has_data_rows);
    ASSERT_EQ(tracked.sets.size(), 1U);
    EXPECT_EQ(tracked.sets[0].label, "повар,кондитер");
    EXPECT_EQ(tracked.sets[0].words, (std::vector<std::string>{"повар", "кондитер"}));
    EXPECT_EQ(tracked.sets[0].exclusions, (std::vector<std::string>{"помощник", "ученик"}));
}

}  // namespace
}  // namespace orvella::vacancy_contract
