#include "time_series/create_time_series_svod.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>  // std::bad_alloc
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "common/charts_outcome.hpp"
#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "common/text_map.hpp"
#include "common/time_stamp.hpp"
#include "common/utf8_text.hpp"
#include "time_series/dated_workbooks.hpp"
#include "time_series/series_charts.hpp"
#include "time_series/summary_series_reading.hpp"
#include "time_series/summary_series_tables.hpp"
#include "time_series/summary_series_writing.hpp"
#include "vacancy_contract/summary_layout.hpp"
#include "vacancy_contract/tracked_vacancies.hpp"
#include "vacancy_contract/vacancy_cells.hpp"
#include "xlsx/staged_writes.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_file.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::time_series {

namespace fs = std::filesystem;

namespace {

using namespace series_detail;

// --- Messages -----------------------------------------------------------------------------------

constexpr std::string_view out_of_memory_text =
    "Не хватает памяти для построения временных рядов. Закройте другие программы и запустите обработку снова";

std::string same_date_text(std::string_view date, std::string_view first, std::string_view second) {
    return fmt::format(
        "Файлы «{}» и «{}» относятся к одной дате {}. Для каждой даты в папке должен быть один свод: "
        "уберите лишние файлы (например, своды по квотируемым вакансиям или по иностранцам) и запустите "
        "обработку снова",
        first, second, date);
}

/// The lines after "Не найдено значение …" when no summary supplied a table and the run writes
/// nothing, not even its error list: the first few of its rows.
std::string unusable_workbooks_text(const table& errors) {
    constexpr std::size_t shown = 3;
    std::string text = "Ни один свод не дал данных для этой таблицы. Ошибки в файлах:";
    for (std::size_t row_idx = 0; row_idx < errors.row_count() && row_idx < shown; ++row_idx) {
        text +=
            fmt::format("\n«{}»: {}", errors.rows[row_idx][0].to_text(), errors.rows[row_idx][1].to_text());
    }
    if (errors.row_count() > shown) {
        text += fmt::format("\nи ещё {}", errors.row_count() - shown);
    }
    return text;
}

std::string same_tracked_label_text(std::string_view label) {
    return fmt::format(
        "В файле отслеживаемых вакансий несколько строк с одинаковым набором слов «{}». Оставьте одну из них "
        "и "
        "запустите обработку снова",
        label);
}

// --- The run ------------------------------------------------------------------------------------

/// Removes the folder "Отдельные своды" when this run created it and leaves it empty.
struct created_folder {
    fs::path path;
    bool created = false;
    bool keep = false;
    ~created_folder() {
        if (created && !keep) {
            std::error_code ignored;
            fs::remove(path, ignored);  // only an empty folder goes
        }
    }
};

/// The label two tracked sets share, when two do.
std::optional<std::string> repeated_tracked_label(const std::vector<vacancy_contract::tracked_set>& sets) {
    for (std::size_t set_idx = 0; set_idx < sets.size(); ++set_idx) {
        for (std::size_t other = 0; other < set_idx; ++other) {
            if (sets[other].label == sets[set_idx].label) {
                return sets[set_idx].label;
            }
        }
    }
    return std::nullopt;
}

/// The summaries in the data folder, in folder-walk order; the entries left out go to `skipped`.
/// Throws NotFile when the folder holds no .xlsx workbook.
std::vector<fs::path> find_summaries(const fs::path& data_folder, std::vector<skipped_entry>& skipped) {
    std::vector<fs::path> files = find_dated_workbooks(data_folder, summary_extensions, &skipped);
    const bool has_xlsx = std::any_of(files.begin(), files.end(), [](const fs::path& file) {
        return path_utf8(file.filename()).ends_with(xlsx_extension);
    });
    if (!has_xlsx) {
        throw NotFile(no_workbooks_text(skipped));
    }
    return files;
}

/// Gives each workbook its path, its name and the date in its name. Returns the box's text when
/// two summaries are of one date.
std::optional<std::string> date_workbooks(const std::vector<fs::path>& files,
                                          std::vector<workbook_data>& books) {
    std::map<std::string, std::size_t> first_of_date;
    for (std::size_t book_idx = 0; book_idx < files.size(); ++book_idx) {
        workbook_data& book = books[book_idx];
        book.path = files[book_idx];
        book.name = dated_workbook_name(path_utf8(files[book_idx].filename()), summary_extensions);
        book.date_text = file_date_text(book.name);
        if (book.date_text) {
            book.date = calendar_date(*book.date_text);
        }
        // Two summaries of one date cannot both be a column of the series; which one was meant
        // is the user's to say.
        if (book.date) {
            const auto [found, added] = first_of_date.try_emplace(*book.date_text, book_idx);
            if (!added) {
                return same_date_text(*book.date_text, books[found->second].name, book.name);
            }
        }
    }
    return std::nullopt;
}

/// What reading the summaries gives the building of the tables: the error list so far and, for
/// each wide table, the labels its sheets hold, as read.
struct summaries_read {
    table errors;
    std::array<std::vector<cell>, wide_count> label_sets;
};

/// Reads every workbook once: its labels, its counts and its long-table rows.
summaries_read read_summaries(std::vector<workbook_data>& books,
                              const std::vector<vacancy_contract::tracked_set>& sets,
                              const std::vector<skipped_entry>& skipped, const run_context& context) {
    // The shares follow where the time goes on a folder of a few dozen summaries: reading two
    // thirds, building an eighth, writing the rest.
    const run_context reading = context.stage("Чтение сводов", 0.0, 0.65, work_unit::workbooks);
    summaries_read read{.errors = make_error_list(), .label_sets = {}};
    add_skipped_entries(read.errors, skipped);
    read_workbooks(books, sets, reading, [&](std::size_t book_idx) {
        const workbook_data& book = books[book_idx];
        context.report_trace(path_utf8(book.path.filename()));
        for (const std::string& text : book.errors) {
            add_error(read.errors, book.name, text);
        }
        for (std::size_t sheet_idx = 0; sheet_idx < required_sheets().size(); ++sheet_idx) {
            const std::vector<cell>& labels = book.sheets[sheet_idx].labels;
            std::vector<cell>& target = read.label_sets[required_sheets()[sheet_idx].wide];
            target.insert(target.end(), labels.begin(), labels.end());
        }
        reading.report_work(book_idx + 1, books.size());
    });
    return read;
}

/// The tables the run writes.
struct series_tables {
    std::array<wide_table, wide_count> wide;
    std::array<long_table, long_count> longs;
};

/// The wide tables of the breakdown sheets.
constexpr std::array<wide_id, 4> breakdowns{wide_education, wide_schedule, wide_employment, wide_experience};

/// The rows of the wide tables: the labels of their sheets, sorted, each once, without the total
/// rows; the region total; the labels of the tracked sets.
std::array<wide_table, wide_count> wide_rows(std::array<std::vector<cell>, wide_count>& label_sets,
                                             const std::vector<vacancy_contract::tracked_set>& sets,
                                             const run_context& building) {
    std::array<wide_table, wide_count> wide;
    for (std::size_t wide_idx = 0; wide_idx < wide_count; ++wide_idx) {
        building.check_cancelled();
        std::vector<cell>& labels = label_sets[wide_idx];
        std::sort(labels.begin(), labels.end(), label_less);
        labels.erase(
            std::unique(labels.begin(), labels.end(),
                        [](const cell& a, const cell& b) { return !label_less(a, b) && !label_less(b, a); }),
            labels.end());
        std::erase_if(labels, is_total_label);
        wide[wide_idx].labels = std::move(labels);
    }
    wide[wide_total].labels = {cell(region_total_label)};
    for (const vacancy_contract::tracked_set& set : sets) {
        wide[wide_selected].labels.emplace_back(set.label);
    }
    std::sort(wide[wide_selected].labels.begin(), wide[wide_selected].labels.end(), label_less);
    for (const wide_id breakdown : breakdowns) {
        wide[breakdown].breakdown = true;
    }
    return wide;
}

/// "Вакансии для динамики" of one workbook: the workplaces of each tracked set, a column of the
/// selected table and a part of its long table.
void add_tracked_counts(const workbook_data& book, const sheet_data& data,
                        const std::vector<vacancy_contract::tracked_set>& sets, series_tables& tables) {
    if (sets.empty()) {
        return;
    }
    label_counts counts;
    table rows;
    rows.columns = {std::string(vacancy_contract::vacancy_column),
                    std::string(vacancy_contract::vacancy_count_header)};
    for (std::size_t set_idx = 0; set_idx < sets.size(); ++set_idx) {
        counts.emplace(cell(sets[set_idx].label), cell(data.set_counts[set_idx]));
        rows.rows.push_back({cell(sets[set_idx].label), cell(data.set_counts[set_idx])});
    }
    tables.wide[wide_selected].add_column(book, counts);
    tables.longs[long_dynamics].append(std::move(rows), *book.date_text);
}

/// One workbook's usable sheets as a date column of their wide tables and a part of their long
/// tables; the industry sheet also gives the region total. The long rows move into the tables.
void add_workbook(workbook_data& book, const std::vector<vacancy_contract::tracked_set>& sets,
                  series_tables& tables) {
    for (std::size_t sheet_idx = 0; sheet_idx < required_sheets().size(); ++sheet_idx) {
        const required_sheet& required = required_sheets()[sheet_idx];
        sheet_data& data = book.sheets[sheet_idx];
        if (!data.used) {
            continue;
        }
        if (required.kind == sheet_kind::dynamics) {
            add_tracked_counts(book, data, sets, tables);
            continue;
        }
        tables.wide[required.wide].add_column(book, data.counts);
        if (required.wide == wide_industry) {
            tables.wide[wide_total].add_column(book, label_counts{{cell(region_total_label), data.total}});
            tables.longs[long_total].append(
                make_table({std::string(vacancy_contract::vacancy_count_header)}, {{data.total}}),
                *book.date_text);
        }
        tables.longs[required.long_table].append(std::move(data.long_rows), *book.date_text);
        data.counts.clear();
    }
}

/// Builds the wide and long tables from the workbooks read, in folder order; the workbooks set
/// aside give only their labels.
series_tables build_tables(std::vector<workbook_data>& books, summaries_read& read,
                           const std::vector<vacancy_contract::tracked_set>& sets,
                           const run_context& context) {
    const run_context building = context.stage("Построение временных рядов", 0.65, 0.78);
    series_tables tables;
    tables.wide = wide_rows(read.label_sets, sets, building);
    for (std::size_t long_idx = 0; long_idx < long_count; ++long_idx) {
        tables.longs[long_idx] = make_long_table(long_layouts[long_idx]);
    }
    for (std::size_t book_idx = 0; book_idx < books.size(); ++book_idx) {
        building.report_progress(static_cast<double>(book_idx) / static_cast<double>(books.size()));
        if (!books[book_idx].set_aside) {
            add_workbook(books[book_idx], sets, tables);
        }
    }
    return tables;
}

/// A breakdown table that no summary gave a date column ends the run before anything is written.
/// With errors in the list, the box names the table and why (the error list is not written
/// either); without, missing_key is thrown.
std::optional<outcome> check_breakdowns(const series_tables& tables, const table& errors) {
    for (const wide_id breakdown : breakdowns) {
        if (tables.wide[breakdown].columns.empty()) {
            if (errors.row_count() > 0) {
                // Nothing is written, so the error list is not either: the box says why.
                return outcome::error(messages::not_found(render_tuple(wide_names[breakdown])) + "\n" +
                                      unusable_workbooks_text(errors));
            }
            throw missing_key(std::string(wide_names[breakdown]));
        }
    }
    return std::nullopt;
}

/// The rows the writing goes through: every table is written twice, the wide ones in both views,
/// the long ones in the long tables' workbook and on their own.
std::size_t rows_to_write(const series_tables& tables) {
    std::size_t total_rows = 0;
    for (const wide_table& data : tables.wide) {
        total_rows += 2 * data.labels.size();
    }
    for (const long_table& data : tables.longs) {
        total_rows += 2 * data.row_count();
    }
    return total_rows;
}

/// Where the run's workbooks go: "{prefix}{time}.xlsx" in the output folder, the long tables one by
/// one in "Отдельные своды" beside them.
struct output_names {
    fs::path output_dir;
    std::string stamp;

