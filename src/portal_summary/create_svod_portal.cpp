#include "portal_summary/create_svod_portal.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>  // std::bad_alloc
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "common/time_stamp.hpp"
#include "portal_summary/employer_subsets.hpp"
#include "portal_summary/export_reader.hpp"
#include "portal_summary/prepare_vacancy.hpp"
#include "portal_summary/summary_layout.hpp"
#include "portal_summary/summary_workbook.hpp"
#include "portal_summary/tracked_vacancies.hpp"
#include "portal_summary/vacancy_cells.hpp"
#include "portal_summary/vacancy_columns.hpp"
#include "xlsx/staged_writes.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_file.hpp"

namespace orvella::portal_summary {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view not_region_text =
    "Не найден регион! Проверьте написание региона в соответствии с правилами сайта Работа в России";
constexpr std::string_view more_column_text =
    "В файле параметров фильтрации найдено больше 3 колонок. Удалите лишние колонки";
constexpr std::string_view not_column_text =
    "В файле параметров фильтрации обнаружены названия колонок, которых нет в файле Вакансии по региону.\n"
    "Запустите программу без использования файла фильтрации и укажите корректные названия колонок которые "
    "есть в файле Вакансии по региону";
constexpr std::string_view out_of_memory_text =
    "Не хватает памяти для обработки выгрузки. Закройте другие программы и запустите обработку снова";
constexpr std::string_view unexpected_text = "Обработка прервана из-за непредвиденной ошибки: ";

/// The message for an export that ends inside a record: a download cut short, or a quote opened
/// on that line and never closed.
std::string cut_off_export_text(std::uint64_t line) {
    return "Файл выгрузки, похоже, обрезан (скачан не полностью): он заканчивается посреди записи, "
           "которая начинается в строке " +
           std::to_string(line) + ". Скачайте выгрузку заново и запустите обработку снова";
}

/// The line added after the outcome's text when records in the middle of the export were left out.
std::string skipped_records_text(std::uint64_t count, std::uint64_t first_line) {
    return "Пропущено записей выгрузки, которые не удалось прочитать (лишние поля или незакрытые кавычки): " +
           std::to_string(count) + ", первая — в строке " + std::to_string(first_line);
}

constexpr std::string_view approved_status = "Одобрено";

/// A subset of the approved table: its column and the value it must hold exactly (or any
/// non-empty value).
struct subset_rule {
    std::string_view column;
    std::string_view value;  // empty: any non-empty value
};

/// The five subsets, in the order of their sheets and summaries.
constexpr subset_rule subset_rules[] = {
    {quota_column, "Квотируемое место"},
    {social_category_column, ""},
    {housing_column, "Предоставляется жилье"},
    {mobility_column, "Вакансия по программе трудовой мобильности"},
    {foreigners_column, "Возможно трудоустройство иностранных граждан"},
};

/// Reports how long each stage of the run took to the run context's timing sink.
class stage_clock {
  public:
    explicit stage_clock(const run_context& context) : context_(context), start_(now()) {}

    /// Reports the time since the last lap (or the start) as the named stage.
    void lap(std::string_view stage) {
        const auto end = now();
        context_.report_timing(stage, std::chrono::duration<double>(end - start_).count());
        start_ = end;
    }

    void report(std::string_view stage, double seconds) const { context_.report_timing(stage, seconds); }

    static std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

