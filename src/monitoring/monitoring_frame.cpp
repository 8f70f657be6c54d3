// The run frame every monitoring kind goes through: the folder scan, the errors workbook, the
// writing of the outputs, the closing box and the failure messages.

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "common/time_stamp.hpp"
#include "monitoring/monitoring_frame.hpp"
#include "xlsx/staged_writes.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace orvella::monitoring {

namespace fs = std::filesystem;

namespace {}  // namespace

cell_workbook create_errors_workbook(const error_rows& errors, const error_widths& widths) {
    cell_workbook book;
    // A new cell_workbook must already contain a sheet, as front() takes it without a check. With
    // no errors the sheet holds just the header line.
    cell_sheet& sheet = book.sheets().front();
    sheet.widths[0] = widths.file;
    sheet.widths[1] = widths.location;
    sheet.widths[2] = widths.description;
    sheet.append({cell(texts::file_header), cell(texts::location_header), cell(texts::description_header)});
    for (const error_row& row : errors) {
        // The location goes in as a cell because it may be empty: faults of a whole workbook are
        // recorded with cell().
        sheet.append({cell(row.file_name), row.location, cell(row.description)});
    }
    return book;
}

std::string workbook_name(std::string_view entry_name) {
    constexpr std::string_view xlsx = ".xlsx";
    if (entry_name.ends_with(xlsx)) {
        // "report.xlsx" gives "report". The test is case-sensitive, so "report.XLSX" falls through
        // to the line below.
        return std::string(entry_name.substr(0, entry_name.find(xlsx)));
    }
    // "report.xls" gives "report". Where ".xls" does not occur, find returns npos and the whole
    // name is kept, so the errors workbook can still name the entry.
    return std::string(entry_name.substr(0, entry_name.find(".xls")));
}

std::vector<folder_entry> list_data_folder(const fs::path& folder) {
    // Past the system's listing limit the listing would be wrong (on Windows it can list another
    // folder): refuse, so that the run asks to move the files nearer the root of the drive.
    if (beyond_listing_limit(folder)) {
        throw fs::filesystem_error("cannot list the folder", folder,
                                   std::make_error_code(std::errc::filename_too_long));
    }
    std::vector<folder_entry> entries;
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
        std::string name = path_utf8(item.path().filename());
        if (name.starts_with("~$")) {
            continue;  // the lock file the spreadsheet program leaves beside an open workbook
        }
        folder_entry entry;
        // Taken from `name` before it is moved into the entry below. Subfolders and files of other
        // types are listed too; scan_data_folder decides what to do with them.
        entry.workbook = workbook_name(name);
        entry.is_xlsx = name.ends_with(".xlsx");
        entry.path = item.path();
        entry.name = std::move(name);
        entries.push_back(std::move(entry));
    }
    // The directory iterator gives no defined order. Sorting by name makes the order of checks and
    // errors the same on each run; names within a folder are distinct, so an unstable sort is
    // enough.
    std::sort(entries.begin(), entries.end(),
              [](const folder_entry& left, const folder_entry& right) { return left.name < right.name; });
    return entries;
}

