// The time series of summary workbooks, on small folders of hand-made summaries: dates in any file
// order, workbooks and sheets that cannot be used, the renames of breakdown values, the tracked
// sets, and every workbook the run writes read back.

#include "time_series/create_time_series_svod.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "support/chart_reading.hpp"
#include "support/test_support.hpp"
#include "time_series/series_test_support.hpp"
#include "time_series/summary_series_sheets.hpp"
#include "vacancy_contract/summary_layout.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::time_series {
namespace {

namespace fs = std::filesystem;
using testing::temp_folder;

// --- Hand-made summaries ------------------------------------------------------------------------

using series_testing::sheet_rows;
using series_testing::write_workbook;

// Takes the column names from the layout the summary run itself uses, so a hand-made sheet follows
// a renamed or reordered column without an edit here. A test that needs a wrong header changes row
// 0 of the sheet afterwards.
std::vector<cell> header_of(const vacancy_contract::summary_sheet_layout& sheet) {
    std::vector<cell> header;
    for (const std::string_view name : sheet.columns()) {
        header.emplace_back(name);
    }
    return header;
}

using counts = std::vector<std::pair<cell, std::int64_t>>;
/// (industry, breakdown value, count).
using breakdown_counts = std::vector<std::tuple<std::string, cell, std::int64_t>>;

/// The figures of one hand-made summary; the sheets are written as the summary run lays them out.
struct summary {
    // Each list fills its own sheet, in the order given, and nothing ties the lists together:
    // small_summary(1) holds 5 vacancies by industry but only 4 by education. Expected figures
    // must therefore be worked out from the list behind the table under test.
    counts industries;
    counts municipalities;
    counts employers;
    // One entry is one row of the sheet, so the same value may stand under several industries. The
    // series adds these up: "Высшее" with 2 under Медицина and 1 under Торговля comes out as a
    // single 3.
    breakdown_counts education;
    breakdown_counts schedules;
    breakdown_counts employment;
    breakdown_counts experience;
    counts industry_quotas;
    counts employer_quotas;
    /// (employer, vacancy, workplaces).
    std::vector<std::tuple<std::string, std::string, std::int64_t>> vacancies;
    /// Sheets left out of the workbook.
    std::vector<std::string_view> without;

    // Builds the ten sheets in a fixed order, each with its header as row 0, and drops the ones
    // named in `without` at the end. Tests rely on both points: they patch rows[0] for a header
    // and rows[1] for the first data row, and one test damages the tenth sheet by its position in
    // the package.
    [[nodiscard]] std::vector<sheet_rows> sheets() const {
        std::vector<sheet_rows> result;
        // Writes label and count rows and, on request, a closing row with their sum. The total row
        // is there even for an empty list, where it holds 0, so the series has to recognise it and
        // keep it out of its labels.
        const auto counted = [&](const vacancy_contract::summary_sheet_layout& sheet, const counts& rows,
                                 bool total) {
            sheet_rows out{std::string(sheet.name), {header_of(sheet)}};
            std::int64_t sum = 0;
            for (const auto& [label, count] : rows) {
                out.rows.push_back({label, count});
                sum += count;
            }
            if (total) {
                out.rows.push_back({cell(vacancy_contract::total_label), sum});
            }
            return out;
        };
        // Puts the same text in the middle column of each row, because the quota layout has a
        // column between the label and the count. The long tables are expected to come out without
        // that column.
        const auto quotas = [&](const vacancy_contract::summary_sheet_layout& sheet, const counts& rows) {
            sheet_rows out{std::string(sheet.name), {header_of(sheet)}};
            for (const auto& [label, count] : rows) {
                out.rows.push_back({label, cell("Квотируемое место"), count});
            }
            return out;
        };
        // An empty list gives a sheet with its header alone, which is not the same as a sheet that
        // is absent. The tests use clear() for the first case and `without` for the second, and
        // the run treats the two differently.
        const auto broken_down = [&](const vacancy_contract::summary_sheet_layout& sheet,
                                     const breakdown_counts& rows) {
            sheet_rows out{std::string(sheet.name), {header_of(sheet)}};
            for (const auto& [industry, value, count] : rows) {
                out.rows.push_back({cell(industry), value, count});
            }
            return out;
        };
        sheet_rows dynamics{std::string(vacancy_contract::vacancies_for_dynamics_sheet.name),
                            {header_of(vacancy_contract::vacancies_for_dynamics_sheet)}};
        // Numbers the vacancies from 1 within one summary, for the identifier and link columns.
        // The same numbers come back in the next summary, so they cannot be used to tell vacancies
        // of different dates apart.
        int id = 1;
        for (const auto& [employer, vacancy, places] : vacancies) {
            // An empty vacancy name becomes an empty cell, not a cell with an empty text. The
            // tracked-sets test depends on this: the run has to meet a vacancy with no name at all
            // and match it as «Не заполнено».
            dynamics.rows.push_back({cell(employer), vacancy.empty() ? cell() : cell(vacancy), places,
                                     cell(std::to_string(id)),
                                     cell("https://trudvsem.ru/vacancy/" + std::to_string(id))});
            ++id;
        }
        // This order fixes the part numbers in the written package: industries come first and
        // experience tenth. Moving a line changes which sheet damage_part() hits in the test that
        // spoils sheet10.xml, and so which labels were read before the failure.
        result.push_back(counted(vacancy_contract::vacancies_by_industry_sheet, industries, true));
        result.push_back(counted(vacancy_contract::vacancies_by_municipality_sheet, municipalities, true));
        result.push_back(counted(vacancy_contract::vacancies_by_employer_sheet, employers, true));
        result.push_back(std::move(dynamics));
        result.push_back(broken_down(vacancy_contract::education_by_industry_sheet, education));
        result.push_back(broken_down(vacancy_contract::schedule_by_industry_sheet, schedules));
        result.push_back(broken_down(vacancy_contract::employment_type_by_industry_sheet, employment));
        result.push_back(quotas(vacancy_contract::quotas_by_industry_sheet, industry_quotas));
        result.push_back(quotas(vacancy_contract::quotas_by_employer_sheet, employer_quotas));
        result.push_back(broken_down(vacancy_contract::experience_by_industry_sheet, experience));
        // Runs after all sheets are built, so data set for a left-out sheet is simply never
        // written. Names in `without` that match no sheet are ignored silently; use the layout
        // constants, not typed-in names.
        std::erase_if(result, [&](const sheet_rows& sheet) {
            return std::find(without.begin(), without.end(), sheet.name) != without.end();
        });
        return result;
    }

