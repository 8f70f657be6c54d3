#include "table_difference/orvella_difference.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/number_text.hpp"
#include "common/paths.hpp"
#include "common/table.hpp"
#include "common/time_stamp.hpp"
#include "xlsx/xlsx_file.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::table_difference {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view success_text = "Таблицы успешно обработаны";
constexpr std::string_view no_sheet_text =
    "В файлах нет листа с таким названием!\nПроверьте написание названия листа";
constexpr std::string_view first_label = "Первая таблица";
constexpr std::string_view second_label = "Вторая таблица";
constexpr std::string_view row_number_label = "№ строки";
constexpr std::string_view table_label = "Таблица";
constexpr std::string_view result_labels[] = {"Разница между первым и вторым значением",
                                              "% второго от первого значения", "Изменение в процентах"};

/// Reads a cell's text as a decimal number: blanks around, a sign, a point and an exponent are
/// allowed; nothing else (no decimal comma, no "inf" or "nan").
std::optional<double> parse_decimal(const cell& value) {
    if (!value.is_text()) {
        if (value.is_number()) {
            return value.number();
        }
        return std::nullopt;
    }
    return read_decimal_number(value.text(), {.blanks = number_blanks::ascii});
}

/// The 4-decimal value nearest to x (ties to even on the exact binary value), as a double.
double round_4(double x) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.4f", x);
    return std::strtod(buffer, nullptr);
}

struct pair_values {
    double first;
    double second;
};

std::optional<pair_values> parse_pair(const cell& first, const cell& second) {
    if (first.is_empty() || second.is_empty()) {
        return std::nullopt;
    }
    const auto a = parse_decimal(first);
    const auto b = parse_decimal(second);
    if (!a || !b) {
        return std::nullopt;
    }
    return pair_values{*a, *b};
}

/// Header cells compare by kind (number or text) and by their text form.
bool same_header(const table& a, const table& b, std::size_t col_idx) {
    const bool a_number = col_idx < a.header_cells.size() && a.header_cells[col_idx].is_number();
    const bool b_number = col_idx < b.header_cells.size() && b.header_cells[col_idx].is_number();
    return a_number == b_number && a.columns[col_idx] == b.columns[col_idx];
}

cell header_value(const table& data, std::size_t col_idx) {
    if (col_idx < data.header_cells.size() && !data.header_cells[col_idx].is_empty()) {
        return data.header_cells[col_idx];
    }
    return cell(data.columns[col_idx]);
}

std::string missing_headers(const table& first, const table& second) {
    std::vector<cell> missing;
    for (std::size_t col_idx = 0; col_idx < first.column_count(); ++col_idx) {
        bool found = false;
        for (std::size_t other = 0; other < second.column_count() && !found; ++other) {
            const bool a_number =
                col_idx < first.header_cells.size() && first.header_cells[col_idx].is_number();
            const bool b_number =
                other < second.header_cells.size() && second.header_cells[other].is_number();
            found = a_number == b_number && first.columns[col_idx] == second.columns[other];
        }
        bool listed = false;
        const cell value = header_value(first, col_idx);
        for (const auto& seen : missing) {
            listed = listed || seen == value;
        }
        if (!found && !listed) {
            missing.push_back(value);
        }
    }
    return render_set(missing);
}

bool cells_equal(const cell& a, const cell& b) {
    if (a.is_empty() || b.is_empty()) {
        return a.is_empty() && b.is_empty();
    }
    return a.to_text() == b.to_text();
}

cell result_cell(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) {
        return {};
    }
    return cell(*value);
}

/// The differing rows and columns of two equally shaped tables, in the tables' order.
struct differences {
    std::vector<std::size_t> rows;
    std::vector<std::size_t> columns;
};

differences find_differences(const table& first, const table& second) {
    differences found;
    std::vector<bool> column_differs(first.column_count(), false);
    for (std::size_t row_idx = 0; row_idx < first.row_count(); ++row_idx) {
        bool row_differs = false;
        for (std::size_t col_idx = 0; col_idx < first.column_count(); ++col_idx) {
            if (!cells_equal(first.rows[row_idx][col_idx], second.rows[row_idx][col_idx])) {
                row_differs = true;
                column_differs[col_idx] = true;
            }
        }
        if (row_differs) {
            found.rows.push_back(row_idx);
        }
    }
    for (std::size_t col_idx = 0; col_idx < column_differs.size(); ++col_idx) {
        if (column_differs[col_idx]) {
            found.columns.push_back(col_idx);
        }
    }
    return found;
}

/// A cell of a differing row: the table's value where the two differ, empty where they agree.
cell shown_value(const table& own, const table& other, std::size_t row_idx, std::size_t col_idx) {
    const cell& mine = own.rows[row_idx][col_idx];
    return cells_equal(mine, other.rows[row_idx][col_idx]) ? cell() : mine;
}

std::uint16_t col16(std::size_t col) {
    return static_cast<std::uint16_t>(col);
}