  private:
    const run_context& context_;
    std::chrono::steady_clock::time_point start_;
};

bool is_text_value(const cell& value, std::string_view wanted) {
    return value.is_text() && value.text() == wanted;
}

/// An export that ends inside a record; what() is the message.
struct cut_off_export : failure {
    using failure::failure;
};

/// The employer, filter or tracked-vacancies workbook cannot be read; what() is the message, naming
/// the file's role and the reader's reason.
struct unreadable_input : failure {
    using failure::failure;
};

/// Runs `read` on an optional input workbook and turns the reader's refusal of it (damaged, a
/// folder, empty, too large, no sheet) into a message that names the file by its role ("файл
/// работодателей") and keeps the reader's reason.
template <class Read>
auto read_input(std::string_view role, const Read& read) -> decltype(read()) {
    try {
        return read();
    } catch (const not_a_workbook& e) {
        throw unreadable_input("Не удалось прочитать " + std::string(role) + ". " + e.what());
    } catch (const sheet_not_found&) {
        throw unreadable_input("Не удалось прочитать " + std::string(role) + ": в книге нет ни одного листа");
    }
}

constexpr std::string_view employer_file_role = "файл работодателей";
constexpr std::string_view filter_file_role = "файл параметров фильтрации";
constexpr std::string_view tracked_file_role = "файл отслеживаемых вакансий";

/// Export columns that the reader did not find; what() names them all in the program's tuple form,
/// ('a',) or ('a', 'b').
struct missing_export_columns : failure {
    using failure::failure;
};

/// The missing export columns in the program's tuple form: ('a',) or ('a', 'b').
std::string render_missing(const std::vector<std::string>& names) {
    std::vector<cell> values;
    values.reserve(names.size());
    for (const std::string& name : names) {
        values.emplace_back(name);
    }
    return render_tuple(values);
}

/// The outcome of a platform failure to read or write a file.
outcome file_failure(const std::error_code& code) {
    if (is_access_denied(code)) {
        return outcome::error(messages::close_excel(render_error_tuple(code)));
    }
    return outcome::error(messages::choose_short_output);
}

/// The rows of a prepared table whose check status is "Одобрено", in the table's order.
vacancy_view approved_rows(const table& vacancies) {
    vacancy_view approved{&vacancies.columns, {}};
    const std::size_t status_col = vacancies.column_index(status_column);
    for (const table_row& row : vacancies.rows) {
        if (is_text_value(row[status_col], approved_status)) {
            approved.rows.push_back(&row);
        }
    }
    return approved;
}

/// What the run reads before it writes anything.
struct region_input {
    /// The region's prepared vacancies of every check status.
    table vacancies;
    std::vector<employer_row> employers;
};

/// Streams the export once keeping the region's rows, reads the employer file, checks the region
/// and the export's columns, and prepares the region's rows. An export cut off inside a record is
/// refused; records left out in the middle of it are described in `skipped_note`, for the line
/// after the outcome's text.
region_input read_region(const portal_run_input& input, const run_context& context, stage_clock& clock,
                         std::string& skipped_note) {
    const fs::path export_file = utf8_path(input.export_file);
    export_scan scan = scan_export(export_file, input.region, context);
    clock.lap("reading");
    if (scan.unterminated_final_record) {
        throw cut_off_export(cut_off_export_text(line_at(export_file, scan.unterminated_offset.value_or(0))));
    }
    if (scan.first_skipped_offset) {
        skipped_note =
            skipped_records_text(scan.rows_skipped, line_at(export_file, *scan.first_skipped_offset));
    }
    region_input region;
    // The employer file is read before the region check: a file that cannot be read fails the run
    // before anything is written.
    region.employers =
        read_input(employer_file_role, [&] { return read_employer_file(input.employer_file); });
    if (input.region.empty() || scan.region_rows.rows.empty()) {
        throw NotRegion(input.region);
    }
    if (!scan.missing_columns.empty()) {
        throw missing_export_columns(render_missing(scan.missing_columns));
    }
    region.vacancies = prepare_data_vacancy(std::move(scan.region_rows), context.now);
    // The region's raw rows go with the scan here; the rest of the run works on the prepared ones.
    return region;
}

/// Where the run writes.
struct run_folders {
    fs::path output;
    /// "Аналитика по вакансиям региона/{date}" under the output folder.
    fs::path region_summaries;
    /// "Вакансии по организациям/{date}" under the output folder.
    fs::path employer_files;
};

/// The run's folders under the chosen output folder; creates the region summary folder. An empty
/// output folder (a cancelled choice) is a path failure.
run_folders make_run_folders(std::string_view output_dir, std::string_view run_date) {
    if (output_dir.empty()) {
        const auto code = std::make_error_code(std::errc::no_such_file_or_directory);
        throw cannot_write("no output folder chosen", code);
    }
    run_folders folders;
    folders.output = utf8_path(output_dir);
    folders.region_summaries = folders.output / utf8_path(region_summary_folder_name) / utf8_path(run_date);
    folders.employer_files = folders.output / utf8_path(employer_folder_name) / utf8_path(run_date);
    fs::create_directories(folders.region_summaries);
    return folders;
}

/// Opens the lists workbook and writes its seven sheets: the approved table, its five subsets and
/// the all-status table. The workbook is not packed yet.
std::unique_ptr<xlsx_file> start_lists_workbook(const fs::path& target, const vacancy_view& approved,
                                                const std::vector<vacancy_view>& subsets,
                                                const vacancy_view& all) {
    // The lists are the run's big sheets: they are streamed into the compressed package.
    auto file = std::make_unique<xlsx_file>(target, xlsx_file_options{.constant_memory = true});
    const std::vector<const vacancy_view*> sheets{&approved,   &subsets[0], &subsets[1], &subsets[2],
                                                  &subsets[3], &subsets[4], &all};
    for (std::size_t idx = 0; idx < sheets.size(); ++idx) {
        write_table_sheet(*file, lists_sheet_names[idx], *sheets[idx]->columns, sheets[idx]->rows);
    }
    return file;
}

/// Writes the six summaries of the approved rows and their subsets into the folder, each with its
/// tracked-vacancy workbook, appending each to `files` as it is written.
void stage_region_summaries(const vacancy_view& approved, const std::vector<vacancy_view>& subsets,
                            const fs::path& folder, std::string_view run_date, const tracked_file& tracked,
                            staged_writes::workbooks& files) {
    stage_summary_workbook(approved, folder, region_summary_base_names[0], run_date, tracked, files);
    for (std::size_t idx = 0; idx < subsets.size(); ++idx) {
        stage_summary_workbook(subsets[idx], folder, region_summary_base_names[idx + 1], run_date, tracked,
                               files);
    }
}

/// Writes "Общий файл.xlsx" (with a joint employer table), the lists workbook and the six summaries
/// at once, each into its temporary file, and then renames them into place in that order, so a
/// failure leaves the workbooks before it and none after. Takes the region's prepared vacancies
/// (sorted and cleaned) and frees them as soon as every sheet that needs them is written.
void write_region_workbooks(table vacancies, const table& joint, const tracked_file& tracked,
                            const run_folders& folders, std::string_view run_date, stage_clock& clock) {
    const bool with_joint = !joint.rows.empty();
    const vacancy_view joint_view = view_of(joint);
    const std::vector<vacancy_view> joint_subsets =
        with_joint ? select_subsets(joint_view) : std::vector<vacancy_view>{};

    // The approved table and the subsets are views into the one all-status table.
    vacancy_view all = view_of(vacancies);
    vacancy_view approved = approved_rows(vacancies);
    std::vector<vacancy_view> subsets = select_subsets(approved);

    const fs::path lists_target =
        folders.output / utf8_path(dated_file_name(lists_workbook_base_name, run_date));
    std::unique_ptr<xlsx_file> lists;
    staged_writes writes;
    writes.write_concurrently({
        [&](staged_writes::workbooks& files) {
            if (with_joint) {
                files.push_back(stage_joint_workbook(joint_view, joint_subsets, folders.employer_files));
            }
            lists = start_lists_workbook(lists_target, approved, subsets, all);
        },
        [&](staged_writes::workbooks& files) {
            stage_region_summaries(approved, subsets, folders.region_summaries, run_date, tracked, files);
        },
    });

    // Every cell of the lists workbook is in its compressed package now (streamed, constant-memory
    // mode), and the joint employer table holds rows of its own: the region's prepared rows go
    // before the lists workbook's shared texts and remaining parts are written.
    all = {};
    approved = {};
    subsets = {};
    vacancies = table{};
    writes.continue_step(0, [&](staged_writes::workbooks& files) {
        lists->write_temporary();
        files.push_back(std::move(lists));
    });
    clock.report("writing_lists", writes.seconds(0));
    clock.report("writing_summaries", writes.seconds(1));

    writes.commit();
    clock.lap("writing");
}

outcome run(const portal_run_input& input, const run_context& context, std::string& skipped_note) {
    stage_clock clock(context);
    const std::string run_date = file_date(previous_day(context.now));

    region_input region = read_region(input, context, clock, skipped_note);
    region.vacancies = read_input(filter_file_role,
                                  [&] { return filtred_df(std::move(region.vacancies), input.filter_file); });
    // Every input is read and checked before the first output is written.
    const tracked_file tracked =
        read_input(tracked_file_role, [&] { return read_tracked_sets(input.tracked_file); });
    const run_folders folders = make_run_folders(input.output_dir, run_date);

    // The employer files are written from the approved vacancies in the table's own order; each
    // employer's vacancies are sorted on their own.
    table joint;
    if (!region.employers.empty()) {
        joint =
            write_employer_files(approved_rows(region.vacancies), region.employers, folders.employer_files);
        clock.lap("employer_files");
    }
    if (!joint.rows.empty()) {
        prepare_for_writing(joint);
    }
    prepare_for_writing(region.vacancies);
    clock.lap("preparing");

    write_region_workbooks(std::move(region.vacancies), joint, tracked, folders, run_date, clock);
    if (!joint.rows.empty()) {
        write_employer_summary(view_of(joint), folders.output, run_date);
        clock.lap("employer_summary");
    }
    return outcome::info(messages::success);
}

}  // namespace

