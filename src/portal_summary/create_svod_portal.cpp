#include "portal_summary/create_svod_portal.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>  // std::bad_alloc
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "common/time_stamp.hpp"
#include "portal_export/export_reader.hpp"
#include "portal_summary/employer_subsets.hpp"
#include "portal_summary/prepare_vacancy.hpp"
#include "portal_summary/summary_workbook.hpp"
#include "vacancy_contract/summary_layout.hpp"
#include "vacancy_contract/tracked_vacancies.hpp"
#include "vacancy_contract/vacancy_cells.hpp"
#include "vacancy_contract/vacancy_columns.hpp"
#include "xlsx/staged_writes.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_file.hpp"

namespace orvella::portal_summary {

// The summary is written in the terms of the vacancy contract that the other jobs read it by.
using namespace vacancy_contract;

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

/// The message for an export that ends inside a record: a download cut short (inside a quoted
/// field, or mid-line, leaving a last record without its line break and short of fields), or a
/// quote opened on that line and never closed.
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

bool is_text_value(const cell& value, std::string_view wanted) {
    return value.is_text() && value.text() == wanted;
}

/// An export that ends inside a record; what() is the message.
struct cut_off_export : failure {
    using failure::failure;
};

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
        return outcome::error(messages::close_excel_for(code));
    }
    return outcome::error(messages::choose_short_output_for(code));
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

/// The parts of the progress bar that the run's stages fill, as shares of the whole run. Reading
/// the export streams at disk speed; writing the region's workbooks takes most of the rest. The
/// bar stops short of its end until the run's outcome.
namespace bar {
constexpr double reading_end = 0.30;
constexpr double preparing_end = 0.36;
constexpr double filtering_end = 0.38;
constexpr double employer_files_end = 0.45;  // when an employer file was given
constexpr double writing_end_before_employer_summary = 0.93;
constexpr double writing_end = 0.97;  // then the workbooks take their places
}  // namespace bar

/// Streams the export once keeping the region's rows, reads the employer file, checks the region
/// and the export's columns, and prepares the region's rows. An export cut off inside a record is
/// refused; records left out in the middle of it are described in `skipped_note`, for the line
/// after the outcome's text.
region_input read_region(const portal_run_input& input, const run_context& context, stage_clock& clock,
                         std::string& skipped_note) {
    const fs::path export_file = utf8_path(input.export_file);
    // A UTF-16 export or one with CR-only line ends would read as a single header line: its
    // columns or its region would be reported missing instead of what the file is.
    portal_export::check_export_text_form(export_file);
    // The region's rows are prepared on a second core while the export is still being read.
    concurrent_preparation preparation(context.now);
    portal_export::export_scan scan = portal_export::scan_export(
        export_file, input.region, context.stage("Чтение выгрузки", 0.0, bar::reading_end, work_unit::bytes),
        [&](table& rows) { preparation.take(rows); });
    clock.lap("reading");
    if (scan.unterminated_final_record) {
        throw cut_off_export(
            cut_off_export_text(portal_export::line_at(export_file, scan.unterminated_offset.value_or(0))));
    }
    if (scan.short_final_record_offset) {
        throw cut_off_export(
            cut_off_export_text(portal_export::line_at(export_file, *scan.short_final_record_offset)));
    }
    if (scan.first_skipped_offset) {
        skipped_note = skipped_records_text(scan.rows_skipped,
                                            portal_export::line_at(export_file, *scan.first_skipped_offset));
    }
    region_input region;
    // The employer file is read before the region check: a file that cannot be read fails the run
    // before anything is written.
    region.employers =
        read_input(employer_file_role, [&] { return read_employer_file(input.employer_file); });
    if (input.region.empty() || scan.region_rows_kept == 0) {
        throw NotRegion(input.region);
    }
    if (!scan.missing_columns.empty()) {
        throw missing_export_columns(render_missing(scan.missing_columns));
    }
    region.vacancies = preparation.finish(
        context.stage("Подготовка вакансий региона", bar::reading_end, bar::preparing_end, work_unit::rows));
    return region;
}

