// The Form 3 run from the command line over a folder of college workbooks, some faulty: the box,
// the three workbooks read back, and the general failure that names the workbook.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "monitoring/form_fixtures.hpp"
#include "monitoring/form_three_expected_release.hpp"
#include "summary_dynamics/dynamics_fixtures.hpp"
#include "support/test_support.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::monitoring {
namespace {

namespace fs = std::filesystem;
using testing::block_counts;
using testing::cli_result;
using testing::file_names;
using testing::form_block;
using testing::form_sheet;
using testing::form_three_counts;
using testing::form_three_header;
using testing::read_values;
using testing::temp_folder;
using testing::utf8_path;

// Runs the Form 3 check through the command line on a folder of good and faulty workbooks, then
// reads the written workbooks back and compares their cells. sheet_of lays blocks of counts under
// the form's header, write_sheet saves the rows as a workbook, and run_form_three starts the
// program with a fixed clock. The first test's expectations are tied to write_college_folder: a
// count changed there moves the error rows and the sums checked later. Two smaller tests cover
// formulas without values and a failure that ends the whole run.
const std::string informatics = "09.02.07 Информационные системы и программирование";
const std::string welder = "15.01.05 Сварщик";
const std::string security = "10.02.05 Обеспечение информационной безопасности";
const std::string rejected = "В файле обнаружены ошибки!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!";

// The header is on sheet row 6, so the first line of counts is rows()[6], sheet row 7. With five
// lines to a block, block n, counted from 0, starts on sheet row 7 + 5 * n: the second one on row
// 12.
form_sheet sheet_of(std::vector<form_block> blocks) {
    return form_sheet{
        .header = form_three_header(), .header_row = 6, .check_lines = false, .blocks = std::move(blocks)};
}

void write_sheet(const fs::path& file, const std::vector<std::vector<cell>>& rows,
                 const std::string& sheet = "Форма 3 ожидаемый выпуск") {
    testing::write_form_workbook(file, {{sheet, rows}});
}

// The clock is passed in as text so that the output names can be known beforehand: 09:05:03
// appears in them as 09_05_03.
cli_result run_form_three(const fs::path& data, const fs::path& out) {
    return testing::run_monitoring_cli("form3", "2026-12-15 09:05:03", data, out);
}

/// Count column position of a sheet column number: 05 is 0.
constexpr std::size_t col(int number) {
    // Column 08 gives 3 and 22 gives 17, the last of the 18 counts. A number below 5 would turn
    // into a huge index in the cast.
    return static_cast<std::size_t>(number - 5);
}

// The number that opens each name keeps the expected error rows in the order of the writes here.
// 01, 02 and 11 are meant to be accepted; the others carry faults, each traceable to its own rows
// in the test below.
void write_college_folder(const fs::path& data) {
    write_sheet(data / utf8_path("01 Колледж А.xlsx"),
                sheet_of({{informatics, form_three_counts(1)}, {welder, form_three_counts(1)}}).rows());
    // A whole block and two lines more: tallied, but no rule sees them (07 + 08 + 09 > 06 there).
    form_sheet part = sheet_of({{informatics, form_three_counts(2)}});
    block_counts trailing = form_three_counts(1);
    // Two of five lines are left, which is short of a block. The 9 set next goes unreported for
    // that reason, but it still has to turn up in the sums.
    trailing.resize(2);
    trailing[0][col(8)] = 9;
    part.blocks.push_back({welder, trailing});
    write_sheet(data / utf8_path("02 Колледж Б.xlsx"), part.rows());
    // Line 1 of the second block: 07 + 08 + 09 above 06.
    block_counts fourth = form_three_counts(1);
    // Column 08 is outside the sum that 05 is compared with, so this change breaks one rule and
    // leaves the others alone.
    fourth[0][col(8)] = 1;
    write_sheet(data / utf8_path("03 Колледж В.xlsx"),
                sheet_of({{welder, form_three_counts(1)}, {informatics, fourth}}).rows());
    // The counts are correct and the sheet's name alone is wrong, which gives a single row about
    // the missing sheet.
    write_sheet(data / utf8_path("04 Колледж Г.xlsx"), sheet_of({{informatics, form_three_counts(1)}}).rows(),
                "Форма 1 пятистрочная");
    // A column "24", which the template does not have.
    form_sheet extra = sheet_of({{informatics, form_three_counts(1)}});
    // Index 23 comes after "01" to "23", so "24" lands before "25" and moves the last four headers
    // one column to the right. The expected row still names '24' alone, so the moved headers are
    // not reported.
    extra.header.insert(extra.header.begin() + 23, "24");
    write_sheet(data / utf8_path("05 Колледж Д.xlsx"), extra.rows());
    // The first line without its code, and an empty line that ends the table.
    form_sheet first_code = sheet_of({{informatics, form_three_counts(1)}});
    // The "Итого" line has text in column 02, but it stands after the empty row and so must not
    // add an error of its own.
    first_code.extra_rows = {{}, {cell(), cell("Итого")}};
    auto first_code_rows = first_code.rows();
    // Row index 6 is sheet row 7, and cell index 1 is column 02. The message for this fault
    // already says that the data were not taken, so no second row with the rejected text follows
    // it.
    first_code_rows[6][1] = cell();
    write_sheet(data / utf8_path("06 Колледж Е.xlsx"), first_code_rows);
    // An xlsx file is a zip archive. These bytes cannot be opened as one, and the run has to
    // report that and go on to the next workbook.
    std::ofstream(data / utf8_path("07 broken.xlsx"), std::ios::binary) << "PK but no zip";
    // The error row for this file gives its name without the extension.
    std::ofstream(data / utf8_path("08 Колледж Ж.xls")) << "x";
    // Line 3 spells the specialty with a blank more: one code, two texts.
    auto differing = sheet_of({{informatics, form_three_counts(1)}}).rows();
    differing[6 + 2][1] = cell(informatics + " ");
    write_sheet(data / utf8_path("09 Колледж З.xlsx"), differing);
    // Line 1: 13 + 14 above 12 and 21 + 22 above 20.
    block_counts fifth_sixth = form_three_counts(1);
    fifth_sixth[0][col(14)] = 1;
    fifth_sixth[0][col(21)] = 1;
    write_sheet(data / utf8_path("10 Колледж И.xlsx"), sheet_of({{security, fifth_sixth}}).rows());
    write_sheet(data / utf8_path("11 Колледж К.xlsx"), sheet_of({{security, form_three_counts(1)}}).rows());
    // Excel keeps such a "~$" file beside an open workbook. It must be passed over in silence: an
    // error row for it would break the row count below.
    std::ofstream(data / utf8_path("~$11 Колледж К.xlsx")) << "lock";
}

// The run ends with the error status although three workbooks were accepted, and the tables of
// those three are written all the same.
TEST(form_three_end_to_end, checks_a_folder_of_colleges_and_writes_the_three_workbooks) {
    const temp_folder folder;
    const fs::path data = folder / "ПОО";
    const fs::path out = folder / "итог";
    fs::create_directories(data);
    write_college_folder(data);

    const cli_result result = run_form_three(data, out);
    EXPECT_EQ(result.status, cli::exit_error);
    EXPECT_EQ(result.out, testing::errors_found_printed);
    EXPECT_EQ(file_names(out), (std::vector<std::string>{
                                   "Данные для проверки правильности заполнения файлов от 09_05_03.xlsx",
                                   "ОШИБКИ Форма 3 Ожидаемый выпуск от 09_05_03.xlsx",
                                   "Полная таблица Форма 3 Ожидаемый выпуск от 09_05_03.xlsx",
                               }));

    const fs::path errors = out / utf8_path("ОШИБКИ Форма 3 Ожидаемый выпуск от 09_05_03.xlsx");
    const table error_table = read_values(errors, "Sheet");
    // An empty location becomes an empty cell, which is how a row about the workbook as a whole
    // reads back.
    const auto row = [](const char* workbook, const char* location, const std::string& description) {
        return table_row{cell(workbook), *location ? cell(location) : cell(), cell(description)};
    };
    // Broken line rules and differing codes give their own rows and then one with the rejected
    // text, so 10 has three rows. A fault such as a missing sheet gives one row.
    const std::vector<table_row> expected_errors = {
        row("03 Колледж В", "Строка 12", "Не выполняется условие: гр. 07+ гр. 08 + гр. 09 <= гр. 06"),
        row("03 Колледж В", "", rejected),
        row("04 Колледж Г", "", "Не найден лист с названием Форма 3 ожидаемый выпуск !!! "),
        row("05 Колледж Д", "{'24'}",
            "Возможно измененная версия формы 3.Строка с номерами колонок (01,02, ... 23,25,26,27,28 как в "
            "исходной форме 3 ожидаемый выпуск)\n должна находиться на 6 строке!\n указанные колонки "
            "являются "
            "лишними.Колонки с названимем Unnamed означаеют что на листе есть данные без заголовка в виде "
            "цифр "
            "на 6 строке  ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "),
        row("06 Колледж Е", "",
            "В колонке 02 на первой строке не заполнен код специальности. ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "),
        row("07 broken", "",
            "Не удалось прочитать файл! Отключите фильтры в файле, проверьте файл на целостность и "
            "соответствие "
            "шаблону"),
        row("08 Колледж Ж", "",
            "Расширение файла НЕ XLSX! Программа обрабатывает только XLSX ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "),
        row("09 Колледж З", "Диапазон строк 7 - 11",
            "В колонке Код и наименование в указанном диапазоне обнаружены отличающиеся значения"),
        row("09 Колледж З", "", rejected),
        row("10 Колледж И", "Строка 7", "Не выполняется условие: гр. 13 + гр. 14 <= 12"),
        row("10 Колледж И", "Строка 7", "Не выполняется условие: гр. 21 + гр. 22 <= 20"),
        row("10 Колледж И", "", rejected),
    };
    // A wrong count stops the test here, because the loop indexes both tables with the same
    // number.
    ASSERT_EQ(error_table.rows.size(), expected_errors.size());
    for (std::size_t row_idx = 0; row_idx < expected_errors.size(); ++row_idx)
        EXPECT_EQ(error_table.rows[row_idx], expected_errors[row_idx]) << "error row " << row_idx;
    const testing::written_sheet error_sheet(errors, "Sheet");
    EXPECT_EQ(error_sheet.width(1), 50);
    EXPECT_EQ(error_sheet.width(2), 40);
    EXPECT_EQ(error_sheet.width(3), 50);

    // ---- The summary: 01, 02 and 11 accepted.
    const fs::path summary = out / utf8_path("Полная таблица Форма 3 Ожидаемый выпуск от 09_05_03.xlsx");
    EXPECT_EQ(list_sheet_names(summary),
              (std::vector<std::string>{"5 строк", "1 строка (Всего выпускников)"}));
    const table five = read_values(summary, "5 строк");
    // The code and the indicator name come before the 18 counts, so column 05 is index 2 and
    // column 10 is index 7.
    ASSERT_EQ(five.columns.size(), 20U);
    EXPECT_EQ(five.columns[2], "Ожидаемый выпуск Всего");
    EXPECT_EQ(five.columns[7], "Индивидуальные предприниматели ");
    EXPECT_EQ(five.columns[8],
              "Самозанятые (перешедшие на специальный налоговый режим - налог на профессиональный доход)");
    // Three codes with five lines each: their rows start at 0, 5 and 10.
    ASSERT_EQ(five.rows.size(), 15U);
    // Codes ascending: 09.02.07 (01 once, 02 twice), 10.02.05 (11), 15.01.05 (01, and 02's two lines).
    const std::int64_t base[5] = {4, 2, 1, 1, 1};
    for (std::size_t line = 0; line < 5; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(five.rows[line][0], cell(informatics));
        EXPECT_EQ(five.rows[line][2], cell(2 * 3 * base[line]));
        EXPECT_EQ(five.rows[5 + line][0], cell(security));
        EXPECT_EQ(five.rows[5 + line][2], cell(2 * base[line]));
        EXPECT_EQ(five.rows[10 + line][0], cell(welder));
        const std::int64_t trailing = line < 2 ? base[line] : 0;
        EXPECT_EQ(five.rows[10 + line][2], cell(2 * (base[line] + trailing)));
        // Index 5 is column 08: col(8) = 3 plus the two text columns.
        EXPECT_EQ(five.rows[10 + line][5], cell(line == 0 ? 9 : 0));
    }
    EXPECT_EQ(five.rows[0][1], cell("Всего (общая численность выпускников)"));
    EXPECT_EQ(five.rows[4][1], cell("Имеют договор о целевом обучении"));
    const table first = read_values(summary, "1 строка (Всего выпускников)");
    EXPECT_EQ(first.rows, (std::vector<table_row>{five.rows[0], five.rows[5], five.rows[10]}));

    // ---- Check tables: the hyphenated names of columns 10 and 11, "Sheet" kept last.
    const fs::path check_tables =
        out / utf8_path("Данные для проверки правильности заполнения файлов от 09_05_03.xlsx");
    EXPECT_EQ(list_sheet_names(check_tables),
              (std::vector<std::string>{"09.02.07", "10.02.05", "15.01.05", "Sheet"}));
    const table welder_sheet = read_values(check_tables, "15.01.05");
    ASSERT_EQ(welder_sheet.columns.size(), 20U);
    EXPECT_EQ(welder_sheet.columns[7], "Индивидуальные предприни-матели ");
    EXPECT_EQ(welder_sheet.columns[8],
              "Самозанятые (перешедшие на специальный налоговый режим - налог на профессио-нальный доход)");
    // Two workbooks hold this code and take five lines each, so 02 starts at row 5.
    ASSERT_EQ(welder_sheet.rows.size(), 10U);
    EXPECT_EQ(welder_sheet.rows[5][0], cell("02 Колледж Б"));
    EXPECT_EQ(welder_sheet.rows[5][2], cell(8));
    EXPECT_EQ(welder_sheet.rows[5][5], cell(9));
    EXPECT_EQ(welder_sheet.rows[7][2], cell(0));
}

// The message points at E7, column 05 on the first line under the header. The faulty workbook gets
// this one row, and the other workbook is still processed.
TEST(form_three_end_to_end, a_workbook_whose_formulas_have_no_values_is_a_row_and_left_out) {
    // Its counts would read as empty cells and pass every rule as zeros.
    const temp_folder folder;
    const fs::path data = folder / "ПОО";
    const fs::path out = folder / "итог";
    fs::create_directories(data);
    write_sheet(data / utf8_path("01 Колледж.xlsx"), sheet_of({{informatics, form_three_counts(1)}}).rows());
    write_sheet(data / utf8_path("02 Колледж.xlsx"), sheet_of({{security, form_three_counts(2)}}).rows());
    testing::drop_computed_values(data / utf8_path("02 Колледж.xlsx"));

    const cli_result result = run_form_three(data, out);
    EXPECT_EQ(result.status, cli::exit_error);
    EXPECT_EQ(result.out, testing::errors_found_printed);
    const table errors =
        read_values(out / utf8_path("ОШИБКИ Форма 3 Ожидаемый выпуск от 09_05_03.xlsx"), "Sheet");
    EXPECT_EQ(errors.rows,
              (std::vector<table_row>{
                  {cell("02 Колледж"), cell(),
                   cell("На листе «Форма 3 ожидаемый выпуск» есть формулы без вычисленных значений "
                        "(первая — в ячейке E7), проверить их нельзя. Откройте файл в Excel, "
                        "сохраните его и запустите проверку снова")},
              }));
    const table five =
        read_values(out / utf8_path("Полная таблица Форма 3 Ожидаемый выпуск от 09_05_03.xlsx"), "5 строк");
    // Code 10.02.05 would bring five more rows if 02 had been added.
    EXPECT_EQ(testing::column_texts(five, 0), std::vector<std::string>(5, informatics));
}

// Sheet row 7 has text in column 01 alone, and the code stands one row lower. Workbook 06 above,
// with counts but no code on that line, gets an error row; this one ends the run, and the printed
// message has to say which workbook did it.
TEST(form_three_end_to_end, a_first_line_empty_under_the_header_names_the_workbook_and_writes_nothing) {
    const temp_folder folder;
    const fs::path data = folder / "ПОО";
    const fs::path out = folder / "итог";
    fs::create_directories(data);
    write_sheet(data / utf8_path("01 Колледж.xlsx"), sheet_of({{informatics, form_three_counts(1)}}).rows());
    form_sheet empty_first = sheet_of({});
    empty_first.extra_rows = {{cell("Колледж")}, {cell(), cell(informatics)}};
    write_sheet(data / utf8_path("02 Колледж.xlsx"), empty_first.rows());

    const cli_result result = run_form_three(data, out);
    EXPECT_EQ(result.status, cli::exit_error);
    EXPECT_EQ(result.out,
              "При обработке файла 02 Колледж возникла ошибка !!!\n"
              "Проверьте файл на соответствие шаблону Формы 3 (Ожидаемый выпуск)\n");
    // 01 is correct and comes first by name, yet nothing from it may be left in the output folder
    // either.
    EXPECT_TRUE(file_names(out).empty());
}

}  // namespace
}  // namespace orvella::monitoring
