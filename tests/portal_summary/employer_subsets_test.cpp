/*
 * Exercises the employer part of a portal run: reading a list of (name, taxpayer number) rows,
 * turning names into file names, and writing one workbook per employer plus a joint workbook and a
 * summary. The reading and naming rules are tested on their own first, then through complete runs
 * of processing_data_portal. A run test writes a small employers workbook into one temporary
 * folder, runs the shared CSV export into another, then compares the folder tree and reads the
 * workbooks back. Keeping inputs apart from outputs matters, because the tree comparisons must see
 * nothing but what the run left behind. Expected trees are put together from region_outputs and
 * employer_outputs.
 */
#include "portal_summary/employer_subsets.hpp"

#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "common/messages.hpp"
#include "portal_summary/create_svod_portal.hpp"
#include "portal_summary/summary_fixtures.hpp"
#include "portal_summary/summary_workbook.hpp"
#include "support/test_support.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::portal_summary {

using namespace vacancy_contract;
namespace {

namespace fs = std::filesystem;
using orvella::testing::data_file;
using orvella::testing::employer_summary_sheet_names;
using orvella::testing::grid;
using orvella::testing::may_13;
using orvella::testing::prepared_column_names;
using orvella::testing::prepared_table;
using orvella::testing::sheet_grid;
using orvella::testing::temp_folder;
using orvella::testing::tree;
using orvella::testing::write_rows;

// tests/data/portal_org/export_org.csv, region «Республика Энск», approved unless said otherwise:
//   o-1 «Повар»          ИНН 7701000001, 2 places, quoted, 30000, «Общественное питание»
//   o-2 «Бармен»         ИНН 7701000001, 1 place, housing, 45000, «Общественное питание»
//   o-3 «Администратор»  ИНН 7701000001, on moderation
//   o-4 «=СУММ(A1)»      ИНН 0770200002, 3 places, social, mobility, 60000, «Информационные технологии»
//   o-5 «Врач»           ИНН 770200002, 1 place, foreigners, 80000, «Здравоохранение»
//   o-6 (no name)        ИНН 7703000003, 4 places, no salary, «Транспорт»
//   o-7 «Сторож»         ИНН 7701000001, another region
//   o-8 «Водитель»       ИНН 7704000004, rejected
//   o-9 «Аптекарь»       ИНН 7705000005
// Every vacancy's "Требования" is «Знание «1С»».

constexpr std::string_view region = "Республика Энск";
// Paths here are relative to the output folder and use "/" between parts, so they can be compared
// directly with the entries of tree(). To open a file, pass them through utf8() first.
constexpr std::string_view employer_dir = "Вакансии по организациям/12_05_2025";
constexpr std::string_view employer_summary_dir = "Аналитика по вакансиям выбранных работодателей/12_05_2025";
constexpr std::string_view employer_summary_file =
    "Аналитика по вакансиям выбранных работодателей/12_05_2025/Свод по выбранным работодателям от "
    "12_05_2025.xlsx";
constexpr std::string_view region_dir = "Аналитика по вакансиям региона/12_05_2025";
constexpr std::string_view lists_name = "Вакансии по региону от 12_05_2025.xlsx";

// File name stems in the order the workbooks are written; region_outputs adds the dated ending.
// The failed-write test repeats the first two by hand as those written before «Соцкатегории», so a
// change of order has to be made there too.
constexpr std::string_view region_summary_bases[] = {"Свод по региону",      "Квотируемые",
                                                     "Соцкатегории",         "С предоставлением жилья",
                                                     "Трудовая мобильность", "Иностранцы"};

using orvella::testing::path_text;

// Building a path straight from narrow text would use the platform's native encoding, which on
// Windows need not be UTF-8 and would garble the Cyrillic names.
fs::path utf8(std::string_view text) {
    return orvella::testing::utf8_path(text);
}

/// What a run without employer outputs writes.
std::set<std::string> region_outputs() {
    // Folders are entries of their own beside the files, because tree() reports both: the lists
    // workbook, two folder levels and six summaries make nine entries.
    std::set<std::string> names{std::string(lists_name), "Аналитика по вакансиям региона",
                                std::string(region_dir)};
    for (const std::string_view base : region_summary_bases) {
        names.insert(std::string(region_dir) + "/" + std::string(base) + " от 12_05_2025.xlsx");
    }
    return names;
}

/// The employer outputs of a run: the employer folder with the given workbooks, and, when any,
/// "Общий файл.xlsx" and the employer summary.
std::set<std::string> employer_outputs(const std::vector<std::string>& employer_files) {
    // The two folder entries stay even for an empty list: a run whose employers all lack approved
    // vacancies still creates the dated folder.
    std::set<std::string> names{"Вакансии по организациям", std::string(employer_dir)};
    for (const std::string& name : employer_files) {
        names.insert(std::string(employer_dir) + "/" + name);
    }
    // With at least one employer file four more entries follow, so n files give n + 6 entries; the
    // five files of the first run test give 11.
    if (!employer_files.empty()) {
        names.insert(std::string(employer_dir) + "/Общий файл.xlsx");
        names.insert("Аналитика по вакансиям выбранных работодателей");
        names.insert(std::string(employer_summary_dir));
        names.insert(std::string(employer_summary_file));
    }
    return names;
}

// The first set is taken by value and serves as the result, so the caller's sets stay unchanged.
// Entries present in both collapse into one, which lets expected trees overlap in their folders.
std::set<std::string> joined(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

/// Writes an employer file: a header row, then (name, taxpayer number) rows.
fs::path employer_file(const temp_folder& dir, const std::vector<std::pair<cell, cell>>& employers) {
    // The header row is needed because the reader does not return the first row as an employer.
    // Cells are passed through as given, so a test can supply an empty cell or a number. The file
    // name is fixed, so a second call with the same folder puts its list in place of the earlier
    // one.
    std::vector<std::vector<cell>> rows{{"Организация", "ИНН"}};
    for (const auto& [name, inn] : employers) {
        rows.push_back({name, inn});
    }
    const fs::path file = dir / "employers.xlsx";
    write_rows(file, rows);
    return file;
}

// Only the output folder and the employer file vary between tests. «Не выбрано» is the text
// read_employer_file treats as no file chosen, and the two other optional inputs are left at it.
portal_run_input input_for(const fs::path& out, const fs::path& employers) {
    return {
        .export_file = path_text(data_file("portal_org/export_org.csv")),
        .employer_file = path_text(employers),
        .output_dir = path_text(out),
        .region = std::string(region),
        .filter_file = "Не выбрано",
        .tracked_file = "Не выбрано",
    };
}

// The list goes into the inputs folder before the run starts, and the context always comes from
// may_13(), so the fixed date in the expected names holds for every test.
outcome run_with(const fs::path& out, const temp_folder& inputs,
                 const std::vector<std::pair<cell, cell>>& employers) {
    return processing_data_portal(input_for(out, employer_file(inputs, employers)), may_13());
}

/// The values of one column of a sheet, as texts.
std::vector<std::string> column_of(const table& data, std::string_view column) {
    // Row order is kept, so comparing the result with a list also checks how the sheet is sorted.
    // An empty cell comes back as an empty text, which is how the unnamed vacancy shows up.
    std::vector<std::string> values;
    for (std::size_t row_idx = 0; row_idx < data.rows.size(); ++row_idx) {
        values.push_back(data.at(row_idx, column).to_text());
    }
    return values;
}

using names = std::vector<std::string>;

// Besides returning the vacancy names in sheet order, this checks that the file has exactly one
// sheet and the prepared columns, without the «Организация» column of the joint workbook. These
// are EXPECT checks, so a mismatch is reported and the caller's comparison still runs.
names employer_file_vacancies(const fs::path& out, std::string_view file) {
    const fs::path path = out / utf8(employer_dir) / utf8(file);
    EXPECT_EQ(list_sheet_names(path), names{"Sheet1"});
    const table sheet = read_sheet(path, "Sheet1");
    EXPECT_EQ(sheet.columns, prepared_column_names);
    return column_of(sheet, "Вакансия");
}

// --- Reading the employer file ---------------------------------------------------------------

TEST(read_employer_file, takes_columns_a_and_b_of_the_first_sheet_as_texts) {
    temp_folder dir;
    const fs::path file = dir / "employers.xlsx";
    cell_workbook book;
    book.sheets()[0].rows = {
        {"Организация", "ИНН", "Комментарий"},
        {"Ромашка", "7701000001", "лишнее"},
        {cell(), "7701000002"},                     // no name: dropped
        {"Без ИНН"},                                // no number: dropped
        {"Ромашка", ""},                            // an empty text counts as empty
        {"Число", cell(std::int64_t{7701000003})},  // a stored number reads as its digits
        {"С нулём", "0770200002"},                  // a leading zero is kept
        {cell(std::int64_t{42}), "7701000004"},     // a numeric name is a name too
    };
    // This row would pass every filter, so its absence from the result shows that later sheets are
    // ignored.
    book.create_sheet("Второй").append({"Чужой", "7709999999"});
    book.save(file);

    const std::vector<employer_row> rows = read_employer_file(path_text(file));
    std::vector<std::pair<std::string, std::string>> got;
    for (const employer_row& row : rows) {
        got.emplace_back(row.name, row.inn);
    }
    // Four of the seven data rows survive, in file order. Numbers become texts, 42 turning into
    // "42", while "0770200002" keeps its zero; that matters because employers are later matched by
    // the text of the number.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"Ромашка", "7701000001"},
                                                                     {"Число", "7701000003"},
                                                                     {"С нулём", "0770200002"},
                                                                     {"42", "7701000004"}}));
    // An unselected file yields no employers and no error, unlike the path of a missing file,
    // which makes the run fail in the last test.
    EXPECT_TRUE(read_employer_file("Не выбрано").empty());
    EXPECT_TRUE(read_employer_file("").empty());
}