/// The folders a run creates, so that a run that ends by writing nothing takes them away again.
class new_folders {
  public:
    /// Creates the folder and its missing parents and remembers the ones it created.
    void create(const fs::path& folder) {
        std::vector<fs::path> missing;
        std::error_code code;
        for (fs::path part = folder; !part.empty() && !fs::exists(part, code); part = part.parent_path()) {
            missing.push_back(part);
            if (part == part.parent_path()) {
                break;
            }
        }
        fs::create_directories(folder);
        created_.insert(created_.end(), missing.rbegin(), missing.rend());
    }

    [[nodiscard]] std::size_t size() const { return created_.size(); }

    /// Removes the folders remembered from the `from`th on, the newest first, as far as they are
    /// empty; a folder something was put into stays.
    void remove_empty(std::size_t from = 0) noexcept {
        while (created_.size() > from) {
            std::error_code code;
            fs::remove(created_.back(), code);
            created_.pop_back();
        }
    }

  private:
    std::vector<fs::path> created_;
};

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
run_folders make_run_folders(std::string_view output_dir, std::string_view run_date, new_folders& made) {
    if (output_dir.empty()) {
        const auto code = std::make_error_code(std::errc::no_such_file_or_directory);
        throw cannot_write("no output folder chosen", code);
    }
    run_folders folders;
    folders.output = utf8_path(output_dir);
    folders.region_summaries = folders.output / utf8_path(region_summary_folder_name) / utf8_path(run_date);
    folders.employer_files = folders.output / utf8_path(employer_folder_name) / utf8_path(run_date);
    made.create(folders.region_summaries);
    return folders;
}

/// Rows of the views together.
std::uint64_t row_count(std::initializer_list<const vacancy_view*> views,
                        const std::vector<vacancy_view>& more = {}) {
    std::uint64_t rows = 0;
    for (const vacancy_view* view : views) {
        rows += view->rows.size();
    }
    for (const vacancy_view& view : more) {
        rows += view.rows.size();
    }
    return rows;
}

/// The progress of writing the region's workbooks. Its two steps run at the same time: one writes
/// "Общий файл.xlsx" and the lists workbook row by row (then the lists are packed), the other the
/// summaries one after another. The bar moves with the work done in both, each weighted by the
/// share of the time it usually takes; the text tells what the lists step does while it runs,
/// then how far the summaries are. Every report checks for cancellation (in the reporting thread).
class writing_meter {
  public:
    writing_meter(const run_context& stage, std::uint64_t joint_rows, std::uint64_t list_rows,
                  std::size_t summaries)
        : stage_(stage), joint_rows_(joint_rows), list_rows_(list_rows), summaries_(summaries) {}

    /// The table writer's hook in the lists step.
    void rows_written(std::size_t rows) {
        std::lock_guard lock(mutex_);
        rows_done_ += rows;
        report();
    }
    void lists_packing() {
        std::lock_guard lock(mutex_);
        phase_ = lists_phase::packing;
        report();
    }
    void lists_done() {
        std::lock_guard lock(mutex_);
        phase_ = lists_phase::done;
        report();
    }
    void summary_done() {
        std::lock_guard lock(mutex_);
        ++summaries_done_;
        report();
    }
    /// Between the sheets of a summary: only the check for cancellation.
    void summary_sheet_written() const { stage_.check_cancelled(); }

  private:
    enum class lists_phase { rows, packing, done };

    // Lists and joint rows 60%, packing the lists 20%, the summaries 20%: the lists step takes
    // about four times as long as the summaries.
    static constexpr double rows_weight = 0.6;
    static constexpr double packing_weight = 0.2;
    static constexpr double summaries_weight = 0.2;

