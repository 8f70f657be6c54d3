// The time series of vacancy lists on small folders of hand-made lists workbooks.

#include "time_series/create_time_series_list.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "jobs/job_frame.hpp"
#include "support/test_support.hpp"
#include "time_series/series_test_support.hpp"
#include "vacancy_contract/summary_layout.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::time_series {
namespace {

namespace fs = std::filesystem;
using testing::describe;
using testing::temp_folder;
using testing::utf8_path;

// ---- Fixtures ----------------------------------------------------------------------------------

constexpr std::string_view approved_sheet = vacancy_contract::lists_sheet_names[0];
// The expected texts below spell this name out as «Вакансии со всеми статусами», and the name at
// index 0 as «Только подтвержденные вакансии». A change to either name in the layout has to be
// repeated in those texts.
constexpr std::string_view all_sheet = vacancy_contract::lists_sheet_names[6];

using series_testing::sheet_rows;
using series_testing::write_workbook;

/// A columns file asking for these columns.
fs::path columns_file(const temp_folder& folder, const std::vector<cell>& columns) {
    // The wanted columns are the cells of the header row; the row under it holds a word that must
    // not turn up as a column. The file lies beside the data folder, not in it, so the run does
    // not take it for a list. A second call with the same folder writes to the same path.
    const fs::path file = folder / "колонки.xlsx";
    write_workbook(file, {{"Лист1", {columns, {cell("игнорируется")}}}});
    return file;
}

/// A run at 10:20:30.
run_context at_10_20_30() {
    // The time gives the stamp 10_20_30 that the file names below end with, so the names of the
    // output files are known beforehand.
    run_context context;
    context.now = date_time{2025, 5, 13, 10, 20, 30};
    return context;
}

// Pairs the closing box of a run with the file names left behind.
struct run_result {
    outcome box;
    std::vector<std::string> files;  // every file of the output folder, by name
};

std::vector<std::string> files_in(const fs::path& folder) {
    // The order in which a directory is iterated is not specified, so the names pass through a set
    // to come out sorted and can be compared with a fixed list.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(testing::path_text(entry.path().filename()));
    }
    return {names.begin(), names.end()};
}

/// The sheet names and the table of the only sheet of an output workbook, in value mode.
table read_output(const fs::path& file) {
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a table. A wrong sheet list is thus reported and the reading still
    // goes on.
    EXPECT_EQ(list_sheet_names(file), std::vector<std::string>{"Sheet1"});
    return read_sheet(file, "Sheet1", {.header_row = 1, .mode = read_mode::value});
}