// --- The file name of an employer ------------------------------------------------------------

TEST(employer_file_stem, cleans_and_cuts_names) {
    struct row {
        std::string name;
        std::int64_t limit;
        std::string stem;
        const char* reason;
    };
    // Each of these letters takes two bytes in UTF-8, so the name is 200 characters but 400 bytes
    // long and can hit a byte limit before a character limit.
    std::string cyrillic_200;
    for (int idx = 0; idx < 200; ++idx) {
        cyrillic_200 += "Я";
    }
    // Two limits act together. The given one counts UTF-16 units, so U+1F600 costs two and is
    // dropped whole when one unit is left. Outside Windows a byte limit applies as well: 190
    // letters would need 380 bytes, so 115 letters (230 bytes) remain, leaving 25 of the 255 for
    // what follows the stem. The device check comes after the cut: "CONSTRUCT" at 3 becomes "CON",
    // then "_CON", then "_CO". The text with a zero byte is given its length, since a plain
    // literal would end there.
    const std::vector<row> rows{
        {"ООО «Ромашка»", 100, "ООО «Ромашка»", "guillemets are kept"},
        {"ООО 'Ромашка' : Юг", 100, "ООО 'Ромашка' _ Юг", "a colon"},
        {"ООО «Ромашка»/Юг", 100, "ООО «Ромашка»_Юг", "a slash"},
        {"a\rb\bc\nd\te<f>g\"h?i*j|k\\l", 100, "a_b_c_d_e_f_g_h_i_j_k_l", "every replaced character"},
        {std::string("x\0y", 3) + "\x01z\x1f", 100, "x_y_z_", "other control characters"},
        {"ИП Иванов И.И.", 100, "ИП Иванов И.И.", "a trailing dot stays: the extension follows it"},
        {"Ромашка ", 100, "Ромашка ", "a trailing blank stays: the extension follows it"},
        {"..", 100, "__", "only dots"},
        {". .", 100, "___", "only dots and blanks"},
        {"   ", 100, "___", "only blanks"},
        {"../../etc", 100, ".._.._etc", "no way out of the folder"},
        {"CON", 100, "_CON", "a device name"},
        {"nul", 100, "_nul", "a device name in lower case"},
        {"Aux.txt", 100, "_Aux.txt", "a device name before an extension"},
        {"PRN .x", 100, "_PRN .x", "a device name with blanks before the extension"},
        {"COM1", 100, "_COM1", "a numbered port"},
        {"lpt9", 100, "_lpt9", "a numbered printer port"},
        {"COM\u00B9", 100, "_COM\u00B9", "a port with a superscript digit"},
        {"CONOUT$", 100, "_CONOUT$", "the console"},
        {"CONSOLE", 100, "CONSOLE", "a longer word is no device"},
        {"COM10", 100, "COM10", "a two-digit port is no device"},
        {"CONSTRUCT", 3, "_CO", "a device name made by the cut keeps the limit"},
        {"Ромашка", 4, "Рома", "the limit counts characters, not bytes"},
        {"ab\U0001F600cd", 3, "ab", "a character outside the BMP counts two"},
        {"ab\U0001F600cd", 4, "ab\U0001F600", "and fits when two remain"},
        {"a\xFF"
         "b",
         100, "a_b", "a byte that is no UTF-8"},
#ifndef _WIN32
        {cyrillic_200, 190, std::string(cyrillic_200, 0, 2 * 115), "one file name holds at most 255 bytes"},
#endif
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.reason);
        EXPECT_EQ(employer_file_stem(r.name, r.limit), r.stem);
    }
}

