/*
 * Checks for cancellation inside the same try as the work, so a cancel before the start also
 * becomes the stopped outcome.
 */
#include "jobs/job_frame.hpp"

#include "common/failures.hpp"
#include "common/messages.hpp"

namespace orvella::jobs {

outcome run_framed(const std::function<outcome(const run_context&)>& work, const run_context& context) {
    try {
        context.check_cancelled();
        return work(context);
    } catch (const cancelled&) {
        return outcome::stopped(messages::run_cancelled);
    }
}

}  // namespace orvella::jobs
