// The stage timings the benchmark script reads from standard error.

#include "cli/timing_sink.hpp"

#include <cstdlib>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace orvella::cli {
namespace {

// A null value removes the variable. On Windows an empty value given to _putenv_s does the same.
void set_timings_variable(const char* value) {
#ifdef _WIN32
    _putenv_s("ORVELLA_TIMINGS", value == nullptr ? "" : value);
#else
    if (value == nullptr) {
        unsetenv("ORVELLA_TIMINGS");
    } else {
        setenv("ORVELLA_TIMINGS", value, 1);
    }
#endif
}

TEST(timing_sink, prints_the_lines_the_benchmark_reads_only_when_asked) {
    std::ostringstream err;
    set_timings_variable(nullptr);
    EXPECT_FALSE(timing_sink_from_environment(err));

    set_timings_variable("1");
    const auto sink = timing_sink_from_environment(err);
    // Cleared before any assertion can leave the test, so later tests in this process do not
    // inherit the setting.
    set_timings_variable(nullptr);
    ASSERT_TRUE(sink);
    sink("reading", 1.23456);
    sink("writing_lists", 0.0004);
    // Three decimals are printed, so 1.23456 gives 1.235 and 0.0004 gives 0.000. The whole output
    // must match, so an extra line fails.
    const std::regex lines(
        "timing reading 1\\.235 s \\(peak memory so far ([0-9]+ MB|\\?)\\)\n"
        "timing writing_lists 0\\.000 s \\(peak memory so far ([0-9]+ MB|\\?)\\)\n");
    EXPECT_TRUE(std::regex_match(err.str(), lines)) << err.str();
}

}  // namespace
}  // namespace orvella::cli