TEST(employer_name_limit, is_200_less_the_folder_path_and_10) {
    temp_folder dir;
    const fs::path folder = dir / "Вакансии по организациям";
    // A folder path of 60 units would leave 200 - 60 - 10 = 130 for the name. The result is
    // signed, so a path that is too long gives zero or a negative limit rather than a huge one.
    EXPECT_EQ(employer_name_limit(folder), 200 - static_cast<std::int64_t>(path_length(folder)) - 10);
    // Three ASCII characters, one Cyrillic letter and two units for the emoji make 6, the same
    // counting that employer_file_stem uses for its limit.
    EXPECT_EQ(path_length(utf8("/a/Я\U0001F600")), 6U);
}

// --- The run with an employer file -----------------------------------------------------------

TEST(employer_subsets, names_files_selects_by_taxpayer_number_and_writes_the_joint_workbook) {
    temp_folder out;
    temp_folder inputs;
    // Taxpayer numbers are matched as texts: "0770200002" and "770200002" pick different
    // vacancies, and "07701000001" picks none. An employer without approved vacancies gets no file
    // and uses up no suffix, which is why the repeated 7701000001 becomes _1 although another
    // «Ромашка» without vacancies stands before it.
    const outcome result = run_with(out.path(), inputs,
                                    {
                                        {"Ромашка", "7701000001"},            // Бармен, Повар
                                        {"Ромашка", "0770200002"},            // clash: _0
                                        {"ООО 'Ромашка' : Юг", "770200002"},  // Врач only
                                        {"ООО «Ромашка»/Юг", "7703000003"},   // the unnamed vacancy
                                        {"Пусто", "7709999999"},              // no vacancies
                                        {"Ромашка", "07701000001"},           // a leading zero: none
                                        {"Ромашка", "7701000001"},            // listed twice: _1
                                        {"Ромашка", "7704000004"},            // rejected only
                                    });
    ASSERT_EQ(result, outcome::info(messages::success));
    const std::vector<std::string> files{"Ромашка.xlsx", "Ромашка_0.xlsx", "ООО 'Ромашка' _ Юг.xlsx",
                                         "ООО «Ромашка»_Юг.xlsx", "Ромашка_1.xlsx"};
    // Comparing the whole tree also catches surplus files, such as one for «Пусто» or for the
    // rejected vacancy.
    EXPECT_EQ(tree(out.path()), joined(region_outputs(), employer_outputs(files)));

    // «Бармен» comes first although «Повар» precedes it in the export, so the rows are sorted by
    // vacancy name.
    EXPECT_EQ(employer_file_vacancies(out.path(), "Ромашка.xlsx"), (names{"Бармен", "Повар"}));
    // The name that begins with "=" reads back with a blank in front, so a spreadsheet program
    // does not take it for a formula when the text is entered again.
    EXPECT_EQ(employer_file_vacancies(out.path(), "Ромашка_0.xlsx"), (names{" =СУММ(A1)"}));
    EXPECT_EQ(employer_file_vacancies(out.path(), "ООО 'Ромашка' _ Юг.xlsx"), (names{"Врач"}));
    EXPECT_EQ(employer_file_vacancies(out.path(), "ООО «Ромашка»_Юг.xlsx"), (names{""}));
    EXPECT_EQ(employer_file_vacancies(out.path(), "Ромашка_1.xlsx"), (names{"Бармен", "Повар"}));

    // The employer files and the joint workbook have their text columns cleaned; the lists
    // workbook keeps the texts.
    const table own = read_sheet(out.path() / utf8(employer_dir) / utf8("Ромашка.xlsx"), "Sheet1");
    EXPECT_EQ(column_of(own, "Требования"), (names{"Знание 1С", "Знание 1С"}));
    const table lists = read_sheet(out.path() / utf8(lists_name), "Только подтвержденные вакансии");
    EXPECT_EQ(column_of(lists, "Требования")[0], "Знание «1С»");

    const fs::path joint = out.path() / utf8(employer_dir) / utf8("Общий файл.xlsx");
    const names sheets = list_sheet_names(joint);
    // ASSERT rather than EXPECT, because the loop below opens each of these sheets by name.
    ASSERT_EQ(sheets, (names{"Общий список", "Квотируемые", "Для соц категорий", "С предоставлением жилья",
                             "Трудовая мобильность", "Для иностранцев"}));
    names columns{"Организация"};
    columns.insert(columns.end(), prepared_column_names.begin(), prepared_column_names.end());
    for (const std::string& sheet : sheets) {
        EXPECT_EQ(read_sheet(joint, sheet).columns, columns) << sheet;
    }
    const table all = read_sheet(joint, "Общий список");
    // Seven rows: 2 + 1 + 1 + 1 + 2 from the five files, so an employer listed twice contributes
    // its vacancies twice. The name with the leading blank sorts first, while the unnamed vacancy
    // goes last.
    EXPECT_EQ(column_of(all, "Вакансия"),
              (names{" =СУММ(A1)", "Бармен", "Бармен", "Врач", "Повар", "Повар", ""}));
    // The column holds the cleaned name without the clash suffix: rows from «Ромашка», «Ромашка_0»
    // and «Ромашка_1» all read «Ромашка». It therefore does not tell which file a row came from.
    EXPECT_EQ(column_of(all, "Организация"), (names{"Ромашка", "Ромашка", "Ромашка", "ООО 'Ромашка' _ Юг",
                                                    "Ромашка", "Ромашка", "ООО «Ромашка»_Юг"}));
    EXPECT_EQ(column_of(all, "Требования")[0], "Знание 1С");
    // The subset sheets are cut from the joint rows, so the duplicates of the twice listed
    // employer appear in them as well, and one vacancy may be in several, as o-4 is in two.
    const std::vector<std::pair<std::string, names>> subsets{
        {"Квотируемые", {"Повар", "Повар"}},
        {"Для соц категорий", {" =СУММ(A1)"}},
        {"С предоставлением жилья", {"Бармен", "Бармен"}},
        {"Трудовая мобильность", {" =СУММ(A1)"}},
        {"Для иностранцев", {"Врач"}},
    };
    for (const auto& [sheet, vacancies] : subsets) {
        EXPECT_EQ(column_of(read_sheet(joint, sheet), "Вакансия"), vacancies) << sheet;
    }
}

