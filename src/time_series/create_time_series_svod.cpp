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

outcome run(const summary_series_input& input, const run_context& context) {
    if (input.data_folder.empty() || input.output_dir.empty()) {
        return outcome::error(messages::choose_files);
    }
    const std::string stamp = run_time_stamp(context.now);
    const fs::path data_folder = utf8_path(input.data_folder);
    const fs::path output_dir = utf8_path(input.output_dir);

    // The tracked sets, read before any summary.
    std::vector<vacancy_contract::tracked_set> sets =
        vacancy_contract::read_tracked_sets(input.tracked_file).sets;
    for (std::size_t set_idx = 0; set_idx < sets.size(); ++set_idx) {
        for (std::size_t other = 0; other < set_idx; ++other) {
            if (sets[other].label == sets[set_idx].label) {
                return outcome::error(same_tracked_label_text(sets[set_idx].label));
            }
        }
    }

    if (!fs::is_directory(data_folder) || !fs::is_directory(output_dir)) {
        return outcome::error(messages::move_input_to_root);
    }
    std::vector<skipped_entry> skipped;
    const std::vector<fs::path> files = find_dated_workbooks(data_folder, summary_extensions, &skipped);
    const bool has_xlsx = std::any_of(files.begin(), files.end(), [](const fs::path& file) {
        return path_utf8(file.filename()).ends_with(xlsx_extension);
    });
    if (!has_xlsx) {
        throw NotFile(no_workbooks_text(skipped));
    }

    std::vector<workbook_data> books(files.size());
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
                return outcome::error(same_date_text(*book.date_text, books[found->second].name, book.name));
            }
        }
    }

    stage_clock clock(context);
    // Every workbook is read once: its labels, its counts and its long-table rows.
    // The shares follow where the time goes on a folder of a few dozen summaries: reading two
    // thirds, building an eighth, writing the rest.
    const run_context reading = context.stage("Чтение сводов", 0.0, 0.65, work_unit::workbooks);
    table errors = make_error_list();
    add_skipped_entries(errors, skipped);
    std::array<std::vector<cell>, wide_count> label_sets;
    read_workbooks(books, sets, reading, [&](std::size_t book_idx) {
        const workbook_data& book = books[book_idx];
        context.report_trace(path_utf8(book.path.filename()));
        for (const std::string& text : book.errors) {
            add_error(errors, book.name, text);
        }
        for (std::size_t sheet_idx = 0; sheet_idx < required_sheets().size(); ++sheet_idx) {
            const std::vector<cell>& labels = book.sheets[sheet_idx].labels;
            std::vector<cell>& target = label_sets[required_sheets()[sheet_idx].wide];
            target.insert(target.end(), labels.begin(), labels.end());
        }
        reading.report_work(book_idx + 1, books.size());
    });

    clock.lap("reading");
    const run_context building = context.stage("Построение временных рядов", 0.65, 0.78);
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
    for (const wide_id breakdown : {wide_education, wide_schedule, wide_employment, wide_experience}) {
        wide[breakdown].breakdown = true;
    }

    std::array<long_table, long_count> longs;
    for (std::size_t long_idx = 0; long_idx < long_count; ++long_idx) {
        longs[long_idx] = make_long_table(long_layouts[long_idx]);
    }
    for (std::size_t book_idx = 0; book_idx < books.size(); ++book_idx) {
        workbook_data& book = books[book_idx];
        building.report_progress(static_cast<double>(book_idx) / static_cast<double>(books.size()));
        if (book.set_aside) {
            continue;
        }
        for (std::size_t sheet_idx = 0; sheet_idx < required_sheets().size(); ++sheet_idx) {
            const required_sheet& required = required_sheets()[sheet_idx];
            sheet_data& data = book.sheets[sheet_idx];
            if (!data.used) {
                continue;
            }
            if (required.kind == sheet_kind::dynamics) {
                if (sets.empty()) {
                    continue;
                }
                label_counts counts;
                table rows;
                rows.columns = {std::string(vacancy_contract::vacancy_column),
                                std::string(vacancy_contract::vacancy_count_header)};
                for (std::size_t set_idx = 0; set_idx < sets.size(); ++set_idx) {
                    counts.emplace(cell(sets[set_idx].label), cell(data.set_counts[set_idx]));
                    rows.rows.push_back({cell(sets[set_idx].label), cell(data.set_counts[set_idx])});
                }
                wide[wide_selected].add_column(book, counts);
                longs[long_dynamics].append(std::move(rows), *book.date_text);
                continue;
            }
            wide[required.wide].add_column(book, data.counts);
            if (required.wide == wide_industry) {
                wide[wide_total].add_column(book, label_counts{{cell(region_total_label), data.total}});
                longs[long_total].append(
                    make_table({std::string(vacancy_contract::vacancy_count_header)}, {{data.total}}),
                    *book.date_text);
            }
            longs[required.long_table].append(std::move(data.long_rows), *book.date_text);
            data.counts.clear();
        }
    }
    for (const wide_id breakdown : {wide_education, wide_schedule, wide_employment, wide_experience}) {
        if (wide[breakdown].columns.empty()) {
            if (errors.row_count() > 0) {
                // Nothing is written, so the error list is not either: the box says why.
                return outcome::error(messages::not_found(render_tuple(wide_names[breakdown])) + "\n" +
                                      unusable_workbooks_text(errors));
            }
            throw missing_key(std::string(wide_names[breakdown]));
        }
    }
    for (wide_table& data : wide) {
        data.finish();
    }

    clock.lap("building");
    // Writing: every workbook goes into its temporary file first and all take their places at the
    // end, in this order, only when every one of them was written: a cancelled or failed run leaves
    // none of its workbooks, and no "Отдельные своды" folder that it created.
    const run_context writing = context.stage("Запись книг", 0.78, 1.0);
    std::size_t total_rows = 0;
    for (const wide_table& data : wide) {
        total_rows += 2 * data.labels.size();
    }
    for (const long_table& data : longs) {
        total_rows += 2 * data.row_count();
    }
    write_meter meter(writing, total_rows);

    const fs::path separate_folder = output_dir / utf8_path(separate_folder_name);
    created_folder made{separate_folder, !fs::exists(separate_folder)};
    const auto named = [&](std::string_view prefix) {
        return output_dir /
               utf8_path(std::string(prefix) + stamp + std::string(vacancy_contract::workbook_extension));
    };
    staged_writes writes;
    writes.write_concurrently({
        [&](staged_writes::workbooks& out) {
            out.push_back(write_wide_workbook(named(horizontal_prefix), wide, false, meter));
            out.push_back(write_wide_workbook(named(vertical_prefix), wide, true, meter));
        },
        [&](staged_writes::workbooks& out) {
            std::size_t cells = 0;
            for (const long_table& data : longs) {
                cells += long_cells(data);
            }
            auto file = open_for(named(long_tables_prefix), cells);
            for (std::size_t long_idx = 0; long_idx < long_count; ++long_idx) {
                write_long_sheet(*file, long_layouts[long_idx].sheet, longs[long_idx], meter);
            }
            file->write_temporary();
            out.push_back(std::move(file));
        },
    });
    writes.write([&](staged_writes::workbooks& out) {
        for (std::size_t long_idx = 0; long_idx < long_count; ++long_idx) {
            const fs::path target =
                separate_folder / utf8_path(std::string(long_layouts[long_idx].sheet) +
                                            std::string(vacancy_contract::workbook_extension));
            auto file = open_for(target, long_cells(longs[long_idx]));
            write_long_sheet(*file, "Sheet1", longs[long_idx], meter);
            file->write_temporary();
            out.push_back(std::move(file));
        }
        auto file = open_for(named(errors_prefix), (errors.row_count() + 1) * 2);
        write_table_sheet(*file, "Sheet1", errors);
        file->write_temporary();
        out.push_back(std::move(file));
    });
    // The last check: once committing begins, the workbooks take their places.
    writing.check_cancelled();
    clock.lap("writing");
    writes.commit_all();
    made.keep = true;
    clock.lap("committing");
    // A run that set workbooks or sheets aside says so, and where to read why.
    const outcome result =
        errors.row_count() > 0
            ? outcome::error(messages::errors_in_files(path_utf8(named(errors_prefix).filename())))
            : outcome::info(messages::success);
    if (!charts_wanted(input.no_charts)) {
        return result;
    }
    // The charts come after the other workbooks are in place, and cost none of them.
    const outcome charted = add_charts(result, named(charts_prefix), [&] {
        return write_series_charts(named(charts_prefix), charted_tables(wide),
                                   context.stage("Запись графиков", 0.99, 1.0));
    });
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
