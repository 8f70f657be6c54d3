// A whole September 2025 run over a folder of college workbooks, its outputs read back.

#include <fstream>

#include <gtest/gtest.h>

#include "jobs/job_frame.hpp"
#include "jobs/job_table.hpp"
#include "monitoring/monitoring_2025_fixtures.hpp"
#include "monitoring/monitoring_september_2025.hpp"

namespace orvella::monitoring {
namespace {

using namespace orvella::testing;

// The number in front of the name matters as much as the name: the checks below expect it as a
// sheet name, and it sorts between 09.02.07 and 43.02.15.
const std::string agro_name = "35.02.16 Эксплуатация и ремонт сельскохозяйственной техники";
// Closing error row of workbooks 04, 09, 10 and 11, which were read but failed a check on their
// data. Workbooks 05 to 08 get a single row with its own message instead. The "text:" prefix is
// the kind tag that described cells carry.
const std::string rejected = "text:В файле обнаружены ошибки!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!";

// Values for columns 6 to 10 of sheet 3 that satisfy its rules together: a terminated contract
// leaves column 7 empty and fills 8, 9 and 10, and an employer's termination in column 8 needs an
// employer's refusal in column 9. Changing one cell alone can get workbook 03 rejected.
std::vector<cell> terminated_by_employer() {
    return {cell("расторгнут"), cell(), cell("расторгнут по инициативе работодателя с выплатой компенсации"),
            cell("отказ работодателя от трудоустройства в связи с отсутствием вакансий/сокращением штата "
                 "предприятия"),
            cell("трудоустроен у иного работодателя")};
}

/// Thirteen entries: four accepted workbooks, faulty ones of every kind, a lock file, another type.
void fill_september_folder(const std::filesystem::path& folder) {
    // Н1 comes back in workbook 02, so the pair feeds the sheet of repeated numbers, while Н2 and
    // Ц1 stay unique.
    write_september_workbook(folder / "01 Колледж связи.xlsx",
                             {september_main_row(it_name), september_main_row(cook_name)},
                             {nosology_row(it_name, cell("Н1")), nosology_row(it_name, cell("Н2"))},
                             {september_target_row(it_name, cell("Ц1"))});
    // The form of the site: the main sheet's header on row 3.
    write_september_workbook(folder / "02 Политехникум.xlsx", {september_main_row(it_name)},
                             {nosology_row(it_name, cell("Н1"))}, {}, 3);
    // The twelve-digit number is written as text and must come out as text; the run's summary is
    // checked for that below.
    write_september_workbook(
        folder / "03 Техникум.xlsx", {september_main_row(cook_name)}, {},
        {september_target_row(cook_name, cell("Ц2"), terminated_by_employer(), cell("780123456789"))});
    // With the header on row 3 the first data row is row 4, which is the row the expected error
    // names.
    write_september_workbook(folder / "04 Ошибка суммы.xlsx", {september_main_row(cook_name, {9})}, {}, {},
                             3);
    write_form_workbook(folder / "05 Без нозологий.xlsx",
                        {{.name = "1. Форма сбора",
                          .header_row = 4,
                          .headers = september_main_headers(),
                          .rows = {september_main_row(it_name)}},
                         {.name = "3. Целевики", .header_row = 2, .headers = numbers_up_to(10), .rows = {}}});
    // Each stream is a temporary, so the file is flushed and closed at the end of its statement,
    // before the run opens the folder. Both files hold plain text, yet 06 must be reported as
    // unreadable and 07 by its extension.
    std::ofstream(folder / "06 Битый.xlsx") << "not a workbook";
    std::ofstream(folder / "07 Старый.xls") << "old";
    // The header of sheet 2 sits on row 3 instead of row 2, so all seven numbered columns count as
    // not found, even though the sheet has no data rows.
    write_form_workbook(folder / "08 Заголовок.xlsx",
                        {{.name = "1. Форма сбора",
                          .header_row = 4,
                          .headers = september_main_headers(),
                          .rows = {september_main_row(it_name)}},
                         {.name = "2. Нозологии", .header_row = 3, .headers = numbers_up_to(7), .rows = {}},
                         {.name = "3. Целевики", .header_row = 2, .headers = numbers_up_to(10), .rows = {}}});
    // The state starts with a capital letter, unlike the lower-case one in workbook 03. Row 3 is
    // expected to break three rules at once, giving three error rows before the closing one.
    write_september_workbook(
        folder / "09 Состояние договора.xlsx", {september_main_row(it_name)}, {},
        {september_target_row(it_name, cell("Ц3"), {cell("Действует"), cell(in_force_placement)})});
    write_september_workbook(folder / "10 Чужая специальность.xlsx", {september_main_row(it_name)},
                             {nosology_row(cook_name, cell("Н5"))});
    // Sheet 2 has its header on row 2, so the two copies of Н7 land on rows 3 and 4, and each copy
    // gets its own error row.
    write_september_workbook(folder / "11 Дубль.xlsx", {september_main_row(it_name)},
                             {nosology_row(it_name, cell("Н7")), nosology_row(it_name, cell("Н7"))});
    write_september_workbook(folder / "~$01 Колледж связи.xlsx", {});
    // A totals row with text where a number belongs. Workbook 12 must still be accepted, and
    // "Итого" must not show up among the specialities of the summary.
    auto sum_row = september_main_row("Итого", {99});
    sum_row[4] = cell("Сумма");
    write_september_workbook(folder / "12 Агро.xlsx", {september_main_row(agro_name), sum_row},
                             {nosology_row(agro_name, cell("Текстовое поле"))});
}

// Takes a zero-based position, not a column heading: in tables that start with the file name,
// index 1 is the column headed "1". The index must exist in every row, as nothing here checks it.
// The kind tag is not included, so use describe where text and number must be told apart.
std::vector<std::string> column_texts(const table& data, std::size_t col_idx) {
    std::vector<std::string> texts;
    for (const auto& row : data.rows) {
        texts.push_back(row[col_idx].to_text());
    }
    return texts;
}

TEST(september_2025_end_to_end, checks_a_folder_and_writes_every_output) {
    temp_folder data;
    temp_folder out;
    fill_september_folder(data.path());
    const jobs::job_table jobs = jobs::standard_jobs();
    // The kind is picked by position, so reordering the job table would make both tests run
    // another job. The reference points into the local table, which has to outlive it.
    const auto& entry = jobs.monitoring.kinds[4].entry;
    ASSERT_TRUE(entry);
    const outcome result = jobs::run_entry(
        entry, monitoring_input{.data_folder = path_text(data.path()), .output_dir = path_text(out.path())},
        at_09_05_03());
    // One faulty workbook is enough for an error outcome, but the outputs built from the accepted
    // ones are still written and are checked below.
    EXPECT_EQ(result.kind, outcome::box::error);
    EXPECT_TRUE(result.text.starts_with("Обнаружены ошибки в обрабатываемых файлах."));

    const auto errors_file = out / "ОШИБКИ Сентябрь 2025 от 09_05_03.xlsx";
    const table errors = read_values(errors_file, "Sheet");
    // Rows follow the file names, and within a file the row errors come before the closing row.
    // The place is "<empty>" when the message concerns the whole file.
    const std::vector<std::vector<std::string>> expected_errors = {
        {"text:04 Ошибка суммы", "text:Строка 4",
         "text:Не выполняется условие:на листе 1. Форма сбора Колонка 2 = сумма колонок (3,4,5 по 17)"},
        {"text:04 Ошибка суммы", "<empty>", rejected},
        {"text:05 Без нозологий", "<empty>", "text:Не найден лист с названием 2. Нозологии !!! "},
        {"text:06 Битый", "<empty>",
         "text:Не удалось прочитать файл! Отключите фильтры в файле, проверьте файл на целостность и "
         "соответствие шаблону"},
        {"text:07 Старый", "<empty>",
         "text:Расширение файла НЕ XLSX! Программа обрабатывает только XLSX ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "},
        {"text:08 Заголовок", "text:{'1', '2', '3', '4', '5', '6', '7'}",
         "text:На листе 2. Нозологии не найдены указанные колонки. Проверьте соответствие файла шаблону с "
         "сайта, "
         "строка с номерами колонок должна быть на второй строке ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "},
        {"text:09 Состояние договора", "text:Строка 3",
         "text:Если на листе 3. Целевики в колонке 6 указано действует то в колонке 7 должно быть значение "
         "из "
         "списка указанных в шаблоне. Если в колонке 6 указано расторгнут то колонка 7 должна быть пустой."},
        {"text:09 Состояние договора", "text:Строка 3",
         "text:Если на листе 3. Целевики  в колонке 6 указано расторгнут то в колонках 8,9,10 должно быть "
         "значения из списка указанных в шаблоне. Если в колонке 6 указано действует то колонки 8,9,10 "
         "должны "
         "быть пустыми."},
        {"text:09 Состояние договора", "text:Строка 3",
         "text:Если на листе 3. Целевики  в колонке 8 выбраны варианты «Расторгнут по инициативе "
         "работодателя…» "
         "то в колонке 9 должны быть только варианты «Отказ работодателя…»;если в колонке 8 выбраны варианты "
         "«Расторгнут по инициативе выпускника…» то в колонке 9 должны быть только варианты «Отказ "
         "выпускника…»;если в колонке 8 выбраны варианты «Расторгнут соглашению сторон…» то в колонке 9 "
         "должны "
         "быть только варианты «По независящим причинам…»."},
        {"text:09 Состояние договора", "<empty>", rejected},
        {"text:10 Чужая специальность", "text:Строка 3",
         "text:Не выполняется условие: указанная на листе 2. Нозологии специальность отсутствует на листе 1. "
         "Форма сбора"},
        {"text:10 Чужая специальность", "<empty>", rejected},
        // A repeated unique number is located by its bare sheet row, written as a number.
        {"text:11 Дубль", "whole:3",
         "text:На листе 2. Нозологии в колонке 2 (Уникальный номер выпускника) найдены дубликат Н7"},
        {"text:11 Дубль", "whole:4",
         "text:На листе 2. Нозологии в колонке 2 (Уникальный номер выпускника) найдены дубликат Н7"},
        {"text:11 Дубль", "<empty>", rejected},
    };
    // Compares the whole list, so it also proves that the accepted workbooks and the lock file add
    // no rows.
    EXPECT_EQ(described_rows(errors), expected_errors);

    const auto duplicates_file = out / "Дублирующиеся коды от 09_05_03.xlsx";
    EXPECT_EQ(
        list_sheet_names(duplicates_file),
        (std::vector<std::string>{"Дублирующиеся коды", "Дубли номера нозологии", "Дубли номера целевики",
                                  "Уникальные", "Свод по количеству", "Полный список"}));
    // The same unique number in two accepted workbooks is no error, but it is listed.
    const table repeated = read_values(duplicates_file, "Дубли номера нозологии");
    EXPECT_EQ(repeated.columns,
              (std::vector<std::string>{"Наименование файла", "1", "2", "3", "4", "5", "6", "7"}));
    // Н7 is repeated too, but inside a rejected workbook, so it belongs to the errors and not
    // here.
    EXPECT_EQ(column_texts(repeated, 0), (std::vector<std::string>{"01 Колледж связи", "02 Политехникум"}));
    EXPECT_EQ(column_texts(repeated, 1), (std::vector<std::string>{"09.02.07", "09.02.07"}));
    const table repeated_targets = read_values(duplicates_file, "Дубли номера целевики");
    // The file name plus ten numbered columns: the headings are written even though Ц1 and Ц2
    // differ and no row is listed.
    EXPECT_EQ(repeated_targets.columns.size(), 11U);
    EXPECT_EQ(repeated_targets.row_count(), 0U);

    const auto monitoring_file = out / "Мониторинг Сентябрь 2025 от 09_05_03.xlsx";
    EXPECT_EQ(list_sheet_names(monitoring_file),
              (std::vector<std::string>{"1. Форма сбора", "2. Нозологии", "Свод по нозологиям", "3. Целевики",
                                        "Свод по целевикам"}));
    const table summary = read_values(monitoring_file, "1. Форма сбора");
    EXPECT_EQ(summary.columns, september_main_headers());
    // Ordered by speciality, not by first appearance, which would put the cook of workbook 01
    // before the agro row of workbook 12.
    EXPECT_EQ(column_texts(summary, 0), (std::vector<std::string>{it_name, agro_name, cook_name}));
    // Two identical rows of 10 each. The same speciality also stands in rejected workbooks 05, 08,
    // 09, 10 and 11, so a larger sum means that one of them leaked in.
    EXPECT_EQ(describe(summary.rows[0][4]), "whole:20");   // 01 and 02
    EXPECT_EQ(describe(summary.rows[2][26]), "whole:14");  // column 18 of 01 and 03
    const table nosologies = read_values(monitoring_file, "2. Нозологии");
    // Н1 and Н2 from workbook 01 and Н1 from 02. The row of workbook 12 is left out although its
    // file is accepted, and so are the rows of rejected files.
    EXPECT_EQ(nosologies.row_count(), 3U);
    EXPECT_EQ(column_texts(nosologies, 1), (std::vector<std::string>{"09.02.07", "09.02.07", "09.02.07"}));
    EXPECT_EQ(described_rows(read_values(monitoring_file, "Свод по нозологиям")),
              (std::vector<std::vector<std::string>>{{"text:09.02.07", "whole:3"}}));
    const table targets = read_values(monitoring_file, "3. Целевики");
    EXPECT_EQ(column_texts(targets, 1), (std::vector<std::string>{"09.02.07", "43.02.15"}));
    // Index 5 is column 5, because the file name takes index 0. A "whole:" tag here would mean
    // that the text had been turned into a number.
    EXPECT_EQ(describe(targets.rows[1][5]), "text:780123456789");
    EXPECT_EQ(
        described_rows(read_values(monitoring_file, "Свод по целевикам")),
        (std::vector<std::vector<std::string>>{{"text:09.02.07", "whole:1"}, {"text:43.02.15", "whole:1"}}));

    const auto checks_file = out / "Данные для проверки заполнения общего выпуска от 09_05_03.xlsx";
    // One sheet per speciality code found in accepted workbooks, in code order.
    EXPECT_EQ(list_sheet_names(checks_file), (std::vector<std::string>{"09.02.07", "35.02.16", "43.02.15"}));
    const auto nosology_checks = out / "Данные для проверки заполнения нозологии от 09_05_03.xlsx";
    EXPECT_EQ(list_sheet_names(nosology_checks), std::vector<std::string>{"09.02.07"});
    const table it_nosologies = read_values(nosology_checks, "09.02.07");
    // Column "1" is gone, since the sheet name already gives the code.
    EXPECT_EQ(it_nosologies.columns,
              (std::vector<std::string>{"Наименование файла", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(column_texts(it_nosologies, 1), (std::vector<std::string>{"Н1", "Н2", "Н1"}));
    const auto target_checks = out / "Данные для проверки заполнения целевиков от 09_05_03.xlsx";
    EXPECT_EQ(list_sheet_names(target_checks), (std::vector<std::string>{"09.02.07", "43.02.15"}));
    // The file name plus columns 2 to 10, one fewer than the eleven of the duplicates sheet.
    EXPECT_EQ(read_values(target_checks, "43.02.15").columns.size(), 10U);
}

// Covers a workbook whose sheets 2 and 3 have no data rows, which is valid input and no error.
TEST(september_2025_end_to_end, without_sub_sheet_rows_no_sub_sheet_check_tables) {
    temp_folder data;
    temp_folder out;
    write_september_workbook(data / "a.xlsx", {september_main_row(it_name)});
    // The job table is a temporary here; it lives until the end of the full expression, so the
    // entry stays valid during the call.
    const outcome result = jobs::run_entry(
        jobs::standard_jobs().monitoring.kinds[4].entry,
        monitoring_input{.data_folder = path_text(data.path()), .output_dir = path_text(out.path())},
        at_09_05_03());
    EXPECT_EQ(result, outcome::info("Данные успешно обработаны.Ошибок не обнаружено"));
    // These workbooks hold one sheet per code, so with no codes there is nothing to write and the
    // files must be absent.
    EXPECT_FALSE(std::filesystem::exists(out / "Данные для проверки заполнения нозологии от 09_05_03.xlsx"));
    EXPECT_FALSE(std::filesystem::exists(out / "Данные для проверки заполнения целевиков от 09_05_03.xlsx"));
    const auto monitoring_file = out / "Мониторинг Сентябрь 2025 от 09_05_03.xlsx";
    // The monitoring workbook behaves differently: its four sub-sheets are still written, with
    // headings and no rows.
    for (const std::string_view sheet :
         {"2. Нозологии", "Свод по нозологиям", "3. Целевики", "Свод по целевикам"}) {
        // Names the sheet in a failure message, as the checks in the loop are the same for all
        // four.
        SCOPED_TRACE(sheet);
        const table written = read_values(monitoring_file, sheet);
        EXPECT_EQ(written.row_count(), 0U);
        EXPECT_FALSE(written.columns.empty());
    }
}

}  // namespace
}  // namespace orvella::monitoring