    void report() {
        const std::uint64_t all_rows = joint_rows_ + list_rows_;
        double share = summaries_ == 0 ? summaries_weight
                                       : summaries_weight * static_cast<double>(summaries_done_) /
                                             static_cast<double>(summaries_);
        if (phase_ == lists_phase::rows) {
            share += all_rows == 0 ? rows_weight
                                   : rows_weight * static_cast<double>(std::min(rows_done_, all_rows)) /
                                         static_cast<double>(all_rows);
        } else {
            share += rows_weight + (phase_ == lists_phase::done ? packing_weight : 0.0);
        }
        std::string text;
        if (phase_ == lists_phase::rows && rows_done_ < joint_rows_) {
            text = "Запись общего файла работодателей… " +
                   work_amounts(work_unit::rows, rows_done_, joint_rows_);
        } else if (phase_ == lists_phase::rows) {
            text = "Запись списка вакансий… " +
                   work_amounts(work_unit::rows, std::min(rows_done_ - joint_rows_, list_rows_), list_rows_);
        } else if (phase_ == lists_phase::packing) {
            text = "Сохранение списка вакансий…";
        } else {
            text = "Запись сводов… " + work_amounts(work_unit::workbooks, summaries_done_, summaries_);
        }
        stage_.report_step(text, share);
    }

    const run_context& stage_;
    std::mutex mutex_;
    const std::uint64_t joint_rows_;
    const std::uint64_t list_rows_;
    const std::size_t summaries_;
    std::uint64_t rows_done_ = 0;
    std::size_t summaries_done_ = 0;
    lists_phase phase_ = lists_phase::rows;
};

/// Opens the lists workbook and writes its seven sheets: the approved table, its five subsets and
/// the all-status table. The workbook is not packed yet.
std::unique_ptr<xlsx_file> start_lists_workbook(const fs::path& target, const vacancy_view& approved,
                                                const std::vector<vacancy_view>& subsets,
                                                const vacancy_view& all, writing_meter& meter) {
    // The lists are the run's big sheets: they are streamed into the compressed package.
    auto file = std::make_unique<xlsx_file>(target, xlsx_file_options{.constant_memory = true});
    const std::vector<const vacancy_view*> sheets{&approved,   &subsets[0], &subsets[1], &subsets[2],
                                                  &subsets[3], &subsets[4], &all};
    const table_sheet_options options{
        .rows_written = [&meter](std::size_t rows) { meter.rows_written(rows); }};
    for (std::size_t idx = 0; idx < sheets.size(); ++idx) {
        write_table_sheet(*file, lists_sheet_names[idx], *sheets[idx]->columns, sheets[idx]->rows, options);
    }
    return file;
}

/// Writes the six summaries of the approved rows and their subsets into the folder, each with its
/// tracked-vacancy workbook, appending each to `files` as it is written.
void stage_region_summaries(const vacancy_view& approved, const std::vector<vacancy_view>& subsets,
                            const fs::path& folder, std::string_view run_date, const tracked_file& tracked,
                            staged_writes::workbooks& files, writing_meter& meter) {
    const auto sheet_written = [&meter] { meter.summary_sheet_written(); };
    stage_summary_workbook(approved, folder, region_summary_base_names[0], run_date, tracked, files,
                           summary_variant::region, sheet_written);
    meter.summary_done();
    for (std::size_t idx = 0; idx < subsets.size(); ++idx) {
        stage_summary_workbook(subsets[idx], folder, region_summary_base_names[idx + 1], run_date, tracked,
                               files, summary_variant::region, sheet_written);
        meter.summary_done();
    }
}