    void write(const fs::path& file) const { write_workbook(file, sheets()); }
};

/// A small summary whose counts grow with `scale`.
summary small_summary(std::int64_t scale) {
    // Industry counts add up to 5 * scale, which is the region's total for the date: 5 for scale 1
    // and 10 for scale 2. Many expected values below are these numbers, so changing one count here
    // shifts results in tests far from this function.
    summary result;
    result.industries = {{cell("Медицина"), 3 * scale}, {cell("Торговля"), 2 * scale}};
    result.municipalities = {{cell("город Энск"), 4 * scale}, {cell("Энский район"), scale}};
    result.employers = {{cell("ООО РОМАШКА"), 3 * scale}, {cell("АО ВАСИЛЁК"), 2 * scale}};
    result.education = {{"Медицина", cell("Высшее"), 2 * scale},
                        {"Торговля", cell("Высшее"), scale},
                        {"Торговля", cell("Среднее профессиональное"), scale}};
    result.schedules = {{"Медицина", cell("Сменный график"), 3 * scale},
                        {"Торговля", cell("Полный день"), 2 * scale}};
    result.employment = {{"Медицина", cell("Полная занятость"), 5 * scale}};
    // The larger number of years is listed first on purpose of order: the series must bring out 0
    // before 3, which a table that kept the sheet's row order would not do.
    result.experience = {{"Медицина", cell(std::int64_t{3}), 2 * scale},
                         {"Торговля", cell(std::int64_t{0}), 3 * scale}};
    result.industry_quotas = {{cell("Медицина"), scale}};
    result.employer_quotas = {{cell("ООО РОМАШКА"), scale}};
    // Only the first vacancy grows with the scale. For the tracked words "повар, кухн" without
    // "помощник" that gives 1 + 2 = 3 at scale 1 and 2 + 2 = 4 at scale 2, while "Помощник повара"
    // must add nothing and "Врач" matches no word.
    result.vacancies = {{"ООО РОМАШКА", "Повар-кассир", scale},
                        {"ООО РОМАШКА", "Работник кухни", 2},
                        {"АО ВАСИЛЁК", "Помощник повара", 5},
                        {"АО ВАСИЛЁК", "Врач", 1}};
    return result;
}

// --- Running and reading back -------------------------------------------------------------------

constexpr std::string_view stamp = "10_20_30";

// Fixes the clock, since the run puts the time of day into the names of its workbooks. The hour,
// minute and second must agree with `stamp`, and with the names spelled out in the expected
// messages, or the tests look for files that do not exist.
run_context at_10_20_30() {
    run_context context;
    context.now = date_time{2025, 5, 13, 10, 20, 30};
    return context;
}

/// Runs the series without its charts workbook, which the cases at the end look at.
outcome run_series(const fs::path& data, const fs::path& out,
                   std::string tracked = std::string(messages::not_chosen)) {
    // "Yes" turns the charts off, so the closing box holds the run's own text alone and can be
    // compared with a plain outcome. Tests that leave `no_charts` out of the call get the charts
    // and must compare through with_charts().
    return processing_time_series({.data_folder = path_utf8(data),
                                   .output_dir = path_utf8(out),
                                   .tracked_file = std::move(tracked),
                                   .no_charts = "Yes"},
                                  at_10_20_30());
}

fs::path horizontal(const fs::path& out) {
    return out / utf8_path("Горизонтальный вид " + std::string(stamp) + ".xlsx");
}
fs::path vertical(const fs::path& out) {
    return out / utf8_path("Вертикальный вид " + std::string(stamp) + ".xlsx");
}
fs::path long_tables(const fs::path& out) {
    return out / utf8_path("Для сводов " + std::string(stamp) + ".xlsx");
}
/// The closing box of a run whose error list has rows.
const outcome errors_found = outcome::error(
    "Обнаружены ошибки в обрабатываемых файлах.\n"
    "Названия файлов с ошибками и ошибки вы можете найти в файле «Ошибки_10_20_30.xlsx».\n"
    "Исправьте ошибки и запустите повторную обработку для того чтобы получить полный результат.");

fs::path errors_file(const fs::path& out) {
    return out / utf8_path("Ошибки_" + std::string(stamp) + ".xlsx");
}
fs::path charts_file(const fs::path& out) {
    return out / utf8_path("Графики " + std::string(stamp) + ".xlsx");
}
/// A run's box once its charts workbook is written: the run's own text, then the workbook's name.
outcome with_charts(const outcome& run_outcome) {
    // Keeps the kind of the run's own box: a written charts workbook neither turns an error list
    // into a success nor the other way round.
    return {run_outcome.kind, run_outcome.text + "\n\nГрафики записаны в книгу «Графики 10_20_30.xlsx»."};
}

/// Every cell of a sheet from row 1, rows as the sheet holds them (an empty cell where none is).
std::vector<std::vector<cell>> sheet_cells(const fs::path& file, std::string_view sheet) {
    // Read with a header row above the sheet, so that row 1 comes back as data.
    const table data = read_sheet(file, sheet, {.header_row = 0, .mode = read_mode::value});
    std::vector<std::vector<cell>> rows;
    // The header cells go in front of the data rows, hence the one extra place. In the result
    // index 0 is the written table's header row and data starts at index 1, which the comparisons
    // and lookups below count on.
    rows.reserve(data.rows.size() + 1);
    rows.push_back(data.header_cells);
    for (const table_row& row : data.rows) {
        rows.push_back(row);
    }
    return rows;
}

/// A wide table read back: the label of each row to its value at each date column.
std::map<std::string, std::map<std::string, cell>> wide_values(const fs::path& file, std::string_view sheet) {
    // Turns a wide table into a lookup by label and date, for tests that care about single values
    // and not about row order. Keys are the cells' texts, so a numeric label is found by its text,
    // and two rows with the same label would merge, the later one winning. Compare sheet_cells()
    // where order or repeated rows matter.
    const auto rows = sheet_cells(file, sheet);
    std::map<std::string, std::map<std::string, cell>> values;
    for (std::size_t row_idx = 1; row_idx < rows.size(); ++row_idx) {
        // Walks the width of the header row, not of the data row, so a row stored shorter than the
        // header still gets an entry for each date, an empty cell where nothing is stored. Column
        // 0 holds the labels and is skipped.
        for (std::size_t col_idx = 1; col_idx < rows[0].size(); ++col_idx) {
            values[rows[row_idx][0].to_text()][rows[0][col_idx].to_text()] =
                col_idx < rows[row_idx].size() ? rows[row_idx][col_idx] : cell();
        }
    }
    return values;
}

std::vector<std::vector<cell>> error_rows(const fs::path& out) {
    // Also checks the two column names on each call. It has to be EXPECT and not ASSERT, because
    // the ASSERT macros leave the function with a bare return and only compile where the return
    // type is void.
    const table errors = read_sheet(errors_file(out), "Sheet1", {.header_row = 1, .mode = read_mode::value});
    EXPECT_EQ(errors.columns, (std::vector<std::string>{"Название файла", "Описание ошибки"}));
    return {errors.rows.begin(), errors.rows.end()};
}

std::vector<cell> texts(std::initializer_list<std::string_view> values) {
    std::vector<cell> row;
    for (const std::string_view value : values) {
        row.emplace_back(value);
    }
    return row;
}

// A default-made cell is empty. It stands for the blank corner above the labels of a wide table
// and for a place that must stay blank, which is a different result from whole(0).
const cell none;
// Makes a whole-number cell from a plain literal. The tests compare cells, not texts, so a count
// that came back as the text "3" would not equal whole(3).
cell whole(std::int64_t value) {
    return cell(value);
}

// --- Labels ----------------------------------------------------------------------------------------

TEST(summary_labels, order_numbers_by_value_before_texts_by_code_point) {
    // Whole and fractional numbers are mixed to show that they share one order by value: 2.5, 3,
    // 10, where a comparison of texts would put "10" first. Among the letters Ё is U+0401, Я is
    // U+042F and а is U+0430, so Ё leads and the small letter comes last, unlike in a dictionary.
    std::vector<cell> labels{cell("а"), cell("Я"), whole(10), cell(2.5), whole(3), cell("Ё")};
    std::sort(labels.begin(), labels.end(), label_less);
    EXPECT_EQ(labels, (std::vector<cell>{cell(2.5), whole(3), whole(10), cell("Ё"), cell("Я"), cell("а")}));
}

// --- Wide tables over several dates ----------------------------------------------------------------

class series_run : public ::testing::Test {
  protected:
    // GoogleTest makes a new fixture object for each test, so each one starts with its own pair of
    // folders. Input and output are kept apart, which lets a test claim that the output folder is
    // empty after a failed run.
    temp_folder data;
    temp_folder out;
};

TEST_F(series_run, orders_the_date_columns_by_date_whatever_the_file_order) {
    // The later date's file comes first by name, and sits in a subfolder's sibling position.
    summary later = small_summary(2);
    // The extra 7 raises the later date's total to 6 + 4 + 7 = 17 and adds an industry the earlier
    // date does not have. That row must show 0 in the first date column.
    later.industries.emplace_back(cell("Строительство"), 7);
    // Two spellings of one value, under different industries. They must be renamed to the same
    // label before the counts are added, giving one row with 4 + 1 = 5 at the later date.
    later.education.emplace_back("Торговля", cell("Высшее образование — бакалавриат"), 4);
    later.education.emplace_back("Медицина", cell("Высшее-бакалавриат"), 1);
    // The dates are chosen so that sorting them as text fails too: "05.01.2024" comes before
    // "10.12.2023" as a string, though it is the later day. Only a comparison of real dates puts
    // December 2023 in the first column.
    later.write(data / "А свод 05_01_2024.xlsx");
    fs::create_directories(data / "старые");
    small_summary(1).write(data / "старые/Свод 10_12_2023.xlsx");

    ASSERT_EQ(run_series(data.path(), out.path()), outcome::info(messages::success));

    const auto industries = sheet_cells(horizontal(out.path()), "Вакансии по отраслям");
    EXPECT_EQ(industries, (std::vector<std::vector<cell>>{
                              {none, cell("10.12.2023"), cell("05.01.2024")},
                              {cell("Медицина"), whole(3), whole(6)},
                              {cell("Строительство"), whole(0), whole(7)},
                              {cell("Торговля"), whole(2), whole(4)},
                          }));
    EXPECT_EQ(sheet_cells(horizontal(out.path()), "Всего вакансий"),
              (std::vector<std::vector<cell>>{{none, cell("10.12.2023"), cell("05.01.2024")},
                                              {cell("Вакансий по региону"), whole(5), whole(17)}}));
    // The two spellings of the bachelor's degree are one row; a value only at the later date is 0
    // at the earlier one.
    const auto education = wide_values(horizontal(out.path()), "Образование Вак");
    // Three labels remain: the plain degree, the bachelor's degree and the secondary one. The
    // values are sums over industries after renaming, so "Высшее" gives 2 + 1 = 3 at scale 1 and 4
    // + 2 = 6 at scale 2.
    EXPECT_EQ(education.size(), 3U);
    EXPECT_EQ(education.at("Высшее образование").at("10.12.2023"), whole(3));
    EXPECT_EQ(education.at("Высшее образование").at("05.01.2024"), whole(6));
    EXPECT_EQ(education.at("Высшее образование — бакалавриат").at("10.12.2023"), whole(0));
    EXPECT_EQ(education.at("Высшее образование — бакалавриат").at("05.01.2024"), whole(5));
    EXPECT_EQ(education.at("Среднее профессиональное образование").at("05.01.2024"), whole(2));
    EXPECT_EQ(wide_values(horizontal(out.path()), "График работы Вак").at("Сменная работа").at("05.01.2024"),
              whole(6));
    // Years of experience stay numbers, ordered by value.
    const auto experience = sheet_cells(horizontal(out.path()), "Опыт Вак");
    EXPECT_EQ(experience[1][0], whole(0));
    EXPECT_EQ(experience[2][0], whole(3));
    // The employer sheet's total row "Итого" reads "ИТОГО" and is no row.
    EXPECT_EQ(wide_values(horizontal(out.path()), "Вакансии по работодателям").size(), 2U);

    // The vertical view: the dates down column A, earliest first, the labels across row 1.
    EXPECT_EQ(sheet_cells(vertical(out.path()), "Вакансии по отраслям"),
              (std::vector<std::vector<cell>>{
                  {none, cell("Медицина"), cell("Строительство"), cell("Торговля")},
                  {cell("10.12.2023"), whole(3), whole(0), whole(2)},
                  {cell("05.01.2024"), whole(6), whole(7), whole(4)},
              }));
    EXPECT_EQ(sheet_cells(vertical(out.path()), "Опыт Вак")[0],
              (std::vector<cell>{none, whole(0), whole(3)}));
    // The order of the sheets is part of the check, and both views share it. The lookups by index
    // below depend on it as well: "Выбранные вакансии" is the second sheet, so it is found at
    // position 1.
    const std::vector<std::string> wide_sheets{"Всего вакансий",
                                               "Выбранные вакансии",
                                               "Вакансии по отраслям",
                                               "Вакансии по муниципалитетам",
                                               "Вакансии по работодателям",
                                               "Образование Вак",
                                               "График работы Вак",
                                               "Тип занятости Вак",
                                               "Опыт Вак",
                                               "Квоты по отраслям",
                                               "Квоты по работодателям"};
    EXPECT_EQ(list_sheet_names(horizontal(out.path())), wide_sheets);
    EXPECT_EQ(list_sheet_names(vertical(out.path())), wide_sheets);
    // Without a tracked-vacancies file "Выбранные вакансии" is an empty sheet and "Динамика по
    // вакансиям" holds its header row alone.
    EXPECT_TRUE(read_workbook_texts(horizontal(out.path()))[1].cells.empty());
    EXPECT_TRUE(read_workbook_texts(vertical(out.path()))[1].cells.empty());
    EXPECT_EQ(sheet_cells(long_tables(out.path()), "Динамика по вакансиям"),
              (std::vector<std::vector<cell>>{texts({"Вакансия", "Количество вакансий", "Данные_на"})}));

    // A run without problems still writes the errors workbook, with its header row alone. The file
    // being there therefore says nothing about the result; its rows do, and they decide which
    // closing box the run returns.
    EXPECT_TRUE(error_rows(out.path()).empty());
    EXPECT_EQ(list_sheet_names(errors_file(out.path())), std::vector<std::string>{"Sheet1"});
}

TEST_F(series_run, a_breakdown_sheet_with_its_header_alone_gives_no_date_column) {
    // A breakdown sheet with no data rows is accepted quietly: the box is a plain success and the
    // date just gets no column in that one table. The next test has the sheet missing altogether,
    // which does go into the error list.
    summary first = small_summary(1);
    first.schedules = {{"Медицина", cell("Гибкий график"), 1}};
    first.write(data / "свод 01_03_2024.xlsx");
    summary second = small_summary(1);
    // The schedule sheet of the second date is blank: schedules have a single date column.
    second.schedules.clear();
    second.write(data / "свод 02_03_2024.xlsx");

    ASSERT_EQ(run_series(data.path(), out.path()), outcome::info(messages::success));
    // With one date column left, the only row is the renamed "Гибкий график". The second date is
    // absent here although the workbook is used in the other tables, so the tables of one run may
    // have different sets of dates.
    EXPECT_EQ(sheet_cells(horizontal(out.path()), "График работы Вак"),
              (std::vector<std::vector<cell>>{{none, cell("01.03.2024")},
                                              {cell("Режим гибкого рабочего времени"), whole(1)}}));
    // Education has two date columns: every empty cell became 0.
    EXPECT_EQ(
        wide_values(horizontal(out.path()), "Образование Вак").at("Высшее образование").at("02.03.2024"),
        whole(3));
}

TEST_F(series_run, a_breakdown_sheet_a_workbook_lacks_gives_no_date_column) {
    summary only = small_summary(1);
    write_workbook(data / "a 01_03_2024.xlsx", only.sheets());
    summary second = small_summary(1);
    // This value is never written, because the sheet it belongs to is left out two steps later.
    // Its label must not turn up as a row, and the missing sheet puts the run into the error list
    // while the other sheets of the workbook are still used.
    second.employment = {{"Торговля", cell("Удаленная"), 4}};
    second.without = {vacancy_contract::employment_type_by_industry_sheet.name};
    second.write(data / "b 02_03_2024.xlsx");
    ASSERT_EQ(run_series(data.path(), out.path()), errors_found);
    EXPECT_EQ(
        sheet_cells(horizontal(out.path()), "Тип занятости Вак"),
        (std::vector<std::vector<cell>>{{none, cell("01.03.2024")}, {cell("Полная занятость"), whole(5)}}));
}

// --- Workbooks and sheets that cannot be used --------------------------------------------------

TEST_F(series_run, lists_each_unusable_workbook_and_sheet_in_the_error_list) {
    // The leading digits in the names set the order in which the files are expected in the error
    // list. The first workbook is sound, so the run has data for each table whatever happens to
    // the others.
    small_summary(1).write(data / "1 свод 01_03_2024.xlsx");
    small_summary(5).write(data / "2 свод без даты.xlsx");
    summary no_quotas = small_summary(2);
    no_quotas.without = {vacancy_contract::quotas_by_employer_sheet.name};
    no_quotas.write(data / "3 свод 02_03_2024.xlsx");
    // A sheet lacking a required column, one whose only row is its header, and a blank one.
    std::vector<sheet_rows> odd = small_summary(3).sheets();
    // Four sheets of one workbook are spoiled in four ways, so the test shows that each is judged
    // by itself. Two of them produce an error row, the wrong column and the text among the counts;
    // the header-only sheet and the blank one are passed over without a message.
    for (sheet_rows& sheet : odd) {
        if (sheet.name == vacancy_contract::vacancies_by_municipality_sheet.name) {
            // The count column carries another name, so the required one is missing even though a
            // number is there. The whole sheet is left out and the message names the missing
            // column.
            sheet.rows = {{cell("Муниципалитет"), cell("Число")}, {cell("город Энск"), whole(1)}};
        } else if (sheet.name == vacancy_contract::quotas_by_industry_sheet.name) {
            // This header has two columns where a normal quota row has three values, yet the
            // expected error list has no entry for it. With no data rows the sheet counts as
            // having nothing to give, not as lacking a column.
            sheet.rows = {{cell("Сфера деятельности"), cell("Квотируемое место")}};
        } else if (sheet.name == vacancy_contract::quotas_by_employer_sheet.name) {
            sheet.rows.clear();
        } else if (sheet.name == vacancy_contract::vacancies_by_industry_sheet.name) {
            // Row 0 is the header, so this replaces the count of the first industry with a word.
            // One such value costs the whole sheet: Торговля still has a proper number, but the
            // date gets no column in the industries table.
            sheet.rows[1][1] = cell("много");
        }
    }
    write_workbook(data / "4 свод 03_03_2024.xlsx", odd);
    // The name is right and the date can be read from it, so the file gets as far as being opened
    // and fails there. The expected message is about a damaged file and not about its name.
    std::ofstream(data / "5 свод 04_03_2024.xlsx") << "это не книга";
    // The name matches the date pattern, but February has no 31st day. This must give its own
    // message with the date in it, not the one for a name without a date, and the workbook's sound
    // contents must stay unused.
    small_summary(1).write(data / "6 свод 31_02_2024.xlsx");

    // The run goes on without them, and its box says so and names the errors workbook.
    ASSERT_EQ(run_series(data.path(), out.path()), errors_found);
    // The comparison is exact, so the order counts: files by name, and for the fourth workbook the
    // industries sheet before the municipalities sheet. File names appear here without their
    // extension.
    EXPECT_EQ(
        error_rows(out.path()),
        (std::vector<std::vector<cell>>{
            texts({"2 свод без даты",
                   "В названии файла отсутствует дата в правильном формате. Требуется "
                   "формат DD_MM_YYYY т.е. 25.12.2025"}),
            texts({"3 свод 02_03_2024",
                   "Отсутствуют обязательные листы {'Квоты по работодателям'}. Данные с этих листов не "
                   "обработаны."}),
            texts({"4 свод 03_03_2024",
                   "На листе Вакансии по отраслям в колонке Количество вакансий есть значения, которые не "
                   "являются числами. Данные с этого листа не обработаны."}),
            texts({"4 свод 03_03_2024",
                   "На листе Вакансии по муниципалитетам отсутствуют обязательные колонки {'Количество "
                   "вакансий'}"}),
            texts({"5 свод 04_03_2024", "Не удалось обработать файл. Возможно файл поврежден"}),
            texts({"6 свод 31_02_2024",
                   "В названии файла указана несуществующая дата 31.02.2024. Данные этого файла не "
                   "обработаны."}),
        }));
    // The other sheets of the workbooks with problems are used; the unusable workbooks nowhere.
    const auto rows = sheet_cells(horizontal(out.path()), "Образование Вак");
    // The third date comes from the workbook with four spoiled sheets, whose education sheet is
    // intact. The industries table below stops at the second date, since that sheet was the one
    // with a word among its counts.
    EXPECT_EQ(rows[0], (std::vector<cell>{none, cell("01.03.2024"), cell("02.03.2024"), cell("03.03.2024")}));
    const auto industries = sheet_cells(horizontal(out.path()), "Вакансии по отраслям");
    EXPECT_EQ(industries[0], (std::vector<cell>{none, cell("01.03.2024"), cell("02.03.2024")}));
    // A blank sheet, and one with its header alone, give no column.
    EXPECT_EQ(sheet_cells(horizontal(out.path()), "Квоты по работодателям")[0],
              (std::vector<cell>{none, cell("01.03.2024")}));
    EXPECT_EQ(sheet_cells(horizontal(out.path()), "Квоты по отраслям")[0],
              (std::vector<cell>{none, cell("01.03.2024"), cell("02.03.2024")}));
}

/// Spoils the stored data of one part of a package, so that reading that part fails its checksum
/// while the parts before it read well.
void damage_part(const fs::path& package, std::string_view part) {
    // Reads the whole package into memory, changes four bytes in place and writes it back. The
    // length stays the same, so the offsets held in the package's directory still fit and the
    // parts other than this one can be read as before.
    std::string bytes;
    {
        std::ifstream in(package, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The local header of the part: its name follows the 30 bytes of fixed fields.
    const std::size_t name_at = bytes.find(std::string(part));
    // Without a match the next step would subtract 30 from npos and point far outside the string.
    // The first match is the right one because in a zip file the local headers come before the
    // central directory, which repeats the names. A failed ASSERT leaves this helper only; the
    // calling test goes on.
    ASSERT_NE(name_at, std::string::npos);
    const std::size_t header = name_at - 30;
    // Reads a 16-bit number stored low byte first, as zip headers do: the bytes 0x34 0x12 give
    // 0x1234. The cast to unsigned char comes first so that a byte above 0x7F is not widened as a
    // negative number.
    const auto field = [&](std::size_t offset) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[header + offset])) |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[header + offset + 1])) << 8;
    };
    // The fields at 26 and 28 are the lengths of the name and of the extra field. Both follow the
    // fixed part of the header, and the stored data begins right after them.
    const std::size_t data_at = name_at + field(26) + field(28);
    // Offset 18 holds the compressed size. The field is four bytes wide and the low two are read,
    // which is enough for the small sheets these tests write; the check that follows stops on a
    // value too small to damage.
    const std::size_t size = field(18);
    ASSERT_GT(size, 8U);
    // Changes four bytes from the middle of the data on. With a size above 8 they lie inside the
    // part: for size 9 they are bytes 4 to 7 of 0 to 8. XOR with a non-zero value changes each
    // byte whatever it held, so the damage cannot miss by chance.
    for (std::size_t at = data_at + size / 2; at < data_at + size / 2 + 4; ++at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    }
    std::ofstream(package, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(series_run, a_workbook_that_fails_on_a_later_sheet_is_left_out_but_its_earlier_labels_stay_rows) {
    small_summary(1).write(data / "свод 01_03_2024.xlsx");
    // The new industry and the new education value sit on sheets that are read before the damaged
    // one. They show what a late failure leaves behind: the labels are already collected, while
    // the counts of this date are thrown away.
    summary damaged = small_summary(2);
    damaged.industries.emplace_back(cell("Строительство"), 7);
    damaged.education.emplace_back("Торговля", cell("Высшее-бакалавриат"), 4);
    damaged.write(data / "свод 02_03_2024.xlsx");
    // The tenth sheet, "Требуемый опыт по отраслям", is read last.
    damage_part(data / "свод 02_03_2024.xlsx", "xl/worksheets/sheet10.xml");

    ASSERT_EQ(run_series(data.path(), out.path()), errors_found);
    EXPECT_EQ(error_rows(out.path()),
              (std::vector<std::vector<cell>>{
                  texts({"свод 02_03_2024", "Не удалось обработать файл. Возможно файл поврежден"})}));
    // Строительство is known only from the failed workbook, and its row stays with 0 at the
    // remaining date. The industries table fills gaps with 0 even for a single date, unlike the
    // breakdown table checked next.
    EXPECT_EQ(sheet_cells(horizontal(out.path()), "Вакансии по отраслям"),
              (std::vector<std::vector<cell>>{{none, cell("01.03.2024")},
                                              {cell("Медицина"), whole(3)},
                                              {cell("Строительство"), whole(0)},
                                              {cell("Торговля"), whole(2)}}));
    // A breakdown table with a single date leaves a row without a value empty.
    EXPECT_EQ(sheet_cells(horizontal(out.path()), "Образование Вак"),
              (std::vector<std::vector<cell>>{{none, cell("01.03.2024")},
                                              {cell("Высшее образование"), whole(3)},
                                              {cell("Высшее образование — бакалавриат"), none},
                                              {cell("Среднее профессиональное образование"), whole(1)}}));
    // The header and one row for 01.03.2024: the long tables get nothing from a workbook that
    // failed partway, not even from the sheets that were read without trouble.
    EXPECT_EQ(sheet_cells(long_tables(out.path()), "Всего вакансий").size(), 2U);
}

TEST_F(series_run, without_any_usable_workbook_names_the_education_table_and_why_and_writes_nothing) {
    // The error list is not written either, so the box gives its first rows.
    const std::string no_date =
        "«свод без даты»: В названии файла отсутствует дата в правильном формате. Требуется формат "
        "DD_MM_YYYY "
        "т.е. 25.12.2025";
    const std::string head =
        "Не найдено значение ('Образование',)\nНи один свод не дал данных для этой таблицы. Ошибки в "
        "файлах:\n";
    // With a single error the box quotes it in full and has no closing count of further ones. The
    // exact comparison also fixes which table is named first when no table has data.
    small_summary(1).write(data / "свод без даты.xlsx");
    EXPECT_EQ(run_series(data.path(), out.path()), outcome::error(head + no_date));
    EXPECT_TRUE(fs::is_empty(out.path()));

    // Starts with the zip signature and goes on with plain text, so a check of the first bytes
    // alone would take it for a workbook. It has to fail when it is opened.
    std::ofstream(data / "свод 01_03_2024.xlsx", std::ios::binary) << "PK\x03\x04 не книга";
    for (const char* name : {"свод 02_03_2024.xlsx", "свод 03_03_2024.xlsx"}) {
        small_summary(1).write(data / name);
        // Half a zip file has lost its end, where the directory of its parts is stored. The files
        // keep good names and dates, so they fail on their contents.
        fs::resize_file(data / name, fs::file_size(data / name) / 2);  // cut short
    }
    // Four files are in the folder now, all unusable. The box ends with "и ещё 1", so it quotes
    // three errors and only counts the rest; the undated workbook from the first half sorts last
    // and is the one left to the count.
    const outcome result = run_series(data.path(), out.path());
    EXPECT_TRUE(result.text.starts_with(head + "«свод 01_03_2024»: ")) << result.text;
    EXPECT_TRUE(result.text.ends_with("\nи ещё 1")) << result.text;
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_F(series_run, a_breakdown_no_workbook_supplies_names_its_table) {
    summary no_schedules = small_summary(1);
    // The sheet is still written, with its header alone, so the workbook itself has no error. The
    // run fails because no date at all has schedules, and the message names that table without a
    // list of file errors after it.
    no_schedules.schedules.clear();
    no_schedules.write(data / "свод 01_03_2024.xlsx");
    EXPECT_EQ(run_series(data.path(), out.path()), outcome::error("Не найдено значение ('График работы',)"));
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_F(series_run, xlsm_workbooks_are_used_but_do_not_count_as_excel_files_of_the_folder) {
    // Alone in the folder, an xlsm workbook does not get the run past its first check for xlsx
    // files. Once one xlsx file is there the same workbook is read too and supplies the column for
    // 01.03.2024 with its 5 vacancies.
    small_summary(1).write(data / "свод 01_03_2024.xlsm");
    EXPECT_EQ(run_series(data.path(), out.path()),
              outcome::error("В выбранной папке отсутствуют файлы Excel с расширением xlsx"));
    EXPECT_TRUE(fs::is_empty(out.path()));

    small_summary(2).write(data / "свод 02_03_2024.xlsx");
    // Excel gives names starting with "~$" to the files it keeps beside an open workbook. This one
    // holds good data, so if it were read there would be a third column with 15; it must be
    // skipped without an entry in the error list.
    small_summary(3).write(data / "~$свод 03_03_2024.xlsx");
    ASSERT_EQ(run_series(data.path(), out.path()), outcome::info(messages::success));
    EXPECT_EQ(sheet_cells(horizontal(out.path()), "Всего вакансий"),
              (std::vector<std::vector<cell>>{{none, cell("01.03.2024"), cell("02.03.2024")},
                                              {cell("Вакансий по региону"), whole(5), whole(10)}}));
}

TEST_F(series_run, stops_with_a_message_when_two_workbooks_share_a_date) {
    small_summary(1).write(data / "Свод по региону от 01_03_2024.xlsx");
    // The second workbook lies in a subfolder, so the dates are compared over the whole tree and
    // not folder by folder. The message gives both names without folder or extension, and nothing
    // is written, as the run cannot choose between the two.
    fs::create_directories(data / "копия");
    small_summary(2).write(data / "копия/Квотируемые от 01_03_2024.xlsx");
    EXPECT_EQ(run_series(data.path(), out.path()),
              outcome::error(
                  "Файлы «Свод по региону от 01_03_2024» и «Квотируемые от 01_03_2024» относятся к одной "
                  "дате 01.03.2024. Для каждой даты в папке должен быть один свод: уберите лишние файлы "
                  "(например, своды по квотируемым вакансиям или по иностранцам) и запустите обработку "
                  "снова"));
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_F(series_run, failures_of_the_choices_are_reported_before_anything_is_read) {
    small_summary(1).write(data / "свод 01_03_2024.xlsx");
    // The tracked-vacancies file lies in the data folder itself. Its last extension is "bak",
    // which keeps it from being taken for a summary or listed as a look-alike.
    const fs::path tracked = data / "отслеживаемые.xlsx.bak";
    // One unusable tracked file and the exact message it must give. The first entry of
    // `tracked_rows` is the header row of the sheet, and a row may leave out the second column.
    struct row {
        std::string name;
        std::vector<std::vector<cell>> tracked_rows;
        std::string message;
    };
    // In the first case "повар, кухн" and "Повар,кухн " become the same set once case and spaces
    // are evened out, and that cleaned form is what the message quotes. The differing exclusions
    // do not make the sets distinct. In the second case the bracket is never closed, so the word
    // is no regular expression.
    const std::vector<row> cases{
        {"duplicate labels",
         {{cell("Слова"), cell("Исключения")},
          {cell("повар, кухн"), cell("помощник")},
          {cell("Повар,кухн ")}},
         "В файле отслеживаемых вакансий несколько строк с одинаковым набором слов «повар,кухн». Оставьте "
         "одну из "
         "них и запустите обработку снова"},
        {"bad expression",
         {{cell("Слова")}, {cell("повар (")}},
         "В файле отслеживаемых вакансий слово «повар (» не является правильным регулярным "
         "выражением.\nИсправьте "
         "это слово (например, поставьте \\ перед скобкой) и запустите обработку снова"},
    };
    // Each case overwrites the same file, so nothing of the previous case is left. SCOPED_TRACE
    // adds the case's name to a failure inside the loop, which would otherwise show only the line.
    for (const row& r : cases) {
        SCOPED_TRACE(r.name);
        write_workbook(tracked, {{"Лист1", r.tracked_rows}});
        EXPECT_EQ(run_series(data.path(), out.path(), path_utf8(tracked)), outcome::error(r.message));
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
    // A missing tracked file, data folder and output folder all end in the same message. An empty
    // choice is another matter: the last call passes an empty data folder, and the run answers
    // that files must be chosen.
    EXPECT_EQ(run_series(data.path(), out.path(), path_utf8(data / "нет такого.xlsx")),
              outcome::error(messages::move_input_to_root));
    EXPECT_EQ(run_series(data / "нет такой папки", out.path()), outcome::error(messages::move_input_to_root));
    EXPECT_EQ(run_series(data.path(), out / "нет такой папки"), outcome::error(messages::move_input_to_root));
    EXPECT_EQ(
        processing_time_series({.data_folder = "", .output_dir = path_utf8(out.path()), .tracked_file = ""},
                               at_10_20_30()),
        outcome::error(messages::choose_files));
    EXPECT_TRUE(fs::is_empty(out.path()));
}

// --- Long tables and tracked sets ---------------------------------------------------------------

TEST_F(series_run, writes_the_long_tables_and_counts_the_tracked_sets_at_every_date) {
    summary first = small_summary(1);
    // An older summary names employers in full: the column is read as the short name.
    first.employers = {{cell("Общество с ограниченной ответственностью Ромашка"), 3}};
    // The nameless vacancy with 4 workplaces belongs to the first date only. The set "заполнено"
    // finds it through the text «Не заполнено» and must therefore count 4 at the first date and 0
    // at the second.
    first.vacancies.emplace_back("ООО РОМАШКА", "", 4);
    std::vector<sheet_rows> first_sheets = first.sheets();
    for (sheet_rows& sheet : first_sheets) {
        if (sheet.name == vacancy_contract::vacancies_by_employer_sheet.name) {
            // Gives the column its full-name heading, as the comment above describes. The run has
            // to accept this heading as well and shorten the employer's legal form, so that
            // "Общество с ограниченной ответственностью Ромашка" and "ООО РОМАШКА" are one
            // employer over both dates.
            sheet.rows[0][0] = cell("Полное название работодателя");
        }
    }
    write_workbook(data / "свод 01_03_2024.xlsx", first_sheets);
    small_summary(2).write(data / "свод 08_03_2024.xlsx");
    const fs::path tracked = data / "tracked.xlsx.bak";
    // The sets cover the edge cases of the file: one with exclusions, a row of blanks that must be
    // passed over, and sets with the second column left out. The label of a set is its cleaned
    // word list, so "повар, кухн" appears as "повар,кухн" in the results.
    write_workbook(tracked, {{"Лист1",
                              {{cell("Слова"), cell("Исключения")},
                               {cell("повар, кухн"), cell("помощник")},
                               {cell("  ")},
                               {cell("заполнено")},
                               {cell("сантехник")}}}});

    ASSERT_EQ(run_series(data.path(), out.path(), path_utf8(tracked)), outcome::info(messages::success));

    // «Повар-кассир» and «Работник кухни» count, «Помощник повара» does not; a vacancy without a
    // name is matched as «Не заполнено»; a set matching nothing is 0 at every date.
    EXPECT_EQ(sheet_cells(horizontal(out.path()), "Выбранные вакансии"),
              (std::vector<std::vector<cell>>{{none, cell("01.03.2024"), cell("08.03.2024")},
                                              {cell("заполнено"), whole(4), whole(0)},
                                              {cell("повар,кухн"), whole(3), whole(4)},
                                              {cell("сантехник"), whole(0), whole(0)}}));

    const fs::path book = long_tables(out.path());
    // The order differs from the wide views: the tracked sets come fourth and the experience table
    // last, after the quotas. The loop at the end of this test goes through the same list to find
    // each table's separate workbook.
    const std::vector<std::string> long_sheets{"Всего вакансий",
                                               "Вакансии по отраслям",
                                               "Вакансии по муниципалитетам",
                                               "Динамика по вакансиям",
                                               "Вакансии по работодателям",
                                               "Образование Вак",
                                               "График работы Вак",
                                               "Тип занятости Вак",
                                               "Квоты по отраслям",
                                               "Квоты по работодателям",
                                               "Опыт Вак"};
    EXPECT_EQ(list_sheet_names(book), long_sheets);
    EXPECT_EQ(sheet_cells(book, "Всего вакансий"),
              (std::vector<std::vector<cell>>{{cell("Количество вакансий"), cell("Данные_на")},
                                              {whole(5), cell("01.03.2024")},
                                              {whole(10), cell("08.03.2024")}}));
    EXPECT_EQ(sheet_cells(book, "Вакансии по отраслям"),
              (std::vector<std::vector<cell>>{
                  {cell("Сфера деятельности"), cell("Количество вакансий"), cell("Данные_на")},
                  {cell("Медицина"), whole(3), cell("01.03.2024")},
                  {cell("Торговля"), whole(2), cell("01.03.2024")},
                  {cell("Медицина"), whole(6), cell("08.03.2024")},
                  {cell("Торговля"), whole(4), cell("08.03.2024")}}));
    // Here the sets keep the order of the tracked file within each date, while the wide table
    // above sorts them by label. A set that matched nothing still gets a row with 0, so each date
    // has the same three rows.
    EXPECT_EQ(
        sheet_cells(book, "Динамика по вакансиям"),
        (std::vector<std::vector<cell>>{{cell("Вакансия"), cell("Количество вакансий"), cell("Данные_на")},
                                        {cell("повар,кухн"), whole(3), cell("01.03.2024")},
                                        {cell("заполнено"), whole(4), cell("01.03.2024")},
                                        {cell("сантехник"), whole(0), cell("01.03.2024")},
                                        {cell("повар,кухн"), whole(4), cell("08.03.2024")},
                                        {cell("заполнено"), whole(0), cell("08.03.2024")},
                                        {cell("сантехник"), whole(0), cell("08.03.2024")}}));
    // Rows stay in the order of the summary's sheet, ООО РОМАШКА before АО ВАСИЛЁК, and the dates
    // follow one another. The total row of each summary is gone, and the heading is the short-name
    // one even for the date that had the full name.
    EXPECT_EQ(sheet_cells(book, "Вакансии по работодателям"),
              (std::vector<std::vector<cell>>{
                  {cell("Краткое название работодателя"), cell("Количество вакансий"), cell("Данные_на")},
                  {cell("ООО РОМАШКА"), whole(3), cell("01.03.2024")},
                  {cell("ООО РОМАШКА"), whole(6), cell("08.03.2024")},
                  {cell("АО ВАСИЛЁК"), whole(4), cell("08.03.2024")}}));
    // The quota sheets lose "Квотируемое место".
    EXPECT_EQ(sheet_cells(book, "Квоты по работодателям")[0],
              texts({"Краткое название работодателя", "Количество вакансий", "Данные_на"}));
    // Breakdowns: one row per renamed value, values ascending.
    EXPECT_EQ(sheet_cells(book, "Образование Вак"),
              (std::vector<std::vector<cell>>{
                  {cell("Образование"), cell("Количество вакансий"), cell("Данные_на")},
                  {cell("Высшее образование"), whole(3), cell("01.03.2024")},
                  {cell("Среднее профессиональное образование"), whole(1), cell("01.03.2024")},
                  {cell("Высшее образование"), whole(6), cell("08.03.2024")},
                  {cell("Среднее профессиональное образование"), whole(2), cell("08.03.2024")}}));
    // The first 0 is the years of experience, a number and not a missing value; 3 is the count for
    // it. Row 1 is the smallest value at the earliest date.
    EXPECT_EQ(sheet_cells(book, "Опыт Вак")[1], (std::vector<cell>{whole(0), whole(3), cell("01.03.2024")}));

    // Each long table again, alone, in "Отдельные своды".
    for (const std::string& sheet : long_sheets) {
        SCOPED_TRACE(sheet);
        const fs::path alone = out / "Отдельные своды" / utf8_path(sheet + ".xlsx");
        EXPECT_EQ(list_sheet_names(alone), std::vector<std::string>{"Sheet1"});
        // Comparing with the sheet of the joint workbook, and not with written-out rows, holds the
        // two copies together: a change to a long table has to reach both.
        EXPECT_EQ(sheet_cells(alone, "Sheet1"), sheet_cells(book, sheet));
    }
}

TEST_F(series_run, a_long_table_takes_the_columns_of_every_workbook_and_fills_the_gaps_with_zero) {
    std::vector<sheet_rows> first = small_summary(1).sheets();
    for (sheet_rows& sheet : first) {
        if (sheet.name == vacancy_contract::vacancies_by_municipality_sheet.name) {
            // Adds a column only to this workbook, and a value only to its first data row. The
            // other rows of the sheet are left shorter than the header, so the test has gaps
            // inside one workbook as well as between two.
            sheet.rows[0].emplace_back("Доля");
            sheet.rows[1].emplace_back(0.8);
        }
    }
    write_workbook(data / "свод 01_03_2024.xlsx", first);
    small_summary(1).write(data / "свод 02_03_2024.xlsx");
    ASSERT_EQ(run_series(data.path(), out.path()), outcome::info(messages::success));
    // The extra column comes after "Данные_на", since the known columns and the date take the
    // first places. Three of the four rows get 0 there: Энский район at the first date and both
    // rows of the second workbook. An unknown column is no error.
    EXPECT_EQ(sheet_cells(long_tables(out.path()), "Вакансии по муниципалитетам"),
              (std::vector<std::vector<cell>>{
                  texts({"Муниципалитет", "Количество вакансий", "Данные_на", "Доля"}),
                  {cell("город Энск"), whole(4), cell("01.03.2024"), cell(0.8)},
                  {cell("Энский район"), whole(1), cell("01.03.2024"), whole(0)},
                  {cell("город Энск"), whole(4), cell("02.03.2024"), whole(0)},
                  {cell("Энский район"), whole(1), cell("02.03.2024"), whole(0)},
              }));
}

TEST_F(series_run, a_second_run_replaces_the_separate_tables_and_a_cancelled_run_writes_nothing) {
    small_summary(1).write(data / "свод 01_03_2024.xlsx");
    ASSERT_EQ(run_series(data.path(), out.path()), outcome::info(messages::success));
    // Writes over the summary of the same date, so the folder still holds one workbook per date.
    // The clock is fixed as well, which makes the second run meet the names of the first; the
    // separate table must then show 10 and not the earlier 5.
    small_summary(2).write(data / "свод 01_03_2024.xlsx");
    ASSERT_EQ(run_series(data.path(), out.path()), outcome::info(messages::success));
    EXPECT_EQ(sheet_cells(out / "Отдельные своды/Всего вакансий.xlsx", "Sheet1")[1],
              (std::vector<cell>{whole(10), cell("01.03.2024")}));

    const temp_folder other;
    run_context context = at_10_20_30();
    // The stop is asked for before the run begins, so its first look at the flag ends it. This
    // leaves the call as a `cancelled` exception and not as an outcome, in contrast to a stop
    // during the charts, which is reported in the closing box.
    auto stop = std::make_shared<cancellation>();
    stop->request();
    context.cancel = stop;
    EXPECT_THROW((void)processing_time_series({.data_folder = path_utf8(data.path()),
                                               .output_dir = path_utf8(other.path()),
                                               .tracked_file = ""},
                                              context),
                 cancelled);
    EXPECT_TRUE(fs::is_empty(other.path()));
}

TEST_F(series_run, a_stray_value_far_right_of_a_sheet_changes_nothing) {
    // A value in the sheet's last column, under no header, beside a real table: it names no column,
    // so the run reads the summary as if it were not there.
    std::vector<sheet_rows> stray = small_summary(1).sheets();
    for (sheet_rows& sheet : stray) {
        if (sheet.name == vacancy_contract::vacancies_by_industry_sheet.name) {
            // 16,384 is the greatest number of columns an xlsx sheet can have. The row is filled
            // up with empty cells, and only the last one gets a value, so the sheet looks as wide
            // as it can be while its header still has the usual columns.
            sheet.rows[1].resize(16'384);
            sheet.rows[1].back() = cell("забытая заметка");
        }
    }
    write_workbook(data / "свод 01_03_2024.xlsx", stray);
    small_summary(2).write(data / "свод 02_03_2024.xlsx");
    ASSERT_EQ(run_series(data.path(), out.path()), outcome::info(messages::success));

    // The same two summaries without the stray value, run into a folder of their own. The expected
    // result comes from this second run and not from written-out rows, so the test keeps holding
    // when the tables themselves change.
    const temp_folder clean_data;
    const temp_folder clean_out;
    small_summary(1).write(clean_data / "свод 01_03_2024.xlsx");
    small_summary(2).write(clean_data / "свод 02_03_2024.xlsx");
    ASSERT_EQ(run_series(clean_data.path(), clean_out.path()), outcome::info(messages::success));
    // The paths are relative, so that one name can be looked up under both output folders. This
    // works because both runs use the same fixed clock and so give their workbooks the same names.
    for (const auto& [file, sheet] :
         {std::pair{long_tables(out.path()).filename(), std::string("Вакансии по отраслям")},
          std::pair{horizontal(out.path()).filename(), std::string("Вакансии по отраслям")},
          std::pair{utf8_path("Отдельные своды") / utf8_path("Всего вакансий.xlsx"),
                    std::string("Sheet1")}}) {
        SCOPED_TRACE(testing::path_text(file));
        EXPECT_EQ(sheet_cells(out.path() / file, sheet), sheet_cells(clean_out.path() / file, sheet));
    }
}

TEST_F(series_run, a_run_that_cannot_write_one_workbook_leaves_none_and_says_why) {
    small_summary(1).write(data / "свод 01_03_2024.xlsx");
    // A folder holds the name of the last separate table: the earlier workbooks are written into
    // their temporary files, and none may take its place.
    fs::create_directories(out / "Отдельные своды" / "Опыт Вак.xlsx" / "внутри");
    // The folder in the way is not empty, so it cannot simply be replaced by a file. The box gives
    // the general advice about the output folder and adds the actual reason on a line of its own.
    EXPECT_EQ(run_series(data.path(), out.path()),
              outcome::error(std::string(messages::choose_short_output) + "\nИмя файла занято папкой"));
    std::vector<std::string> left;
    // Looks through all levels, because the separate tables go into a subfolder. What is left must
    // be exactly the folders the test made, with no finished workbook and no temporary file.
    // Sorting is needed since the order of a directory walk is unspecified.
    for (const auto& entry : fs::recursive_directory_iterator(out.path())) {
        left.push_back(testing::path_text(fs::relative(entry.path(), out.path())));
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Отдельные своды", "Отдельные своды/Опыт Вак.xlsx",
                                              "Отдельные своды/Опыт Вак.xlsx/внутри"}));
}

TEST_F(series_run, lists_a_look_alike_it_leaves_out_and_names_them_when_nothing_else_is_there) {
    // A sound workbook with a good date, but its extension is in capitals. Alone in the folder it
    // leads to the message that no xlsx files are there, with this name added so that the user can
    // see why.
    small_summary(1).write(data / "свод 02_03_2024.XLSX");
    EXPECT_EQ(
        run_series(data.path(), out.path()),
        outcome::error("В выбранной папке отсутствуют файлы Excel с расширением xlsx\nНе обработаны файлы и "
                       "папки с похожими именами: «свод 02_03_2024.XLSX»"));

    small_summary(1).write(data / "свод 01_03_2024.xlsx");
    ASSERT_EQ(run_series(data.path(), out.path()), errors_found);
    // The name is given with its extension here, unlike in the other error rows, since the
    // extension is what the message is about. One usable workbook beside it is enough for the run
    // to go through and list the look-alike.
    EXPECT_EQ(
        error_rows(out.path()),
        (std::vector<std::vector<cell>>{texts(
            {"свод 02_03_2024.XLSX",
             "Файл не обработан: расширение «.XLSX» написано не строчными буквами. Переименуйте файл так, "
             "чтобы его имя оканчивалось на «.xlsx»"})}));
}

TEST_F(series_run, traces_each_workbook_and_reports_its_reading) {
    // The files are written in the reverse of the expected order, so the trace shows the run's own
    // ordering and not the order of creation.
    small_summary(1).write(data / "б 02_03_2024.xlsx");
    small_summary(1).write(data / "а 01_03_2024.xlsx");
    run_context context = at_10_20_30();
    std::vector<std::string> trace;
    std::vector<std::string> stages;
    // Both callbacks append to local vectors by reference, which works because the vectors outlive
    // the call. The trace is compared in full, while among the status texts only one reading
    // message and the last stage are fixed, so further stages may be added between them.
    context.trace = [&](std::string_view line) { trace.emplace_back(line); };
    context.status = [&](const run_status& status) { stages.push_back(status.text); };
    ASSERT_EQ(
        processing_time_series(
            {.data_folder = path_utf8(data.path()), .output_dir = path_utf8(out.path()), .tracked_file = ""},
            context),
        with_charts(outcome::info(messages::success)));
    EXPECT_EQ(trace, (std::vector<std::string>{"а 01_03_2024.xlsx", "б 02_03_2024.xlsx"}));
    EXPECT_NE(std::find(stages.begin(), stages.end(), "Чтение сводов… 2 из 2 книг"), stages.end())
        << ::testing::PrintToString(stages);
    EXPECT_EQ(stages.back(), "Запись графиков…");
}

// --- The charts workbook ---------------------------------------------------------------------------

/// The names of the files and folders a run left in a folder.
std::vector<std::string> names_in(const fs::path& folder) {
    // Lists one level only and includes folders, so "Отдельные своды" appears as a name without
    // its contents. written_cells() below is the one that goes into subfolders.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(path_utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// Every cell of every workbook a run wrote into a folder (and its subfolders), by file and sheet.
std::map<std::string, std::vector<std::vector<cell>>> written_cells(const fs::path& folder) {
    // Keys join the path relative to the folder with the sheet's name, so the results of two
    // output folders can be compared directly. Charts workbooks are skipped, which lets a run with
    // charts equal a run without them.
    std::map<std::string, std::vector<std::vector<cell>>> cells;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !path_utf8(entry.path().filename()).starts_with("Графики")) {
            for (const std::string& sheet : list_sheet_names(entry.path())) {
                cells[path_utf8(fs::relative(entry.path(), folder)) + "/" + sheet] =
                    sheet_cells(entry.path(), sheet);
            }
        }
    }
    return cells;
}

TEST_F(series_run, the_charts_draw_the_horizontal_view_and_change_no_other_workbook) {
    small_summary(2).write(data / "свод 05_01_2024.xlsx");
    small_summary(1).write(data / "свод 10_12_2023.xlsx");
    const temp_folder without_charts;
    ASSERT_EQ(run_series(data.path(), without_charts.path()), outcome::info(messages::success));
    ASSERT_EQ(
        processing_time_series(
            {.data_folder = path_utf8(data.path()), .output_dir = path_utf8(out.path()), .tracked_file = ""},
            at_10_20_30()),
        with_charts(outcome::info(messages::success)));

    // The other workbooks are as a run without charts writes them.
    EXPECT_EQ(written_cells(out.path()), written_cells(without_charts.path()));
    // Takes the run without charts as the standard and adds the one name expected on top. Any
    // other difference, such as a temporary file left behind, fails the comparison.
    std::vector<std::string> names = names_in(without_charts.path());
    names.push_back("Графики 10_20_30.xlsx");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names_in(out.path()), names);

    // A chart per table with labels, in the horizontal view's order ("Выбранные вакансии" has none
    // without tracked sets), then their data sheets.
    const std::vector<std::string> charted{"Всего вакансий",
                                           "Вакансии по отраслям",
                                           "Вакансии по муниципалитетам",
                                           "Вакансии по работодателям",
                                           "Образование Вак",
                                           "График работы Вак",
                                           "Тип занятости Вак",
                                           "Опыт Вак",
                                           "Квоты по отраслям",
                                           "Квоты по работодателям"};
    // Chart tabs come first and then as many data sheets, numbered from 1 in the same order. Chart
    // n therefore draws "Данные n", which the loop below uses with idx + 1.
    std::vector<std::string> tabs = charted;
    for (std::size_t idx = 1; idx <= charted.size(); ++idx) {
        tabs.push_back("Данные " + std::to_string(idx));
    }
    const fs::path charts = charts_file(out.path());
    ASSERT_EQ(testing::tab_names(charts), tabs);
    for (std::size_t idx = 0; idx < charted.size(); ++idx) {
        SCOPED_TRACE(charted[idx]);
        const std::string data_sheet = "Данные " + std::to_string(idx + 1);
        const auto table_cells = sheet_cells(horizontal(out.path()), charted[idx]);
        EXPECT_EQ(sheet_cells(charts, data_sheet), table_cells);
        const testing::read_chart chart = testing::read_chart_part(charts, static_cast<int>(idx + 1));
        EXPECT_EQ(chart.kind, "lineChart");
        EXPECT_EQ(chart.title, charted[idx]);
        // One line per label: the rows of the table without its header row. A table with three
        // labels has four rows and so three series.
        ASSERT_EQ(chart.series.size(), table_cells.size() - 1);
        for (const testing::read_series& series : chart.series) {
            // Row 1 of the data sheet holds the dates from column B on, as column A is for the
            // labels. With two dates the range is B1 to C1; the cached texts must repeat those
            // cells, earliest date first.
            EXPECT_EQ(series.categories.formula, "'" + data_sheet + "'!$B$1:$C$1");
            EXPECT_EQ(series.categories.cached, (std::vector<std::string>{"10.12.2023", "05.01.2024"}));
        }
    }
    // Largest at the latest date first: Медицина (6) before Торговля (4).
    const testing::read_chart industries = testing::read_chart_part(charts, 2);
    EXPECT_EQ(industries.series[0].name.cached, std::vector<std::string>{"Медицина"});
    // Медицина is the first data row of the sheet, hence row 2, and its values lie under the two
    // dates in columns B and C. The cached 3 and 6 are its counts at scale 1 and scale 2.
    EXPECT_EQ(industries.series[0].values.formula, "'Данные 2'!$B$2:$C$2");
    EXPECT_EQ(industries.series[0].values.cached, (std::vector<std::string>{"3", "6"}));
}

TEST_F(series_run, the_charts_workbook_follows_the_run_and_its_failure_costs_nothing_else) {
    small_summary(1).write(data / "свод 01_03_2024.xlsx");
    small_summary(2).write(data / "свод 02_03_2024.xlsx");
    const outcome success = outcome::info(messages::success);
    const std::string charts_failed = "\n\nКнигу графиков «Графики 10_20_30.xlsx» записать не удалось: ";
    // One way for the charts step to go. `prepare` may be left empty and otherwise gets the output
    // folder and the context before the run; `check` judges the closing box; the two flags say
    // whether to add an undated workbook and whether the charts file must exist afterwards.
    struct case_ {
        std::string_view name;
        std::function<void(const fs::path& folder, run_context& context)> prepare;
        std::string no_charts;
        bool undated_workbook = false;
        std::function<void(const outcome& result)> check;
        bool charts_written = false;
    };
    // Among the three settings used here only "Yes" switches the charts off: both "No" and an
    // empty text let them run. The checks hold references to the two strings above, which is fine
    // as the cases are used up within this test.
    const case_ cases[] = {
        {"the command line's --no-charts",
         {},
         "Yes",
         false,
         [&](const outcome& result) { EXPECT_EQ(result, success); }},
        {"a run with rows in its error list",
         {},
         "No",
         true,
         [&](const outcome& result) { EXPECT_EQ(result, with_charts(errors_found)); },
         true},
        {"the charts workbook's name taken by a folder",
         [](const fs::path& folder, run_context&) { fs::create_directories(charts_file(folder)); }, "", false,
         [&](const outcome& result) {
             // The box turns into an error although the run's own workbooks were written. Its text
             // still opens with the success message, then gives the reason for the charts, and
             // closes by saying that the other workbooks are there.
             EXPECT_EQ(result.kind, outcome::box::error);
             EXPECT_TRUE(result.text.starts_with(std::string(messages::success) + charts_failed))
                 << result.text;
             EXPECT_TRUE(result.text.ends_with(". Остальные книги записаны.")) << result.text;
         }},
        {"cancelled while charting",
         [](const fs::path&, run_context& context) {
             // The flag is shared between the context and the status callback, which holds its own
             // copy of the pointer because it is called after this lambda has returned. The stop
             // is asked for only at the charts stage, so the run's other workbooks are already
             // complete by then.
             auto stop = std::make_shared<cancellation>();
             context.cancel = stop;
             context.status = [stop](const run_status& status) {
                 if (status.text == "Запись графиков…") {
                     stop->request();
                 }
             };
         },
         "", false,
         [&](const outcome& result) {
             EXPECT_EQ(result, outcome::info(std::string(messages::success) +
                                             "\n\nЗапись графиков отменена: книга «Графики 10_20_30.xlsx» не "
                                             "записана. Остальные книги записаны."));
         }},
    };
    for (const case_& one : cases) {
        SCOPED_TRACE(one.name);
        // A new folder for each case, since the fixed clock gives the workbooks the same names
        // each time and a charts file left by one case would upset the next.
        const temp_folder folder;
        const fs::path one_out = folder / "out";
        fs::create_directories(one_out);
        if (one.undated_workbook) {
            // A copy without a date in its name adds one row to the error list and leaves the data
            // as it was. It goes into the shared input folder and so has to be removed after the
            // case; removing it where it was never made does nothing.
            fs::copy_file(data / "свод 01_03_2024.xlsx", data / "свод без даты.xlsx");
        }
        run_context context = at_10_20_30();
        // Calling an empty std::function throws std::bad_function_call, so cases without
        // preparation have to be passed over here.
        if (one.prepare) {
            one.prepare(one_out, context);
        }
        const outcome result = processing_time_series({.data_folder = path_utf8(data.path()),
                                                       .output_dir = path_utf8(one_out),
                                                       .tracked_file = "",
                                                       .no_charts = one.no_charts},
                                                      context);
        one.check(result);
        fs::remove(data / "свод без даты.xlsx");
        // The run's own workbooks are there whatever came of the charts, and nothing half-written.
        EXPECT_EQ(sheet_cells(horizontal(one_out), "Всего вакансий")[1],
                  (std::vector<cell>{cell("Вакансий по региону"), whole(5), whole(10)}));
        EXPECT_TRUE(fs::is_regular_file(errors_file(one_out)));
        // A folder under the charts workbook's name does not count, since only a regular file
        // passes. That is what lets the case with the name taken expect "not written".
        EXPECT_EQ(fs::is_regular_file(charts_file(one_out)), one.charts_written);
        for (const std::string& name : names_in(one_out)) {
            EXPECT_FALSE(name.starts_with(".~")) << name;
        }
    }
}

// Counts summed over a date's rows stay whole numbers while they fit in 64 bits; a sum that
// would overflow becomes a fractional number instead of wrapping round to a negative count.
TEST(SeriesCounts, SumsStayWholeUntilTheyWouldOverflow) {
    using limits = std::numeric_limits<std::int64_t>;
    // Two cells to add, whether the sum must still be a whole number, and its value. The value is
    // a double so that one field can also hold sums that do not fit in 64 bits.
    struct sum_case {
        cell left, right;
        bool whole;
        double expected;
    };
    // Empty cells count as 0, and two of them give a whole 0. The limits are tried from both
    // sides: max - 1 and min + 1 still fit, while max + 1 is 2^63 and min - 1 lies below the
    // range, so both become fractional numbers. One fractional part is enough as well: 2 + 0.5
    // gives 2.5.
    const sum_case cases[] = {
        {cell(), cell(), true, 0},
        {cell(std::int64_t{5}), cell(), true, 5},
        {cell(), cell(std::int64_t{-7}), true, -7},
        {cell(std::int64_t{2}), cell(std::int64_t{3}), true, 5},
        {cell(limits::max()), cell(std::int64_t{-1}), true, static_cast<double>(limits::max() - 1)},
        {cell(limits::min()), cell(std::int64_t{1}), true, static_cast<double>(limits::min() + 1)},
        {cell(limits::max()), cell(std::int64_t{1}), false, 9223372036854775808.0},
        {cell(limits::min()), cell(std::int64_t{-1}), false, -9223372036854775809.0},
        {cell(std::int64_t{2}), cell(0.5), false, 2.5},
    };
    for (std::size_t case_idx = 0; case_idx < std::size(cases); ++case_idx) {
        const sum_case& c = cases[case_idx];
        SCOPED_TRACE(case_idx);
        const cell sum = series_detail::add_counts(c.left, c.right);
        // Near the limits this is the check that tells the cases apart. A double cannot hold max -
        // 1 exactly and rounds it to 2^63, the same value as max + 1, so the comparison of values
        // below would pass for either; it does catch a sum that wrapped round to the other sign.
        EXPECT_EQ(sum.is_whole(), c.whole);
        EXPECT_DOUBLE_EQ(sum.number(), c.expected);
    }
}

}  // namespace
}  // namespace orvella::time_series
