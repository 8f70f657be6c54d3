#include "monitoring/form_three_expected_release.hpp"

#include <iterator>
#include <vector>

#include "common/time_stamp.hpp"

#include "monitoring/form_line_rules.hpp"

namespace orvella::monitoring {

const std::array<std::string_view, 27> form_three_columns{
    "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14",
    "15", "16", "17", "18", "19", "20", "21", "22", "23", "25", "26", "27", "28"};

const std::array<std::string_view, 18> form_three_count_columns{"05", "06", "07", "08", "09", "10",
                                                                "11", "12", "13", "14", "15", "16",
                                                                "17", "18", "19", "20", "21", "22"};

const std::array<std::string_view, 5> form_three_line_names{
    "Всего (общая численность выпускников)",
    "из общей численности выпускников (из строки 01): лица с ОВЗ",
    "из числа лиц с ОВЗ (из строки 02): инвалиды и дети-инвалиды",
    "Инвалиды и дети-инвалиды (кроме учтенных в строке 03)",
    "Имеют договор о целевом обучении",
};

namespace {

constexpr std::string_view armed_services =
    "Планируют поступить в армию на контрактной основе, в органах внутренних дел, Государственной "
    "противопожарной службе, органах по контролю за оборотом наркотических средств и психотропных веществ, "
    "учреждениях и органах уголовно-исполнительной системы, войсках национальной гвардии Российской "
    "Федерации, органах принудительного исполнения Российской Федерации*";

}  // namespace

// Blanks stand as the form has them: two after "законодательством" (06), one at the end of 08 and 10.
const std::array<std::string_view, 18> form_three_indicator_names{
    "Ожидаемый выпуск Всего",
    "Трудоустроены (по трудовому договору, договору ГПХ в соответствии с трудовым законодательством, "
    "законодательством  об обязательном пенсионном страховании)",
    "совмещают обучение с трудоустройством по специальности, в том числе с переводом на индивидуальный "
    "учебный план",
    "проходят оплачиваемую практику по специальности с заключением срочного трудового договора ",
    "трудоустроены в учебно-производственных комплексах, созданных на базе образовательных организаций, по "
    "специальности",
    "Индивидуальные предприниматели ",
    "Самозанятые (перешедшие на специальный налоговый режим - налог на профессиональный доход)",
    "Планируют трудоустройство",
    "трудоустроятся на предприятиях, в которых была пройдена практика",
    "трудоустроятся на других предприятиях, являющихся партнерами образовательной организации",
    "Планируют осуществлять предпринимательскую деятельность в форме индивидуального предпринимателя",
    "Планируют зарегистрироваться в качестве самозанятых",
    "Подлежат призыву в армию",
    armed_services,
    "Планируют продолжать обучение",
    "Находятся под риском нетрудоустройства",
    "Планируют переезд за пределы Российской Федерации(кроме переезда в иные регионы - по ним регион должен "
    "располагать сведениями)",
    "Выпускники из числа иностранных граждан, которые не имеют СНИЛС",
};

const std::array<std::string_view, 18> form_three_check_table_indicator_names = [] {
    std::array<std::string_view, 18> names = form_three_indicator_names;
    names[5] = "Индивидуальные предприни-матели ";
    names[6] = "Самозанятые (перешедшие на специальный налоговый режим - налог на профессио-нальный доход)";
    return names;
}();

namespace {

constexpr std::string_view header_message =
    "Возможно измененная версия формы 3.Строка с номерами колонок (01,02, ... 23,25,26,27,28 как в исходной "
    "форме 3 ожидаемый выпуск)\n"
    " должна находиться на 6 строке!\n"
    " указанные колонки являются лишними.Колонки с названимем Unnamed означаеют что на листе есть данные без "
    "заголовка в виде цифр на 6 строке  ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ";
constexpr std::string_view invalid_codes_message =
    "Некорректные значения в колонке 02 Код и наименование профессии/специальности.Вместо кода присутствует "
    "дата, и т.п. проверьте правильность заполнения колонки 02!!!";
/// What the general failure tells the user to check the workbook against.
constexpr std::string_view template_wording = "Формы 3 (Ожидаемый выпуск)";

}  // namespace

namespace {

// Positions within the 18 count columns "05" to "22": column 05 is 0.
constexpr std::size_t column_position(int column) {
    return static_cast<std::size_t>(column - 5);
}

constexpr std::array<std::size_t, 1> column_05 = {column_position(5)};
constexpr std::array<std::size_t, 10> third_rule_addends = {
    column_position(6),  column_position(10), column_position(11), column_position(12), column_position(15),
    column_position(16), column_position(17), column_position(18), column_position(19), column_position(20)};
constexpr std::array<std::size_t, 1> column_06 = {column_position(6)};
constexpr std::array<std::size_t, 3> columns_07_to_09 = {column_position(7), column_position(8),
                                                         column_position(9)};
constexpr std::array<std::size_t, 1> column_12 = {column_position(12)};
constexpr std::array<std::size_t, 2> columns_13_14 = {column_position(13), column_position(14)};
constexpr std::array<std::size_t, 1> column_20 = {column_position(20)};
constexpr std::array<std::size_t, 2> columns_21_22 = {column_position(21), column_position(22)};

}  // namespace

error_rows form_three_check_third_error(const count_block& block, const block_layout& layout,
                                        std::string_view workbook) {
    return line_rule_rows(
        block, layout, workbook, "Не выполняется условие: гр.05 = гр.06 + гр. 10-12 + гр. 15-20",
        [&](std::size_t line) {
            return line_sum(block, line, column_05) != line_sum(block, line, third_rule_addends);
        });
}

error_rows form_three_check_fourth_error(const count_block& block, const block_layout& layout,
                                         std::string_view workbook) {
    return line_rule_rows(block, layout, workbook,
                          "Не выполняется условие: гр. 07+ гр. 08 + гр. 09 <= гр. 06", [&](std::size_t line) {
                              return line_sum(block, line, columns_07_to_09) >
                                     line_sum(block, line, column_06);
                          });
}

error_rows form_three_check_fifth_error(const count_block& block, const block_layout& layout,
                                        std::string_view workbook) {
    return line_rule_rows(block, layout, workbook, "Не выполняется условие: гр. 13 + гр. 14 <= 12",
                          [&](std::size_t line) {
                              return line_sum(block, line, columns_13_14) > line_sum(block, line, column_12);
                          });
}

error_rows form_three_check_sixteen_error(const count_block& block, const block_layout& layout,
                                          std::string_view workbook) {
    return line_rule_rows(block, layout, workbook, "Не выполняется условие: гр. 21 + гр. 22 <= 20",
                          [&](std::size_t line) {
                              return line_sum(block, line, columns_21_22) > line_sum(block, line, column_20);
                          });
}

namespace {

constexpr std::string_view code_column = "02";
constexpr std::string_view last_count_column = "22";
constexpr std::string_view full_table_file = "Полная таблица Форма 3 Ожидаемый выпуск";
constexpr std::string_view errors_file = "ОШИБКИ Форма 3 Ожидаемый выпуск";
constexpr std::string_view five_lines_sheet = "5 строк";
constexpr std::string_view first_line_sheet = "1 строка (Всего выпускников)";

constexpr form_names summary_names{.lines = form_three_line_names, .indicators = form_three_indicator_names};
constexpr form_names check_table_names{.lines = form_three_line_names,
                                       .indicators = form_three_check_table_indicator_names};

void append(error_rows& rows, error_rows more) {
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

void check_workbook(monitoring_run& run, const folder_entry& entry) {
    table sheet = read_form_sheet(entry.path, form_three_sheet, form_three_header_row);
    if (auto header = check_header(sheet, form_three_columns, entry.workbook, header_message)) {
        run.errors.push_back(std::move(*header));
        return;
    }
    if (auto first_code = end_form_lines(sheet, code_column, last_count_column, entry.workbook)) {
        run.errors.push_back(std::move(*first_code));
        return;
    }
    const count_lines lines = read_count_lines(sheet, form_three_count_columns);
    error_rows rows = check_error_form_three(lines, entry.workbook);

    const std::size_t code_idx = sheet.column_index(code_column);
    std::vector<cell> code_cells;
    code_cells.reserve(sheet.row_count());
    for (const table_row& line : sheet.rows)
        code_cells.push_back(line[code_idx]);
    const std::size_t blocks = form_three_blocks.whole_blocks(code_cells.size());
    append(rows, check_sameness_column(code_cells, form_three_blocks, blocks, entry.workbook));
    append(rows, check_blankness_column(code_cells, form_three_blocks, blocks, entry.workbook));

    const extracted_codes codes = extract_codes(code_cells, run.code_names);
    if (close_workbook_checks(std::move(rows), codes.any_error, invalid_codes_message, entry.workbook,
                              run.errors)) {
        run.tallies.push_back(tally_workbook(entry.workbook, codes.codes, lines, form_three_blocks.lines));
    }
}

outcome run_form_three(monitoring_run& run) {
    const std::string_view sheets[] = {form_three_sheet};
    scan_data_folder(run, sheets, [&run](const folder_entry& entry) { check_workbook(run, entry); });

    const std::string stamp = run_time_stamp(run.context->now);
    const table summary = create_specialty_summary(run.tallies, run.code_names, summary_names);
    const table first = first_lines(summary, form_three_blocks.lines);
    const workbook_writer writers[] = {
        cell_workbook_writer(run, output_file_name(texts::check_tables_file, stamp),
                             create_check_tables_form_three(run.tallies)),
        table_workbook_writer(
            run, output_file_name(full_table_file, stamp),
            {{std::string(five_lines_sheet), &summary}, {std::string(first_line_sheet), &first}}),
        cell_workbook_writer(
            run, output_file_name(errors_file, stamp),
            create_errors_workbook(run.errors, {.file = 50, .location = 40, .description = 50})),
    };
    write_workbooks(run, writers);
    return closing_outcome(run.errors);
}

}  // namespace

error_rows check_error_form_three(const count_lines& lines, std::string_view workbook,
                                  const block_layout& layout) {
    error_rows rows;
    for (std::size_t block = 0; block < layout.whole_blocks(lines.values.size()); ++block) {
        const count_block current = block_of(lines, layout, block);
        append(rows, check_first_error(current, layout, workbook));
        append(rows, check_second_error(current, layout, workbook));
        append(rows, form_three_check_third_error(current, layout, workbook));
        append(rows, form_three_check_fourth_error(current, layout, workbook));
        append(rows, form_three_check_fifth_error(current, layout, workbook));
        append(rows, form_three_check_sixteen_error(current, layout, workbook));
    }
    return rows;
}

cell_workbook create_check_tables_form_three(std::span<const workbook_tally> tallies) {
    return create_check_tables(tallies, check_table_names, true);
}

outcome prepare_form_three_employment(const monitoring_input& input, const run_context& context) {
    return run_monitoring(input, context, template_wording, run_form_three);
}

}  // namespace orvella::monitoring