TEST(employer_subsets, the_employer_summary_counts_the_joint_table) {
    temp_folder out;
    temp_folder inputs;
    // The first and last entries are the same employer on purpose: the expected figures below
    // depend on its vacancies being counted twice.
    ASSERT_EQ(run_with(out.path(), inputs,
                       {{"Ромашка", "7701000001"},
                        {"Лютик", "0770200002"},
                        {"Петров", "7703000003"},
                        {"Ромашка", "7701000001"}}),
              outcome::info(messages::success));
    const fs::path summary = out.path() / utf8(employer_summary_file);
    ASSERT_EQ(list_sheet_names(summary), employer_summary_sheet_names);

    // The duplicated employer counts twice: 2 + 1 places, twice.
    EXPECT_EQ(sheet_grid(summary, "Вакансии по отраслям"),
              (grid{{"Сфера деятельности", "Количество вакансий"},
                    {"Общественное питание", "6"},
                    {"Транспорт", "4"},
                    {"Информационные технологии", "3"},
                    {"Итого", "13"}}));
    // An unnamed vacancy keeps its empty name here (the region summary shows "Не заполнено").
    const table dynamics = read_sheet(summary, "Вакансии для динамики");
    // Six rows: «Бармен» and «Повар» twice each, and one each for the other two employers, with
    // the unnamed vacancy last.
    EXPECT_EQ(column_of(dynamics, "Вакансия"),
              (names{" =СУММ(A1)", "Бармен", "Бармен", "Повар", "Повар", ""}));
    const table region_dynamics = read_sheet(
        out.path() / utf8(region_dir) / utf8("Свод по региону от 12_05_2025.xlsx"), "Вакансии для динамики");
    EXPECT_EQ(column_of(region_dynamics, "Вакансия").back(), "Не заполнено");
    // The mean is taken per vacancy, not per place: (30000 + 45000) / 2 = 37500, while weighting
    // by 2 and 1 places would give 35000. Counting the employer twice changes neither mean nor
    // median. «Транспорт» has no row, since its only vacancy states no salary.
    EXPECT_EQ(sheet_grid(summary, "Зарплата по отраслям"),
              (grid{{"Сфера деятельности", "Средняя ариф. минимальная зп", "Медианная минимальная зп"},
                    {"Информационные технологии", "60000", "60000"},
                    {"Общественное питание", "37500", "37500"}}));
    // Only «Повар» is quoted: 2 places, counted twice, give 4.
    EXPECT_EQ(sheet_grid(summary, "Квоты по отраслям"),
              (grid{{"Сфера деятельности", "Квотируемое место", "Количество вакансий"},
                    {"Общественное питание", "Квотируемое место", "4"}}));
}