/// Writes "Общий файл.xlsx" (with a joint employer table), the lists workbook and the six summaries
/// at once, each into its temporary file, as steps of `writes` for the caller to commit: in that
/// order, so a failure leaves the workbooks before it and none after. Takes the region's prepared
/// vacancies (sorted and cleaned) and frees them as soon as every sheet that needs them is written.
void write_region_workbooks(table vacancies, const table& joint, const tracked_file& tracked,
                            const run_folders& folders, std::string_view run_date, const run_context& stage,
                            staged_writes& writes, stage_clock& clock) {
    const bool with_joint = !joint.rows.empty();
    const vacancy_view joint_view = view_of(joint);
    const std::vector<vacancy_view> joint_subsets =
        with_joint ? select_subsets(joint_view) : std::vector<vacancy_view>{};

    // The approved table and the subsets are views into the one all-status table.
    vacancy_view all = view_of(vacancies);
    vacancy_view approved = approved_rows(vacancies);
    std::vector<vacancy_view> subsets = select_subsets(approved);

    writing_meter meter(stage, with_joint ? row_count({&joint_view}, joint_subsets) : 0,
                        row_count({&approved, &all}, subsets), subsets.size() + 1);
    const fs::path lists_target =
        folders.output / utf8_path(dated_file_name(lists_workbook_base_name, run_date));
    std::unique_ptr<xlsx_file> lists;
    writes.write_concurrently({
        [&](staged_writes::workbooks& files) {
            if (with_joint) {
                files.push_back(
                    stage_joint_workbook(joint_view, joint_subsets, folders.employer_files,
                                         [&meter](std::size_t rows) { meter.rows_written(rows); }));
            }
            lists = start_lists_workbook(lists_target, approved, subsets, all, meter);
        },
        [&](staged_writes::workbooks& files) {
            stage_region_summaries(approved, subsets, folders.region_summaries, run_date, tracked, files,
                                   meter);
        },
    });
    const std::size_t lists_step = writes.step_count() - 2;
    const std::size_t summaries_step = writes.step_count() - 1;

    // Every cell of the lists workbook is in its compressed package now (streamed, constant-memory
    // mode), and the joint employer table holds rows of its own: the region's prepared rows go
    // before the lists workbook's shared texts and remaining parts are written.
    all = {};
    approved = {};
    subsets = {};
    vacancies = table{};
    writes.continue_step(lists_step, [&](staged_writes::workbooks& files) {
        meter.lists_packing();
        lists->write_temporary();
        files.push_back(std::move(lists));
        meter.lists_done();
    });
    clock.report("writing_lists", writes.seconds(lists_step));
    clock.report("writing_summaries", writes.seconds(summaries_step));
}

/// Writes the employer files as steps of `employer_files`, from the approved vacancies in the
/// table's own order; each employer's vacancies are sorted on their own. A failure among them
/// leaves the files before it. Returns the joint table of the chosen employers' vacancies.
table write_employer_files(const region_input& region, const run_folders& folders, const run_context& context,
                           new_folders& made, staged_writes& employer_files, stage_clock& clock) {
    made.create(folders.employer_files);
    const run_context stage = context.stage("Запись файлов работодателей", bar::filtering_end,
                                            bar::employer_files_end, work_unit::files);
    table joint;
    employer_files.write([&](staged_writes::workbooks& files) {
        joint = stage_employer_files(approved_rows(region.vacancies), region.employers,
                                     folders.employer_files, stage, files);
    });
    if (employer_files.failed()) {
        employer_files.commit();  // rethrows the failure once the files before it are in place
    }
    clock.lap("employer_files");
    return joint;
}

