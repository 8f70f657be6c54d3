#pragma once

#include <functional>

#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "jobs/job_row.hpp"

namespace orvella::jobs {

/// Runs one job inside the frame every job shares, so that what the frame does no job repeats:
/// a run whose cancellation was requested before it started does not start, and a `cancelled`
/// thrown anywhere in the run (context.check_cancelled() and every report of a stage) ends it
/// with the cancelled outcome, the box "Обработка отменена. …". The job itself removes its
/// temporary files on the way out and commits nothing, as it does for any failure before its
/// commit. Everything else the job returns or throws passes through unchanged.
outcome run_framed(const std::function<outcome(const run_context&)>& work, const run_context& context);

/// Runs a job's entry operation on its input inside the frame.
template <class Input>
outcome run_entry(const entry_operation<Input>& entry, const Input& input, const run_context& context) {
    return run_framed([&entry, &input](const run_context& framed) { return entry(input, framed); }, context);
}

}  // namespace orvella::jobs