void sort_by_vacancy(table& vacancies) {
    const std::size_t col = vacancies.column_index(vacancy_column);
    // The sort keys are read once: most names are texts already.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(vacancies.rows.size());
    std::vector<std::size_t> unnamed;
    for (std::size_t row_idx = 0; row_idx < vacancies.rows.size(); ++row_idx) {
        const cell& name = vacancies.rows[row_idx][col];
        if (is_blank(name)) {
            unnamed.push_back(row_idx);
        } else {
            keys.emplace_back(name.is_text() ? name.text() : name.to_text(), row_idx);
        }
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<table_row> sorted;
    sorted.reserve(vacancies.rows.size());
    for (const auto& [key, row_idx] : keys) {
        sorted.push_back(std::move(vacancies.rows[row_idx]));
    }
    for (const std::size_t row_idx : unnamed) {
        sorted.push_back(std::move(vacancies.rows[row_idx]));
    }
    vacancies.rows = std::move(sorted);
}

void prepare_for_writing(table& vacancies) {
    sort_by_vacancy(vacancies);
    for (const std::string_view name : text_columns) {
        const std::size_t col = vacancies.column_index(name);
        for (table_row& row : vacancies.rows) {
            // clean_equal changes only texts that begin with "="; the others are not copied.
            if (row[col].is_text() && row[col].text().starts_with('=')) {
                row[col] = clean_equal(row[col]);
            }
        }
    }
}

std::vector<vacancy_view> select_subsets(const vacancy_view& approved) {
    std::vector<vacancy_view> subsets;
    for (const subset_rule& rule : subset_rules) {
        const std::size_t col = approved.column(rule.column);
        vacancy_view subset{approved.columns, {}};
        for (const table_row* row : approved.rows) {
            const cell& value = (*row)[col];
            if (rule.value.empty() ? !is_blank(value) : is_text_value(value, rule.value)) {
                subset.rows.push_back(row);
            }
        }
        subsets.push_back(std::move(subset));
    }
    return subsets;
}

namespace {

outcome run_and_catch(const portal_run_input& input, const run_context& context, std::string& skipped_note) {
    try {
        return run(input, context, skipped_note);
    } catch (const NotRegion&) {
        return outcome::error(not_region_text);
    } catch (const MoreColumn&) {
        return outcome::error(more_column_text);
    } catch (const NotColumn&) {
        return outcome::error(not_column_text);
    } catch (const missing_export_columns& e) {
        return outcome::error(messages::not_found(e.what()));
    } catch (const missing_key& e) {
        return outcome::error(messages::not_found(render_tuple(e.name())));
    } catch (const bad_search_word& e) {
        return outcome::error(e.what());
    } catch (const cannot_write& e) {
        return file_failure(e.code());
    } catch (const std::system_error& e) {
        // Also std::filesystem::filesystem_error.
        return file_failure(e.code());
    } catch (const not_a_workbook&) {
        // A filter or tracked workbook that cannot be read is a file failure of the run.
        return outcome::error(messages::choose_short_output);
    } catch (const sheet_not_found&) {
        return outcome::error(messages::choose_short_output);
    } catch (const std::bad_alloc&) {
        return outcome::error(out_of_memory_text);
    } catch (const failure& e) {
        return outcome::error(e.what());
    } catch (const std::exception& e) {
        return outcome::error(std::string(unexpected_text) + e.what());
    }
}

}  // namespace

outcome processing_data_portal(const portal_run_input& input, const run_context& context) {
    std::string skipped_note;
    outcome result = run_and_catch(input, context, skipped_note);
    // Records of the export that were left out are told whatever the run ended with.
    if (!skipped_note.empty()) {
        result.text += '\n';
        result.text += skipped_note;
    }
    return result;
}

}  // namespace orvella::portal_summary