TEST(employer_subsets, without_quoted_vacancies_the_industry_quota_sheet_is_blank) {
    temp_folder out;
    temp_folder inputs;
    // This number selects only «Врач», which has no quota, so the quota sheets have nothing to
    // show.
    ASSERT_EQ(run_with(out.path(), inputs, {{"Больница", "770200002"}}), outcome::info(messages::success));
    const fs::path summary = out.path() / utf8(employer_summary_file);
    // A sheet that is blank has no header row either, so the grid is empty; the sheet itself must
    // still be in the workbook.
    EXPECT_TRUE(sheet_grid(summary, "Квоты по отраслям").empty());
    EXPECT_TRUE(sheet_grid(summary, "Квоты по работодателям").empty());
    // The sheet that does not depend on quotas is still filled, so the blank ones come from the
    // missing quota and not from missing vacancies.
    EXPECT_EQ(sheet_grid(summary, "Вакансии по работодателям").size(), 3U);
}

TEST(employer_subsets, the_employer_summary_sheet_names_equal_the_region_summary_sheets) {
    // Named and quoted vacancies: the three differences do not show, so every sheet must be the
    // region summary's sheet of the same name.
    const table data = prepared_table({
        {{"Вакансия", "Повар"},
         {"Сфера деятельности", "Общепит"},
         {"Муниципалитет", "Энск"},
         {"Количество рабочих мест", 3},
         {"Минимальная зарплата", 30000},
         {"Квотируемое место", "Квотируемое место"},
         {"Категория минимальной зарплаты", "25-50 тысяч"},
         {"Образование", "Среднее"}},
        {{"Вакансия", "Врач"},
         {"Сфера деятельности", "Здравоохранение"},
         {"Количество рабочих мест", 2},
         {"Минимальная зарплата", 45000},
         {"Категория минимальной зарплаты", "25-50 тысяч"},
         {"Социально защищенная категория", "Инвалиды"},
         {"Краткое название работодателя", "ГБУЗ"}},
    });
    // Without a third argument the region variant is built. Both calls get the same table, so a
    // difference between sheets can come only from the variant.
    const summary_tables region_tables = create_summary_tables(view_of(data), {});
    const summary_tables employer_tables =
        create_summary_tables(view_of(data), {}, summary_variant::employers);
    names sheet_names;
    for (const summary_sheet& sheet : employer_tables.sheets) {
        sheet_names.push_back(sheet.name);
        // The search goes from employer sheets to region sheets, so a sheet that only the region
        // summary has is not reported.
        const auto same = std::find_if(region_tables.sheets.begin(), region_tables.sheets.end(),
                                       [&](const summary_sheet& other) { return other.name == sheet.name; });
        // Has to stop the test on failure, because the next two lines dereference the iterator.
        ASSERT_NE(same, region_tables.sheets.end()) << sheet.name;
        EXPECT_EQ(sheet.data.columns, same->data.columns) << sheet.name;
        EXPECT_EQ(sheet.data.rows, same->data.rows) << sheet.name;
    }
    // Also fixes the order of the employer sheets, which the lookup by name above does not check.
    EXPECT_EQ(sheet_names, employer_summary_sheet_names);
}