// Goes through the folder once, recording faults of single workbooks in run.errors and passing the
// rest to check_workbook. Exceptions other than the two caught inside end the scan and reach
// run_monitoring.
void scan_data_folder(monitoring_run& run, std::span<const std::string_view> sheets,
                      const std::function<void(const folder_entry&)>& check_workbook, double from,
                      double to) {
    const run_context& context = *run.context;
    const run_context stage = context.stage("Проверка файлов", from, to, work_unit::files);
    const std::vector<folder_entry> entries = list_data_folder(run.data_folder);
    for (std::size_t entry_idx = 0; entry_idx < entries.size(); ++entry_idx) {
        const folder_entry& entry = entries[entry_idx];
        // Set before anything is opened, so that a failure from here on can be reported with the
        // name of this entry. reached_entry tells the handlers that the folder was listed and held
        // something to check.
        run.last_workbook = entry.workbook;
        run.reached_entry = true;
        if (!entry.is_xlsx) {
            run.errors.push_back({entry.workbook, cell(), std::string(texts::not_xlsx)});
        } else {
            context.report_trace(entry.workbook);
            // The window shows which workbook is being checked while it is.
            stage.report_step(
                fmt::format("Проверка файлов… {}: {}",
                            work_amounts(work_unit::files, entry_idx + 1, entries.size()), entry.workbook),
                static_cast<double>(entry_idx) / static_cast<double>(entries.size()));
            try {
                // The overloads with an error code return false instead of throwing. An entry
                // whose state cannot be queried thus ends as an unreadable workbook and does not
                // stop the run.
                std::error_code folder_error;
                if (fs::is_directory(entry.path, folder_error)) {
                    throw not_a_workbook("a folder named like a workbook");
                }
                if (!fs::exists(entry.path, folder_error)) {
                    // A link whose target is gone: a fault of this entry, not of the run.
                    throw not_a_workbook("a link to nothing");
                }
                const std::vector<std::string> names = list_sheet_names(entry.path);
                // Only the first missing sheet, in the order of `sheets`, is reported, and the
                // workbook is then not checked further. An empty `sheets` lets each readable
                // workbook through.
                const auto missing = std::find_if(sheets.begin(), sheets.end(), [&](std::string_view sheet) {
                    return std::find(names.begin(), names.end(), sheet) == names.end();
                });
                if (missing != sheets.end()) {
                    run.errors.push_back({entry.workbook, cell(), texts::sheet_missing(*missing)});
                } else {
                    check_workbook(entry);
                }
            } catch (const formula_without_value& e) {
                // Nothing in it can be checked; the workbook is left out like an unreadable one.
                run.errors.push_back(
                    {entry.workbook, cell(), texts::formulas_without_values(e.sheet(), e.cell())});
            } catch (const not_a_workbook&) {
                // A damaged, encrypted or foreign file is a fault of that workbook alone: the
                // others are still checked.
                run.errors.push_back({entry.workbook, cell(), std::string(texts::unreadable_workbook)});
            }
        }
        // Reached for rejected entries as well, so the count ends at the full number of entries.
        stage.report_work(entry_idx + 1, entries.size());
    }
}

std::string output_file_name(std::string_view base, std::string_view stamp) {
    return fmt::format("{} от {}.xlsx", base, stamp);
}

workbook_writer cell_workbook_writer(const monitoring_run& run, std::string file_name, cell_workbook book) {
    // The path is worked out now and the book is moved into the returned function, so the writer
    // depends on neither `run` nor the caller's book.
    fs::path target = run.output_folder / utf8_path(file_name);
    return [target = std::move(target), book = std::move(book)] { return book.write_temporary(target); };
}

// `tables` holds pointers to the data, not copies: the tables must stay alive until the writer has
// been called.
workbook_writer table_workbook_writer(const monitoring_run& run, std::string file_name,
                                      std::vector<named_table> tables) {
    fs::path target = run.output_folder / utf8_path(file_name);
    return [target = std::move(target), tables = std::move(tables)] {
        std::size_t cells = 0;
        for (const named_table& sheet : tables) {
            // The extra row is the header. Two tables of 9 rows and 4 columns count as (9 + 1) * 4
            // = 40 cells each, 80 together. The sum comes first because the memory mode is chosen
            // when the file is created.
            cells += (sheet.data->row_count() + 1) * sheet.data->column_count();
        }
        auto file = std::make_unique<xlsx_file>(
            target, xlsx_file_options{.constant_memory = cells > constant_memory_cells});
        // An xlsx workbook needs at least one sheet, so an empty list still gets a blank one.
        if (tables.empty()) {
            file->add_sheet("Sheet1");
        }
        for (const named_table& sheet : tables) {
            write_table_sheet(*file, sheet.sheet, *sheet.data);
        }
        file->write_temporary();
        return file;
    };
}

