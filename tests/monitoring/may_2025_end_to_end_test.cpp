// A whole May 2025 run over a folder of college workbooks, its outputs read back.

#include <fstream>

#include <gtest/gtest.h>

#include "jobs/job_frame.hpp"
#include "jobs/job_table.hpp"
#include "monitoring/monitoring_2025_fixtures.hpp"
#include "monitoring/monitoring_may_2025.hpp"

namespace orvella::monitoring {
namespace {

using namespace orvella::testing;

// Occurs in workbook 12 alone, so whatever the outputs show for 35.02.16 has a single source.
const std::string agro_name = "35.02.16 Эксплуатация и ремонт сельскохозяйственной техники";
// Has the same code as it_name but another spelling. This pair fills the duplicates sheet and
// shows which spelling the summary keeps.
const std::string it_short_name = "09.02.07 Информационные системы";

/// A dozen entries: four accepted workbooks, faulty ones of every kind, a lock file, other types.
void fill_may_folder(const std::filesystem::path& folder) {
    // The two target rows add up to 2 + 3 = 5 graduates, within the 10 of the main row. The second
    // has a 12-digit ИНН, which must go with an empty КПП.
    write_may_workbook(folder / "01 Колледж связи.xlsx", {main_row(it_name), main_row(cook_name)},
                       {may_target_row(it_name), may_target_row(it_name, cell("780123456789"), cell(), 3)});
    // The targets sheet is still written here, with a header and no rows, and that is enough for
    // the workbook to be accepted.
    write_may_workbook(folder / "02 Политехникум.xlsx", {main_row(it_name)});
    write_may_workbook(folder / "03 Техникум.xlsx", {main_row(cook_name)}, {may_target_row(cook_name)});
    // The one count goes to column 2 and the row ends there, so a total of 9 stands against parts
    // that add up to 0.
    write_may_workbook(folder / "04 Ошибка суммы.xlsx", {main_row(cook_name, {9})});
    // Built sheet by sheet because write_may_workbook always adds the targets sheet.
    write_form_workbook(folder / "05 Без целевиков.xlsx", {{.name = "1. Форма сбора",
                                                            .header_row = 3,
                                                            .headers = may_main_headers(),
                                                            .rows = {main_row(it_name)}}});
    // An .xlsx file is a zip archive, so plain text gets past the extension check and fails on
    // reading. The temporary stream closes at the end of the statement, which puts the text on
    // disk before the run starts.
    std::ofstream(folder / "06 Битый.xlsx") << "not a workbook";
    std::ofstream(folder / "07 Старый.xls") << "old";
    // The targets header is complete, so the fault lies in the main header alone: 24 of its 26
    // columns are missing.
    write_form_workbook(folder / "08 Заголовок.xlsx",
                        {{.name = "1. Форма сбора", .header_row = 3, .headers = {"1", "2"}, .rows = {}},
                         {.name = "3. Целевики", .header_row = 3, .headers = numbers_up_to(27), .rows = {}}});
    // A three-digit ИНН costs two error rows: the КПП is judged together with it and fails too,
    // although it has 9 digits.
    write_may_workbook(folder / "09 ИНН.xlsx", {main_row(it_name)}, {may_target_row(it_name, cell("123"))});
    // The content is no workbook either, yet the expected error is about the extension: upper case
    // does not pass as xlsx. The error row also keeps the extension in the file name, unlike the
    // one for workbook 07.
    std::ofstream(folder / "10 Колледж.XLSX") << "upper case";
    write_may_workbook(folder / "11 Пустой.xlsx", {});
    write_may_workbook(folder / "12 Агро.xlsx", {main_row(agro_name), main_row(it_short_name)});
    // A readable workbook with no main rows. Were its prefix not skipped, it would add an error
    // row like that of workbook 11.
    write_may_workbook(folder / "~$01 Колледж связи.xlsx", {});
}

std::vector<std::string> sheet_names(const std::filesystem::path& file) {
    return list_sheet_names(file);
}

// There is no bounds check, so col_idx must lie within every row. The texts lose the kind of the
// cell; where a number must differ from its text, the tests use describe.
std::vector<std::string> column_texts(const table& data, std::size_t col_idx) {
    std::vector<std::string> texts;
    for (const auto& row : data.rows) {
        texts.push_back(row[col_idx].to_text());
    }
    return texts;
}

TEST(may_2025_end_to_end, checks_a_folder_and_writes_every_output) {
    // Input and output are kept apart, so the written workbooks cannot turn up among the college
    // workbooks.
    temp_folder data;
    temp_folder out;
    fill_may_folder(data.path());
    // Kept in a variable because entry refers into it: a temporary table would be gone before
    // run_entry is called.
    const jobs::job_table jobs = jobs::standard_jobs();
    // The kind is picked by position, so reordering the table would make these tests run another
    // monitoring.
    const auto& entry = jobs.monitoring.kinds[3].entry;
    ASSERT_TRUE(entry);
    const outcome result = jobs::run_entry(
        entry, monitoring_input{.data_folder = path_text(data.path()), .output_dir = path_text(out.path())},
        at_09_05_03());
    // Four accepted workbooks do not make the outcome a success: rejected ones turn it into an
    // error, while the result files are still written from the accepted ones.
    EXPECT_EQ(result,
              outcome::error("Обнаружены ошибки в обрабатываемых файлах.\nНазвания файлов с ошибками и "
                             "ошибки вы можете найти в файле Ошибки.\nИсправьте ошибки и запустите "
                             "повторную обработку для того чтобы получить полный результат."));

    // The errors workbook: in the order of the names, the lock file left out.
    const auto errors_file = out / "ОШИБКИ Май 2025 от 09_05_03.xlsx";
    EXPECT_EQ(sheet_names(errors_file), std::vector<std::string>{"Sheet"});
    const table errors = read_values(errors_file, "Sheet");
    EXPECT_EQ(errors.columns, (std::vector<std::string>{"Название файла", "Строка или колонка с ошибкой",
                                                        "Описание ошибки"}));
    // A fault that stops a workbook before its rows are checked gives one row, as for 05 to 08.
    // Faults found by the row checks are followed by a closing row without a location, as for 04
    // and 09. Data starts under the header on sheet row 3, hence row 4.
    const std::vector<std::vector<std::string>> expected_errors = {
        {"text:04 Ошибка суммы", "text:Строка 4",
         "text:Не выполняется условие:на листе 1. Форма сбора Колонка 2 = сумма колонок (3,4,5 по 17)"},
        {"text:04 Ошибка суммы", "<empty>",
         "text:В файле обнаружены ошибки!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!"},
        {"text:05 Без целевиков", "<empty>", "text:Не найден лист с названием 3. Целевики !!! "},
        {"text:06 Битый", "<empty>",
         "text:Не удалось прочитать файл! Отключите фильтры в файле, проверьте файл на целостность и "
         "соответствие шаблону"},
        {"text:07 Старый", "<empty>",
         "text:Расширение файла НЕ XLSX! Программа обрабатывает только XLSX ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "},
        {"text:08 Заголовок",
         "text:{'1.1', '1.2', '3', '3.1', '3.2', '3.3', '4', '4.1', '4.2', '4.3', '5', '6', "
         "'7', '8', '9', '10', '11', '12', '13', '14', '15', '16', '17', '18'}",
         "text:На листе 1. Форма сбора не найдены указанные колонки. Проверьте соответствие файла шаблону с "
         "сайта, строка с номерами колонок должна быть на третьй строке ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "},
        {"text:09 ИНН", "text:Строка 4",
         "text:Количество цифр в ИНН (колонка 3 на листе 3. Целевики) на указанной строке не равно 10 "
         "(юрлица) "
         "или 12 (в случае ИП)"},
        {"text:09 ИНН", "text:Строка 4",
         "text:Количество цифр в КПП (колонка 4 на листе 3. Целевики) на указанной строке не равно 9 для "
         "юридических лиц или указан КПП для ИП"},
        {"text:09 ИНН", "<empty>", "text:В файле обнаружены ошибки!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!"},
        {"text:10 Колледж.XLSX", "<empty>",
         "text:Расширение файла НЕ XLSX! Программа обрабатывает только XLSX ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "},
        {"text:11 Пустой", "text:Отсутствуют коды специальностей в колонке 1",
         "text:Лист 1. Форма сбора пустой. ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "},
    };
    EXPECT_EQ(described_rows(errors), expected_errors);

    // The duplicates workbook: names of rejected workbooks that reached the checks count too.
    const auto duplicates_file = out / "Дублирующиеся коды от 09_05_03.xlsx";
    EXPECT_EQ(sheet_names(duplicates_file),
              (std::vector<std::string>{"Дублирующиеся коды", "Уникальные", "Свод по количеству",
                                        "Полный список"}));
    const table duplicates = read_values(duplicates_file, "Дублирующиеся коды");
    EXPECT_EQ(duplicates.columns, (std::vector<std::string>{"Полное наименование", "Код специальности"}));
    // The code 09.02.07 has two distinct names, so both are listed, the shorter first because it
    // is the beginning of the longer. Codes with one spelling do not appear.
    EXPECT_EQ(described_rows(duplicates),
              (std::vector<std::vector<std::string>>{{"text:" + it_short_name, "text:09.02.07"},
                                                     {"text:" + it_name, "text:09.02.07"}}));
    const table per_name = read_values(duplicates_file, "Свод по количеству");
    // The cook's 3 are workbooks 01, 03 and the rejected 04. Workbook 05 names it_name as well but
    // adds nothing, since its missing sheet ends the processing earlier.
    EXPECT_EQ(described_rows(per_name), (std::vector<std::vector<std::string>>{
                                            {"text:" + it_short_name, "whole:1"},
                                            {"text:" + it_name, "whole:3"},  // 01, 02 and the rejected 09
                                            {"text:" + agro_name, "whole:1"},
                                            {"text:" + cook_name, "whole:3"}}));
    const table full_list = read_values(duplicates_file, "Полный список");
    // One row for each workbook and name: two from 01, one each from 02, 03, 04 and 09, two from
    // 12. It equals the sum of the counts above, 1 + 3 + 1 + 3.
    EXPECT_EQ(full_list.row_count(), 8U);

    // The monitoring workbook.
    const auto monitoring_file = out / "Мониторинг Май 2025 от 09_05_03.xlsx";
    EXPECT_EQ(sheet_names(monitoring_file),
              (std::vector<std::string>{"1. Форма сбора", "3. Целевики", "Свод по целевикам"}));
    const table summary = read_values(monitoring_file, "1. Форма сбора");
    EXPECT_EQ(summary.columns, may_main_headers());
    ASSERT_EQ(summary.row_count(), 3U);
    // 09.02.07 is shown by the last spelling read (workbook 12), and sums workbooks 01, 02 and 12.
    EXPECT_EQ(column_texts(summary, 0), (std::vector<std::string>{it_short_name, agro_name, cook_name}));
    // Column 1.1 stays empty although the main rows hold a text there: it is not a count and
    // cannot be added up.
    EXPECT_EQ(describe(summary.rows[0][1]), "<empty>");
    // Index 3 is column 2, after the name and the two unchecked columns: 10 from each of the three
    // workbooks.
    EXPECT_EQ(describe(summary.rows[0][3]), "whole:30");
    EXPECT_EQ(describe(summary.rows[0][25]), "whole:21");  // column 18
    // Workbooks 01 and 03 give 10 + 10. The 9 of the rejected workbook 04 must not leak in.
    EXPECT_EQ(describe(summary.rows[2][3]), "whole:20");
    const table targets = read_values(monitoring_file, "3. Целевики");
    ASSERT_EQ(targets.row_count(), 3U);
    EXPECT_EQ(targets.columns.front(), "Наименование файла");
    // The 27 template columns with the file name put in front, which shifts each of them by one:
    // column 5 is found at index 5.
    EXPECT_EQ(targets.columns.size(), 28U);
    EXPECT_EQ(column_texts(targets, 0),
              (std::vector<std::string>{"01 Колледж связи", "01 Колледж связи", "03 Техникум"}));
    EXPECT_EQ(describe(targets.rows[1][5]), "whole:3");
    // The ИНН is an identifier and stays text, while the graduate count beside it comes out as a
    // number.
    EXPECT_EQ(describe(targets.rows[1][3]), "text:780123456789");
    const table per_target = read_values(monitoring_file, "Свод по целевикам");
    EXPECT_EQ(per_target.columns, (std::vector<std::string>{"Специальность/профессия", "Количество"}));
    // Graduates are added up here, not rows: 2 + 3 from workbook 01, and 2 from workbook 03.
    EXPECT_EQ(described_rows(per_target),
              (std::vector<std::vector<std::string>>{{"text:" + it_name, "whole:5"},
                                                     {"text:" + cook_name, "whole:2"}}));

    // The check tables.
    const auto checks_file = out / "Данные для проверки заполнения общего выпуска от 09_05_03.xlsx";
    // Sheets are named by code, so workbook 12 lands on the sheet 09.02.07 despite its other
    // spelling.
    EXPECT_EQ(sheet_names(checks_file), (std::vector<std::string>{"09.02.07", "35.02.16", "43.02.15"}));
    const table it_checks = read_values(checks_file, "09.02.07");
    // The file name and the 23 counts from column 2 to column 18; the specialty name and the two
    // unchecked columns are left out.
    EXPECT_EQ(it_checks.columns.size(), 24U);
    EXPECT_EQ(it_checks.columns[0], "Наименование файла");
    EXPECT_EQ(column_texts(it_checks, 0),
              (std::vector<std::string>{"01 Колледж связи", "02 Политехникум", "12 Агро"}));
    // The workbook's own total, not the sum of 30 shown in the summary.
    EXPECT_EQ(describe(it_checks.rows[2][1]), "whole:10");
    const auto target_checks_file = out / "Данные для проверки заполнения целевиков от 09_05_03.xlsx";
    // There is no sheet for 35.02.16, because no accepted workbook has target rows for it.
    EXPECT_EQ(sheet_names(target_checks_file), (std::vector<std::string>{"09.02.07", "43.02.15"}));
    const table cook_targets = read_values(target_checks_file, "43.02.15");
    EXPECT_EQ(cook_targets.columns.size(), 28U);
    ASSERT_EQ(cook_targets.row_count(), 1U);
    EXPECT_EQ(describe(cook_targets.rows[0][1]), "text:" + cook_name);
}

TEST(may_2025_end_to_end, no_accepted_workbook_writes_only_the_errors) {
    temp_folder data;
    temp_folder out;
    write_may_workbook(data / "~$book.xlsx", {});
    // The job table is a temporary here, which is enough: it lives until the end of this full
    // expression, after run_entry has returned.
    const outcome result = jobs::run_entry(
        jobs::standard_jobs().monitoring.kinds[3].entry,
        monitoring_input{.data_folder = path_text(data.path()), .output_dir = path_text(out.path())},
        at_09_05_03());
    // With the lock file skipped there is no workbook to accept, and that alone gives this error,
    // although the errors table has no rows.
    EXPECT_EQ(result, outcome::error("Не найдено ни одного файла БЕЗ ошибок. Откройте файл с ошибками и "
                                     "исправьте указанные ошибки!"));
    std::vector<std::string> written;
    for (const auto& item : std::filesystem::directory_iterator(out.path())) {
        written.push_back(path_text(item.path().filename()));
    }
    // The whole folder is compared, so an extra result file fails the test. The listing order of a
    // directory is unspecified, which does not matter with a single name.
    EXPECT_EQ(written, std::vector<std::string>{"ОШИБКИ Май 2025 от 09_05_03.xlsx"});
    const table errors = read_values(out / "ОШИБКИ Май 2025 от 09_05_03.xlsx", "Sheet");
    EXPECT_EQ(errors.row_count(), 0U);
    // An empty errors table still carries its header.
    EXPECT_EQ(errors.columns.size(), 3U);
}

TEST(may_2025_end_to_end, a_clean_folder_ends_with_the_information_box) {
    temp_folder data;
    temp_folder out;
    write_may_workbook(data / "a.xlsx", {main_row(it_name)});
    const outcome result = jobs::run_entry(
        jobs::standard_jobs().monitoring.kinds[3].entry,
        monitoring_input{.data_folder = path_text(data.path()), .output_dir = path_text(out.path())},
        at_09_05_03());
    EXPECT_EQ(result, outcome::info("Данные успешно обработаны.Ошибок не обнаружено"));
    // No target rows: no target check tables, and the monitoring workbook has two sheets.
    EXPECT_FALSE(std::filesystem::exists(out / "Данные для проверки заполнения целевиков от 09_05_03.xlsx"));
    // The targets sheet is kept without rows; the sheet of sums per target specialty is the one
    // dropped.
    EXPECT_EQ(sheet_names(out / "Мониторинг Май 2025 от 09_05_03.xlsx"),
              (std::vector<std::string>{"1. Форма сбора", "3. Целевики"}));
    // The errors workbook is written even when there is nothing to report.
    EXPECT_EQ(read_values(out / "ОШИБКИ Май 2025 от 09_05_03.xlsx", "Sheet").row_count(), 0U);
}

}  // namespace
}  // namespace orvella::monitoring
