/*
 * Builds the table that ties each job's command-line name to its options, the input fields they
 * fill and the operation to run. The rows only hold data; the templates in job_row.hpp do the work
 * on them. For a run, fill_input walks a row's options and writes each given value through its
 * member pointer, and the finished input then goes to an entry operation. In five rows that
 * operation is the row's own entry, while the monitoring row leaves entry empty and lists kinds
 * instead.
 */
#include "jobs/job_table.hpp"

#include "monitoring/form_one_five_row.hpp"
#include "monitoring/form_three_expected_release.hpp"
#include "monitoring/form_two_fifteen_row_nose.hpp"
#include "monitoring/monitoring_may_2025.hpp"
#include "monitoring/monitoring_september_2025.hpp"

namespace orvella::jobs {

// The option kind decides what a left-out option leaves in the input. For "dynamics" without
// "--regions", fill_input finds no such flag and sets region_mode to "No"; without "--out" it
// returns no value at all. The "--kind" option has a null field, so fill_input skips it and
// chosen_kind_name reads it instead, falling back to the first kind, "form1".
job_table standard_jobs() {
    using enum option_kind;
    using monitoring::monitoring_input;
    using portal_summary::portal_run_input;
    using summary_dynamics::dynamics_input;
    using table_difference::difference_input;
    using time_series::list_series_input;
    using time_series::summary_series_input;

    // Designated initializers must follow the order in which job_table and job_row declare their
    // members. A new row also has to be added to job_table::rows(), or for_each_row passes over
    // it. A pointer to another input type's field does not compile, but two swapped fields of the
    // same input do, since they are all strings.
    return {
        .summary =
            {
                .name = "summary",
                .options = {{"--export", required, &portal_run_input::export_file},
                            {"--region", text, &portal_run_input::region},
                            {"--out", required, &portal_run_input::output_dir},
                            {"--employers", optional_file, &portal_run_input::employer_file},
                            {"--filters", optional_file, &portal_run_input::filter_file},
                            {"--tracked", optional_file, &portal_run_input::tracked_file}},
                .entry = portal_summary::processing_data_portal,
            },
        .dynamics =
            {
                .name = "dynamics",
                .options = {{"--first", required, &dynamics_input::first_file},
                            {"--second", required, &dynamics_input::second_file},
                            {"--out", required, &dynamics_input::output_dir},
                            {"--regions", flag, &dynamics_input::region_mode}},
                .entry = summary_dynamics::prepare_diff_svod_portal,
            },
        .series =
            {
                .name = "series",
                .options = {{"--folder", required, &summary_series_input::data_folder},
                            {"--out", required, &summary_series_input::output_dir},
                            {"--tracked", optional_file, &summary_series_input::tracked_file}},
                .entry = time_series::processing_time_series,
            },
        .lists =
            {
                .name = "lists",
                .options = {{"--folder", required, &list_series_input::data_folder},
                            {"--columns", required, &list_series_input::columns_file},
                            {"--sheet", text, &list_series_input::sheet},
                            {"--out", required, &list_series_input::output_dir},
                            {"--tracked", optional_file, &list_series_input::tracked_file}},
                .entry = time_series::processing_time_series_list_vac,
            },
        .difference =
            {
                .name = "difference",
                .options = {{"--first", required, &difference_input::first_file},
                            {"--first-sheet", text, &difference_input::first_sheet},
                            {"--second", required, &difference_input::second_file},
                            {"--second-sheet", text, &difference_input::second_sheet},
                            {"--out", required, &difference_input::output_dir}},
                .entry = table_difference::prepare_diffrence,
            },
        .monitoring =
            {
                .name = "monitoring",
                .options = {{"--kind", kind_choice, nullptr},
                            {"--folder", required, &monitoring_input::data_folder},
                            {"--out", required, &monitoring_input::output_dir}},
                .kinds = {{"form1", monitoring::prepare_form_one_employment},
                          {"form2", monitoring::prepare_form_two_employment},
                          {"form3", monitoring::prepare_form_three_employment},
                          {"may2025", monitoring::prepare_may_2025},
                          {"september2025", monitoring::prepare_september_2025}},
            },
    };
}

}  // namespace orvella::jobs
