#include "shell/shell_jobs.hpp"

namespace orvella::shell {

shell_jobs default_jobs() {
    shell_jobs jobs;
    jobs.diffrence = [](const diffrence_args& args, const run_context& context) {
        return table_difference::prepare_diffrence(args, context);
    };
    return jobs;
}

}  // namespace orvella::shell
