#include "portal_summary/create_svod_portal.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>  // std::bad_alloc
#include <string>
#include <system_error>
#include <thread>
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

/// The lists workbook: the approved table, its five subsets and the all-status table.
void stage_lists_workbook(const fs::path& target, const vacancy_view& approved,
                          const std::vector<vacancy_view>& subsets, const vacancy_view& all,
                          std::unique_ptr<xlsx_file>& staged) {
    // The lists are the run's big sheets: rows go straight to disk.
    auto file = std::make_unique<xlsx_file>(target, xlsx_file_options{.constant_memory = true});
    const std::vector<const vacancy_view*> sheets{&approved,   &subsets[0], &subsets[1], &subsets[2],
                                                  &subsets[3], &subsets[4], &all};
    for (std::size_t idx = 0; idx < sheets.size(); ++idx) {
        write_table_sheet(*file, lists_sheet_names[idx], *sheets[idx]->columns, sheets[idx]->rows);
    }
    // Packing the workbook is left to the caller, once the prepared rows are freed: every cell is
    // already in libxlsxwriter's temporary files (constant-memory mode), and packing is when
    // libxlsxwriter takes its memory for the sheets' hyperlinks.
    staged = std::move(file);
}

outcome run(const portal_run_input& input, const run_context& context) {
    stage_clock clock(context);
    const std::string run_date = file_date(previous_day(context.now));

    table all;
    std::vector<employer_row> employers;
    {
        export_scan scan = scan_export(utf8_path(input.export_file), input.region, context);
        clock.lap("reading");
        // The employer file is read before the region check: a file that cannot be read fails the
        // run before anything is written.
        employers = read_employer_file(input.employer_file);
        if (input.region.empty() || scan.region_rows.rows.empty()) {
            throw NotRegion(input.region);
        }
        if (!scan.missing_columns.empty()) {
            return outcome::error(messages::not_found(render_missing(scan.missing_columns)));
        }
        all = prepare_data_vacancy(std::move(scan.region_rows), context.now);
        // The region's raw rows are released here; the rest of the run works on the prepared ones.
    }
    all = filtred_df(std::move(all), input.filter_file);

    // The tracked-vacancies file is read once for all six summaries; a failure to read it is
    // reported where the first summary would have read it, after the lists workbook.
    tracked_file tracked;
    std::exception_ptr tracked_failure;
    try {
        tracked = read_tracked_sets(input.tracked_file);
    } catch (...) {
        tracked_failure = std::current_exception();
    }

    if (input.output_dir.empty()) {
        const auto code = std::make_error_code(std::errc::no_such_file_or_directory);
        throw cannot_write("no output folder chosen", code);
    }
    const fs::path output = utf8_path(input.output_dir);
    const fs::path summary_folder = output / utf8_path(region_summary_folder_name) / utf8_path(run_date);
    fs::create_directories(summary_folder);

    // The employer files are written from the approved vacancies in the table's own order; each
    // employer's vacancies are sorted on their own.
    const fs::path employer_folder = output / utf8_path(employer_folder_name) / utf8_path(run_date);
    table joint;
    if (!employers.empty()) {
        vacancy_view unsorted_approved{&all.columns, {}};
        const std::size_t status_col = all.column_index(status_column);
        for (const table_row& row : all.rows) {
            if (is_text_value(row[status_col], approved_status)) {
                unsorted_approved.rows.push_back(&row);
            }
        }
        joint = write_employer_files(unsorted_approved, employers, employer_folder);
        clock.lap("employer_files");
    }
    const bool with_joint = !joint.rows.empty();
    vacancy_view joint_view;
    std::vector<vacancy_view> joint_subsets;
    if (with_joint) {
        prepare_joint_table(joint);
        joint_view = view_of(joint);
        joint_subsets = select_subsets(joint_view);
    }

    sort_by_vacancy(all);
    for (const std::string_view name : text_columns) {
        const std::size_t col = all.column_index(name);
        for (table_row& row : all.rows) {
            if (row[col].is_text() && row[col].text().starts_with('=')) {
                row[col] = clean_equal(row[col]);
            }
        }
    }

    const vacancy_view everything = view_of(all);
    vacancy_view approved{&all.columns, {}};
    const std::size_t status_col = all.column_index(status_column);
    for (const table_row& row : all.rows) {
        if (is_text_value(row[status_col], approved_status)) {
            approved.rows.push_back(&row);
        }
    }
    const std::vector<vacancy_view> subsets = select_subsets(approved);
    clock.lap("preparing");

    // "Общий файл.xlsx", the lists workbook and the six summaries are written at once into their
    // temporary files; they then appear in the run's order, and a failure leaves no file of a
    // later step.
    const fs::path lists_target = output / utf8_path(dated_file_name(lists_workbook_base_name, run_date));
    std::unique_ptr<xlsx_file> joint_file;
    std::unique_ptr<xlsx_file> lists;
    std::exception_ptr lists_failure;
    double lists_seconds = 0;
    std::thread lists_writer([&] {
        const auto start = stage_clock::now();
        try {
            if (with_joint) {
                joint_file = stage_joint_workbook(joint_view, joint_subsets, employer_folder);
            }
            stage_lists_workbook(lists_target, approved, subsets, everything, lists);
        } catch (...) {
            lists_failure = std::current_exception();
        }
        lists_seconds = std::chrono::duration<double>(stage_clock::now() - start).count();
    });

    std::vector<std::unique_ptr<xlsx_file>> summaries;
    std::exception_ptr summary_failure;
    const auto summaries_start = stage_clock::now();
    try {
        if (tracked_failure) {
            std::rethrow_exception(tracked_failure);
        }
        stage_summary_workbook(approved, summary_folder, region_summary_base_names[0], run_date, tracked,
                               summaries);
        for (std::size_t idx = 0; idx < subsets.size(); ++idx) {
            stage_summary_workbook(subsets[idx], summary_folder, region_summary_base_names[idx + 1], run_date,
                                   tracked, summaries);
        }
    } catch (...) {
        summary_failure = std::current_exception();
    }
    const double summaries_seconds =
        std::chrono::duration<double>(stage_clock::now() - summaries_start).count();
    lists_writer.join();

    // Everything still to be written is in temporary files or in the joint employer table, which
    // holds rows of its own: the region's prepared rows go before the lists workbook is packed.
    approved.rows = {};
    all = table{};
    if (!lists_failure) {
        const auto pack_start = stage_clock::now();
        try {
            lists->write_temporary();
        } catch (...) {
            lists_failure = std::current_exception();
        }
        lists_seconds += std::chrono::duration<double>(stage_clock::now() - pack_start).count();
    }
    clock.report("writing_lists", lists_seconds);
    clock.report("writing_summaries", summaries_seconds);

    if (joint_file) {
        joint_file->commit();
    }
    if (lists_failure) {
        std::rethrow_exception(lists_failure);
    }
    lists->commit();
    for (const auto& file : summaries) {
        file->commit();
    }
    if (summary_failure) {
        std::rethrow_exception(summary_failure);
    }
    clock.lap("writing");
    if (with_joint) {
        write_employer_summary(joint_view, output, run_date);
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

outcome processing_data_portal(const portal_run_input& input, const run_context& context) {
    try {
        return run(input, context);
    } catch (const NotRegion&) {
        return outcome::error(not_region_text);
    } catch (const MoreColumn&) {
        return outcome::error(more_column_text);
    } catch (const NotColumn&) {
        return outcome::error(not_column_text);
    } catch (const missing_key& e) {
        return outcome::error(messages::not_found(render_tuple(e.name())));
    } catch (const bad_search_word& e) {
        return outcome::error(e.what());
    } catch (const cannot_write& e) {
        return file_failure(e.code());
    } catch (const fs::filesystem_error& e) {
        return file_failure(e.code());
    } catch (const std::system_error& e) {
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

}  // namespace orvella::portal_summary
