#pragma once

// College workbooks of Forms 2 and 3 built in the tests: the template's title rows, the row of
// column numbers and the blocks of lines of each specialty; and what the tests of whole runs share:
// the run from the command line and the written workbooks read back (read_values of
// summary_dynamics/dynamics_fixtures.hpp reads a sheet).

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "common/cell.hpp"
#include "common/table.hpp"
#include "support/test_support.hpp"
#include "xlsx/cell_writer.hpp"

namespace orvella::testing {

/// The counts of one block: lines × count columns.
using block_counts = std::vector<std::vector<std::int64_t>>;

/// One specialty's block of a form workbook: the code cell of each of its lines and its counts.
struct form_block {
    std::string code;
    block_counts counts;
};

/// Form 2 counts that pass every rule: per line the value v in гр.04, гр.05 and гр.06 (which rule 3
/// leaves out), lines 01 to 14 being 10, 4, 2, 3, 1, 7, 1 × 7 and 1, times `scale`.
inline block_counts form_two_counts(std::int64_t scale = 1) {
    const std::int64_t values[14] = {10, 4, 2, 3, 1, 7, 1, 1, 1, 1, 1, 1, 1, 1};
    block_counts counts;
    for (const std::int64_t value : values) {
        std::vector<std::int64_t> line(26, 0);
        line[0] = line[1] = line[2] = value * scale;
        counts.push_back(line);
    }
    return counts;
}

/// Form 3 counts that pass every rule: per line v in 05, 06 and 07 and v in 12 and 13, lines 01 to 05
/// being 4, 2, 1, 1, 1, times `scale`.
inline block_counts form_three_counts(std::int64_t scale = 1) {
    const std::int64_t values[5] = {4, 2, 1, 1, 1};
    block_counts counts;
    for (const std::int64_t value : values) {
        std::vector<std::int64_t> line(18, 0);
        line[0] = 2 * value * scale;        // 05 = 06 + 12
        line[1] = line[2] = value * scale;  // 06, and 07 within it
        line[7] = line[8] = value * scale;  // 12, and 13 within it
        counts.push_back(line);
    }
    return counts;
}

/// The rows of a form sheet: `header_row` - 1 title rows, the row of column numbers, then each
/// block's lines; Form 2 puts the template's check line under each block.
struct form_sheet {
    std::vector<std::string> header;
    int header_row = 5;
    bool check_lines = false;  // Form 2
    std::vector<form_block> blocks;
    /// Rows appended as they stand after the blocks.
    std::vector<std::vector<cell>> extra_rows{};

    [[nodiscard]] std::vector<std::vector<cell>> rows() const {
        std::vector<std::vector<cell>> sheet_rows;
        sheet_rows.push_back({cell("Мониторинг трудоустройства выпускников")});
        for (int row = 2; row < header_row; ++row)
            sheet_rows.emplace_back();
        std::vector<cell> numbers;
        for (const std::string& name : header)
            numbers.emplace_back(name);
        sheet_rows.push_back(numbers);
        for (const form_block& block : blocks) {
            for (std::size_t line_idx = 0; line_idx < block.counts.size(); ++line_idx) {
                std::vector<cell> row(header.size());
                row[0] = cell("Колледж");
                if (!block.code.empty())
                    row[1] = cell(block.code);
                // Form 2 fills "гр.03" with the line's number; Form 3 has the line's name there.
                row[2] = check_lines ? cell(fmt_line(line_idx)) : cell("Показатель");
                const std::size_t first_count = check_lines ? 3 : 4;
                for (std::size_t col = 0; col < block.counts[line_idx].size(); ++col)
                    row[first_count + col] = cell(block.counts[line_idx][col]);
                sheet_rows.push_back(row);
            }
            if (check_lines) {
                std::vector<cell> check(header.size());
                check[2] = cell("Проверка (строка не редактируется)");
                check[3] = cell("проверка пройдена");
                sheet_rows.push_back(check);
            }
        }
        for (const auto& row : extra_rows)
            sheet_rows.push_back(row);
        return sheet_rows;
    }

