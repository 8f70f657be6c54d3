/*
 * Runs the entry point prepare_form_one_employment over folders of small Form 1 workbooks and
 * reads back what it wrote. The helpers build a workbook from blocks of five lines of 23 counts,
 * the fixture runs the job on a data folder, and each test compares the outcome box, the scan
 * trace or the cells of the three output workbooks. The clock is fixed by the run context, so the
 * output names are known beforehand. A test has to write its input before the run and read the
 * outputs after it. Expected row numbers rest on write_form's layout, where the first data line is
 * sheet row 6.
 */
#include "monitoring/form_one_five_row.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.hpp"
#include "jobs/job_frame.hpp"
#include "support/test_support.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::monitoring {
namespace {

namespace fs = std::filesystem;
using orvella::testing::temp_folder;
using orvella::testing::utf8_path;

using line_values = std::vector<std::int64_t>;  // the 23 count columns 05 to 27

/// A line whose columns 05, 06 and 07 are given and the rest 0.
line_values line(std::int64_t total, std::int64_t employed, std::int64_t entrepreneurs) {
    // The index of a value is its column number minus 5: index 0 is column 05, index 7 is column
    // 12 and index 22 is column 27.
    line_values values(23, 0);
    values[0] = total;
    values[1] = employed;
    values[2] = entrepreneurs;
    return values;
}

/// Five lines that meet every rule.
std::vector<line_values> good_block() {
    return {line(10, 6, 4), line(4, 2, 2), line(2, 1, 1), line(3, 3, 0), line(1, 0, 1)};
}

/// One specialty's lines: the code cell of each line (an empty text gives an empty cell) and its
/// count values.
struct block {
    // Runs parallel to `lines`: write_form reads codes[idx] for each line, so there must be at
    // least as many codes as lines.
    std::vector<std::string> codes;
    std::vector<line_values> lines;
};

// Gives the same code to each line, as the form requires within a block. More than five lines make
// several blocks of one specialty.
block uniform(std::string code, std::vector<line_values> lines = good_block()) {
    // A braced list is evaluated from left to right, so the size is taken before the lines are
    // moved out.
    return block{std::vector<std::string>(lines.size(), code), std::move(lines)};
}

// The column names as the form defines them. The tests bend a copy of this row to produce header
// faults.
std::vector<cell> form_header() {
    return {form_one_columns.begin(), form_one_columns.end()};
}

/// The header of an old form: the numbers 1 to 28 and 30 as numeric cells.
std::vector<cell> numbers_header() {
    // Numeric cells read as "1" to "9" without the leading zero, which is what sets them apart
    // from the form's "01" to "09"; from 10 on the text is the same.
    std::vector<cell> header;
    for (int number = 1; number <= 28; ++number) {
        header.emplace_back(number);
    }
    // The form has no column 29, so the row has 29 cells with 30 in the last one.
    header.emplace_back(30);
    return header;
}

/// Writes a Form 1 workbook: title rows 1 to 4, the header on row 5, the blocks from row 6 with
/// counts as numbers.
void write_form(const fs::path& file, const std::vector<block>& blocks,
                std::vector<cell> header = form_header(), std::string_view sheet_name = form_one_sheet,
                std::vector<std::vector<cell>> after = {}) {
    // A new workbook already has one sheet; it is renamed rather than joined by a second, so the
    // file holds just the sheet under test.
    cell_workbook book;
    cell_sheet& sheet = book.sheets().front();
    sheet.name = std::string(sheet_name);
    sheet.append({cell("Форма 1. Сведения о трудоустройстве выпускников")});
    // The empty rows matter: together with the two title rows they put the header on row 5.
    sheet.append({});
    sheet.append({cell("Наименование ПОО"), cell("Колледж")});
    sheet.append({});
    sheet.append(std::move(header));
    for (const block& current : blocks) {
        for (std::size_t idx = 0; idx < current.lines.size(); ++idx) {
            // The line number starts again after five lines: idx 4 gives "05", idx 5 gives "01"
            // and idx 7 gives "03".
            std::vector<cell> row{cell("0" + std::to_string(idx % 5 + 1))};
            // An empty code becomes a cell without a value, whereas a code of one space is written
            // as text; the tests use both.
            row.push_back(current.codes[idx].empty() ? cell() : cell(current.codes[idx]));
            row.emplace_back("Очная");
            row.emplace_back("Бюджет");
            // After four leading cells the 23 counts fill sheet columns E to AA, which are 05 to
            // 27. Columns 28 and 30 get no cell.
            for (const std::int64_t value : current.lines[idx]) {
                row.emplace_back(value);
            }
            sheet.append(std::move(row));
        }
    }
    // Rows placed under the last block, for input that has something below the table.
    for (auto& row : after) {
        sheet.append(std::move(row));
    }
    book.save(file);
}

// The time of day ends up in the output names as 14_05_09, so a change here has to be made in the
// three name constants as well.
run_context context_at_14_05_09() {
    run_context context;
    context.now = date_time{2026, 12, 15, 14, 5, 9, 0};
    return context;
}

// The expected file names, with the time of context_at_14_05_09 written out.
constexpr std::string_view check_tables_name =
    "Данные для проверки правильности заполнения файлов от 14_05_09.xlsx";
constexpr std::string_view full_table_name = "Полная таблица Форма 1 пятистрочная от 14_05_09.xlsx";
constexpr std::string_view errors_name = "ОШИБКИ Форма 1 пятистрочная от 14_05_09.xlsx";

// Compared as a whole with the cell's text, so spacing, inner line breaks and the trailing space
// all count. Adjacent literals are joined with nothing between them.
const std::string header_message =
    "Возможно старая версия формы сбора данных.Строка с номерами колонок (01,02,03,05 ... 28,30 как в "
    "исходной "
    "форме)\n должна находиться на 5 строке!\n указанные колонки являются лишними.Колонки с названимем "
    "Unnamed "
    "означаеют что на листе есть данные без заголовка в виде цифр на 5 строке  ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ "
    "!!! ";
// Expected once per workbook with an empty location, after the rows that name a range of lines.
const std::string invalid_codes =
    "Некорректные значения в колонке 02 Код и наименование профессии/специальности.Вместо кода присутствует "
    "дата, "
    "и т.п. проверьте правильность заполнения колонки 02!!!";
// The closing row of a workbook that failed a check of its lines or codes. Faults that stop the
// reading earlier, such as a wrong header or a missing sheet, give their own single row without
// this one.
const std::string rejected = "В файле обнаружены ошибки!!! ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!!";

/// The rows of a written sheet, read back in value mode under its first row.
table read_back(const fs::path& file, std::string_view sheet) {
    // Value mode keeps numbers as numbers, so the tests can compare with cell(30) and ask
    // is_whole. Row 1 becomes the column names and is not counted among the rows.
    return read_sheet(file, sheet, {.header_row = 1, .mode = read_mode::value});
}

/// The error rows of the errors workbook, every cell as text.
std::vector<std::vector<std::string>> read_errors(const fs::path& file) {
    // Text mode turns an empty location cell into an empty string, which the expected rows write
    // as "".
    const table errors = read_sheet(file, "Sheet", {.header_row = 1, .mode = read_mode::text});
    // An EXPECT, because the fatal ASSERT macros can only be used in functions that return void.
    EXPECT_EQ(errors.columns, (std::vector<std::string>{"Название файла", "Строка или колонка с ошибкой",
                                                        "Описание ошибки"}));
    std::vector<std::vector<std::string>> rows;
    for (const table_row& row : errors.rows) {
        std::vector<std::string> texts;
        for (const cell& value : row) {
            texts.push_back(value.to_text());
        }
        rows.push_back(std::move(texts));
    }
    return rows;
}

// GoogleTest builds a new fixture for each test, so each one has its own folder and an empty
// trace. Input goes into data() and results come from out(). SetUp creates only the data folder;
// the output folder is left to the run.
class form_one_run : public ::testing::Test {
  protected:
    fs::path data() const { return folder / "ПОО"; }
    fs::path out() const { return folder / "Итог"; }
    fs::path output(std::string_view name) const { return out() / utf8_path(name); }

