/*
 * Checks workbooks whose specialties take 14 lines each, then writes reports on faults, specialty
 * names and totals. run_form_two scans the folder and gives each entry to check_workbook, which
 * stops at the first fault of structure, or else reads the counts, applies the rules, collects
 * names and closes the workbook. The shared monitoring_run carries errors and tallies from the
 * scan to the reports. Duplicates and errors are written even when no workbook could be tallied;
 * the summary and check tables need at least one tally. Tables given to the writers by address
 * must live until write_workbooks has run.
 */
#include "monitoring/form_two_fifteen_row_nose.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "common/failures.hpp"
#include "common/time_stamp.hpp"
#include "monitoring/form_line_rules.hpp"
#include "xlsx/table_writer.hpp"

namespace orvella::monitoring {

// The full header that check_header gets. filter_form_two_lines later cuts the lines down to
// "гр.02" to "гр.29", so the outer columns matter for recognising the form but not for the counts.
const std::array<std::string_view, 32> form_two_columns{
    "гр.01", "гр.02", "гр.03", "гр.04", "гр.05", "гр.06", "гр.07", "гр.08", "гр.09", "гр.10", "гр.11",
    "гр.12", "гр.13", "гр.14", "гр.15", "гр.16", "гр.17", "гр.18", "гр.19", "гр.20", "гр.21", "гр.22",
    "гр.23", "гр.24", "гр.25", "гр.26", "гр.27", "гр.28", "гр.29", "гр.30", "гр.31", "гр.32"};

// Entry k is column k + 4, so "гр.04" is position 0 and "гр.29" is position 25. The rule positions
// below and form_two_indicator_names depend on this order.
const std::array<std::string_view, 26> form_two_count_columns{
    "гр.04", "гр.05", "гр.06", "гр.07", "гр.08", "гр.09", "гр.10", "гр.11", "гр.12",
    "гр.13", "гр.14", "гр.15", "гр.16", "гр.17", "гр.18", "гр.19", "гр.20", "гр.21",
    "гр.22", "гр.23", "гр.24", "гр.25", "гр.26", "гр.27", "гр.28", "гр.29"};

// Blanks stand as the form has them: a blank at the end of line 6, two before "других" in line 13.
const std::array<std::string_view, 14> form_two_line_names{
    "Всего (общая численность выпускников)",
    "из общей численности выпускников (из строки 01): лица с ОВЗ",
    "из числа лиц с ОВЗ (из строки 02): инвалиды и дети-инвалиды",
    "Инвалиды и дети-инвалиды (кроме учтенных в строке 03)",
    "Имеют договор о целевом обучении",
    "Автосумма строк 02 и 04 - Всего (общая численность выпускников из числа лиц с ОВЗ, инвалидов и "
    "детей-инвалидов) ",
    "из общей численности выпускников из числа лиц с ОВЗ, инвалидов и детей-инвалидов (из строки 06): с "
    "нарушениями: зрения",
    "слуха",
    "опорно-двигательного аппарата",
    "тяжелыми нарушениями речи",
    "задержкой психического развития",
    "расстройствами аутистического спектра",
    "с инвалидностью вследствие  других причин",
    "из общей численности выпускников из числа лиц с ОВЗ, инвалидов и детей-инвалидов (из строки 06): "
    "имеют договор о целевом обучении",
};

// Blanks stand as the form has them: two after "законодательством" in гр.05, one at the end of гр.08,
// гр.11 and гр.19.
const std::array<std::string_view, 26> form_two_indicator_names{
    "Суммарный выпуск",
    "Трудоустроены (по трудовому договору, договору ГПХ в соответствии с трудовым законодательством, "
    "законодательством  об обязательном пенсионном страховании)",
    "из них (из графы 05): продолжили обучение",
    "из них (из графы 05): трудоустроены по полученной профессии, специальности",
    "Индиви-дуальные предприни-матели ",
    "Самозанятые (перешедшие на специальный налоговый режим - налог на профессио-нальный доход)",
    "Проходят службу в армии по призыву",
    "Проходят службу в армии по контракту, в органах внутренних дел, Государственной противопожарной "
    "службе, органах по контролю за оборотом наркотических средств и психотропных веществ, учреждениях и "
    "органах уголовно-исполнительной системы, войсках национальной гвардии РФ, органах принудительного "
    "исполнения РФ ",
    "Продолжили обучение",
    "Находятся в отпуске по уходу за ребенком",
    "Неформальная занятость (теневой сектор экономики)",
    "Зарегистрированы в центрах занятости в качестве безработных (получают пособие по безработице)",
    "Не имеют мотивации к трудоустройству и не планируют трудоустраиваться, в том числе по причинам "
    "получения иных социальных льгот",
    "Отсутствует спрос на специалистов в регионе, находятся в поиске работы",
    "Смерть, тяжелое состояние здоровья",
    "Находятся под следствием, отбывают наказание ",
    "Переезд за пределы Российской Федерации (кроме переезда в иные регионы)",
    "Ухаживают за больными родственниками (иные семейные обстоятельства)",
    "будут трудоустроены (в соответствии с трудовым законодательством, законодательством об обязательном "
    "пенсионном страховании)",
    "из них (из графы 22): продолжат обучение",
    "из них (из графы 22): будут трудоустроены по полученной профессии, специальности",
    "будут осуществлять предприни-мательскую деятельность",
    "будут самозанятыми",
    "будут призваны в армию",
    "будут в армии по контракту, в органах внутренних дел, Государственной противопожарной службе, "
    "органах по контролю за оборотом наркотических средств и психотропных веществ, учреждениях и органах "
    "уголовно-исполнительной системы, войсках национальной гвардии РФ, органах принудительного "
    "исполнения РФ",
    "будут продолжать обучение",
};

namespace {

// The row number is typed into the text, not taken from form_two_header_row, so a move of the
// header row must be made in both places.
constexpr std::string_view header_message =
    "Возможно старая версия формы сбора данных.Строка с номерами колонок (гр.01,гр.02,гр.03,гр.05 ... "
    "гр.31,гр.32 как в исходной форме)\n"
    " должна находиться на 5 строке!\n"
    " указанные колонки являются лишними.Колонки с названимем Unnamed означаеют что на листе есть данные без "
    "заголовка в виде цифр на 5 строке  ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ";
constexpr std::string_view invalid_codes_message =
    "Некорректные значения в колонке гр.02 Код и наименование профессии/специальности.Вместо кода "
    "присутствует дата, и т.п. проверьте правильность заполнения колонки 02!!!";
/// What the general failure tells the user to check the workbook against.
constexpr std::string_view template_wording = "Формы 2 (нозологии)";

// Positions of the count columns within the 26 count columns "гр.04" to "гр.29".
constexpr std::size_t total_column = 0;  // гр.04
/// The columns rule 3 adds up: every count column but гр.04, гр.06, гр.07, гр.23 and гр.24.
constexpr std::array<std::size_t, 21> third_rule_addends = {1,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                                            14, 15, 16, 17, 18, 21, 22, 23, 24, 25};

// Lines of a block, counted from 0.
constexpr std::size_t line_05 = 4;
constexpr std::size_t line_06 = 5;
constexpr std::size_t line_14 = 13;
constexpr std::array<std::size_t, 2> lines_02_04 = {1, 3};
constexpr std::array<std::size_t, 7> lines_07_to_13 = {6, 7, 8, 9, 10, 11, 12};
// A one-entry list, so that the total can go through line_sum like the addends it is compared
// with.
constexpr std::array<std::size_t, 1> total_columns = {total_column};

constexpr std::string_view fourth_rule_text = "Не выполняется условие: стр. 06 = стр. 02 + стр. 04 ";
constexpr std::string_view fifth_rule_text =
    "Не выполняется условие: стр. 06 = стр.07 + стр.08 + стр.09 + стр.10 + стр.11 + стр.12 + стр. 13 ";
constexpr std::string_view sixth_rule_text = "Не выполняется условие: стр. 14<=стр. 06, стр. 14<=стр 05";
// The exceptions named here are kept in step with third_rule_addends by hand; a column added to
// one must be added to the other.
constexpr std::string_view third_rule_text =
    "Не выполняется условие: гр. 04 = сумма(с гр.05 по гр.29) кроме гр.06,гр.07,гр.23,гр.24";

// The first and last of these three names bound the slice that filter_form_two_lines keeps, and
// the middle one decides which rows survive.
constexpr std::string_view code_column = "гр.02";
constexpr std::string_view filter_column = "гр.03";
constexpr std::string_view last_count_column = "гр.29";

constexpr std::string_view duplicates_file = "Дублирующиеся коды";
constexpr std::string_view errors_file = "ОШИБКИ Форма 2 нозологии (15 строк)";
constexpr std::string_view summary_file = "Форма 2 нозологии (15 строк)";
constexpr std::string_view fifteen_lines_sheet = "Нозологии 15 строк";

// One set of names serves both the summary and the check tables, unlike Form 3, which words two
// columns differently.
constexpr form_names names{.lines = form_two_line_names, .indicators = form_two_indicator_names};

// These two headings are looked up in the table that create_specialty_summary returns, so they
// have to match the headings it writes.
constexpr std::string_view summary_code_column = "Код специальности";
constexpr std::string_view summary_line_column = "Наименование показателей (категория выпускников)";

}  // namespace

// Reduces the sheet to its data rows and to the columns from code to last count. Each kept row's
// index in the sheet goes into positions, so that a later fault can be traced back to the row it
// came from. Rows must be as wide as the header, since they are indexed without a bounds check.
form_two_lines filter_form_two_lines(const table& sheet) {
    const std::size_t first = sheet.column_index(code_column);
    const std::size_t filter = sheet.column_index(filter_column);
    const std::size_t last = sheet.column_index(last_count_column);
    form_two_lines kept;
    // The end of the range is one past the last column: indexes 1 and 28 give 28 columns. If the
    // last column stood before the first, the range would run backwards, which is undefined
    // behaviour, so columns and lines are left empty then.
    if (last >= first) {
        kept.data.columns.assign(sheet.columns.begin() + static_cast<std::ptrdiff_t>(first),
                                 sheet.columns.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    }
    for (std::size_t row_idx = 0; row_idx < sheet.rows.size(); ++row_idx) {
        const table_row& row = sheet.rows[row_idx];
        const cell& mark = row[filter];
        // The template's check line under each block says "Проверка" in this column; spacer lines
        // leave it empty.
        if (mark.is_empty() || mark.to_text().find("Проверка") != std::string::npos)
            continue;
        table_row line;
        if (last >= first) {
            line.assign(row.begin() + static_cast<std::ptrdiff_t>(first),
                        row.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        }
        kept.data.rows.push_back(std::move(line));
        // Must be pushed together with the row: positions[i] belongs to data.rows[i]. If 14 lines
        // are kept and one check line is dropped, the next kept row has index 14 in the data and
        // position 15 in the sheet.
        kept.positions.push_back(row_idx);
    }
    return kept;
}

// The rules cut the lines into blocks by counting, so one missing or extra line would shift every
// block after it. 28 lines pass; 30 leave 30 % 14 = 2 and are refused. Zero lines also leave no
// remainder and pass.
std::optional<error_row> check_form_two_line_count(std::size_t lines, std::string_view workbook) {
    const std::size_t rest = lines % form_two_blocks.lines;
    if (rest == 0)
        return std::nullopt;
    // The location cell stays blank because the remainder tells that lines are missing or extra,
    // not which ones.
    return error_row{
        std::string(workbook), cell(),
        fmt::format("На каждую специальность/профессию должно приходиться по 14 строк не считая "
                    "строки проверки.Найдено {} строк с данными, остаток при делении на 14 равен "
                    "{}. Возможно какие то строки удалены или под таблицей есть лишние строки. "
                    "ДАННЫЕ ФАЙЛА НЕ ОБРАБОТАНЫ !!! ",
                    lines, rest)};
}

// Columns 06 and 07 are named as parts of 05, and 23 and 24 as parts of 22, hence their absence
// from the sum. With 20 in "гр.04", 12 in "гр.05" and 8 in "гр.12", the line passes, whatever
// "гр.06" holds.
error_rows form_two_check_third_error(const count_block& block, const block_layout& layout,
                                      std::string_view workbook) {
    return line_rule_rows(block, layout, workbook, third_rule_text, [&](std::size_t line) {
        return line_sum(block, line, total_columns) != line_sum(block, line, third_rule_addends);
    });
}

error_rows form_two_check_fourth_error(const count_block& block, const block_layout& layout,
                                       std::string_view workbook) {
    return column_rule_rows(block, layout, workbook, fourth_rule_text, [&](std::size_t col) {
        return count_sum(block.value(line_06, col)) != column_sum(block, col, lines_02_04);
    });
}

error_rows form_two_check_fifth_error(const count_block& block, const block_layout& layout,
                                      std::string_view workbook) {
    return column_rule_rows(block, layout, workbook, fifth_rule_text, [&](std::size_t col) {
        return count_sum(block.value(line_06, col)) != column_sum(block, col, lines_07_to_13);
    });
}

error_rows form_two_check_sixth_error(const count_block& block, const block_layout& layout,
                                      std::string_view workbook) {
    // This rule's location has two blanks after "строк", as the form's users know it.
    return column_rule_rows(
        block, layout, workbook, sixth_rule_text,
        [&](std::size_t col) {
            const std::int64_t target = block.value(line_14, col);
            return target > block.value(line_05, col) || target > block.value(line_06, col);
        },
        "  ");
}

// Adds each distinct name once per call. Cells A, A, blank, B, blank add A, one entry without a
// name, and B. create_duplicates_tables counts entries as workbooks, so this must be called once
// per workbook with all its code cells.
void add_specialty_names(std::vector<specialty_name>& list, std::string_view workbook,
                         std::span<const cell> code_cells) {
    std::set<std::optional<std::string>> seen;
    for (const cell& code_cell : code_cells) {
        std::optional<std::string> name;
        if (!code_cell.is_empty())
            name = code_cell.to_text();
        // The set takes a copy, which leaves the name intact for the move into the list. Moving it
        // into the set instead would put an emptied string in the list.
        if (seen.insert(name).second)
            list.push_back({std::string(workbook), std::move(name)});
    }
}

// Derives four tables from one sorted copy and leaves the caller's list as it was. The later
// passes compare an entry with its predecessor alone, so they give right results only because
// equal names stand side by side.
duplicates_tables create_duplicates_tables(const std::vector<specialty_name>& list) {
    // Sorted by full name in code-point order, empty names last; rows of one name keep scan order.
    std::vector<specialty_name> sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(), [](const specialty_name& a, const specialty_name& b) {
        // Two entries without a name compare as false both ways, which makes them equivalent;
        // std::stable_sort needs such a consistent order.
        if (!a.full_name || !b.full_name)
            return a.full_name.has_value() && !b.full_name.has_value();
        return *a.full_name < *b.full_name;
    });

    const auto name_cell = [](const std::optional<std::string>& name) { return name ? cell(*name) : cell(); };

    duplicates_tables tables;
    tables.full_list.columns = {"Название файла", "Полное наименование"};
    for (const specialty_name& entry : sorted)
        tables.full_list.rows.push_back({cell(entry.workbook), name_cell(entry.full_name)});

    std::vector<std::optional<std::string>> unique;
    for (const specialty_name& entry : sorted) {
        // Two empty optionals compare equal, so entries without a name shrink to a single one, at
        // the end.
        if (unique.empty() || unique.back() != entry.full_name)
            unique.push_back(entry.full_name);
    }
    tables.unique_names.columns = {"Полное наименование"};
    for (const std::optional<std::string>& name : unique)
        tables.unique_names.rows.push_back({name_cell(name)});

    // codes[i] is the code of unique[i]. Counting runs over unique names, not list entries, so one
    // name found in ten workbooks counts once for its code. Names for which extract_code_nose
    // returns the same text share a code, whatever that text is.
    std::vector<std::string> codes;
    std::map<std::string, std::size_t> names_per_code;
    for (const std::optional<std::string>& name : unique) {
        codes.push_back(extract_code_nose(name_cell(name)));
        ++names_per_code[codes.back()];
    }
    tables.duplicate_codes.columns = {"Полное наименование", "Код специальности"};
    for (std::size_t name_idx = 0; name_idx < unique.size(); ++name_idx) {
        // Lists every name of a shared code, not just the later ones: two spellings under one code
        // give a count of 2 and two rows. The count has to be complete before this pass, which is
        // why it has a loop of its own.
        if (names_per_code[codes[name_idx]] > 1)
            tables.duplicate_codes.rows.push_back({name_cell(unique[name_idx]), cell(codes[name_idx])});
    }

    // Each row of the list is one workbook carrying the name, so counting rows counts workbooks.
    std::vector<std::pair<std::string, std::int64_t>> counts;
    for (const specialty_name& entry : sorted) {
        if (!entry.full_name)
            continue;
        // A new name opens a counter at 0 and the increment below brings it to 1, so a name
        // carried by three workbooks ends at 3.
        if (counts.empty() || counts.back().first != *entry.full_name)
            counts.emplace_back(*entry.full_name, 0);
        ++counts.back().second;
    }
    // Largest count first. The stable sort keeps names with equal counts in the name order they
    // already had.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    tables.workbook_counts.columns = {"Специальность/профессия", "Количество ПОО в которых она есть"};
    for (const auto& [name, count] : counts)
        tables.workbook_counts.rows.push_back({cell(name), cell(count)});
    return tables;
}

// The sheets hold addresses of the tables, not copies, so the argument must outlive the returned
// vector and whatever is built from it.
std::vector<named_table> duplicates_sheets(const duplicates_tables& tables) {
    return {
        named_table{"Дублирующиеся коды", &tables.duplicate_codes},
        named_table{"Уникальные", &tables.unique_names},
        named_table{"Свод по количеству", &tables.workbook_counts},
        named_table{"Полный список", &tables.full_list},
    };
}

// Sorts the summary's rows into three tables by their place in a block, so the rows must come in
// blocks of 14 in the form's line order. For two specialties, 28 rows become 30 in fifteen_lines,
// 10 in five_lines and 2 in first_line.
form_two_summary_tables create_form_two_summary_tables(const table& summary) {
    const std::size_t code_col = summary.column_index(summary_code_column);
    const std::size_t line_col = summary.column_index(summary_line_column);

    form_two_summary_tables tables;
    tables.fifteen_lines.columns = summary.columns;
    tables.five_lines.columns = summary.columns;
    tables.first_line.columns = summary.columns;

    const auto numbered = [&](const table_row& row, std::size_t line_number) {
        table_row line = row;
        line[line_col] = cell(fmt::format("{:02}. {}", line_number, row[line_col].to_text()));
        return line;
    };

    for (std::size_t start = 0; start < summary.rows.size(); start += form_two_blocks.lines) {
        // Keeps the inner loop within the table should the last block be short.
        const std::size_t end = std::min(start + form_two_blocks.lines, summary.rows.size());
        for (std::size_t row_idx = start; row_idx < end; ++row_idx) {
            const std::size_t line_number = row_idx - start + 1;
            table_row line = numbered(summary.rows[row_idx], line_number);
            if (line_number == 1)
                tables.first_line.rows.push_back(line);
            if (line_number <= 5)
                tables.five_lines.rows.push_back(line);
            // The move comes last because it empties the line, which the two pushes above still
            // have to copy.
            tables.fifteen_lines.rows.push_back(std::move(line));
        }
        // The check line of the template, passed for every specialty of the summary.
        table_row check(summary.columns.size(), cell(form_two_check_passed));
        // The row was filled with the passed mark in every cell, so the code and line name are put
        // in afterwards. The block's first row supplies the code; it exists because the loop runs
        // only while start is inside the table.
        check[code_col] = summary.rows[start][code_col];
        // The number is fixed at 15, one more than the 14 lines of a full block.
        check[line_col] = cell(fmt::format("15. {}", form_two_check_line));
        tables.fifteen_lines.rows.push_back(std::move(check));
    }
    return tables;
}

namespace {

// The first two rules are shared with Form 3, the other four belong to this form. A rule left out
// of this table is not applied by check_error_form_two.
constexpr block_rule line_rules[] = {check_first_error,          check_second_error,
                                     form_two_check_third_error, form_two_check_fourth_error,
                                     form_two_check_fifth_error, form_two_check_sixth_error};

/// Checks one Form 2 workbook: appends its faults to the run's error table and its specialty names
/// to the list, and tallies it when it has none.
void check_workbook(monitoring_run& run, const folder_entry& entry,
                    std::vector<specialty_name>& specialties) {
    table sheet;
    try {
        sheet = read_form_sheet(entry.path, form_two_sheet, form_two_header_row);
    } catch (const formula_without_value& e) {
        // Handlers are tried in order, so this specific one stands before the general one; it
        // alone can name the sheet and cell that hold the formula.
        run.errors.push_back({entry.workbook, cell(), texts::formulas_without_values(e.sheet(), e.cell())});
        return;
    } catch (const std::exception&) {
        // Whatever keeps the sheet from being read (filters, damage, a sheet too large) is a fault of
        // this workbook alone.
        run.errors.push_back({entry.workbook, cell(), std::string(texts::unreadable_workbook)});
        return;
    }
    // From here on the columns are looked up by name, so a wrong header ends the work on this
    // workbook. Leaving early also means that its specialty names are not collected.
    if (auto header = check_header(sheet, form_two_columns, entry.workbook, header_message)) {
        run.errors.push_back(std::move(*header));
        return;
    }
    const form_two_lines kept = filter_form_two_lines(sheet);
    // Has to come before the rules, which take it for granted that the lines divide into whole
    // blocks.
    if (auto count = check_form_two_line_count(kept.data.row_count(), entry.workbook)) {
        run.errors.push_back(std::move(*count));
        return;
    }
    // The kept lines keep their places in the sheet, so that every fault names the rows the college sees.
    const count_lines lines = read_count_lines(kept.data, form_two_count_columns, kept.positions);
    error_rows rows = check_error_form_two(lines, entry.workbook);

    const std::vector<cell> code_cells = column_cells(kept.data, code_column);
    // Names are collected whether or not the rules found faults, so a workbook with wrong counts
    // still shows up in the duplicates report.
    add_specialty_names(specialties, entry.workbook, code_cells);
    close_form_workbook(run, entry.workbook, std::move(rows), code_cells, lines, form_two_blocks,
                        invalid_codes_message);
}

outcome run_form_two(monitoring_run& run) {
    std::vector<specialty_name> specialties;
    const std::string_view sheets[] = {form_two_sheet};
    // The lambda adds to specialties by reference, so the list is complete once the scan has
    // returned and the duplicates can be built from it.
    scan_data_folder(run, sheets,
                     [&](const folder_entry& entry) { check_workbook(run, entry, specialties); });

    // Taken once and used for all the files, so the outputs of one run carry the same stamp.
    const std::string stamp = run_time_stamp(run.context->now);
    // A named local, not a temporary: the writer below gets addresses of its tables, which must
    // hold until write_workbooks has run.
    const duplicates_tables duplicates = create_duplicates_tables(specialties);
    std::vector<workbook_writer> writers = {
        table_workbook_writer(run, output_file_name(duplicates_file, stamp), duplicates_sheets(duplicates)),
        cell_workbook_writer(
            run, output_file_name(errors_file, stamp),
            create_errors_workbook(run.errors, {.file = 30, .location = 40, .description = 50})),
    };
    if (run.tallies.empty()) {
        // Nothing to add up: the duplicates and the errors tell the colleges what to fix.
        write_workbooks(run, writers);
        // Thrown after the write, so the two reports have been handed over before the run ends as
        // a failure.
        throw NotCorrectFile("no workbook without faults");
    }
    const table summary = create_specialty_summary(run.tallies, run.code_names, names);
    // Kept in a local for the same reason as the duplicates: the three sheets of the summary
    // workbook point into it.
    const form_two_summary_tables summaries = create_form_two_summary_tables(summary);
    writers.push_back(table_workbook_writer(run, output_file_name(summary_file, stamp),
                                            {{std::string(fifteen_lines_sheet), &summaries.fifteen_lines},
                                             {std::string(texts::five_lines_sheet), &summaries.five_lines},
                                             {std::string(texts::first_line_sheet), &summaries.first_line}}));
    writers.push_back(cell_workbook_writer(run, output_file_name(texts::check_tables_file, stamp),
                                           create_check_tables_form_two(run.tallies)));
    // By now the list holds four workbooks: duplicates, errors, summary and check tables. Writing
    // them in one call at the end means that an exception while building a table comes before the
    // first file is written.
    write_workbooks(run, writers);
    // Reaching this line doesn't mean there were no faults: one tallied workbook is enough, so the
    // errors still go into the outcome.
    return closing_outcome(run.errors);
}

}  // namespace

error_rows check_error_form_two(const count_lines& lines, std::string_view workbook,
                                const block_layout& layout) {
    // Every line is in a block: a workbook whose lines are no multiple of 14 is left out before.
    return check_block_rules(lines, layout, workbook, line_rules);
}

cell_workbook create_check_tables_form_two(std::span<const workbook_tally> tallies) {
    return create_check_tables(tallies, names, false);
}

outcome prepare_form_two_employment(const monitoring_input& input, const run_context& context) {
    // run_form_two is passed directly, with no lambda, because it takes its settings from the
    // constants above and not from a form description as Form 3 does.
    return run_monitoring(input, context, template_wording, run_form_two);
}

}  // namespace orvella::monitoring