    static std::string fmt_line(std::size_t line_idx) {
        return (line_idx < 9 ? "0" : "") + std::to_string(line_idx + 1);
    }
};

/// The header names of Form 2: "гр.01" to "гр.32".
inline std::vector<std::string> form_two_header() {
    std::vector<std::string> names;
    for (int number = 1; number <= 32; ++number)
        names.push_back((number < 10 ? "гр.0" : "гр.") + std::to_string(number));
    return names;
}

/// The header names of Form 3: "01" to "23", then "25" to "28".
inline std::vector<std::string> form_three_header() {
    std::vector<std::string> names;
    for (int number = 1; number <= 28; ++number) {
        if (number != 24)
            names.push_back((number < 10 ? "0" : "") + std::to_string(number));
    }
    return names;
}

/// Writes a workbook holding the given sheets only.
inline void write_form_workbook(
    const std::filesystem::path& file,
    const std::vector<std::pair<std::string, std::vector<std::vector<cell>>>>& sheets) {
    cell_workbook book;
    book.sheets().clear();
    for (const auto& [name, rows] : sheets) {
        cell_sheet& sheet = book.create_sheet(name);
        for (const auto& row : rows)
            sheet.append(row);
    }
    book.save(file);
}

/// Turns every number of the workbook's first sheet into a formula without a computed value, as
/// tools that write formulas without computing them save a workbook (`<c><f>42+0</f></c>`).
inline void drop_computed_values(const std::filesystem::path& file) {
    edit_zip_part(file, "xl/worksheets/sheet1.xml", [](std::string& sheet) {
        static const std::regex number_cell(R"((<c r="[A-Z]+[0-9]+"(?: s="[0-9]+")?>)<v>([^<]*)</v>)");
        sheet = std::regex_replace(sheet, number_cell, "$1<f>$2+0</f>");
    });
}

/// What a run from the command line returned: its exit status and the box it printed.
struct cli_result {
    int status;
    std::string out;
};

/// The descriptions of Form 2's rules 3, 4 and 5, as the errors workbook gives them.
inline const std::string form_two_rule3 =
    "Не выполняется условие: гр. 04 = сумма(с гр.05 по гр.29) кроме гр.06,гр.07,гр.23,гр.24";
inline const std::string form_two_rule4 = "Не выполняется условие: стр. 06 = стр. 02 + стр. 04 ";
inline const std::string form_two_rule5 =
    "Не выполняется условие: стр. 06 = стр.07 + стр.08 + стр.09 + стр.10 + стр.11 + стр.12 + стр. 13 ";

/// The row of a Form 2 workbook whose kept lines are no multiple of 14.
inline std::string form_two_line_count_text(int found, int rest) {
    return "На каждую специальность/профессию должно приходиться по 14 строк не считая строки "
           "проверки.Найдено " +
           std::to_string(found) + " строк с данными, остаток при делении на 14 равен " +
           std::to_string(rest) +
           ". Возможно какие то строки удалены или под таблицей есть лишние строки. ДАННЫЕ ФАЙЛА НЕ "
           "ОБРАБОТАНЫ !!! ";
}

/// What the command line prints when a run's error table has rows.
inline const std::string errors_found_printed =
    "Обнаружены ошибки в обрабатываемых файлах.\n"
    "Названия файлов с ошибками и ошибки вы можете найти в файле Ошибки.\n"
    "Исправьте ошибки и запустите повторную обработку для того чтобы получить полный результат.\n";

/// Runs `orvella-cli --now {now} monitoring --kind {kind}` over the data folder into `out`.
inline cli_result run_monitoring_cli(const std::string& kind, const std::string& now,
                                     const std::filesystem::path& data, const std::filesystem::path& out) {
    std::ostringstream text;
    std::ostringstream progress;
    const int status = cli::run(
        {"--now", now, "monitoring", "--kind", kind, "--folder", path_text(data), "--out", path_text(out)},
        text, progress);
    return {status, text.str()};
}

/// The names of the files in a folder, sorted; none when the folder does not exist.
inline std::vector<std::string> file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder))
        return names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(path_text(item.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

/// One column of a table as texts, "<empty>" for an empty cell.
inline std::vector<std::string> column_texts(const table& data, std::size_t col) {
    std::vector<std::string> values;
    for (const table_row& row : data.rows)
        values.push_back(row[col].is_empty() ? "<empty>" : row[col].to_text());
    return values;
}

}  // namespace orvella::testing
