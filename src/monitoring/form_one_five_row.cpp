/*
 * Describes Form 1 to the shared five-line monitoring run and supplies its line rules.
 * prepare_form_one_employment gathers the sheet, the header row, the column lists, the messages
 * and the output names into one five_line_form, then calls run_monitoring with a callback that
 * passes this description to run_five_line_form. check_error_form_one travels inside the
 * description and applies the three block rules to a workbook's count values. The run and
 * create_check_tables_form_one share one set of line and indicator names. Column numbers and their
 * texts are matched by index, so the order of the arrays matters.
 */
#include "monitoring/form_one_five_row.hpp"

namespace orvella::monitoring {

// The list goes from "28" straight to "30", so number = index + 1 holds only up to "28" at index
// 27; "30" stands at index 28.
const std::array<std::string_view, 29> form_one_columns{
    "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14", "15",
    "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "30",
};

// Index i stands for column i + 5, so "05" is at 0 and "27" at 22. form_one_indicator_names must
// keep the same order: index 3 is "08" here and the text for 08 there. The array sizes are fixed,
// so an extra entry does not compile, but a dropped one compiles and leaves an empty text at the
// end.
const std::array<std::string_view, 23> form_one_count_columns{
    "05", "06", "07", "08", "09", "10", "11", "12", "13", "14", "15", "16",
    "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27",
};

const std::array<std::string_view, 5> form_one_line_names{
    "Всего (общая численность выпускников)",
    "из общей численности выпускников (из строки 01): лица с ОВЗ",
    "из числа лиц с ОВЗ (из строки 02): инвалиды и дети-инвалиды",
    "Инвалиды и дети-инвалиды (кроме учтенных в строке 03)",
    "Имеют договор о целевом обучении",
};

// Blanks stand as the form has them: two after "законодательством" (06) and before the dash (08),
// one at the end of 15.
const std::array<std::string_view, 23> form_one_indicator_names{
    "Всего",  // 05
    "Трудоустроены (по трудовому договору, договору ГПХ в соответствии с трудовым законодательством, "
    "законодательством  об обязательном пенсионном страховании)",                                   // 06
    "Индивидуальные предприниматели",                                                               // 07
    "Самозанятые (перешедшие на специальный налоговый режим  - налог на профессио-нальный доход)",  // 08
    "Продолжили обучение",                                                                          // 09
    "Проходят службу в армии по призыву",                                                           // 10
    "Проходят службу в армии на контрактной основе, в органах внутренних дел, Государственной "
    "противопожарной службе, органах по контролю за оборотом наркотических средств и психотропных веществ, "
    "учреждениях и органах уголовно-исполнительной системы, войсках национальной гвардии Российской "
    "Федерации, органах принудительного исполнения Российской Федерации*",  // 11
    "Находятся в отпуске по уходу за ребенком",                             // 12
    "Неформальная занятость (теневой сектор экономики)",                    // 13
    "Зарегистрированы в центрах занятости в качестве безработных (получают пособие по безработице) и не "
    "планируют трудоустраиваться",  // 14
    "Не имеют мотивации к трудоустройству (кроме зарегистрированных в качестве безработных) и не планируют "
    "трудоустраиваться, в том числе по причинам получения иных социальных льгот ",  // 15
    "Иные причины нахождения под риском нетрудоустройства (включая отсутствие проводимой с выпускниками "
    "работы по содействию их занятости)",            // 16
    "Смерть, тяжелое состояние здоровья",            // 17
    "Находятся под следствием, отбывают наказание",  // 18
    "Переезд за пределы Российской Федерации (кроме переезда в иные регионы - по ним регион должен "
    "располагать сведениями)",  // 19
    "Не могут трудоустраиваться в связи с уходом за больными родственниками, в связи с иными семейными "
    "обстоятельствами",                                                 // 20
    "Выпускники из числа иностранных граждан, которые не имеют СНИЛС",  // 21
    "будут трудоустроены",                                              // 22
    "будут осуществлять предпринимательскую деятельность",              // 23
    "будут самозанятыми",                                               // 24
    "будут призваны в армию",                                           // 25
    "будут в армии на контрактной основе, в органах внутренних дел, Государственной противопожарной службе, "
    "органах по контролю за оборотом наркотических средств и психотропных веществ, учреждениях и органах "
    "уголовно-исполнительной системы, войсках национальной гвардии Российской Федерации, органах "
    "принудительного исполнения Российской Федерации*",  // 26
    "будут продолжать обучение",                         // 27
};

namespace {

// The text spells out row 5 and the column numbers, so a change to form_one_header_row or
// form_one_columns has to be repeated here.
constexpr std::string_view header_message =
    "Возможно старая версия формы сбора данных.Строка с номерами колонок (01,02,03,05 ... 28,30 как в "
    "исходной "
    "форме)\n"
    " должна находиться на 5 строке!\n"
    " указанные колонки являются лишними.Колонки с названимем Unnamed означаеют что на листе есть данные без "
    "заголовка в виде цифр на 5 строке  ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ";
constexpr std::string_view invalid_codes_message =
    "Некорректные значения в колонке 02 Код и наименование профессии/специальности.Вместо кода присутствует "
    "дата, и т.п. проверьте правильность заполнения колонки 02!!!";
/// What the general failure tells the user to check the workbook against.
constexpr std::string_view template_wording = "Формы 1 (пятистрочная)";

// Column 02 is also written out in invalid_codes_message, and "27" repeats the last entry of
// form_one_count_columns. Neither is derived from the other, so they must be changed together.
constexpr std::string_view code_column = "02";
constexpr std::string_view last_count_column = "27";

constexpr std::string_view full_table_file = "Полная таблица Форма 1 пятистрочная";
constexpr std::string_view errors_file = "ОШИБКИ Форма 1 пятистрочная";

constexpr form_names names{.lines = form_one_line_names, .indicators = form_one_indicator_names};

// A further block rule for this form is added here; check_error_form_one hands over the whole
// array and needs no change.
constexpr block_rule line_rules[] = {check_first_error, check_second_error, check_third_error};

}  // namespace

// The default layout in the header serves direct calls only. Through the line_rules member of
// five_line_form the default does not apply, and the caller has to supply the layout, which the
// form carries as form_one_blocks.
error_rows check_error_form_one(const count_lines& lines, std::string_view workbook,
                                const block_layout& layout) {
    return check_block_rules(lines, layout, workbook, line_rules);
}

// Uses the same names as check_table_names in the run's form, so a change to the wording reaches
// both.
cell_workbook create_check_tables_form_one(std::span<const workbook_tally> tallies) {
    return create_check_tables(tallies, names, true);
}

outcome prepare_form_one_employment(const monitoring_input& input, const run_context& context) {
    const five_line_form form{
        .sheet = form_one_sheet,
        .header_row = form_one_header_row,
        .columns = form_one_columns,
        .header_message = header_message,
        .code_column = code_column,
        .last_count_column = last_count_column,
        .count_columns = form_one_count_columns,
        .blocks = form_one_blocks,
        .line_rules = check_error_form_one,
        .invalid_codes_message = invalid_codes_message,
        .summary_names = names,
        .check_table_names = names,
        .full_table_file = full_table_file,
        .errors_file = errors_file,
    };
    // The callback holds form by reference, and form is a local of this function, so the callback
    // must not be kept or called after run_monitoring returns.
    return run_monitoring(input, context, template_wording,
                          [&form](monitoring_run& run) { return run_five_line_form(run, form); });
}

}  // namespace orvella::monitoring