/// The rows of a table as described cells, so that a text "5" and a number 5 differ.
std::vector<std::vector<std::string>> described(const table& data) {
    std::vector<std::vector<std::string>> rows;
    for (const table_row& row : data.rows) {
        std::vector<std::string> cells;
        for (const cell& value : row) {
            cells.push_back(describe(value));
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

// Wraps expected rows in a table so that they pass through the same description as the rows read
// back. The table gets no column names, since the other overload looks at the rows alone.
std::vector<std::vector<std::string>> described(const std::vector<std::vector<cell>>& rows) {
    table data;
    data.rows = rows;
    return described(data);
}

// The data folder holds the lists and the out folder receives the results; other inputs are put
// straight into the temporary folder. `folder` must stay declared before `data` and `out`, because
// members are initialised in the order of declaration and both paths are built from it.
class list_series : public ::testing::Test {
  protected:
    temp_folder folder;
    fs::path data = folder / "списки";
    fs::path out = folder / "итог";

    void SetUp() override {
        fs::create_directories(data);
        fs::create_directories(out);
    }

    // Runs the entry through jobs::run_entry, so a failure that ends the run comes back as an
    // outcome and the tests can compare boxes instead of catching exceptions. The default for
    // `tracked` is the text that stands for no file chosen; runs with it write no tracked list.
    outcome run(const fs::path& columns, std::string_view sheet, const std::string& tracked = "Не выбрано",
                const run_context& context = at_10_20_30()) {
        const list_series_input input{.data_folder = testing::path_text(data),
                                      .output_dir = testing::path_text(out),
                                      .columns_file = testing::path_text(columns),
                                      .tracked_file = tracked,
                                      .sheet = std::string(sheet)};
        return jobs::run_entry<list_series_input>(processing_time_series_list_vac, input, context);
    }

    // The sheet name is part of the file name as it was given, which is why an empty one leaves
    // two blanks in a row and one with a slash cannot be used at all.
    fs::path common_list(std::string_view sheet) const {
        return out / utf8_path("Общий список " + std::string(sheet) + " 10_20_30.xlsx");
    }
    fs::path errors_list() const { return out / utf8_path("Ошибки 10_20_30.xlsx"); }
    fs::path tracked_list(std::string_view sheet) const {
        return out / utf8_path("Отслеживаемые вакансии " + std::string(sheet) + " 10_20_30.xlsx");
    }
};

const outcome success = outcome::info(messages::success);
/// The closing box of a run whose errors workbook has rows.
const outcome errors_found = outcome::error(
    "Обнаружены ошибки в обрабатываемых файлах.\n"
    "Названия файлов с ошибками и ошибки вы можете найти в файле «Ошибки 10_20_30.xlsx».\n"
    "Исправьте ошибки и запустите повторную обработку для того чтобы получить полный результат.");
/// The closing box of a run that gathered no row, with the errors workbook holding the reasons.
outcome nothing_gathered(std::string_view sheet) {
    // The sheet name goes into the text unchanged, so an empty name gives empty quotation marks.
    return outcome::error("Ничего не собрано: ни одна книга не дала ни одной строки с листа «" +
                          std::string(sheet) +
                          "», общий список пуст.\nПричины по каждому файлу вы можете найти в файле «Ошибки "
                          "10_20_30.xlsx».");
}

// ---- The closing box ---------------------------------------------------------------------------

TEST_F(list_series, the_closing_box_says_when_files_were_left_out_or_nothing_was_gathered) {
    // Success only when every workbook gave its rows; a run that left files out names the errors
    // workbook; a run that gathered nothing says so, and why.
    struct book {
        const char* name;
        std::vector<std::vector<cell>> rows;
    };
    struct row {
        const char* name;
        std::vector<book> books;
        std::string sheet;
        outcome expected;
    };
    const std::vector<cell> header{"Вакансия"};
    // "без даты.xlsx" has no date in its name and is left out, which turns success into the box
    // about errors although the other workbook gave its row. In the last case each sheet is
    // present with its columns but has no rows: no file is at fault, so the box says that the
    // sheet is empty in every workbook and does not send the user to the errors workbook.
    const std::vector<row> rows{
        {"every workbook gave rows",
         {{"а 01_01_2025.xlsx", {header, {"Повар"}}}},
         std::string(all_sheet),
         success},
        {"one workbook left out",
         {{"а 01_01_2025.xlsx", {header, {"Повар"}}}, {"без даты.xlsx", {header, {"Врач"}}}},
         std::string(all_sheet),
         errors_found},
        {"a sheet name no workbook has",
         {{"а 01_01_2025.xlsx", {header, {"Повар"}}}, {"б 02_01_2025.xlsx", {header, {"Врач"}}}},
         "Нет такого листа",
         nothing_gathered("Нет такого листа")},
        {"an empty sheet name", {{"а 01_01_2025.xlsx", {header, {"Повар"}}}}, "", nothing_gathered("")},
        {"sheets with their header row alone",
         {{"а 01_01_2025.xlsx", {header}}, {"б 02_01_2025.xlsx", {header}}},
         std::string(all_sheet),
         outcome::error("Ничего не собрано: ни одна книга не дала ни одной строки с листа «Вакансии со всеми "
                        "статусами», общий список пуст.\nЛист «Вакансии со всеми статусами» во всех книгах "
                        "пуст.")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both folders are emptied for each case, or the workbooks of the case before would be
        // gathered again. The columns file lies outside them and is rewritten by the call below.
        fs::remove_all(data);
        fs::remove_all(out);
        fs::create_directories(data);
        fs::create_directories(out);
        for (const book& b : r.books) {
            write_workbook(data / utf8_path(b.name), {{std::string(all_sheet), b.rows}});
        }
        EXPECT_EQ(run(columns_file(folder, {"Вакансия"}), r.sheet), r.expected);
    }
}

// ---- The common list ---------------------------------------------------------------------------

TEST_F(list_series, joins_the_sheet_of_every_dated_workbook_in_walk_order_with_its_date) {
    // The files' names sort apart from their dates; the subfolder's workbook comes after the
    // folder's own files.
    write_workbook(data / utf8_path("б список 05_01_2024.xlsx"),
                   {{std::string(approved_sheet),
                     {{"Вакансия", "Зарплата", "Количество рабочих мест"}, {"Повар", "от 30000", 2}}}});
    // The wanted sheet is the second one here, its columns stand in another order than in the
    // other workbooks, and "Лишняя" is not asked for. The sheet must be found by its name and the
    // columns by theirs; taking either by position would mix up the values.
    write_workbook(data / utf8_path("а список 10_12_2023.xlsx"),
                   {{"Другой лист", {{"x"}, {1}}},
                    {std::string(approved_sheet),
                     {{"Количество рабочих мест", "Вакансия", "Лишняя", "Зарплата"},
                      {1, "Врач", "-", 100.5},
                      {3, cell(), "-", "договорная"}}}});
    write_workbook(data / utf8_path("вложенная/0 список 01_02_2022.xlsx"),
                   {{std::string(approved_sheet),
                     {{"Вакансия", "Зарплата", "Количество рабочих мест"}, {"Швея", cell(), 7}}}});

    const fs::path columns = columns_file(folder, {"Вакансия", "Количество рабочих мест", "Зарплата"});
    ASSERT_EQ(run(columns, approved_sheet), success);

    // The errors workbook is written by a run without errors too, with its header row alone.
    EXPECT_EQ(files_in(out),
              (std::vector<std::string>{"Общий список Только подтвержденные вакансии 10_20_30.xlsx",
                                        "Ошибки 10_20_30.xlsx"}));
    const table common = read_output(common_list(approved_sheet));
    EXPECT_EQ(common.columns,
              (std::vector<std::string>{"Вакансия", "Количество рабочих мест", "Зарплата", "Данные на"}));
    // The dates come from the file names, 10_12_2023 becoming "10.12.2023", and are stored as
    // text. The rows are not sorted by them: 2023 comes before 2024 because of the names «а» and
    // «б», and 2022 comes last because its workbook is in the subfolder. Numbers, texts and empty
    // cells keep their kinds.
    EXPECT_EQ(described(common), described(std::vector<std::vector<cell>>{
                                     {"Врач", 1, 100.5, "10.12.2023"},
                                     {cell(), 3, "договорная", "10.12.2023"},
                                     {"Повар", 2, "от 30000", "05.01.2024"},
                                     {"Швея", 7, cell(), "01.02.2022"},
                                 }));
    const table errors = read_output(errors_list());
    EXPECT_EQ(errors.columns, (std::vector<std::string>{"Название файла", "Описание ошибки"}));
    EXPECT_TRUE(errors.rows.empty());
}

TEST_F(list_series, a_stray_value_far_to_the_right_of_a_list_costs_nothing) {
    // A value in XFD1 would make the sheet's table 16,384 columns wide: past the cells a table may
    // hold for 4,000 rows. Only the columns asked for are read.
    std::vector<cell> header{"Вакансия", "Лишняя", "Количество рабочих мест"};
    // The new cells are empty except the last, so the header names four columns while the sheet
    // reaches to XFD.
    header.resize(16'384);
    header.back() = cell("забыто");
    std::vector<std::vector<cell>> rows{header};
    for (int row = 1; row <= 4'000; ++row) {
        rows.push_back({"Повар", "-", row});
    }
    write_workbook(data / utf8_path("список 05_01_2024.xlsx"), {{std::string(approved_sheet), rows}});

    // The wanted columns are asked for in the reverse of their order in the sheet, so the output
    // order must come from the columns file.
    const fs::path columns = columns_file(folder, {"Количество рабочих мест", "Вакансия"});
    ASSERT_EQ(run(columns, approved_sheet), success);
    const table common = read_output(common_list(approved_sheet));
    EXPECT_EQ(common.columns, (std::vector<std::string>{"Количество рабочих мест", "Вакансия", "Данные на"}));
    // Asserted, not just expected, because front() and back() below must not be called on an empty
    // list of rows.
    ASSERT_EQ(common.row_count(), 4'000U);
    // The first and the last row stand for the 4,000; the row numbers 1 and 4000 show that neither
    // end was cut off.
    EXPECT_EQ(described(std::vector<std::vector<cell>>{common.rows.front(), common.rows.back()}),
              described(std::vector<std::vector<cell>>{{1, "Повар", "05.01.2024"},
                                                       {4'000, "Повар", "05.01.2024"}}));
    EXPECT_TRUE(read_output(errors_list()).rows.empty());
}

TEST_F(list_series, a_list_too_large_to_read_is_listed_with_the_readers_words_not_as_damaged) {
    // Sixty wanted columns and one value in the sheet's last row: the table would hold 63 million
    // cells, past what a table may hold; the reader's text names the file, the sheet and the size.
    std::vector<cell> header;
    for (int col = 1; col <= 60; ++col) {
        header.emplace_back("к" + std::to_string(col));
    }
    const fs::path list = data / utf8_path("большой 05_01_2024.xlsx");
    write_workbook(list, {{std::string(approved_sheet), {header, {"Повар"}}}});
    // The far row is added to the XML directly, since going through the writer would mean
    // appending more than a million rows. It is inserted before the closing tag of the sheet data
    // because rows have to lie inside that element. Row 1048576 under a header in row 1 makes
    // 1,048,575 data rows, and × 60 columns that is 62,914,500 cells, above the 60,000,000 named
    // in the message.
    testing::edit_zip_part(list, "xl/worksheets/sheet1.xml", [](std::string& xml) {
        const std::size_t end = xml.find("</sheetData>");
        // Inside the lambda a failed ASSERT leaves the lambda alone; the test itself goes on with
        // the package unchanged.
        ASSERT_NE(end, std::string::npos);
        xml.insert(end, R"(<row r="1048576"><c r="A1048576" t="inlineStr"><is><t>х</t></is></c></row>)");
    });
    // A second workbook of ordinary size shows that the run carries on after the refused one: its
    // single row is the whole common list.
    write_workbook(data / utf8_path("малый 06_01_2024.xlsx"),
                   {{std::string(approved_sheet), {header, {"Врач"}}}});

    const fs::path columns = columns_file(folder, header);
    ASSERT_EQ(run(columns, approved_sheet), errors_found);
    EXPECT_EQ(described(read_output(errors_list())),
              described(std::vector<std::vector<cell>>{
                  {"большой 05_01_2024",
                   "Лист «Только подтвержденные вакансии» файла «большой 05_01_2024.xlsx» "
                   "слишком велик для чтения: 1048575 строк × 60 столбцов (больше 60000000 "
                   "ячеек)"}}));
    EXPECT_EQ(read_output(common_list(approved_sheet)).row_count(), 1U);
}

TEST_F(list_series, a_look_alike_of_a_list_is_listed_and_left_out) {
    const std::vector<cell> header{"Вакансия"};
    write_workbook(data / utf8_path("список 05_01_2024.xlsx"),
                   {{std::string(all_sheet), {header, {"Повар"}}}});
    // The content is a good list; only the capital letters of the extension keep it out. The row
    // in the errors workbook names the file with its extension, whereas rows about other faults
    // leave the extension off.
    write_workbook(data / utf8_path("список 06_01_2024.XLSX"),
                   {{std::string(all_sheet), {header, {"Врач"}}}});
    ASSERT_EQ(run(columns_file(folder, {"Вакансия"}), all_sheet), errors_found);
    EXPECT_EQ(
        described(read_output(errors_list())),
        described(std::vector<std::vector<cell>>{
            {"список 06_01_2024.XLSX",
             "Файл не обработан: расширение «.XLSX» написано не строчными буквами. Переименуйте файл так, "
             "чтобы его имя оканчивалось на «.xlsx»"}}));
    EXPECT_EQ(read_output(common_list(all_sheet)).row_count(), 1U);
}

TEST_F(list_series, lists_each_unusable_workbook_once_and_leaves_it_out) {
    const std::vector<cell> header{"Вакансия", "Муниципалитет", "Адрес вакансии"};
    // The names begin with digits so that the walk order, and with it the order of the error rows,
    // is easy to see. Each workbook has a single fault, and the last good one shows that the
    // faults before it did not stop the run.
    write_workbook(data / utf8_path("1 без даты.xlsx"),
                   {{std::string(all_sheet), {header, {"A", "B", "C"}}}});
    write_workbook(data / utf8_path("2 без листа 01_01_2025.xlsx"), {{"Лист1", {header, {"A", "B", "C"}}}});
    {
        // The first bytes are the signature of a zip entry, so the file looks like a package at
        // its start but cannot be opened as one. The braces around the stream close it, and so
        // write the bytes out, before the run reads the file.
        std::ofstream damaged(data / utf8_path("4 повреждён 03_01_2025.xlsx"), std::ios::binary);
        damaged << "PK\x03\x04 это не книга";
    }
    // An older list without "Муниципалитет": it is made from the address.
    write_workbook(data / utf8_path("5 старый 04_01_2025.xlsx"),
                   {{std::string(all_sheet),
                     {{"Вакансия", "Адрес вакансии"},
                      {"Повар", "Область, город Энск 12, улица Мира"},
                      {"Врач", "Область"},
                      {"Швея", cell()}}}});
    write_workbook(data / utf8_path("6 годный 05_01_2025.xlsx"),
                   {{std::string(all_sheet), {header, {"Токарь", "город Н", "адрес"}}}});
    // Lock files of an open workbook and macro workbooks are not lists.
    write_workbook(data / utf8_path("~$6 годный 05_01_2025.xlsx"), {{std::string(all_sheet), {header}}});
    // The values X, Y and Z would show up in the common list if this workbook were read. Neither
    // it nor the lock file gets a row in the errors workbook.
    write_workbook(data / utf8_path("7 макросы 06_01_2025.xlsm"),
                   {{std::string(all_sheet), {header, {"X", "Y", "Z"}}}});

    const fs::path columns = columns_file(folder, {"Вакансия", "Муниципалитет", "Зарплата"});
    // Rows were gathered, yet the box is the one about errors, as the errors workbook is not
    // empty.
    ASSERT_EQ(run(columns, all_sheet), errors_found);

    const table errors = read_output(errors_list());
    // A workbook without a date, without the sheet or beyond reading gives no rows. One that
    // merely lacks a column is kept and gets a row that names the column. The fifth lacks
    // "Муниципалитет" as well, but this is not listed, because it can be made from the address.
    EXPECT_EQ(described(errors),
              described(std::vector<std::vector<cell>>{
                  {"1 без даты",
                   "В названии файла отсутствует дата в правильном формате. Требуется формат DD_MM_YYYY т.е. "
                   "25.12.2025"},
                  {"2 без листа 01_01_2025", "Отсутствует лист Вакансии со всеми статусами"},
                  {"4 повреждён 03_01_2025", "Не удалось обработать файл. Возможно файл поврежден"},
                  {"5 старый 04_01_2025",
                   "Отсутствуют колонки {'Зарплата'}. Вместо данных будет указано значение Нет данных"},
                  {"6 годный 05_01_2025",
                   "Отсутствуют колонки {'Зарплата'}. Вместо данных будет указано значение Нет данных"},
              }));
    const table common = read_output(common_list(all_sheet));
    // The municipality is the part of the address after the first comma, without the house number:
    // "Область, город Энск 12, улица Мира" gives "город Энск". An address without a comma gives
    // "Не определен", and an empty address leaves the cell empty. "Зарплата" is missing from both
    // workbooks and is filled with "Нет данных" in each row.
    EXPECT_EQ(described(common), described(std::vector<std::vector<cell>>{
                                     {"Повар", "город Энск", "Нет данных", "04.01.2025"},
                                     {"Врач", "Не определен", "Нет данных", "04.01.2025"},
                                     {"Швея", cell(), "Нет данных", "04.01.2025"},
                                     {"Токарь", "город Н", "Нет данных", "05.01.2025"},
                                 }));
}

TEST_F(list_series, an_older_list_whose_missing_columns_are_all_derived_gets_a_row_naming_none) {
    // Three of the four wanted columns are missing, and each can be made from one that is present:
    // the short name from the full name, the category from the minimum salary, the municipality
    // from the address. The second row leaves all three sources empty.
    write_workbook(data / utf8_path("старый 04_01_2025.xlsx"),
                   {{std::string(all_sheet),
                     {{"Полное название работодателя", "Минимальная зарплата", "Адрес вакансии", "Вакансия"},
                      {"Общество с ограниченной ответственностью  Ромашка", 25000, "край, район Северный"},
                      {cell(), cell(), cell(), "Швея"}}}});
    const fs::path columns =
        columns_file(folder, {"Краткое название работодателя", "Полное название работодателя",
                              "Категория минимальной зарплаты", "Муниципалитет"});
    // The row in the errors workbook counts even though the set of columns in it is empty, so the
    // run does not end with success.
    ASSERT_EQ(run(columns, all_sheet), errors_found);

    EXPECT_EQ(described(read_output(errors_list())),
              described(std::vector<std::vector<cell>>{
                  {"старый 04_01_2025",
                   "Отсутствуют колонки {}. Вместо данных будет указано значение Нет данных"}}));
    // The full name is cleaned on the way: runs of blanks become one, an empty name gets its text.
    EXPECT_EQ(described(read_output(common_list(all_sheet))),
              described(std::vector<std::vector<cell>>{
                  {"ООО РОМАШКА", "Общество с ограниченной ответственностью Ромашка", "25-50 тысяч",
                   "район Северный", "04.01.2025"},
                  {"НЕ ЗАПОЛНЕНО НАЗВАНИЕ ОРГАНИЗАЦИИ", "Не заполнено название организации", cell(), cell(),
                   "04.01.2025"},
              }));
}

TEST_F(list_series, a_blank_sheet_adds_no_rows_and_lists_the_columns_it_lacks) {
    write_workbook(data / utf8_path("пустой 02_01_2025.xlsx"), {{std::string(all_sheet), {}}});
    // Unlike the blank sheet, this one has its columns and lacks only rows, so it must not get a
    // row in the errors workbook.
    write_workbook(data / utf8_path("только заголовок 03_01_2025.xlsx"),
                   {{std::string(all_sheet), {{"Вакансия", "Зарплата"}}}});
    // One error row is enough for the box that points to the errors workbook; the wording about
    // sheets that are empty in every workbook belongs to runs without error rows.
    ASSERT_EQ(run(columns_file(folder, {"Вакансия", "Зарплата"}), all_sheet), nothing_gathered(all_sheet));
    EXPECT_EQ(described(read_output(errors_list())),
              described(std::vector<std::vector<cell>>{{"пустой 02_01_2025",
                                                        "Отсутствуют колонки {'Вакансия', 'Зарплата'}. "
                                                        "Вместо данных будет указано значение Нет данных"}}));
    // The common list is written even with no rows, with the wanted columns and the date column in
    // place.
    const table common = read_output(common_list(all_sheet));
    EXPECT_EQ(common.columns, (std::vector<std::string>{"Вакансия", "Зарплата", "Данные на"}));
    EXPECT_TRUE(common.rows.empty());
}

TEST_F(list_series, an_empty_sheet_name_lists_every_workbook_and_leaves_the_header_alone) {
    // Both workbooks have a good sheet, so nothing but the empty name keeps their rows out. The
    // name is not replaced by the first sheet or by a default one.
    write_workbook(data / utf8_path("а 01_01_2025.xlsx"),
                   {{std::string(all_sheet), {{"Вакансия"}, {"Повар"}}}});
    write_workbook(data / utf8_path("б 02_01_2025.xlsx"),
                   {{std::string(all_sheet), {{"Вакансия"}, {"Врач"}}}});
    const fs::path columns = columns_file(folder, {"Вакансия"});
    ASSERT_EQ(run(columns, ""), nothing_gathered(""));

    // The two blanks are intended: the empty sheet name stands between them.
    const table common = read_output(out / utf8_path("Общий список  10_20_30.xlsx"));
    EXPECT_EQ(common.columns, (std::vector<std::string>{"Вакансия", "Данные на"}));
    EXPECT_TRUE(common.rows.empty());
    // The message ends in a blank, after which the sheet name would follow.
    EXPECT_EQ(described(read_output(errors_list())),
              described(std::vector<std::vector<cell>>{{"а 01_01_2025", "Отсутствует лист "},
                                                       {"б 02_01_2025", "Отсутствует лист "}}));
}

TEST_F(list_series, normalises_education_industry_schedule_and_employment_type) {
    // Each column has a known spelling to replace, an empty cell, or both. An empty employment
    // type or schedule becomes "Не указан" and an empty industry gets its own text, while an empty
    // education stays empty. The text "" in the industry column is treated like an empty cell, and
    // the number 5 passes through unchanged.
    write_workbook(data / utf8_path("список 01_01_2025.xlsx"),
                   {{std::string(all_sheet),
                     {{"Образование", "Сфера деятельности", "График работы", "Тип занятости"},
                      {"Высшее-бакалавриат", cell(), "Гибкий график", cell()},
                      {"Среднее", "Медицина", cell(), "Удаленная"},
                      {cell(), "", "Сменный график", "Полная занятость"},
                      {"Высшее образование", 5, "Неполный рабочий день", "Удалённая"}}}});
    // The columns are asked for in the reverse order of the sheet, so each expected row below
    // reads from the employment type back to the education.
    const fs::path columns =
        columns_file(folder, {"Тип занятости", "График работы", "Сфера деятельности", "Образование"});
    ASSERT_EQ(run(columns, all_sheet), success);
    EXPECT_EQ(
        described(read_output(common_list(all_sheet))),
        described(std::vector<std::vector<cell>>{
            {"Не указан", "Режим гибкого рабочего времени", "Не указана сфера деятельности",
             "Высшее образование — бакалавриат", "01.01.2025"},
            {"Удалённая", "Не указан", "Медицина", "Среднее общее образование", "01.01.2025"},
            {"Полная занятость", "Сменная работа", "Не указана сфера деятельности", cell(), "01.01.2025"},
            {"Удалённая", "Неполный рабочий день/неполная рабочая неделя", 5, "Высшее образование",
             "01.01.2025"},
        }));
}

// ---- Tracked vacancies -------------------------------------------------------------------------

TEST_F(list_series, lists_a_vacancy_once_for_every_tracked_set_it_matches) {
    // Every kind of cell goes through the tracked list as it was read: a long text (its length
    // takes three bytes in the run's row store), a fraction, a date.
    const std::string long_text(20'000, 'x');
    // A date cell, which must come out of the tracked list as a date and not as a text or a
    // number.
    const cell published(date_time{2024, 12, 31, 0, 0, 0, 0});
    write_workbook(data / utf8_path("а 01_01_2025.xlsx"),
                   {{std::string(all_sheet),
                     {{"Вакансия", "Количество рабочих мест", "Требования", "Зарплата", "Опубликована"},
                      {"Повар-кассир", 1, long_text, 1.5, published},
                      {"Помощник повара", 2},
                      {cell(), 3},
                      {"Слесарь", 4}}}});
    // This workbook lacks the last three columns, so its row gets "Нет данных" there and the run
    // ends with the box about errors. In the first workbook the columns exist and the short rows
    // are just empty in them.
    write_workbook(data / utf8_path("б 02_01_2025.xlsx"),
                   {{std::string(all_sheet), {{"Вакансия", "Количество рабочих мест"}, {"ПОВАР", 5}}}});
    const fs::path tracked = folder / "отслеживаемые.xlsx";
    // Each row is a set of words with its exclusions. "повар" finds "ПОВАР" whatever the case, but
    // not "Помощник повара", which the exclusion takes out. "Кассир, " loses its comma, its blank
    // and its capital letter and becomes "кассир". A set of blanks is passed over, and "сантехник"
    // finds nothing and adds nothing.
    write_workbook(tracked, {{"Лист1",
                              {{"Слова", "Исключения"},
                               {"повар", "помощник"},
                               {"Кассир, ", cell()},
                               {"   ", "всё"},
                               {"заполнено", cell()},
                               {"сантехник", cell()}}}});
    const fs::path columns = columns_file(
        folder, {"Вакансия", "Количество рабочих мест", "Требования", "Зарплата", "Опубликована"});
    ASSERT_EQ(run(columns, all_sheet, testing::path_text(tracked)), errors_found);

    const table list = read_output(tracked_list(all_sheet));
    EXPECT_EQ(list.columns,
              (std::vector<std::string>{"Вакансия", "Количество рабочих мест", "Требования", "Зарплата",
                                        "Опубликована", "Данные на", "Ключевые_слова"}));
    const std::string no_data = "Нет данных";
    // The rows are ordered by tracked set first and by their place in the common list second, so
    // "Повар-кассир" appears for "повар" and again for "кассир". The vacancy without a name is
    // searched as "Не заполнено", which is how the word "заполнено" finds it.
    EXPECT_EQ(described(list), described(std::vector<std::vector<cell>>{
                                   {"Повар-кассир", 1, long_text, 1.5, published, "01.01.2025", "повар"},
                                   {"ПОВАР", 5, no_data, no_data, no_data, "02.01.2025", "повар"},
                                   {"Повар-кассир", 1, long_text, 1.5, published, "01.01.2025", "кассир"},
                                   {"Не заполнено", 3, cell(), cell(), cell(), "01.01.2025", "заполнено"},
                               }));
    // The common list keeps the vacancy without a name empty.
    const table common = read_output(common_list(all_sheet));
    // The third row is the one without a name. The text "Не заполнено" belongs to the tracked list
    // alone and must not leak into the common one.
    EXPECT_EQ(describe(common.rows.at(2).at(0)), describe(cell()));
}

TEST_F(list_series, tracked_sets_without_the_vacancy_column_fail_after_the_two_lists_are_written) {
    write_workbook(data / utf8_path("а 01_01_2025.xlsx"),
                   {{std::string(all_sheet), {{"Вакансия", "Зарплата"}, {"Повар", 1}}}});
    const fs::path tracked = folder / "отслеживаемые.xlsx";
    write_workbook(tracked, {{"Лист1", {{"Слова"}, {"повар"}}}});
    // The sheet has the vacancy column but the columns file does not ask for it, so the gathered
    // rows have nothing to search for the tracked word.
    const fs::path columns = columns_file(folder, {"Зарплата"});
    EXPECT_EQ(run(columns, all_sheet, testing::path_text(tracked)),
              outcome::error("Не найдено значение ('Вакансия',)"));
    // The failure comes after the common list and the errors workbook are in place, and they stay
    // there. The failures tested further below leave the folder empty.
    EXPECT_EQ(files_in(out),
              (std::vector<std::string>{"Общий список Вакансии со всеми статусами 10_20_30.xlsx",
                                        "Ошибки 10_20_30.xlsx"}));
}

TEST_F(list_series, a_tracked_file_with_a_header_row_alone_writes_no_tracked_list) {
    write_workbook(data / utf8_path("а 01_01_2025.xlsx"),
                   {{std::string(all_sheet), {{"Вакансия"}, {"Повар"}}}});
    const fs::path tracked = folder / "отслеживаемые.xlsx";
    // A header row without words under it means no tracked sets, which is no error.
    write_workbook(tracked, {{"Лист1", {{"Слова"}}}});
    ASSERT_EQ(run(columns_file(folder, {"Вакансия"}), all_sheet, testing::path_text(tracked)), success);
    EXPECT_FALSE(fs::exists(tracked_list(all_sheet)));
}

// ---- Failures ----------------------------------------------------------------------------------

TEST_F(list_series, failures_that_end_the_run_write_nothing) {
    const std::vector<cell> header{"Вакансия", "Адрес вакансии"};
    // `arrange` sets up the files of a case after the loop has emptied the folders. `tracked`
    // stands last with a default so that just the cases about a tracked file need to give one.
    struct row {
        const char* name;
        std::function<void()> arrange;
        std::vector<cell> columns;
        std::string sheet;
        outcome expected;
        std::string tracked = "Не выбрано";
    };
    const fs::path tracked = folder / "отслеживаемые.xlsx";
    const outcome move_files = outcome::error(messages::move_input_to_root);
    const std::vector<row> rows{
        {"only macro workbooks and lock files",
         [&] {
             write_workbook(data / utf8_path("а 01_01_2025.xlsm"), {{std::string(all_sheet), {header}}});
             write_workbook(data / utf8_path("~$б 01_01_2025.xlsx"), {{std::string(all_sheet), {header}}});
         },
         {"Вакансия"},
         std::string(all_sheet),
         outcome::error("В выбранной папке отсутствуют файлы Excel с расширением xlsx")},
        {"a column a missing one is made from",
         [&] {
             // The first workbook could be used, since its missing municipality is made from its
             // address. The second has neither the municipality nor the address, and this ends the
             // whole run instead of adding an error row, so the rows of the first are not written
             // either.
             write_workbook(data / utf8_path("а 01_01_2025.xlsx"),
                            {{std::string(all_sheet), {header, {"A", "B"}}}});
             write_workbook(data / utf8_path("б 02_01_2025.xlsx"),
                            {{std::string(all_sheet), {{"Вакансия"}, {"A"}}}});
         },
         {"Вакансия", "Муниципалитет"},
         std::string(all_sheet),
         outcome::error("Не найдено значение ('Адрес вакансии',)")},
        {"an end folder that is gone",
         [&] {
             write_workbook(data / utf8_path("а 01_01_2025.xlsx"), {{std::string(all_sheet), {header}}});
             // The folder is empty at this point, so a plain remove is enough. The box must be the
             // same as for other missing paths.
             fs::remove(out);
         },
         {"Вакансия"},
         std::string(all_sheet),
         move_files},
        {"a sheet name no file name can hold",
         [&] {
             // The workbook does not have this sheet either, but the box must be about the file
             // name, not about an empty result.
             write_workbook(data / utf8_path("а 01_01_2025.xlsx"), {{std::string(all_sheet), {header}}});
         },
         {"Вакансия"},
         "Лист/1",
         outcome::error(
             std::string(messages::choose_short_output) +
             "\nНазвание листа «Лист/1» не подходит для имени файла «Общий список Лист/1 10_20_30.xlsx»: в "
             "нём есть знаки, которых не может быть в имени файла")},
        {"a sheet name too long for a file name",
         [&] {
             // The name would be 13 characters of "Общий список ", 241 of the sheet and 14 of the
             // stamp and extension, 268 in all, while common file systems allow 255 bytes or
             // UTF-16 units.
             write_workbook(data / utf8_path("а 01_01_2025.xlsx"), {{std::string(all_sheet), {header}}});
         },
         {"Вакансия"},
         std::string(240, 'L') + "Ш",
         outcome::error(std::string(messages::choose_short_output) + "\nНазвание листа «" +
                        std::string(240, 'L') + "Ш» не подходит для имени файла «Общий список " +
                        std::string(240, 'L') +
                        "Ш 10_20_30.xlsx»: имя файла получается длиннее, чем допускает файловая система")},
        {"a data folder that does not exist",
         [&] { fs::remove_all(data); },
         {"Вакансия"},
         std::string(all_sheet),
         outcome::error("В выбранной папке отсутствуют файлы Excel с расширением xlsx")},
        {"a tracked word that is no expression",
         [&] {
             write_workbook(data / utf8_path("а 01_01_2025.xlsx"), {{std::string(all_sheet), {header}}});
             // The opening bracket is never closed, so the word is not a regular expression. The
             // words of the tracked file are therefore checked before a list is written.
             write_workbook(tracked, {{"Лист1", {{"Слова"}, {"повар("}}}});
         },
         {"Вакансия"},
         std::string(all_sheet),
         outcome::error("В файле отслеживаемых вакансий слово «повар(» не является правильным регулярным "
                        "выражением.\nИсправьте это слово (например, поставьте \\ перед скобкой) и запустите "
                        "обработку снова"),
         testing::path_text(tracked)},
        {"a tracked file that is no workbook",
         [&] {
             write_workbook(data / utf8_path("а 01_01_2025.xlsx"), {{std::string(all_sheet), {header}}});
             std::ofstream(tracked, std::ios::binary) << "не книга";
         },
         {"Вакансия"},
         std::string(all_sheet),
         outcome::error(
             "Не удалось прочитать файл отслеживаемых вакансий. Файл «отслеживаемые.xlsx» не является "
             "книгой Excel (.xlsx)"),
         testing::path_text(tracked)},
        {"a tracked file that is not there",
         [&] {
             write_workbook(data / utf8_path("а 01_01_2025.xlsx"), {{std::string(all_sheet), {header}}});
             // The loop empties the data and out folders only, so the tracked file left by the
             // cases above has to be removed here.
             fs::remove(tracked);
         },
         {"Вакансия"},
         std::string(all_sheet),
         move_files,
         testing::path_text(tracked)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(data);
        fs::create_directories(data);
        fs::remove_all(out);
        fs::create_directories(out);
        r.arrange();
        EXPECT_EQ(run(columns_file(folder, r.columns), r.sheet, r.tracked), r.expected);
        // One case removes the output folder, and iterating over a missing folder would throw.
        if (fs::exists(out)) {
            EXPECT_TRUE(files_in(out).empty());
        }
    }
}

TEST_F(list_series, a_missing_columns_file_asks_to_move_the_files) {
    write_workbook(data / utf8_path("а 01_01_2025.xlsx"), {{std::string(all_sheet), {{"Вакансия"}}}});
    // The data folder and its list are in order, so the box can come only from the columns file.
    EXPECT_EQ(run(folder / "нет.xlsx", all_sheet), outcome::error(messages::move_input_to_root));
    EXPECT_TRUE(files_in(out).empty());
}

TEST_F(list_series, a_cancelled_run_writes_nothing) {
    for (int i = 1; i <= 3; ++i) {
        write_workbook(data / utf8_path("список 0" + std::to_string(i) + "_01_2025.xlsx"),
                       {{std::string(all_sheet), {{"Вакансия"}, {"Повар"}}}});
    }
    run_context context = at_10_20_30();
    // The test keeps its own pointer to the cancellation so that the status callback can request
    // it while the run holds the other. Both callbacks capture local variables by reference, which
    // is sound because the run is over before they go out of scope.
    auto cancel = std::make_shared<cancellation>();
    context.cancel = cancel;
    std::vector<std::string> traced;
    context.trace = [&traced](std::string_view line) { traced.emplace_back(line); };
    context.status = [&cancel](const run_status& status) {
        // The request is made from inside the run, at the status text for the second of three
        // workbooks, so the moment does not depend on timing.
        if (status.text.find("2 из 3") != std::string::npos) {
            cancel->request();
        }
    };
    EXPECT_EQ(run(columns_file(folder, {"Вакансия"}), all_sheet, "Не выбрано", context),
              outcome::stopped(messages::run_cancelled));
    EXPECT_TRUE(files_in(out).empty());
    // The third name is expected too, so a request made at the second status does not stop the run
    // before the third workbook has been traced. What must not happen is that a result is written.
    EXPECT_EQ(traced, (std::vector<std::string>{"список 01_01_2025.xlsx", "список 02_01_2025.xlsx",
                                                "список 03_01_2025.xlsx"}));
}

// ---- The plain operations ----------------------------------------------------------------------

TEST(list_salary_category, closes_each_band_on_the_right) {
    struct row {
        cell salary;
        cell category;
    };
    // The edges are the whole numbers below each round sum: 24999 is still in the first band,
    // while 24999.5 is already in the second, as is 25000. The first band begins just above -1, so
    // -0.5 has a category and -1 has none. A text holding a number with blanks around it counts as
    // that number; other texts and empty cells get an empty category.
    const std::vector<row> rows{
        {0, "До 25 тысяч"},     {24999, "До 25 тысяч"}, {24999.5, "25-50 тысяч"}, {25000, "25-50 тысяч"},
        {49999, "25-50 тысяч"}, {50000, "50-75 тысяч"}, {99999, "75-100 тысяч"},  {100000, "Свыше 100 тысяч"},
        {-0.5, "До 25 тысяч"},  {-1, cell()},           {cell(), cell()},         {" 30000 ", "25-50 тысяч"},
        {"договорная", cell()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(describe(r.salary));
        EXPECT_EQ(describe(list_salary_category(r.salary)), describe(r.category));
    }
}

TEST(create_missing_cols, removes_the_derived_names_and_fills_the_rest) {
    // The list is changed in place: names that can be derived are taken out, and what stays is
    // what the run reports as missing. The derived columns are added first and the filled ones
    // after them, so "Зарплата" comes last although it stands first in this list.
    std::vector<std::string> missing{"Зарплата", "Муниципалитет", "Категория минимальной зарплаты"};
    const table sheet = create_missing_cols(
        missing, make_table({"Адрес вакансии", "Минимальная зарплата"}, {{"обл, Город Н", 100000}}));
    EXPECT_EQ(missing, std::vector<std::string>{"Зарплата"});
    EXPECT_EQ(sheet.columns,
              (std::vector<std::string>{"Адрес вакансии", "Минимальная зарплата", "Муниципалитет",
                                        "Категория минимальной зарплаты", "Зарплата"}));
    // "обл, Город Н" gives the part after the comma, and 100000 falls in the highest band.
    // "Зарплата" has no source and gets the fixed text.
    EXPECT_EQ(sheet.rows.at(0),
              (table_row{"обл, Город Н", 100000, "Город Н", "Свыше 100 тысяч", "Нет данных"}));

    // The category needs the minimum salary, and a column called just "Зарплата" does not serve in
    // its place. The table has no rows, so the check is on the columns and not on the cells.
    std::vector<std::string> no_salary{"Категория минимальной зарплаты"};
    EXPECT_THROW(
        {
            try {
                (void)create_missing_cols(no_salary, make_table({"Зарплата"}));
            } catch (const missing_key& e) {
                EXPECT_EQ(e.name(), "Минимальная зарплата");
                // Thrown again so that the EXPECT_THROW around it sees the exception; the inner
                // catch is there to check the name it carries, which is that of the missing source
                // and not of the derived column.
                throw;
            }
        },
        missing_key);
}

}  // namespace
}  // namespace orvella::time_series