// Works in two phases: all workbooks are first written as temporary files, and only then does
// commit put them in place. If a writer throws, commit is not reached, so an output is not
// replaced while another one failed to be written.
void write_workbooks(const monitoring_run& run, std::span<const workbook_writer> writers, double from) {
    const run_context stage = run.context->stage("Запись книг", from, 1.0, work_unit::workbooks);
    staged_writes writes;
    writes.write([&](staged_writes::workbooks& files) {
        for (std::size_t writer_idx = 0; writer_idx < writers.size(); ++writer_idx) {
            // Reports the number already written, so three writers give 0, 1 and 2 of 3 here and 3
            // of 3 after the loop.
            stage.report_work(writer_idx, writers.size());
            files.push_back(writers[writer_idx]());
        }
        // The last check: once the commit begins, the workbooks take their places.
        stage.report_work(writers.size(), writers.size());
    });
    writes.commit();
}

outcome closing_outcome(const error_rows& errors) {
    // A single row is enough to close with the error message, even if other workbooks were
    // accepted.
    return errors.empty() ? outcome::info(messages::success) : outcome::error(texts::errors_found);
}

namespace {

// The order of the tests matters: a cause recognised from the code wins over the general messages.
// Only then does it count whether the scan had reached an entry; if not, last_workbook is still
// empty and cannot be named.
outcome platform_failure(const std::error_code& code, const monitoring_run& run, std::string_view wording,
                         const char* what) {
    if (is_access_denied(code)) {
        return outcome::error(messages::close_excel_for(code));
    }
    if (is_not_found(code)) {
        return outcome::error(messages::move_input_to_root);
    }
    if (!run.reached_entry) {
        return outcome::error(messages::choose_files);
    }
    // Without a wording from the caller, the exception's own text is shown.
    return outcome::error(wording.empty() ? std::string(what)
                                          : texts::general_failure(run.last_workbook, wording));
}

}  // namespace

outcome run_monitoring(const monitoring_input& input, const run_context& context,
                       std::string_view template_wording,
                       const std::function<outcome(monitoring_run&)>& body) {
    if (input.data_folder.empty() || input.output_dir.empty()) {
        return outcome::error(messages::choose_files);
    }
    // Declared outside the try block so that the handlers can read how far the scan got. It keeps
    // only a pointer to `context`, which must outlive the body.
    monitoring_run run;
    run.data_folder = utf8_path(input.data_folder);
    run.output_folder = utf8_path(input.output_dir);
    run.context = &context;
    // The handlers go from special to general, since the first match wins: filesystem_error
    // derives from system_error, and that from std::exception. Moved up, the last handler would
    // take over the others' messages. Something thrown that matches none of them passes on to the
    // caller.
    try {
        return body(run);
    } catch (const NotCorrectFile&) {
        return outcome::error(texts::no_correct_file);
    } catch (const missing_key& e) {
        return outcome::error(messages::not_found(render_tuple(e.name())));
    } catch (const cannot_write& e) {
        // A denied write gets its own message; other write failures ask for a shorter output path.
        if (is_access_denied(e.code())) {
            return outcome::error(messages::close_excel_for(e.code()));
        }
        return outcome::error(messages::choose_short_output_for(e.code()));
    } catch (const fs::filesystem_error& e) {
        return platform_failure(e.code(), run, template_wording, e.what());
    } catch (const std::system_error& e) {
        return platform_failure(e.code(), run, template_wording, e.what());
    } catch (const std::exception& e) {
        // Anything else is a workbook the run could not make sense of: name it and say what to
        // check, rather than end without a word.
        if (!run.reached_entry) {
            return outcome::error(messages::choose_files);
        }
        return outcome::error(template_wording.empty()
                                  ? std::string(e.what())
                                  : texts::general_failure(run.last_workbook, template_wording));
    }
}

}  // namespace orvella::monitoring