/// "По колонкам" (with_results false) and "Значение разницы" (with_results true): two header rows
/// with each differing column merged over its sub-columns, the index name row, then one row per
/// differing row.
/// How often the writers report the rows written, which also checks for cancellation.
constexpr std::size_t report_rows = 512;

void write_by_columns(xlsx_file& file, std::string_view sheet_name, const table& first, const table& second,
                      const differences& found, bool with_results,
                      const std::function<void(std::size_t)>& rows_written) {
    const std::size_t sheet = file.add_sheet(sheet_name);
    const cell_style* header = &header_style();
    const std::size_t span = with_results ? 5 : 2;

    file.write(sheet, 0, 0, cell(), header);
    file.write(sheet, 1, 0, cell(), header);
    for (std::size_t pos = 0; pos < found.columns.size(); ++pos) {
        const auto first_col = col16(1 + pos * span);
        file.merge(sheet, 0, first_col, 0, col16(first_col + span - 1),
                   header_value(first, found.columns[pos]), header);
        file.write(sheet, 1, first_col, cell(first_label), header);
        file.write(sheet, 1, col16(first_col + 1), cell(second_label), header);
        if (with_results) {
            for (std::size_t idx = 0; idx < 3; ++idx) {
                file.write(sheet, 1, col16(first_col + 2 + idx), cell(result_labels[idx]), header);
            }
        }
    }
    file.write(sheet, 2, 0, cell(row_number_label), header);

    std::uint32_t sheet_row = 3;
    for (const std::size_t row_idx : found.rows) {
        file.write(sheet, sheet_row, 0, cell(static_cast<std::int64_t>(row_idx + 2)), header);
        for (std::size_t pos = 0; pos < found.columns.size(); ++pos) {
            const std::size_t col_idx = found.columns[pos];
            const auto first_col = col16(1 + pos * span);
            const cell a = shown_value(first, second, row_idx, col_idx);
            const cell b = shown_value(second, first, row_idx, col_idx);
            file.write(sheet, sheet_row, first_col, a, nullptr, true);
            file.write(sheet, sheet_row, col16(first_col + 1), b, nullptr, true);
            if (with_results) {
                file.write(sheet, sheet_row, col16(first_col + 2), result_cell(abs_diff(a, b)));
                file.write(sheet, sheet_row, col16(first_col + 3), result_cell(percent_diff(a, b)));
                file.write(sheet, sheet_row, col16(first_col + 4), result_cell(change_perc_diff(a, b)));
            }
        }
        ++sheet_row;
        if ((sheet_row - 3) % report_rows == 0) {
            rows_written(sheet_row - 3);
        }
    }
}

/// "По строкам": each differing row twice, the first table's values then the second's, keyed by
/// the row number (merged over the two rows) and the table label.
void write_by_rows(xlsx_file& file, const table& first, const table& second, const differences& found,
                   const std::function<void(std::size_t)>& rows_written) {
    const std::size_t sheet = file.add_sheet("По строкам");
    const cell_style* header = &header_style();
    file.write(sheet, 0, 0, cell(row_number_label), header);
    file.write(sheet, 0, 1, cell(table_label), header);
    for (std::size_t pos = 0; pos < found.columns.size(); ++pos) {
        file.write(sheet, 0, col16(2 + pos), header_value(first, found.columns[pos]), header);
    }
    std::uint32_t sheet_row = 1;
    for (const std::size_t row_idx : found.rows) {
        file.merge(sheet, sheet_row, 0, sheet_row + 1, 0, cell(static_cast<std::int64_t>(row_idx + 2)),
                   header);
        file.write(sheet, sheet_row, 1, cell(first_label), header);
        file.write(sheet, sheet_row + 1, 1, cell(second_label), header);
        for (std::size_t pos = 0; pos < found.columns.size(); ++pos) {
            const std::size_t col_idx = found.columns[pos];
            file.write(sheet, sheet_row, col16(2 + pos), shown_value(first, second, row_idx, col_idx),
                       nullptr, true);
            file.write(sheet, sheet_row + 1, col16(2 + pos), shown_value(second, first, row_idx, col_idx),
                       nullptr, true);
        }
        sheet_row += 2;
        if ((sheet_row - 1) / 2 % report_rows == 0) {
            rows_written((sheet_row - 1) / 2);
        }
    }
}