TEST(employer_subsets, a_clash_never_replaces_a_file_of_the_same_run) {
    temp_folder out;
    temp_folder inputs;
    // The second employer's own name is «Ромашка_0», the very name the third would get after its
    // clash. The third must find both taken and move on to «Ромашка_1»; a fixed _0 would overwrite
    // the file with «Врач».
    ASSERT_EQ(run_with(out.path(), inputs,
                       {{"Ромашка", "7701000001"}, {"Ромашка_0", "770200002"}, {"Ромашка", "0770200002"}}),
              outcome::info(messages::success));
    EXPECT_EQ(employer_file_vacancies(out.path(), "Ромашка.xlsx"), (names{"Бармен", "Повар"}));
    EXPECT_EQ(employer_file_vacancies(out.path(), "Ромашка_0.xlsx"), (names{"Врач"}));
    EXPECT_EQ(employer_file_vacancies(out.path(), "Ромашка_1.xlsx"), (names{" =СУММ(A1)"}));
}

TEST(employer_subsets, a_rerun_writes_suffixed_names_replacing_those_of_the_last_run) {
    temp_folder out;
    temp_folder inputs;
    // Leaves «Ромашка.xlsx» and «Ромашка_0.xlsx» in the output folder for the second run to meet.
    ASSERT_EQ(run_with(out.path(), inputs, {{"Ромашка", "7701000001"}, {"Ромашка", "7701000001"}}),
              outcome::info(messages::success));
    EXPECT_EQ(employer_file_vacancies(out.path(), "Ромашка_0.xlsx"), (names{"Бармен", "Повар"}));

    ASSERT_EQ(run_with(out.path(), inputs, {{"Ромашка", "0770200002"}, {"Ромашка", "770200002"}}),
              outcome::info(messages::success));
    // The plain name is already on disk, so the second run leaves that file alone and starts with
    // _0. A suffixed name is avoided only when this run wrote it: the old _0 is replaced, and the
    // second employer then takes _1. As a result the plain file still holds the vacancies of the
    // first run.
    EXPECT_EQ(employer_file_vacancies(out.path(), "Ромашка.xlsx"), (names{"Бармен", "Повар"}));
    EXPECT_EQ(employer_file_vacancies(out.path(), "Ромашка_0.xlsx"), (names{" =СУММ(A1)"}));
    EXPECT_EQ(employer_file_vacancies(out.path(), "Ромашка_1.xlsx"), (names{"Врач"}));
    EXPECT_EQ(
        tree(out.path()),
        joined(region_outputs(), employer_outputs({"Ромашка.xlsx", "Ромашка_0.xlsx", "Ромашка_1.xlsx"})));
    // The joint workbook is this run's alone.
    const fs::path joint = out.path() / utf8(employer_dir) / utf8("Общий файл.xlsx");
    // «Бармен» and «Повар» are absent although «Ромашка.xlsx» with them is still in the folder, so
    // the joint workbook is built from the run's own rows and not from the files found there.
    EXPECT_EQ(column_of(read_sheet(joint, "Общий список"), "Вакансия"), (names{" =СУММ(A1)", "Врач"}));
}