/// The run. The workbooks are written into temporary files as the run goes and take their places
/// only at its end, all together and in the run's order: a cancelled run leaves nothing, and a
/// failed one what writing them one after another would have left (the workbooks before the
/// failure). `made` learns the folders the run creates.
outcome run_steps(const portal_run_input& input, const run_context& context, new_folders& made,
                  std::string& skipped_note) {
    stage_clock clock(context);
    const std::string run_date = file_date(previous_day(context.now));

    region_input region = read_region(input, context, clock, skipped_note);
    if (!is_not_chosen(input.filter_file)) {
        (void)context.stage("Отбор вакансий по параметрам фильтрации", bar::preparing_end,
                            bar::filtering_end);
    }
    region.vacancies = read_input(filter_file_role,
                                  [&] { return filtred_df(std::move(region.vacancies), input.filter_file); });
    // Every input is read and checked before the first output is written.
    const tracked_file tracked =
        read_input(tracked_file_role, [&] { return read_tracked_sets(input.tracked_file); });
    context.check_cancelled();
    const run_folders folders = make_run_folders(input.output_dir, run_date, made);

    staged_writes employer_files;
    const bool with_employers = !region.employers.empty();
    table joint = with_employers ? write_employer_files(region, folders, context, made, employer_files, clock)
                                 : table{};

    staged_writes region_workbooks;
    staged_writes employer_summary;
    std::size_t folders_before_employer_summary = made.size();
    try {
        if (!joint.rows.empty()) {
            prepare_for_writing(joint);
        }
        prepare_for_writing(region.vacancies);
        context.check_cancelled();
        clock.lap("preparing");

        const double writing_from = with_employers ? bar::employer_files_end : bar::filtering_end;
        const double writing_to =
            joint.rows.empty() ? bar::writing_end : bar::writing_end_before_employer_summary;
        write_region_workbooks(std::move(region.vacancies), joint, tracked, folders, run_date,
                               context.stage("Запись книг", writing_from, writing_to), region_workbooks,
                               clock);
        clock.lap("writing");
        if (!joint.rows.empty() && !region_workbooks.failed()) {
            (void)context.stage("Запись свода по выбранным работодателям", writing_to, bar::writing_end);
            folders_before_employer_summary = made.size();
            made.create(employer_summary_folder(folders.output, run_date));
            employer_summary.write([&](staged_writes::workbooks& files) {
                stage_employer_summary(view_of(joint), folders.output, run_date, files);
            });
            clock.lap("employer_summary");
        }
    } catch (const cancelled&) {
        throw;
    } catch (...) {
        // A failure outside the writers leaves what was written before it.
        employer_files.commit();
        throw;
    }

    // The last check: from here on the workbooks take their places, and the run no longer stops.
    (void)context.stage("Сохранение книг", bar::writing_end, 1.0);
    employer_files.commit();
    try {
        region_workbooks.commit();
    } catch (...) {
        // Written one after another, the employer summary would not have been begun.
        employer_summary = staged_writes{};
        made.remove_empty(folders_before_employer_summary);
        throw;
    }
    employer_summary.commit();
    return outcome::info(messages::success);
}

outcome run(const portal_run_input& input, const run_context& context, std::string& skipped_note) {
    new_folders made;
    try {
        return run_steps(input, context, made, skipped_note);
    } catch (...) {
        // The temporary files went with the run's steps; the folders it created go as well, as far
        // as nothing was put into them (a failure keeps the workbooks written before it).
        made.remove_empty();
        throw;
    }
}

}  // namespace

void sort_by_vacancy(table& vacancies) {
    const std::size_t col = vacancies.column_index(vacancy_column);
    // The sort keys are read once: most names are texts already, viewed where they are (the rows
    // stay in place until the sort is done); the others are written out as texts beside them.
    std::vector<std::pair<std::string_view, std::size_t>> keys;
    keys.reserve(vacancies.rows.size());
    std::deque<std::string> written_out;
    std::vector<std::size_t> unnamed;
    for (std::size_t row_idx = 0; row_idx < vacancies.rows.size(); ++row_idx) {
        const cell& name = vacancies.rows[row_idx][col];
        if (is_blank(name)) {
            unnamed.push_back(row_idx);
        } else if (name.is_text()) {
            keys.emplace_back(name.text(), row_idx);
        } else {
            keys.emplace_back(written_out.emplace_back(name.to_text()), row_idx);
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
    std::vector<std::size_t> columns;
    for (const std::string_view name : text_columns) {
        columns.push_back(vacancies.column_index(name));
    }
    // Row by row, so that each row is fetched from memory once.
    for (table_row& row : vacancies.rows) {
        for (const std::size_t col : columns) {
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
