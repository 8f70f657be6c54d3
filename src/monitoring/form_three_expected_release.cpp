/*
 * Describes one monitoring form as data and hands it to shared code that does the reading,
 * checking and writing. prepare_form_three_employment gathers column names, messages, block layout
 * and file names in a five_line_form, and run_monitoring gets a callback that passes it to
 * run_five_line_form. The arithmetic rules sit in line_rules, which check_error_form_three runs
 * over the count lines; that function is itself a member of the form. The rules address counts by
 * position, so the order of the count columns, the indicator names and column_position must agree.
 */
#include "monitoring/form_three_expected_release.hpp"

#include <iterator>
#include <vector>

#include "monitoring/form_line_rules.hpp"

namespace orvella::monitoring {

// Index and printed number part company after "23": that name has index 22, while "25" has index
// 23, so an index can't be worked out from the number across the gap.
const std::array<std::string_view, 27> form_three_columns{
    "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14",
    "15", "16", "17", "18", "19", "20", "21", "22", "23", "25", "26", "27", "28"};

// Entry k is column k + 5, the mapping column_position relies on. The two indicator name arrays
// run parallel to this one, so a column added or moved here must be added or moved there too.
const std::array<std::string_view, 18> form_three_count_columns{"05", "06", "07", "08", "09", "10",
                                                                "11", "12", "13", "14", "15", "16",
                                                                "17", "18", "19", "20", "21", "22"};

// Adjacent literals join in C++, so a lost comma between two entries would merge them and leave
// the last of the five names empty, without a compile error. The same holds for the longer arrays
// below.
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

// Built as a copy of the summary names with two entries replaced, so a change of wording elsewhere
// reaches both arrays. Indexes 5 and 6 are columns 10 and 11 (10 - 5 = 5). The views stay valid
// after the lambda returns because string literals live as long as the program.
const std::array<std::string_view, 18> form_three_check_table_indicator_names = [] {
    std::array<std::string_view, 18> names = form_three_indicator_names;
    names[5] = "Индивидуальные предприни-матели ";
    names[6] = "Самозанятые (перешедшие на специальный налоговый режим - налог на профессио-нальный доход)";
    return names;
}();

namespace {

// The row number in this text is typed in, not taken from form_three_header_row, so the two must
// be changed together. The same goes for the column numbers it lists and form_three_columns.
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
    // The argument is the printed number, from 5 to 22, giving 0 to 17. A smaller one, such as 4,
    // would turn -1 into a huge unsigned index, and the cast hides that from the compiler.
    return static_cast<std::size_t>(column - 5);
}

// Single columns are wrapped in one-entry arrays so that both sides of a rule go through line_sum.
constexpr std::array<std::size_t, 1> column_05 = {column_position(5)};
// Columns 07 to 09, 13, 14, 21 and 22 are absent because the later rules treat them as parts of
// 06, 12 and 20; adding them would count the same graduates twice.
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
    // The predicate is true for a line that breaks the rule, the reverse of the condition in the
    // message. With 10 in column 05, 6 in 06, 3 in 12 and 1 in 17, the sums are 10 and 10 and the
    // line passes; a 2 in column 13 changes nothing.
    return line_rule_rows(
        block, layout, workbook, "Не выполняется условие: гр.05 = гр.06 + гр. 10-12 + гр. 15-20",
        [&](std::size_t line) {
            return line_sum(block, line, column_05) != line_sum(block, line, third_rule_addends);
        });
}

error_rows form_three_check_fourth_error(const count_block& block, const block_layout& layout,
                                         std::string_view workbook) {
    // The parts may fall short of column 06 or equal it. With 6 in column 06, parts of 2, 1 and 3
    // pass (6 > 6 is false), while 2, 1 and 4 are reported (7 > 6).
    return line_rule_rows(block, layout, workbook,
                          "Не выполняется условие: гр. 07+ гр. 08 + гр. 09 <= гр. 06", [&](std::size_t line) {
                              return line_sum(block, line, columns_07_to_09) >
                                     line_sum(block, line, column_06);
                          });
}

error_rows form_three_check_fifth_error(const count_block& block, const block_layout& layout,
                                        std::string_view workbook) {
    // With 3 in column 12, the pair 2 and 1 passes and the pair 2 and 2 is reported, since 4 > 3.
    return line_rule_rows(block, layout, workbook, "Не выполняется условие: гр. 13 + гр. 14 <= 12",
                          [&](std::size_t line) {
                              return line_sum(block, line, columns_13_14) > line_sum(block, line, column_12);
                          });
}

error_rows form_three_check_sixteen_error(const count_block& block, const block_layout& layout,
                                          std::string_view workbook) {
    // Column 20 is also an addend of the third rule, so correcting it here can upset the balance
    // with column 05.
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

// These two sets share the line names and differ in the indicators at indexes 5 and 6.
constexpr form_names summary_names{.lines = form_three_line_names, .indicators = form_three_indicator_names};
constexpr form_names check_table_names{.lines = form_three_line_names,
                                       .indicators = form_three_check_table_indicator_names};

// A rule takes part in the check by being listed here. Each entry takes a block, its layout and
// the workbook name and returns its error rows, so a new rule of that shape needs no change in
// check_error_form_three.
constexpr block_rule line_rules[] = {check_first_error,
                                     check_second_error,
                                     form_three_check_third_error,
                                     form_three_check_fourth_error,
                                     form_three_check_fifth_error,
                                     form_three_check_sixteen_error};

}  // namespace

// The default layout in the declaration serves direct calls. A call made through the form's
// line_rules member has to pass the layout, because default arguments don't travel with a function
// pointer.
error_rows check_error_form_three(const count_lines& lines, std::string_view workbook,
                                  const block_layout& layout) {
    return check_block_rules(lines, layout, workbook, line_rules);
}

cell_workbook create_check_tables_form_three(std::span<const workbook_tally> tallies) {
    return create_check_tables(tallies, check_table_names, true);
}

outcome prepare_form_three_employment(const monitoring_input& input, const run_context& context) {
    // Designated initialisers must follow the order in which five_line_form declares its members;
    // swapping two of them doesn't compile.
    const five_line_form form{
        .sheet = form_three_sheet,
        .header_row = form_three_header_row,
        .columns = form_three_columns,
        .header_message = header_message,
        .code_column = code_column,
        .last_count_column = last_count_column,
        .count_columns = form_three_count_columns,
        .blocks = form_three_blocks,
        .line_rules = check_error_form_three,
        .invalid_codes_message = invalid_codes_message,
        .summary_names = summary_names,
        .check_table_names = check_table_names,
        .full_table_file = full_table_file,
        .errors_file = errors_file,
    };
    // The lambda holds the local form by reference, so the callback must not be kept or run after
    // this function returns.
    return run_monitoring(input, context, template_wording,
                          [&form](monitoring_run& run) { return run_five_line_form(run, form); });
}

}  // namespace orvella::monitoring