TEST(employer_subsets, employer_files_without_outputs) {
    struct row {
        std::vector<std::pair<cell, cell>> employers;
        std::set<std::string> expected;
        const char* reason;
    };
    // Two kinds of nothing are told apart. When no row survives reading, the run behaves as if no
    // employer file were given and makes no employer folder. When rows survive but none has
    // approved vacancies, the dated folder is created and stays empty, without a joint workbook or
    // summary.
    const std::vector<row> rows{
        {{}, region_outputs(), "only the header row: nothing is created"},
        {{{cell(), "7701000001"}, {"Ромашка", cell()}}, region_outputs(), "only rows that are dropped"},
        {{{"Пусто", "7709999999"}, {"На модерации", "7704000004"}, {"Ноль", "07701000001"}},
         joined(region_outputs(), employer_outputs({})),
         "no employer with approved vacancies: an empty employer folder"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.reason);
        // Fresh folders for each case, since leftovers of an earlier one would show up in the
        // tree.
        temp_folder out;
        temp_folder inputs;
        ASSERT_EQ(run_with(out.path(), inputs, r.employers), outcome::info(messages::success));
        EXPECT_EQ(tree(out.path()), r.expected);
    }
}

TEST(employer_subsets, unsafe_names_stay_inside_the_employer_folder) {
    temp_folder out;
    temp_folder inputs;
    // One number with a vacancy for all names, so that each name really leads to a file.
    const std::string inn = "770200002";
    // The literal with control characters is split because "\x01b" would be read as a single
    // escape, and its length of 4 is given explicitly. Separators and colons each become "_":
    // "C:\Windows\x" turns into "C__Windows_x", and "/" alone into "_".
    ASSERT_EQ(run_with(out.path(), inputs,
                       {{"../../Вне", inn},
                        {"..", inn},
                        {"CON", inn},
                        {"nul.txt", inn},
                        {std::string("a\x01"
                                     "b\x1f",
                                     4),
                         inn},
                        {"/", inn},
                        {"C:\\Windows\\x", inn}}),
              outcome::info(messages::success));
    EXPECT_EQ(
        tree(out.path()),
        joined(region_outputs(), employer_outputs({".._.._Вне.xlsx", "__.xlsx", "_CON.xlsx", "_nul.txt.xlsx",
                                                   "a_b_.xlsx", "_.xlsx", "C__Windows_x.xlsx"})));
    // The tree covers only the output folder, so the folder above it is looked at separately.
    EXPECT_FALSE(fs::exists(out.path().parent_path() / utf8("Вне.xlsx")));
}

TEST(employer_subsets, the_name_limit_follows_the_folder_path) {
    temp_folder root;
    // Measures the absolute path, in the same units as the limit, so the computed length does not
    // depend on how the output folder was given.
    const auto employer_folder_length = [&](const fs::path& out) {
        return path_length(fs::absolute(out / utf8(employer_dir)));
    };
    // A folder that leaves room for five characters of a name.
    const std::size_t base = employer_folder_length(root.path() / "x");
    // base already counts one "x", hence the + 1. With base = 80 the name has 106 letters, the
    // employer folder path is 79 + 106 = 185 long, and 200 - 185 - 10 leaves 5. The temporary
    // folder must be short enough for base to stay at or below 185.
    const fs::path out = root.path() / std::string(200 - 10 - 5 - base + 1, 'x');
    ASSERT_EQ(employer_name_limit(out / utf8(employer_dir)), 5);
    temp_folder inputs;
    // Both names are cut to «Ромаш», so a clash appears that the full names do not have. The
    // suffix is added after the cut and is not counted in the five characters; it uses the reserve
    // of 10 together with the separator and ".xlsx".
    ASSERT_EQ(run_with(out, inputs, {{"Ромашка", "7701000001"}, {"Ромашка-2", "770200002"}}),
              outcome::info(messages::success));
    EXPECT_EQ(employer_file_vacancies(out, "Ромаш.xlsx"), (names{"Бармен", "Повар"}));
    EXPECT_EQ(employer_file_vacancies(out, "Ромаш_0.xlsx"), (names{"Врач"}));
    // Here too the column shows the cut name without its suffix, so the rows of both employers
    // look alike.
    EXPECT_EQ(column_of(read_sheet(out / utf8(employer_dir) / utf8("Общий файл.xlsx"), "Общий список"),
                        "Организация"),
              (names{"Ромаш", "Ромаш", "Ромаш"}));
}

