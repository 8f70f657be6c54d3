#pragma once

#include <functional>
#include <ostream>
#include <string_view>

namespace orvella::cli {

/// With ORVELLA_TIMINGS set in the environment, a sink for the run context that writes each
/// stage's time to `err` as "timing {stage} {seconds} s (peak memory so far {N} MB)", the lines
/// bench/run_summary_bench.sh reads; without it, no sink.
std::function<void(std::string_view stage, double seconds)> timing_sink_from_environment(std::ostream& err);

}  // namespace orvella::cli
