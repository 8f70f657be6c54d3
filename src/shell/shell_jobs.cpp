/*
 * Wires two slots of the dispatch table to their processing functions; the others remain empty
 * std::function objects.
 */
#include "shell/shell_jobs.hpp"

#include "portal_summary/create_svod_portal.hpp"

namespace orvella::shell {

shell_jobs default_jobs() {
    shell_jobs jobs;
    jobs.svod_portal = [](const svod_portal_args& args, const run_context& context) {
        // Designated initializers must keep the declaration order of the target struct's members.
        return portal_summary::processing_data_portal(
            {
                .export_file = args.file_csv_svod_portal,
                .employer_file = args.file_org_svod_portal,
                .output_dir = args.path_to_end_folder_svod_portal,
                .region = args.region,
                .filter_file = args.name_file_params,
                .tracked_file = args.name_file_params_chosen_vac,
            },
            context);
    };
    // Arguments pass through unconverted because diffrence_args is an alias of the job's input
    // type.
    jobs.diffrence = [](const diffrence_args& args, const run_context& context) {
        return table_difference::prepare_diffrence(args, context);
    };
    return jobs;
}

}  // namespace orvella::shell