TEST(employer_subsets, a_folder_path_without_room_for_a_name_fails_with_the_path_message) {
    temp_folder root;
    // The 200 letters alone use up the allowance, whatever the temporary folder is called, yet as
    // a single folder name they stay below 255 bytes.
    const fs::path out = root.path() / std::string(200, 'x');
    ASSERT_LE(employer_name_limit(out / utf8(employer_dir)), 0);
    temp_folder inputs;
    EXPECT_EQ(
        run_with(out, inputs, {{"Пусто", "7709999999"}, {"Ромашка", "7701000001"}}),
        outcome::error(std::string(messages::choose_short_output) + "\nСлишком длинный путь или имя файла"));
    // No workbook is written, and the folders made before the failure go again, the output folder
    // the run created included.
    EXPECT_FALSE(fs::exists(out));
}

TEST(employer_subsets, a_failed_write_leaves_the_files_before_it_and_none_after) {
    struct row {
        std::string blocked;  // a folder put where this workbook goes
        std::set<std::string> expected;
    };
    // The expected sets below spell out the write order: employer files, joint workbook, lists
    // workbook, region summaries, employer summary. A change of that order in the run has to be
    // followed here.
    const std::string joint = std::string(employer_dir) + "/Общий файл.xlsx";
    const std::set<std::string> own_files{"Вакансии по организациям", std::string(employer_dir),
                                          std::string(employer_dir) + "/Ромашка.xlsx"};
    const std::set<std::string> region_folders{"Аналитика по вакансиям региона", std::string(region_dir)};
    // The summaries written before «Соцкатегории», plus their folders; the later ones must be
    // missing when that workbook fails.
    std::set<std::string> summaries_until_social = region_folders;
    for (const char* base : {"Свод по региону", "Квотируемые"}) {
        summaries_until_social.insert(std::string(region_dir) + "/" + base + " от 12_05_2025.xlsx");
    }
    const std::string social = std::string(region_dir) + "/Соцкатегории от 12_05_2025.xlsx";
    // The employer summary comes last, so blocking it leaves everything else in place. Its two
    // folders are listed because creating the blocking folder also creates its parents.
    std::set<std::string> all_but_summary = joined(region_outputs(), own_files);
    all_but_summary.insert(joint);
    all_but_summary.insert("Аналитика по вакансиям выбранных работодателей");
    all_but_summary.insert(std::string(employer_summary_dir));

    // The region folders the run created stay only once a workbook is in them.
    const std::vector<row> rows{
        {joint, own_files},
        {std::string(lists_name), joined(own_files, {joint})},
        {social, joined(joined(own_files, summaries_until_social), {joint, std::string(lists_name)})},
        {std::string(employer_summary_file), all_but_summary},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.blocked);
        temp_folder out;
        temp_folder inputs;
        // A folder with the workbook's name makes that single write fail, while the writes before
        // it go through normally.
        fs::create_directories(out.path() / utf8(r.blocked));
        EXPECT_EQ(run_with(out.path(), inputs, {{"Ромашка", "7701000001"}}),
                  outcome::error(std::string(messages::choose_short_output) + "\nИмя файла занято папкой"));
        // The blocking folder itself must survive the failed run, so it is added to each expected
        // tree.
        EXPECT_EQ(tree(out.path()), joined(r.expected, {r.blocked}));
    }
}

TEST(employer_subsets, an_unreadable_employer_file_fails_before_anything_is_written) {
    struct row {
        // A function instead of a ready path, because the inputs folder it works in is created
        // only inside the loop.
        std::function<fs::path(const temp_folder&)> make;
        const char* reason;
        std::string message;
    };
    const std::vector<row> rows{
        {[](const temp_folder& dir) { return dir / "нет.xlsx"; }, "missing",
         std::string(messages::choose_short_output) + "\nПапка или файл не найдены"},
        {[](const temp_folder& dir) {
             // Plain text under an .xlsx name. The temporary stream is destroyed at the end of
             // this statement, which flushes and closes the file before the run reads it.
             std::ofstream(dir / "employers.xlsx") << "Ромашка;7701000001\n";
             return dir / "employers.xlsx";
         },
         "not a workbook",
         "Не удалось прочитать файл работодателей. Файл «employers.xlsx» не является книгой Excel (.xlsx)"},
        {[](const temp_folder& dir) {
             fs::create_directories(dir / "folder.xlsx");
             return dir / "folder.xlsx";
         },
         "a folder",
         "Не удалось прочитать файл работодателей. Файл «folder.xlsx» — это папка, а не книга Excel (.xlsx)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.reason);
        temp_folder out;
        temp_folder inputs;
        // Calls the run directly, since run_with would write a valid employers workbook and pass
        // that instead.
        EXPECT_EQ(processing_data_portal(input_for(out.path(), r.make(inputs)), may_13()),
                  outcome::error(r.message));
        // The employer file is read before the first output, so even the region workbooks and the
        // dated folders must not appear.
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

}  // namespace
}  // namespace orvella::portal_summary
