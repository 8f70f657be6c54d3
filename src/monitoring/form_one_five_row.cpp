#include "monitoring/form_one_five_row.hpp"

#include <vector>

#include "common/time_stamp.hpp"

namespace orvella::monitoring {

const std::array<std::string_view, 29> form_one_columns{
    "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14", "15",
    "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "30",
};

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

constexpr std::string_view code_column = "02";
constexpr std::string_view last_count_column = "27";

constexpr std::string_view full_table_file = "Полная таблица Форма 1 пятистрочная";
constexpr std::string_view errors_file = "ОШИБКИ Форма 1 пятистрочная";
constexpr std::string_view five_lines_sheet = "5 строк";
constexpr std::string_view first_line_sheet = "1 строка (Всего выпускников)";

constexpr form_names names{.lines = form_one_line_names, .indicators = form_one_indicator_names};

void append(error_rows& rows, error_rows more) {
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

void check_workbook(monitoring_run& run, const folder_entry& entry) {
    table sheet = read_form_sheet(entry.path, form_one_sheet, form_one_header_row);
    if (auto header = check_header(sheet, form_one_columns, entry.workbook, header_message)) {
        run.errors.push_back(std::move(*header));
        return;
    }
    if (auto first_code = end_form_lines(sheet, code_column, last_count_column, entry.workbook)) {
        run.errors.push_back(std::move(*first_code));
        return;
    }
    const count_lines lines = read_count_lines(sheet, form_one_count_columns);
    error_rows rows = check_error_form_one(lines, entry.workbook);

    const std::size_t code_idx = sheet.column_index(code_column);
    std::vector<cell> code_cells;
    code_cells.reserve(sheet.row_count());
    for (const table_row& line : sheet.rows) {
        code_cells.push_back(line[code_idx]);
    }
    const std::size_t blocks = form_one_blocks.whole_blocks(code_cells.size());
    append(rows, check_sameness_column(code_cells, form_one_blocks, blocks, entry.workbook));
    append(rows, check_blankness_column(code_cells, form_one_blocks, blocks, entry.workbook));

    const extracted_codes codes = extract_codes(code_cells, run.code_names);
    if (close_workbook_checks(std::move(rows), codes.any_error, invalid_codes_message, entry.workbook,
                              run.errors)) {
        run.tallies.push_back(tally_workbook(entry.workbook, codes.codes, lines, form_one_blocks.lines));
    }
}

outcome run_form_one(monitoring_run& run) {
    const std::string_view sheets[] = {form_one_sheet};
    scan_data_folder(run, sheets, [&run](const folder_entry& entry) { check_workbook(run, entry); });

    const std::string stamp = run_time_stamp(run.context->now);
    const table summary = create_specialty_summary(run.tallies, run.code_names, names);
    const table first = first_lines(summary, form_one_blocks.lines);
    const workbook_writer writers[] = {
        cell_workbook_writer(run, output_file_name(texts::check_tables_file, stamp),
                             create_check_tables_form_one(run.tallies)),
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

error_rows check_error_form_one(const count_lines& lines, std::string_view workbook,
                                const block_layout& layout) {
    error_rows rows;
    for (std::size_t block = 0; block < layout.whole_blocks(lines.values.size()); ++block) {
        const count_block current = block_of(lines, layout, block);
        append(rows, check_first_error(current, layout, workbook));
        append(rows, check_second_error(current, layout, workbook));
        append(rows, check_third_error(current, layout, workbook));
    }
    return rows;
}

cell_workbook create_check_tables_form_one(std::span<const workbook_tally> tallies) {
    return create_check_tables(tallies, names, true);
}

outcome prepare_form_one_employment(const monitoring_input& input, const run_context& context) {
    return run_monitoring(input, context, template_wording, run_form_one);
}

}  // namespace orvella::monitoring