    [[nodiscard]] fs::path named(std::string_view prefix) const {
        return output_dir /
               utf8_path(std::string(prefix) + stamp + std::string(vacancy_contract::workbook_extension));
    }
    [[nodiscard]] fs::path separate_folder() const { return output_dir / utf8_path(separate_folder_name); }
    [[nodiscard]] fs::path separate(std::string_view sheet) const {
        return separate_folder() /
               utf8_path(std::string(sheet) + std::string(vacancy_contract::workbook_extension));
    }
};

/// Writes every workbook but the charts into its temporary file: the two views of the wide tables
/// beside the workbook of the long tables, then each long table on its own and the error list.
void write_outputs(staged_writes& writes, const series_tables& tables, const table& errors,
                   const output_names& names, write_meter& meter) {
    writes.write_concurrently({
        [&](staged_writes::workbooks& out) {
            out.push_back(write_wide_workbook(names.named(horizontal_prefix), tables.wide, false, meter));
            out.push_back(write_wide_workbook(names.named(vertical_prefix), tables.wide, true, meter));
        },
        [&](staged_writes::workbooks& out) {
            std::size_t cells = 0;
            for (const long_table& data : tables.longs) {
                cells += long_cells(data);
            }
            auto file = open_for(names.named(long_tables_prefix), cells);
            for (std::size_t long_idx = 0; long_idx < long_count; ++long_idx) {
                write_long_sheet(*file, long_layouts[long_idx].sheet, tables.longs[long_idx], meter);
            }
            file->write_temporary();
            out.push_back(std::move(file));
        },
    });
    writes.write([&](staged_writes::workbooks& out) {
        for (std::size_t long_idx = 0; long_idx < long_count; ++long_idx) {
            auto file =
                open_for(names.separate(long_layouts[long_idx].sheet), long_cells(tables.longs[long_idx]));
            write_long_sheet(*file, "Sheet1", tables.longs[long_idx], meter);
            file->write_temporary();
            out.push_back(std::move(file));
        }
        auto file = open_for(names.named(errors_prefix), (errors.row_count() + 1) * 2);
        write_table_sheet(*file, "Sheet1", errors);
        file->write_temporary();
        out.push_back(std::move(file));
    });
}

/// The run's box: a run that set workbooks or sheets aside says so, and where to read why.
outcome run_outcome(const table& errors, const output_names& names) {
    return errors.row_count() > 0
               ? outcome::error(messages::errors_in_files(path_utf8(names.named(errors_prefix).filename())))
               : outcome::info(messages::success);
}

/// Writes the charts workbook and adds what came of it to the run's box.
outcome write_charts(const outcome& result, const series_tables& tables, const output_names& names,
                     const run_context& context) {
    return add_charts(result, names.named(charts_prefix), [&] {
        return write_series_charts(names.named(charts_prefix), charted_tables(tables.wide),
                                   context.stage("Запись графиков", 0.99, 1.0));
    });
}

outcome run(const summary_series_input& input, const run_context& context) {
    if (input.data_folder.empty() || input.output_dir.empty()) {
        return outcome::error(messages::choose_files);
    }
    const output_names names{.output_dir = utf8_path(input.output_dir), .stamp = run_time_stamp(context.now)};
    const fs::path data_folder = utf8_path(input.data_folder);

    // The tracked sets, read before any summary.
    const std::vector<vacancy_contract::tracked_set> sets =
        vacancy_contract::read_tracked_sets(input.tracked_file).sets;
    if (const std::optional<std::string> label = repeated_tracked_label(sets)) {
        return outcome::error(same_tracked_label_text(*label));
    }
    if (!fs::is_directory(data_folder) || !fs::is_directory(names.output_dir)) {
        return outcome::error(messages::move_input_to_root);
    }
    std::vector<skipped_entry> skipped;
    const std::vector<fs::path> files = find_summaries(data_folder, skipped);
    std::vector<workbook_data> books(files.size());
    if (const std::optional<std::string> clash = date_workbooks(files, books)) {
        return outcome::error(*clash);
    }

    stage_clock clock(context);
    summaries_read read = read_summaries(books, sets, skipped, context);
    clock.lap("reading");
    series_tables tables = build_tables(books, read, sets, context);
    if (std::optional<outcome> unusable = check_breakdowns(tables, read.errors)) {
        return *unusable;
    }
    for (wide_table& data : tables.wide) {
        data.finish();
    }

    clock.lap("building");
    // Writing: every workbook goes into its temporary file first and all take their places at the
    // end, in this order, only when every one of them was written: a cancelled or failed run leaves
    // none of its workbooks, and no "Отдельные своды" folder that it created.
    const run_context writing = context.stage("Запись книг", 0.78, 1.0);
    write_meter meter(writing, rows_to_write(tables));
    created_folder made{names.separate_folder(), !fs::exists(names.separate_folder())};
    staged_writes writes;
    write_outputs(writes, tables, read.errors, names, meter);
    // The last check: once committing begins, the workbooks take their places.
    writing.check_cancelled();
    clock.lap("writing");
    writes.commit_all();
    made.keep = true;
    clock.lap("committing");
    const outcome result = run_outcome(read.errors, names);
    if (!charts_wanted(input.no_charts)) {
        return result;
    }
    // The charts come after the other workbooks are in place, and cost none of them.
    const outcome charted = write_charts(result, tables, names, context);
    clock.lap("charts");
    return charted;
}

}  // namespace

bool label_less(const cell& left, const cell& right) {
    const bool left_number = left.is_number();
    const bool right_number = right.is_number();
    if (left_number != right_number) {
        return left_number;
    }
    if (left_number) {
        if (left.is_whole() && right.is_whole()) {
            return left.whole() < right.whole();
        }
        return left.number() < right.number();
    }
    return left.to_text() < right.to_text();
}

outcome processing_time_series(const summary_series_input& input, const run_context& context) {
    // NotFile and a bad tracked word carry their messages.
    return report_failures(out_of_memory_text, [&] {
        try {
            return run(input, context);
        } catch (const not_a_workbook&) {
            // The tracked-vacancies workbook cannot be read.
            return outcome::error(messages::move_input_to_root);
        } catch (const sheet_not_found&) {
            return outcome::error(messages::move_input_to_root);
        }
    });
}

}  // namespace orvella::time_series