/// Reads table `index` (0 or 1) of the two; every data cell as text. The bar moves with the
/// bytes read, each table taking half of the reading stage.
table read_input(std::string_view path, std::string_view sheet, const run_context& reading,
                 std::size_t index) {
    if (path.empty()) {
        throw fs::filesystem_error("no file chosen",
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    const auto progress = [&reading, index](std::uint64_t done, std::uint64_t total) {
        const double part =
            total == 0 ? 0.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
        reading.report_work(index, 2, (static_cast<double>(index) + part) / 2.0);
    };
    return read_sheet(utf8_path(path), sheet,
                      {.header_row = 1, .mode = read_mode::text, .progress = progress});
}

outcome run(const difference_input& input, const run_context& context) {
    // The shares follow where the time goes on large tables with many differences: reading both
    // about two fifths, writing the three sheets a third, packing the workbook a quarter.
    const run_context reading = context.stage("Чтение таблиц", 0.0, 0.4, work_unit::sheets);
    const table first = read_input(input.first_file, input.first_sheet, reading, 0);
    reading.report_work(1, 2);
    const table second = read_input(input.second_file, input.second_sheet, reading, 1);
    reading.report_work(2, 2);

    if (first.row_count() != second.row_count() || first.column_count() != second.column_count()) {
        throw ShapeDiffierence(
            fmt::format("Не совпадают размеры таблиц, В первой таблице {}-стр. и {}-кол.\nВо второй таблице "
                        "{}-стр. и {}-кол.",
                        first.row_count(), first.column_count(), second.row_count(), second.column_count()));
    }
    for (std::size_t col_idx = 0; col_idx < first.column_count(); ++col_idx) {
        if (!same_header(first, second, col_idx)) {
            throw ColumnsDifference(fmt::format(
                "Названия колонок в сравниваемых таблицах отличаются\nКолонок:{}  нет во второй таблице "
                "!!!\nСделайте названия колонок одинаковыми.",
                missing_headers(first, second)));
        }
    }

    (void)context.stage("Подсчёт разницы", 0.4, 0.45);
    const differences found = find_differences(first, second);

    // The output folder must exist: a cancelled folder choice (an empty path) or a folder that was
    // moved away is reported, never replaced by the file system's root or a new folder.
    const fs::path folder = utf8_path(input.output_dir);
    std::error_code status_error;
    if (input.output_dir.empty() || !fs::is_directory(folder, status_error)) {
        return outcome::error(messages::move_input_to_root);
    }
    const auto name = fmt::format("Разница между 2 таблицами {}.xlsx", run_time_stamp(context.now));
    const run_context writing = context.stage("Запись книги разницы", 0.45, 0.75, work_unit::sheets);
    // Each sheet is a third of the writing; the bar moves with its rows.
    const auto sheet_rows = [&writing, &found](std::size_t sheet_idx) {
        return [&writing, &found, sheet_idx](std::size_t rows) {
            const double part =
                static_cast<double>(rows) / static_cast<double>(std::max<std::size_t>(found.rows.size(), 1));
            writing.report_work(sheet_idx, 3, (static_cast<double>(sheet_idx) + std::min(part, 1.0)) / 3.0);
        };
    };
    xlsx_file file(folder / utf8_path(name));
    write_by_columns(file, "По колонкам", first, second, found, false, sheet_rows(0));
    writing.report_work(1, 3);
    write_by_rows(file, first, second, found, sheet_rows(1));
    writing.report_work(2, 3);
    write_by_columns(file, "Значение разницы", first, second, found, true, sheet_rows(2));
    writing.report_work(3, 3);
    // The last check: once saving begins, the workbook takes its place. Packing it cannot be
    // interrupted; a cancellation requested now lets the run finish.
    (void)context.stage("Сохранение книги разницы", 0.75, 1.0);
    file.save();
    return outcome::info(success_text);
}

}  // namespace

std::optional<double> abs_diff(const cell& first, const cell& second) {
    const auto values = parse_pair(first, second);
    if (!values) {
        return std::nullopt;
    }
    return std::fabs(values->first - values->second);
}

std::optional<double> percent_diff(const cell& first, const cell& second) {
    const auto values = parse_pair(first, second);
    if (!values || values->first == 0.0) {
        return std::nullopt;
    }
    return round_4(values->second / values->first) * 100;
}

std::optional<double> change_perc_diff(const cell& first, const cell& second) {
    const auto values = parse_pair(first, second);
    if (!values || values->first == 0.0) {
        return std::nullopt;
    }
    return round_4((values->second - values->first) / values->first) * 100;
}

outcome prepare_diffrence(const difference_input& input, const run_context& context) {
    try {
        return run(input, context);
    } catch (const ShapeDiffierence& e) {
        return outcome::error(e.what());
    } catch (const ColumnsDifference& e) {
        return outcome::error(e.what());
    } catch (const sheet_not_found&) {
        return outcome::error(no_sheet_text);
    } catch (const not_a_workbook& e) {
        // The reader's own reason names the file and what is wrong with it (damaged, not a
        // workbook, a sheet too large to read), which "no such sheet" would hide.
        return outcome::error(e.what());
    } catch (const cannot_write& e) {
        if (is_access_denied(e.code())) {
            return outcome::error(messages::close_excel_for(e.code()));
        }
        return outcome::error(messages::choose_short_output_for(e.code()));
    } catch (const fs::filesystem_error& e) {
        if (is_access_denied(e.code())) {
            return outcome::error(messages::close_excel_for(e.code()));
        }
        if (is_not_found(e.code())) {
            return outcome::error(messages::move_input_to_root);
        }
        return outcome::error(e.what());
    } catch (const std::exception& e) {
        return outcome::error(e.what());
    }
}

}  // namespace orvella::table_difference
