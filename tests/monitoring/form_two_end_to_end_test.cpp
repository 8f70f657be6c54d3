// The Form 2 run from the command line over a folder of college workbooks, some faulty: the box,
// the four workbooks read back, and the run that accepts no workbook.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "jobs/job_frame.hpp"
#include "monitoring/form_fixtures.hpp"
#include "monitoring/form_two_fifteen_row_nose.hpp"
#include "summary_dynamics/dynamics_fixtures.hpp"
#include "support/test_support.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::monitoring {
namespace {

namespace fs = std::filesystem;
using testing::block_counts;
using testing::cli_result;
using testing::column_texts;
using testing::file_names;
using testing::form_block;
using testing::form_sheet;
using testing::form_two_counts;
using testing::form_two_header;
using testing::read_values;
using testing::temp_folder;
using testing::utf8_path;

// Runs the Form 2 check on folders of college workbooks and compares the files it writes with
// values worked out by hand. sheet_of, write_sheet and run_form_two build the input and start the
// program with a fixed clock; the tests then read the error list, the duplicate codes, the summary
// and the check tables. The first test depends on write_college_folder throughout, so a workbook
// added or changed there shifts error rows, counts and sums together. The last test calls the job
// directly, because it has to cancel the run halfway.
const std::string informatics = "09.02.07 Информационные системы и программирование";
// The same code with a blank more at the end: tables keyed by text keep the two apart, and tables
// keyed by code join them. It is built from informatics and so must stay below it, as these
// constants are initialised in the order they are written.
const std::string informatics_blank = informatics + " ";
const std::string welder = "15.01.05 Сварщик";
const std::string security = "10.02.05 Обеспечение информационной безопасности";
// This starts with digits and dots as a code does, but with a four-digit year, and has to be
// refused.
const std::string date_code = "01.09.2023 Дата";

// These are references, so the expected rule texts stay the ones the shared fixtures hold.
const std::string& rule3 = testing::form_two_rule3;
const std::string& rule4 = testing::form_two_rule4;
const std::string& rule5 = testing::form_two_rule5;
const std::string rejected = "В файле обнаружены ошибки!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!";

/// A Form 2 sheet of these blocks.
form_sheet sheet_of(std::vector<form_block> blocks) {
    // The header is on sheet row 5, so the first line is rows()[5], sheet row 6. A block takes 15
    // rows, 14 lines of counts and a check line, so blocks start on rows 6, 21 and 36.
    return form_sheet{
        .header = form_two_header(), .header_row = 5, .check_lines = true, .blocks = std::move(blocks)};
}

void write_sheet(const fs::path& file, const std::vector<std::vector<cell>>& rows,
                 const std::string& sheet = "Форма нозологии") {
    testing::write_form_workbook(file, {{sheet, rows}});
}

// The fixed time shows up in the output names as 10_20_30.
cli_result run_form_two(const fs::path& data, const fs::path& out) {
    return testing::run_monitoring_cli("form2", "2026-12-15 10:20:30", data, out);
}

/// Writes the dozen workbooks of the run below into `data`.
void write_college_folder(const fs::path& data) {
    // Accepted: two specialties; three blocks, two of them one specialty spelled two ways.
    write_sheet(data / utf8_path("01 Колледж А.xlsx"),
                sheet_of({{informatics, form_two_counts(1)}, {welder, form_two_counts(2)}}).rows());
    // The blank that differs here runs through a whole block, so inside each block the texts agree
    // and the workbook is accepted.
    write_sheet(data / utf8_path("02 Колледж Б.xlsx"), sheet_of({{informatics, form_two_counts(1)},
                                                                 {informatics_blank, form_two_counts(1)},
                                                                 {welder, form_two_counts(1)}})
                                                           .rows());
    // Third block: line 1 breaks rule 3 in гр.10, line 6 rules 4 and 5 in гр.07.
    block_counts third = form_two_counts(1);
    // The index is the column number minus 4 here: 10 - 4 = 6, and 07 - 4 = 3 in the next line.
    third[0][6] = 1;
    third[5][3] = 1;
    write_sheet(data / utf8_path("03 Колледж В.xlsx"),
                sheet_of({{informatics, form_two_counts(1)}, {welder, form_two_counts(1)}, {security, third}})
                    .rows());
    // A spacer: line 7 without "гр.03" is dropped, 13 lines are left.
    auto spacer = sheet_of({{informatics, form_two_counts(1)}}).rows();
    spacer[5 + 6][2] = cell();
    write_sheet(data / utf8_path("04 Колледж Г.xlsx"), spacer);
    // The check line in small letters stays: 15 lines.
    auto small_check = sheet_of({{informatics, form_two_counts(1)}}).rows();
    // Index 5 + 14 is the block's 15th row. The usual check line is left out before counting, but
    // this spelling is not recognised as one, so it counts as a line and spoils the number.
    small_check[5 + 14][2] = cell("проверка");
    write_sheet(data / utf8_path("05 Колледж Д.xlsx"), small_check);
    // A column "гр.33" the form does not have.
    form_sheet wide = sheet_of({{informatics, form_two_counts(1)}});
    // The column goes after the last header and has no counts below it; the header alone is enough
    // to refuse the workbook.
    wide.header.push_back("гр.33");
    write_sheet(data / utf8_path("06 Колледж Е.xlsx"), wide.rows());
    // The form's sheet under another name.
    write_sheet(data / utf8_path("07 Колледж Ж.xlsx"), sheet_of({{informatics, form_two_counts(1)}}).rows(),
                "Лист1");
    // A date where the code belongs.
    write_sheet(data / utf8_path("08 Колледж З.xlsx"), sheet_of({{date_code, form_two_counts(1)}}).rows());
    // No line with "гр.03": nothing to check, nothing to add.
    auto no_lines = sheet_of({{security, form_two_counts(1)}}).rows();
    // The loop starts below the header at index 5. With гр.03 empty in each row no line remains,
    // and zero lines still pass the line count, so the workbook is accepted with nothing in it.
    for (std::size_t row = 5; row < no_lines.size(); ++row)
        no_lines[row][2] = cell();
    write_sheet(data / utf8_path("09 Колледж И.xlsx"), no_lines);
    // Line 5 without its code.
    auto missing_code = sheet_of({{informatics, form_two_counts(1)}}).rows();
    // One empty cell gives four error rows: the texts in the block differ, a cell is empty, a code
    // is not valid, and the workbook is rejected.
    missing_code[5 + 4][1] = cell();
    write_sheet(data / utf8_path("10 Колледж К.xlsx"), missing_code);
    // An xlsx file is a zip archive, so this one has the right extension but cannot be read.
    std::ofstream(data / utf8_path("11 broken.xlsx"), std::ios::binary) << "not a zip";
    // Its error row keeps the full name, "12 notes.txt", while the xlsx workbooks are listed
    // without their extension.
    std::ofstream(data / utf8_path("12 notes.txt")) << "x";
    // Excel's lock file for an open workbook; it must not appear in the error list.
    std::ofstream(data / utf8_path("~$01 Колледж А.xlsx")) << "lock";
}

// The folder has both accepted and refused workbooks, so the run reports errors and still writes
// its four files.
TEST(form_two_end_to_end, checks_a_folder_of_colleges_and_writes_the_four_workbooks) {
    const temp_folder folder;
    const fs::path data = folder / "ПОО";
    const fs::path out = folder / "итог";
    fs::create_directories(data);
    write_college_folder(data);

    const cli_result result = run_form_two(data, out);
    EXPECT_EQ(result.status, cli::exit_error);
    EXPECT_EQ(result.out, testing::errors_found_printed);
    EXPECT_EQ(file_names(out), (std::vector<std::string>{
                                   "Данные для проверки правильности заполнения файлов от 10_20_30.xlsx",
                                   "Дублирующиеся коды от 10_20_30.xlsx",
                                   "ОШИБКИ Форма 2 нозологии (15 строк) от 10_20_30.xlsx",
                                   "Форма 2 нозологии (15 строк) от 10_20_30.xlsx",
                               }));

    // ---- Errors, in the order of the scan.
    const fs::path errors = out / utf8_path("ОШИБКИ Форма 2 нозологии (15 строк) от 10_20_30.xlsx");
    EXPECT_EQ(list_sheet_names(errors), std::vector<std::string>{"Sheet"});
    const table error_table = read_values(errors, "Sheet");
    EXPECT_EQ(error_table.columns, (std::vector<std::string>{"Название файла", "Строка или колонка с ошибкой",
                                                             "Описание ошибки"}));
    // Rows about a whole workbook have no location, and that reads back as an empty cell.
    const auto row = [](const char* workbook, const char* location, const std::string& description) {
        return table_row{cell(workbook), *location ? cell(location) : cell(), cell(description)};
    };
    // The third block of 03 starts on sheet row 6 + 2 * 15 = 36, and its 14 lines end on 49. The
    // line count texts follow from blocks of 14: 13 lines leave 13 over, and 15 lines leave 1.
    const std::vector<table_row> expected_errors = {
        row("03 Колледж В", "Строка 36", rule3),
        row("03 Колледж В", "Диапазон строк 36 - 49, колонка гр.07", rule4),
        row("03 Колледж В", "Диапазон строк 36 - 49, колонка гр.07", rule5),
        row("03 Колледж В", "", rejected),
        row("04 Колледж Г", "", testing::form_two_line_count_text(13, 13)),
        row("05 Колледж Д", "", testing::form_two_line_count_text(15, 1)),
        row("06 Колледж Е", "{'гр.33'}",
            "Возможно старая версия формы сбора данных.Строка с номерами колонок (гр.01,гр.02,гр.03,гр.05 "
            "... "
            "гр.31,гр.32 как в исходной форме)\n должна находиться на 5 строке!\n указанные колонки являются "
            "лишними.Колонки с названимем Unnamed означаеют что на листе есть данные без заголовка в виде "
            "цифр "
            "на 5 строке  ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "),
        row("07 Колледж Ж", "", "Не найден лист с названием Форма нозологии !!! "),
        row("08 Колледж З", "",
            "Некорректные значения в колонке гр.02 Код и наименование профессии/специальности.Вместо кода "
            "присутствует дата, и т.п. проверьте правильность заполнения колонки 02!!!"),
        row("08 Колледж З", "", rejected),
        row("10 Колледж К", "Диапазон строк 6 - 19",
            "В колонке Код и наименование в указанном диапазоне обнаружены отличающиеся значения"),
        row("10 Колледж К", "Диапазон строк 6 - 19",
            "В колонке Код и наименование в указанном диапазоне обнаружены незаполненные ячейки"),
        row("10 Колледж К", "",
            "Некорректные значения в колонке гр.02 Код и наименование профессии/специальности.Вместо кода "
            "присутствует дата, и т.п. проверьте правильность заполнения колонки 02!!!"),
        row("10 Колледж К", "", rejected),
        row("11 broken", "",
            "Не удалось прочитать файл! Отключите фильтры в файле, проверьте файл на целостность и "
            "соответствие "
            "шаблону"),
        row("12 notes.txt", "",
            "Расширение файла НЕ XLSX! Программа обрабатывает только XLSX ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "),
    };
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(error_table.rows.size(), expected_errors.size());
    for (std::size_t row_idx = 0; row_idx < expected_errors.size(); ++row_idx)
        EXPECT_EQ(error_table.rows[row_idx], expected_errors[row_idx]) << "error row " << row_idx;
    const testing::written_sheet error_sheet(errors, "Sheet");
    EXPECT_EQ(error_sheet.width(1), 30);
    EXPECT_EQ(error_sheet.width(2), 40);
    EXPECT_EQ(error_sheet.width(3), 50);

    // ---- Duplicates: every workbook that passed the line count, rejected ones included.
    const fs::path duplicates = out / utf8_path("Дублирующиеся коды от 10_20_30.xlsx");
    EXPECT_EQ(list_sheet_names(duplicates),
              (std::vector<std::string>{"Дублирующиеся коды", "Уникальные", "Свод по количеству",
                                        "Полный список"}));
    const table shared_codes = read_values(duplicates, "Дублирующиеся коды");
    // Texts are listed here when another text has the same code. The two spellings of 09.02.07
    // share one, and the date and the empty cell share "error"; 10.02.05 and 15.01.05 have one
    // text each and stay out.
    EXPECT_EQ(column_texts(shared_codes, 0),
              (std::vector<std::string>{date_code, informatics, informatics_blank, "<empty>"}));
    EXPECT_EQ(column_texts(shared_codes, 1),
              (std::vector<std::string>{"error", "09.02.07", "09.02.07", "error"}));
    // The five different texts found, without the "<empty>" that stands for a blank cell.
    EXPECT_EQ(column_texts(read_values(duplicates, "Уникальные"), 0),
              (std::vector<std::string>{date_code, informatics, informatics_blank, security, welder}));
    const table counts = read_values(duplicates, "Свод по количеству");
    EXPECT_EQ(counts.columns,
              (std::vector<std::string>{"Специальность/профессия", "Количество ПОО в которых она есть"}));
    // Each text is counted once per workbook: 09.02.07 is in 01, 02, 03 and 10, which makes 4.
    // Workbooks 04 and 05 hold it too, but their line count was wrong. Larger counts come first,
    // and the three with 1 follow in text order.
    EXPECT_EQ(counts.rows, (std::vector<table_row>{{cell(informatics), cell(4)},
                                                   {cell(welder), cell(3)},
                                                   {cell(date_code), cell(1)},
                                                   {cell(informatics_blank), cell(1)},
                                                   {cell(security), cell(1)}}));
    const table full = read_values(duplicates, "Полный список");
    // One row for each pair of text and workbook, grouped by text and then by workbook: 1 + 4 + 1
    // + 1 + 3 + 1 = 11. 09 is missing because it has no lines.
    EXPECT_EQ(column_texts(full, 0),
              (std::vector<std::string>{"08 Колледж З", "01 Колледж А", "02 Колледж Б", "03 Колледж В",
                                        "10 Колледж К", "02 Колледж Б", "03 Колледж В", "01 Колледж А",
                                        "02 Колледж Б", "03 Колледж В", "10 Колледж К"}));
    EXPECT_EQ(column_texts(full, 1),
              (std::vector<std::string>{date_code, informatics, informatics, informatics, informatics,
                                        informatics_blank, security, welder, welder, welder, "<empty>"}));

    // ---- The summary: 01, 02 and 09 accepted; 09.02.07 holds three blocks, 15.01.05 three times one.
    const fs::path summary = out / utf8_path("Форма 2 нозологии (15 строк) от 10_20_30.xlsx");
    EXPECT_EQ(list_sheet_names(summary),
              (std::vector<std::string>{"Нозологии 15 строк", "5 строк", "1 строка (Всего выпускников)"}));
    const table fifteen = read_values(summary, "Нозологии 15 строк");
    // The columns are indexed up to 27 below, so a narrower table has to stop the test here.
    ASSERT_EQ(fifteen.columns.size(), 28U);
    EXPECT_EQ(fifteen.columns[0], "Код специальности");
    EXPECT_EQ(fifteen.columns[1], "Наименование показателей (категория выпускников)");
    EXPECT_EQ(fifteen.columns[2], "Суммарный выпуск");
    EXPECT_EQ(fifteen.columns[27], "будут продолжать обучение");
    // Two codes with 15 rows each, the 14 lines and a check line. Code 10.02.05 has no rows: 03
    // was rejected and 09 is empty.
    ASSERT_EQ(fifteen.rows.size(), 30U);
    const std::int64_t base[14] = {10, 4, 2, 3, 1, 7, 1, 1, 1, 1, 1, 1, 1, 1};
    for (std::size_t code_idx = 0; code_idx < 2; ++code_idx) {
        for (std::size_t line_idx = 0; line_idx < 14; ++line_idx) {
            const table_row& line = fifteen.rows[code_idx * 15 + line_idx];
            SCOPED_TRACE(line[1].to_text());
            EXPECT_EQ(line[0], cell(code_idx == 0 ? informatics : welder));
            EXPECT_EQ(line[2], cell(3 * base[line_idx]));
            EXPECT_EQ(line[4], cell(3 * base[line_idx]));
            EXPECT_EQ(line[5], cell(0));
        }
        // The check line closes each code's rows, at index 14 and 29. It has the result of the
        // check as text in the last column.
        const table_row& check = fifteen.rows[code_idx * 15 + 14];
        EXPECT_EQ(check[1], cell("15. Проверка (строка не редактируется) - для специальностей"));
        EXPECT_EQ(check[27], cell("проверка пройдена"));
    }
    EXPECT_EQ(fifteen.rows[0][1], cell("01. Всего (общая численность выпускников)"));
    EXPECT_EQ(fifteen.rows[13][1],
              cell("14. из общей численности выпускников из числа лиц с ОВЗ, инвалидов и "
                   "детей-инвалидов (из строки 06): имеют договор о целевом обучении"));
    const table five = read_values(summary, "5 строк");
    ASSERT_EQ(five.rows.size(), 10U);
    EXPECT_EQ(five.rows[4], fifteen.rows[4]);
    EXPECT_EQ(five.rows[5], fifteen.rows[15]);
    const table first = read_values(summary, "1 строка (Всего выпускников)");
    EXPECT_EQ(first.rows, (std::vector<table_row>{fifteen.rows[0], fifteen.rows[15]}));

    // ---- Check tables: a sheet per code, no "Sheet"; each accepted workbook with its 14 lines.
    const fs::path check_tables =
        out / utf8_path("Данные для проверки правильности заполнения файлов от 10_20_30.xlsx");
    // The sheets are named by code alone, so the two spellings of 09.02.07 share one. Form 3 keeps
    // an extra "Sheet" at the end of its workbook, and here there must be none.
    EXPECT_EQ(list_sheet_names(check_tables), (std::vector<std::string>{"09.02.07", "15.01.05"}));
    const table informatics_sheet = read_values(check_tables, "09.02.07");
    ASSERT_EQ(informatics_sheet.columns.size(), 28U);
    EXPECT_EQ(informatics_sheet.columns[0], "Название файла");
    EXPECT_EQ(informatics_sheet.columns[6], "Индиви-дуальные предприни-матели ");
    // Two workbooks with 14 lines each; the check line is not carried over here.
    ASSERT_EQ(informatics_sheet.rows.size(), 28U);
    EXPECT_EQ(informatics_sheet.rows[0][0], cell("01 Колледж А"));
    // The indicator names have no leading number here, while the summary writes "01. " before the
    // same text.
    EXPECT_EQ(informatics_sheet.rows[0][1], cell("Всего (общая численность выпускников)"));
    EXPECT_EQ(informatics_sheet.rows[0][2], cell(10));
    // 02 holds the specialty twice, both spellings adding up under one code.
    EXPECT_EQ(informatics_sheet.rows[14][0], cell("02 Колледж Б"));
    EXPECT_EQ(informatics_sheet.rows[14][2], cell(20));
    // Row 27 is 14 + 13, the last line of 02.
    EXPECT_EQ(informatics_sheet.rows[27][1],
              cell("из общей численности выпускников из числа лиц с ОВЗ, инвалидов и "
                   "детей-инвалидов (из строки 06): имеют договор о целевом обучении"));
}

// Cell D6 in the message is the first count on the first line under the header. The workbook gets
// this single row, without the rejected text after it.
TEST(form_two_end_to_end, a_workbook_whose_formulas_have_no_values_is_a_row_and_left_out) {
    // Its counts would read as empty cells and pass every rule as zeros.
    const temp_folder folder;
    const fs::path data = folder / "ПОО";
    const fs::path out = folder / "итог";
    fs::create_directories(data);
    write_sheet(data / utf8_path("Колледж А.xlsx"), sheet_of({{informatics, form_two_counts(1)}}).rows());
    write_sheet(data / utf8_path("Колледж Б.xlsx"), sheet_of({{welder, form_two_counts(1)}}).rows());
    testing::drop_computed_values(data / utf8_path("Колледж Б.xlsx"));

    const cli_result result = run_form_two(data, out);
    EXPECT_EQ(result.status, cli::exit_error);
    EXPECT_EQ(result.out, testing::errors_found_printed);
    const table errors =
        read_values(out / utf8_path("ОШИБКИ Форма 2 нозологии (15 строк) от 10_20_30.xlsx"), "Sheet");
    EXPECT_EQ(errors.rows,
              (std::vector<table_row>{
                  {cell("Колледж Б"), cell(),
                   cell("На листе «Форма нозологии» есть формулы без вычисленных значений (первая "
                        "— в ячейке D6), проверить их нельзя. Откройте файл в Excel, сохраните "
                        "его и запустите проверку снова")},
              }));
    const table shared = read_values(out / utf8_path("Дублирующиеся коды от 10_20_30.xlsx"), "Полный список");
    // Workbooks refused by the line rules still appear in this list, but this one must be missing
    // from it as well.
    EXPECT_EQ(shared.rows, (std::vector<table_row>{{cell("Колледж А"), cell(informatics)}}));
}

// "Сварщик" has no code in front, so the one readable workbook is rejected; the other file has the
// wrong extension. With nothing accepted the run prints its own message in place of the usual one
// about errors.
TEST(form_two_end_to_end, a_folder_without_a_correct_workbook_ends_with_not_correct_file) {
    const temp_folder folder;
    const fs::path data = folder / "ПОО";
    const fs::path out = folder / "итог";
    fs::create_directories(data);
    write_sheet(data / utf8_path("Колледж.xlsx"), sheet_of({{"Сварщик", form_two_counts(1)}}).rows());
    std::ofstream(data / utf8_path("Колледж.xls")) << "x";

    const cli_result result = run_form_two(data, out);
    EXPECT_EQ(result.status, cli::exit_error);
    EXPECT_EQ(
        result.out,
        "Не найдено ни одного файла БЕЗ ошибок. Откройте файл с ошибками и исправьте указанные ошибки!\n");
    // The summary and the check tables are left out when no workbook was accepted. The two files
    // written are the ones needed to find the faults.
    EXPECT_EQ(file_names(out),
              (std::vector<std::string>{"Дублирующиеся коды от 10_20_30.xlsx",
                                        "ОШИБКИ Форма 2 нозологии (15 строк) от 10_20_30.xlsx"}));
    const table errors =
        read_values(out / utf8_path("ОШИБКИ Форма 2 нозологии (15 строк) от 10_20_30.xlsx"), "Sheet");
    // Both files appear as "Колледж", since the .xls extension is dropped too, so the three rows
    // cannot be told apart by name.
    EXPECT_EQ(column_texts(errors, 0), (std::vector<std::string>{"Колледж", "Колледж", "Колледж"}));
    const table shared = read_values(out / utf8_path("Дублирующиеся коды от 10_20_30.xlsx"), "Полный список");
    // A rejected workbook is listed with its text as written, even though that has no code.
    EXPECT_EQ(shared.rows, (std::vector<table_row>{{cell("Колледж"), cell("Сварщик")}}));
}

// A workbook whose lines are all dropped counts as accepted, unlike in the test above, so the run
// ends as a success with empty tables.
TEST(form_two_end_to_end, an_accepted_workbook_without_lines_writes_empty_summaries) {
    const temp_folder folder;
    const fs::path data = folder / "ПОО";
    const fs::path out = folder / "итог";
    fs::create_directories(data);
    auto no_lines = sheet_of({{welder, form_two_counts(1)}}).rows();
    // Clearing гр.03 from index 5 down drops the check line too and leaves the header in place.
    for (std::size_t row = 5; row < no_lines.size(); ++row)
        no_lines[row][2] = cell();
    write_sheet(data / utf8_path("Колледж.xlsx"), no_lines);

    const cli_result result = run_form_two(data, out);
    EXPECT_EQ(result.status, cli::exit_information);
    EXPECT_EQ(result.out, "Данные успешно обработаны.Ошибок не обнаружено\n");
    const fs::path summary = out / utf8_path("Форма 2 нозологии (15 строк) от 10_20_30.xlsx");
    const table fifteen = read_values(summary, "Нозологии 15 строк");
    // The columns must be written even with no rows under them, so that the sheet keeps its shape.
    EXPECT_EQ(fifteen.columns.size(), 28U);
    EXPECT_TRUE(fifteen.rows.empty());
    // The error workbook is written after a clean run too, with no rows.
    EXPECT_TRUE(read_values(out / utf8_path("ОШИБКИ Форма 2 нозологии (15 строк) от 10_20_30.xlsx"), "Sheet")
                    .rows.empty());
}

// Goes past the command line, because the test needs the trace callback to choose the moment of
// cancelling.
TEST(form_two_end_to_end, a_run_cancelled_during_the_scan_writes_nothing) {
    const temp_folder folder;
    const fs::path data = folder / "ПОО";
    const fs::path out = folder / "итог";
    fs::create_directories(data);
    for (const char* name : {"А.xlsx", "Б.xlsx", "В.xlsx"})
        write_sheet(data / utf8_path(name), sheet_of({{informatics, form_two_counts(1)}}).rows());

    run_context context;
    // The same time as in the command line runs above.
    context.now = date_time{2026, 12, 15, 10, 20, 30};
    // The token is shared: the context and the callback hold the same object, so a request made in
    // the callback is seen by the running job.
    auto cancel = std::make_shared<cancellation>();
    context.cancel = cancel;
    std::vector<std::string> trace;
    // The callback captures by reference, so trace and cancel must outlive the run; both are
    // locals of this test and do. Each name is recorded before the request, which is why "Б"
    // itself is in the list.
    context.trace = [&](std::string_view workbook) {
        trace.emplace_back(workbook);
        if (workbook == "Б")
            cancel->request();
    };
    // The folders go in as text, since the job's input is the plain structure and no command line
    // is parsed here.
    const monitoring_input input{.data_folder = testing::path_text(data),
                                 .output_dir = testing::path_text(out)};
    const outcome result = jobs::run_entry<monitoring_input>(prepare_form_two_employment, input, context);
    EXPECT_EQ(result.kind, outcome::box::cancelled);
    // "В" is missing, so the request made at "Б" was noticed before the third workbook was begun.
    EXPECT_EQ(trace, (std::vector<std::string>{"А", "Б"}));
    // "А" had been scanned by then, yet not even the error list or the duplicate codes may be
    // written.
    EXPECT_TRUE(file_names(out).empty());
}

}  // namespace
}  // namespace orvella::monitoring