    void SetUp() override { fs::create_directories(data()); }

    // Runs the job on the fixture's two folders with the fixed clock. The trace is added to, not
    // cleared, so a test that runs twice would find the names of both runs in it.
    outcome run() {
        run_context context = context_at_14_05_09();
        context.trace = [this](std::string_view text) { trace.emplace_back(text); };
        return prepare_form_one_employment({.data_folder = orvella::testing::path_text(data()),
                                            .output_dir = orvella::testing::path_text(out())},
                                           context);
    }

    /// Runs over one workbook and gives the rows of the errors workbook.
    std::vector<std::vector<std::string>> errors_of(const std::vector<block>& blocks,
                                                    std::vector<cell> header = form_header(),
                                                    std::vector<std::vector<cell>> after = {}) {
        // The workbook is always К.xlsx, so a loop over cases replaces the input of the case
        // before, and "К" is the file name expected in the error rows.
        write_form(data() / "К.xlsx", blocks, std::move(header), form_one_sheet, std::move(after));
        (void)run();
        return read_errors(output(errors_name));
    }

    temp_folder folder;
    // The texts given to context.trace in the order of the scan: the workbook names without their
    // extension.
    std::vector<std::string> trace;
};

// The location of a header fault lists the columns that are too many, written as a set. A column
// that is merely missing leaves that set empty, shown as "set()", but the workbook is still
// refused.
TEST_F(form_one_run, header_faults_name_the_surplus_columns) {
    struct row {
        std::string name;
        std::vector<cell> header;
        std::string location;
    };
    std::vector<cell> with_29 = form_header();
    // Inserted before the last cell, so the row ends in 28, 29, 30 and 29 is the only difference
    // from the form.
    with_29.insert(with_29.end() - 1, cell("29"));
    std::vector<cell> without_30 = form_header();
    without_30.pop_back();
    const row cases[] = {
        // 10 to 28 and 30 read as the form's names; only 1 to 9 are surplus.
        {"numbers_instead_of_texts", numbers_header(), "{'1', '2', '3', '4', '5', '6', '7', '8', '9'}"},
        {"extra_29", with_29, "{'29'}"},
        {"missing_30", without_30, "set()"},
    };
    for (const row& current : cases) {
        SCOPED_TRACE(current.name);
        const auto errors = errors_of({uniform("09.02.07 ИС")}, current.header);
        // One row only: the blocks are good, and a header fault is not followed by the closing
        // rejection row.
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_EQ(errors[0], (std::vector<std::string>{"К", current.location, header_message}));
    }
}

TEST_F(form_one_run, data_right_of_column_30_makes_an_unnamed_column) {
    // A note in the title rows, right of the last column, widens the table as much as data would;
    // one in the sheet's last column adds the columns up to 256 and its own, not 16,354 names.
    block good = uniform("09.02.07 ИС");
    // The counterpart without a note: two empty rows below the block do not count as surplus data.
    const auto errors = errors_of({good}, form_header(), {{}, {}});
    ASSERT_EQ(errors.size(), 0U);

    std::string far_names = "{";
    // Names use zero-based positions. The form fills 0 to 28, so the surplus starts at 29; the
    // loop gives 29 to 255, and the note's own position 16383 is added after it.
    for (int column = 29; column < 256; ++column) {
        far_names += "'Unnamed: " + std::to_string(column) + "', ";
    }
    far_names += "'Unnamed: 16383'}";
    struct row {
        std::size_t note_column;
        std::string surplus;
    };
    for (const row& r : {row{30, "{'Unnamed: 29', 'Unnamed: 30'}"}, row{16'383, far_names}}) {
        SCOPED_TRACE(r.note_column);
        cell_workbook book;
        book.sheets().front().name = std::string(form_one_sheet);
        // The note's position is zero-based too, hence one cell more. With 30 the row has 31
        // cells, two beyond the form's 29, so positions 29 and 30 both get a name.
        std::vector<cell> title(r.note_column + 1);
        title[r.note_column] = cell("примечание");
        book.sheets().front().append(std::move(title));
        book.sheets().front().append({});
        book.sheets().front().append({});
        book.sheets().front().append({});
        std::vector<cell> header;
        for (const std::string_view name : form_one_columns) {
            header.emplace_back(name);
        }
        // No data lines follow; the header row alone is enough to bring about the fault.
        book.sheets().front().append(std::move(header));
        book.save(data() / "К.xlsx");
        (void)run();
        const auto noted = read_errors(output(errors_name));
        ASSERT_EQ(noted.size(), 1U);
        EXPECT_EQ(noted[0], (std::vector<std::string>{"К", r.surplus, header_message}));
    }
}

// Each case breaks as little as possible, so the expected rows show one check at a time. Blocks
// take five sheet rows from row 6: the first is 6 to 10, the second 11 to 15.
TEST_F(form_one_run, each_rule_fails_with_its_exact_location) {
    struct row {
        std::string name;
        std::vector<block> blocks;
        std::vector<std::vector<std::string>> errors;
    };
    std::vector<line_values> line3_over_line2 = good_block();
    line3_over_line2[2] = line(4, 0, 3);  // column 07: line 3 is 3, line 2 is 2
    line3_over_line2[2][7] = 1;           // column 12: line 3 is 1, line 2 is 0
    std::vector<line_values> sum_off_by_one = good_block();
    sum_off_by_one[0][1] = 5;  // column 05 is 10, columns 06 to 27 add up to 9
    std::vector<line_values> line5_over_line1 = good_block();
    line5_over_line1[4] = line(11, 0, 11);
    const std::string first_rule = "Не выполняется условие: стр. 03 <= стр. 02 ";
    const std::string second_rule =
        "Не выполняется условие: стр.02<= стр.01 или стр.04<= стр.01 или стр.05<= стр.01 ";
    const std::string third_rule = "Не выполняется условие: гр. 05 = сумма(с гр.06 по гр.27)";
    // Four blank codes below a filled one count both as differing and as unfilled, and then as
    // invalid codes, hence three rows before the rejection. The date is the same on all five
    // lines, so it only fails as a code.
    const row cases[] = {
        {"line3_over_line2_in_two_columns",
         {uniform("09.02.07 ИС"), uniform("01.01.01 Агро", line3_over_line2)},
         {{"К", "Диапазон строк 11 - 15, колонка 07", first_rule},
          {"К", "Диапазон строк 11 - 15, колонка 12", first_rule},
          {"К", "", rejected}}},
        {"sum_off_by_one",
         {uniform("09.02.07 ИС", sum_off_by_one)},
         {{"К", "Строка 6", third_rule}, {"К", "", rejected}}},
        {"line5_over_line1",
         {uniform("09.02.07 ИС", line5_over_line1)},
         {{"К", "Диапазон строк 6 - 10, колонка 05", second_rule},
          {"К", "Диапазон строк 6 - 10, колонка 07", second_rule},
          {"К", "", rejected}}},
        {"code_on_the_first_line_only",
         {block{{"09.02.07 ИС", "", "", "", ""}, good_block()}},
         {{"К", "Диапазон строк 6 - 10",
           "В колонке Код и наименование в указанном диапазоне обнаружены отличающиеся значения"},
          {"К", "Диапазон строк 6 - 10",
           "В колонке Код и наименование в указанном диапазоне обнаружены незаполненные ячейки"},
          {"К", "", invalid_codes},
          {"К", "", rejected}}},
        {"a_date_instead_of_a_code",
         {uniform("01.09.2023")},
         {{"К", "", invalid_codes}, {"К", "", rejected}}},
    };
    for (const row& current : cases) {
        SCOPED_TRACE(current.name);
        EXPECT_EQ(errors_of(current.blocks), current.errors);
    }
}

TEST_F(form_one_run, a_count_written_in_words_counts_zero_and_breaks_the_sum) {
    // Line 1's column 06 (sheet row 6, column F) holds "5,0".
    cell_workbook book;
    cell_sheet& sheet = book.sheets().front();
    sheet.name = std::string(form_one_sheet);
    // Four empty rows stand in for the title rows and keep the header on row 5.
    sheet.rows.resize(4);
    std::vector<cell> header;
    for (const std::string_view name : form_one_columns) {
        header.emplace_back(name);
    }
    sheet.append(std::move(header));
    for (const line_values& values : good_block()) {
        std::vector<cell> row{cell("01"), cell("09.02.07 ИС"), cell(), cell()};
        for (const std::int64_t value : values) {
            row.emplace_back(value);
        }
        sheet.append(std::move(row));
    }
    sheet.rows[5][5] = cell("5,0");
    book.save(data() / "К.xlsx");
    (void)run();
    EXPECT_EQ(read_errors(output(errors_name)),
              (std::vector<std::vector<std::string>>{
                  {"К", "Диапазон строк 6 - 10, колонка 06",
                   "Не выполняется условие: стр.02<= стр.01 или стр.04<= стр.01 или стр.05<= стр.01 "},
                  {"К", "Строка 6", "Не выполняется условие: гр. 05 = сумма(с гр.06 по гр.27)"},
                  {"К", "", rejected}}));
}

TEST_F(form_one_run, an_empty_first_line_under_the_header_is_the_general_failure_and_writes_nothing) {
    // Good workbooks stand before and after the failing one, so the test also shows that the
    // accepted А is not written out on its own.
    write_form(data() / "А.xlsx", {uniform("09.02.07 ИС")});
    // Б: the first line empty in 02 to 27, a specialty below it.
    cell_workbook book;
    cell_sheet& sheet = book.sheets().front();
    sheet.name = std::string(form_one_sheet);
    sheet.rows.resize(4);
    std::vector<cell> header;
    for (const std::string_view name : form_one_columns) {
        header.emplace_back(name);
    }
    sheet.append(std::move(header));
    // Only column 01 is filled, so the first data row is blank in the columns that are checked.
    sheet.append({cell("01")});
    sheet.append(
        {cell("02"), cell("09.02.07 ИС"), cell(), cell(), cell(std::int64_t{1}), cell(std::int64_t{1})});
    book.save(data() / "Б.xlsx");
    write_form(data() / "В.xlsx", {uniform("09.02.07 ИС")});

    // This failure is the outcome of the whole run and names the workbook, unlike the faults that
    // become rows of the errors workbook.
    EXPECT_EQ(run(),
              outcome::error("При обработке файла Б возникла ошибка !!!\nПроверьте файл на соответствие "
                             "шаблону Формы 1 (пятистрочная)"));
    // An output folder that was never created and one that is empty both pass.
    EXPECT_FALSE(fs::exists(out()) && !fs::is_empty(out()));
}

TEST_F(form_one_run, an_empty_first_code_above_a_blank_line_rejects_the_workbook) {
    block first_blank = uniform("09.02.07 ИС");
    // One space, so write_form writes a text cell here and not an empty one; the run still has to
    // treat the code as unfilled.
    first_blank.codes[0] = " ";
    // The row below the block has text in column 01 only and is blank from column 02 on.
    const auto errors = errors_of({first_blank}, form_header(), {{cell("итого")}});
    EXPECT_EQ(errors,
              (std::vector<std::vector<std::string>>{{"К", "",
                                                      "В колонке 02 на первой строке не заполнен код "
                                                      "специальности. ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! "}}));
}

// No input is not an error: all three workbooks are written, and the box is the one for success.
TEST_F(form_one_run, an_empty_folder_writes_every_workbook_with_header_rows_only) {
    EXPECT_EQ(run(), outcome::info("Данные успешно обработаны.Ошибок не обнаружено"));
    EXPECT_EQ(list_sheet_names(output(check_tables_name)), (std::vector<std::string>{"Sheet"}));
    EXPECT_EQ(list_sheet_names(output(full_table_name)),
              (std::vector<std::string>{"5 строк", "1 строка (Всего выпускников)"}));
    for (const std::string_view sheet : {"5 строк", "1 строка (Всего выпускников)"}) {
        const table summary = read_back(output(full_table_name), sheet);
        // The code, the line name and the 23 counts make 25 columns.
        EXPECT_EQ(summary.column_count(), 25U);
        EXPECT_EQ(summary.row_count(), 0U);
    }
    EXPECT_TRUE(read_errors(output(errors_name)).empty());
}

TEST_F(form_one_run, a_run_cancelled_during_the_scan_writes_nothing) {
    for (const char* name : {"А.xlsx", "Б.xlsx", "В.xlsx"}) {
        write_form(data() / name, {uniform("09.02.07 ИС")});
    }
    run_context context = context_at_14_05_09();
    // Shared by the context and the trace callback, so the request made during the scan reaches
    // the running job.
    auto cancel = std::make_shared<cancellation>();
    context.cancel = cancel;
    context.trace = [&](std::string_view workbook) {
        trace.emplace_back(workbook);
        // The request comes when the second workbook is announced. The trace must end there, which
        // shows that the scan did not go on to В.
        if (workbook == "Б")
            cancel->request();
    };
    const monitoring_input input{.data_folder = orvella::testing::path_text(data()),
                                 .output_dir = orvella::testing::path_text(out())};
    // Goes through jobs::run_entry, where the fixture's run() calls the entry directly; the
    // cancelled box is checked on what this call returns.
    const outcome result = jobs::run_entry<monitoring_input>(prepare_form_one_employment, input, context);
    EXPECT_EQ(result.kind, outcome::box::cancelled);
    EXPECT_EQ(trace, (std::vector<std::string>{"А", "Б"}));
    EXPECT_FALSE(fs::exists(out()) && !fs::is_empty(out()));
}

TEST_F(form_one_run, a_missing_data_folder_asks_to_move_the_files) {
    // SetUp made the folder and nothing was put in it, so it can be removed without its contents.
    fs::remove(data());
    EXPECT_EQ(run(), outcome::error(messages::move_input_to_root));
}

// ---- The whole run over a folder of a dozen workbooks ---------------------------------------------

TEST_F(form_one_run, checks_a_folder_of_colleges_and_adds_up_the_accepted_ones) {
    // The codes 09, 35 and 43 give the ascending order in which the summary rows and the check
    // sheets are expected.
    const std::string it = "09.02.07 Информационные системы и программирование";
    const std::string agro = "35.02.16 Эксплуатация и ремонт сельскохозяйственной техники";
    const std::string cook = "43.01.09 Повар, кондитер";

    // Accepted: А (two specialties), Б (the same IT specialty), Л (two blocks of cooks and two more
    // lines of a part-block).
    write_form(data() / "01 Колледж А.xlsx", {uniform(it), uniform(agro)});
    // Doubling all counts keeps every rule true, and the sums with А's lines come out as three
    // times good_block.
    std::vector<line_values> doubled;
    for (const line_values& values : good_block()) {
        line_values twice = values;
        for (auto& value : twice)
            value *= 2;
        doubled.push_back(twice);
    }
    write_form(data() / "02 Колледж Б.xlsx", {uniform(it, doubled)});
    std::vector<line_values> cook_lines = good_block();
    for (const line_values& values : good_block())
        cook_lines.push_back(values);
    cook_lines.push_back(line(1, 1, 0));
    cook_lines.push_back(line(1, 1, 0));
    write_form(data() / "11 Колледж Л.xlsx", {uniform(cook, cook_lines)});

    // Rejected.
    std::vector<line_values> bad_first = good_block();
    bad_first[2][2] = 3;
    bad_first[2][0] = 4;
    write_form(data() / "03 Колледж В.xlsx", {uniform(it, bad_first)});
    write_form(data() / "04 Колледж Г.xlsx", {uniform(it)}, numbers_header());
    write_form(data() / "05 Колледж Д.xlsx", {uniform(it)}, form_header(), "Лист1");
    // Refused by its extension without being opened: it gets an error row but does not appear in
    // the trace.
    std::ofstream(data() / "06 Колледж Е.xls") << "old";
    // The extension is right but the content is not a workbook, so it is traced and then fails to
    // be read.
    std::ofstream(data() / "07 Колледж Ж.xlsx") << "not a workbook";
    write_form(data() / "08 Колледж З.xlsx", {block{{it, "", "", "", ""}, good_block()}});
    block blank_first = uniform(it);
    blank_first.codes[0] = "";
    write_form(data() / "09 Колледж И.xlsx", {blank_first}, form_header(), form_one_sheet, {{cell("Итого")}});
    // К is rejected by a rule after its codes were read: its spelling of the agro name is the last one
    // the run sees, and the summary shows it.
    std::vector<line_values> bad_sum = good_block();
    bad_sum[1][1] = 1;
    write_form(data() / "10 Колледж К.xlsx", {uniform(agro + " ", bad_sum)});
    // The lock file a spreadsheet program leaves beside an open workbook; it must show up neither
    // in the trace nor among the errors.
    std::ofstream(data() / "~$01 Колледж А.xlsx") << "lock";
    std::vector<line_values> bad_total = good_block();
    bad_total[0][0] = 11;
    // The cooks' block is good and the IT block starts on sheet row 11. The whole workbook is
    // rejected for that one line, so its cooks must not reach the totals either.
    write_form(data() / "12 Колледж М.xlsx", {uniform(cook), uniform(it, bad_total)});

    std::vector<std::string> stages;
    run_context context = context_at_14_05_09();
    context.trace = [this](std::string_view text) { trace.emplace_back(text); };
    context.status = [&stages](const run_status& status) {
        // Keeps only the statuses that open a stage and drops the progress reports within it.
        if (status.stage_begins)
            stages.push_back(status.text);
    };
    const outcome result = prepare_form_one_employment({.data_folder = orvella::testing::path_text(data()),
                                                        .output_dir = orvella::testing::path_text(out())},
                                                       context);
    // The box reports an error although all three workbooks are written, as the reads below show.
    EXPECT_EQ(result.kind, outcome::box::error);
    EXPECT_EQ(
        result.text,
        "Обнаружены ошибки в обрабатываемых файлах.\nНазвания файлов с ошибками и ошибки вы можете найти в "
        "файле Ошибки.\nИсправьте ошибки и запустите повторную обработку для того чтобы получить полный "
        "результат.");
    EXPECT_EQ(trace, (std::vector<std::string>{"01 Колледж А", "02 Колледж Б", "03 Колледж В", "04 Колледж Г",
                                               "05 Колледж Д", "07 Колледж Ж", "08 Колледж З", "09 Колледж И",
                                               "10 Колледж К", "11 Колледж Л", "12 Колледж М"}));
    ASSERT_GE(stages.size(), 2U);
    EXPECT_EQ(stages.front().rfind("Проверка файлов", 0), 0U) << stages.front();
    EXPECT_EQ(stages.back().rfind("Запись книг", 0), 0U) << stages.back();

    // The errors workbook, in scan order.
    const std::string first_rule = "Не выполняется условие: стр. 03 <= стр. 02 ";
    const std::string third_rule = "Не выполняется условие: гр. 05 = сумма(с гр.06 по гр.27)";
    const auto errors = read_errors(output(errors_name));
    // В, К and М give two rows each, З four, and Г, Д, Е, Ж and И one each: 6 + 4 + 5 = 15. The
    // refused .xls stands in its place by name among the others.
    ASSERT_EQ(errors.size(), 15U);
    EXPECT_EQ(errors[0],
              (std::vector<std::string>{"03 Колледж В", "Диапазон строк 6 - 10, колонка 07", first_rule}));
    EXPECT_EQ(errors[1], (std::vector<std::string>{"03 Колледж В", "", rejected}));
    EXPECT_EQ(errors[2][0], "04 Колледж Г");
    EXPECT_EQ(errors[2][2], header_message);
    EXPECT_EQ(errors[3], (std::vector<std::string>{"05 Колледж Д", "",
                                                   "Не найден лист с названием Форма 1 пятистрочная !!! "}));
    EXPECT_EQ(errors[4], (std::vector<std::string>{
                             "06 Колледж Е", "",
                             "Расширение файла НЕ XLSX! Программа обрабатывает только XLSX ДАННЫЕ ФАЙЛА "
                             "НЕ ОБРАБОТАНЫ !!! "}));
    EXPECT_EQ(errors[5],
              (std::vector<std::string>{"07 Колледж Ж", "",
                                        "Не удалось прочитать файл! Отключите фильтры в файле, проверьте "
                                        "файл на целостность и соответствие шаблону"}));
    EXPECT_EQ(errors[6][1], "Диапазон строк 6 - 10");
    EXPECT_EQ(errors[7][1], "Диапазон строк 6 - 10");
    EXPECT_EQ(errors[8], (std::vector<std::string>{"08 Колледж З", "", invalid_codes}));
    EXPECT_EQ(errors[9], (std::vector<std::string>{"08 Колледж З", "", rejected}));
    EXPECT_EQ(errors[10][0], "09 Колледж И");
    EXPECT_EQ(errors[10][2],
              "В колонке 02 на первой строке не заполнен код специальности. ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ");
    EXPECT_EQ(errors[11], (std::vector<std::string>{"10 Колледж К", "Строка 7", third_rule}));
    EXPECT_EQ(errors[12], (std::vector<std::string>{"10 Колледж К", "", rejected}));
    EXPECT_EQ(errors[13], (std::vector<std::string>{"12 Колледж М", "Строка 11", third_rule}));
    EXPECT_EQ(errors[14], (std::vector<std::string>{"12 Колледж М", "", rejected}));
    const std::string errors_sheet =
        orvella::testing::read_zip_part(output(errors_name), "xl/worksheets/sheet1.xml");
    // The searched text stops before the closing quote, so a width with a fraction after 50
    // matches too.
    EXPECT_NE(errors_sheet.find(R"(<col min="1" max="1" width="50)"), std::string::npos);
    EXPECT_NE(errors_sheet.find(R"(<col min="2" max="2" width="40)"), std::string::npos);
    EXPECT_NE(errors_sheet.find(R"(<col min="3" max="3" width="50)"), std::string::npos);

    // The full table: per code, ascending, five lines; the agro name as К spelled it last.
    EXPECT_EQ(list_sheet_names(output(full_table_name)),
              (std::vector<std::string>{"5 строк", "1 строка (Всего выпускников)"}));
    const table summary = read_back(output(full_table_name), "5 строк");
    std::vector<std::string> expected_columns{"Код специальности",
                                              "Наименование показателей (категория выпускников)"};
    expected_columns.insert(expected_columns.end(), form_one_indicator_names.begin(),
                            form_one_indicator_names.end());
    EXPECT_EQ(summary.columns, expected_columns);
    ASSERT_EQ(summary.row_count(), 15U);
    const std::vector<std::string> order{it, agro + " ", cook};
    for (std::size_t row_idx = 0; row_idx < 15; ++row_idx) {
        SCOPED_TRACE(row_idx);
        EXPECT_EQ(summary.rows[row_idx][0], cell(order[row_idx / 5]));
        EXPECT_EQ(summary.rows[row_idx][1], cell(form_one_line_names[row_idx % 5]));
    }
    // 09.02.07: А + Б (twice А). 35.02.16: А alone. 43.01.09: Л's two blocks and two more lines, and
    // no line of the rejected М.
    EXPECT_EQ(summary.rows[0][2], cell(30));
    EXPECT_EQ(summary.rows[0][3], cell(18));
    EXPECT_EQ(summary.rows[1][4], cell(6));
    // Only А's 10: К lends the spelling of the name but none of its counts.
    EXPECT_EQ(summary.rows[5][2], cell(10));
    EXPECT_EQ(summary.rows[10][2], cell(21));
    EXPECT_EQ(summary.rows[11][2], cell(9));
    EXPECT_EQ(summary.rows[11][3], cell(5));
    EXPECT_EQ(summary.rows[12][2], cell(4));
    // Index 24 is column 27, the last count; a total of nothing is written as 0 and not left
    // empty.
    EXPECT_EQ(summary.rows[14][24], cell(0));
    const table first = read_back(output(full_table_name), "1 строка (Всего выпускников)");
    ASSERT_EQ(first.row_count(), 3U);
    // The second sheet repeats the first line of each code's five, which are rows 0, 5 and 10 of
    // the first sheet.
    EXPECT_EQ(first.rows[0], summary.rows[0]);
    EXPECT_EQ(first.rows[1], summary.rows[5]);
    EXPECT_EQ(first.rows[2], summary.rows[10]);

    // The check tables: a sheet per code, the default sheet last, each accepted workbook's lines.
    EXPECT_EQ(list_sheet_names(output(check_tables_name)),
              (std::vector<std::string>{"09.02.07", "35.02.16", "43.01.09", "Sheet"}));
    const table checks = read_back(output(check_tables_name), "09.02.07");
    std::vector<std::string> check_columns{"Название файла",
                                           "Наименование показателей (категория выпускников)"};
    check_columns.insert(check_columns.end(), form_one_indicator_names.begin(),
                         form_one_indicator_names.end());
    EXPECT_EQ(checks.columns, check_columns);
    // Five lines for each accepted workbook with this code, А and then Б; the rejected В, З, И and
    // М had the code too and are absent.
    ASSERT_EQ(checks.row_count(), 10U);
    EXPECT_EQ(checks.rows[0][0], cell("01 Колледж А"));
    EXPECT_EQ(checks.rows[4][1], cell(form_one_line_names[4]));
    EXPECT_EQ(checks.rows[5][0], cell("02 Колледж Б"));
    EXPECT_EQ(checks.rows[5][2], cell(20));
    EXPECT_TRUE(checks.rows[5][2].is_whole());
    const std::string check_sheet =
        orvella::testing::read_zip_part(output(check_tables_name), "xl/worksheets/sheet1.xml");
    EXPECT_NE(check_sheet.find(R"(<col min="1" max="1" width="20)"), std::string::npos);
    EXPECT_NE(check_sheet.find(R"(<col min="2" max="2" width="40)"), std::string::npos);
    const table cooks = read_back(output(check_tables_name), "43.01.09");
    ASSERT_EQ(cooks.row_count(), 5U);
    EXPECT_EQ(cooks.rows[0][2], cell(21));
}

TEST_F(form_one_run, a_rerun_gives_the_same_outputs) {
    write_form(data() / "Б.xlsx", {uniform("09.02.07 ИС"), uniform("01.01.01 Агро")});
    // The mix has an accepted workbook, one without the expected sheet and a file of another type,
    // so all three outputs have something to compare.
    write_form(data() / "А.xlsx", {uniform("09.02.07 ИС")}, form_header(), "Лист1");
    std::ofstream(data() / "В.csv") << "x";
    (void)run();
    // Read before the second run, because the fixed clock gives both runs the same file names and
    // the second one replaces the files.
    std::map<std::string, std::vector<sheet_texts>> first;
    for (const std::string_view name : {check_tables_name, full_table_name, errors_name}) {
        first[std::string(name)] = read_workbook_texts(output(name));
    }
    (void)run();
    for (const std::string_view name : {check_tables_name, full_table_name, errors_name}) {
        const auto again = read_workbook_texts(output(name));
        const auto& before = first[std::string(name)];
        // The sizes are asserted before the loops, which use one index for both readings and would
        // otherwise run past the shorter one.
        ASSERT_EQ(again.size(), before.size()) << name;
        for (std::size_t sheet_idx = 0; sheet_idx < again.size(); ++sheet_idx) {
            ASSERT_EQ(again[sheet_idx].cells.size(), before[sheet_idx].cells.size()) << name;
            for (std::size_t cell_idx = 0; cell_idx < again[sheet_idx].cells.size(); ++cell_idx) {
                EXPECT_EQ(again[sheet_idx].cells[cell_idx].text, before[sheet_idx].cells[cell_idx].text);
            }
        }
    }
}

}  // namespace
}  // namespace orvella::monitoring
