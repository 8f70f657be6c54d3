/*
 * Builds the optional callback that reports stage times, adding the process's peak memory as read
 * at the moment of each report.
 */
#include "cli/timing_sink.hpp"

#include <cstdio>
#include <cstdlib>  // std::getenv
#include <string>

namespace orvella::cli {

namespace {

/// The process's peak resident memory, where the system tells it (Linux), else "?".
std::string peak_memory() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return "?";
    }
    char line[256];
    std::string peak = "?";
    while (std::fgets(line, sizeof line, status) != nullptr) {
        long kilobytes = 0;
        // Only the line with this label yields 1, so other lines leave the result alone. The
        // division rounds down: 20000 kB prints as 19 MB.
        if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) {
            peak = std::to_string(kilobytes / 1024) + " MB";
        }
    }
    std::fclose(status);
    return peak;
}

}  // namespace

std::function<void(std::string_view stage, double seconds)> timing_sink_from_environment(std::ostream& err) {
    // The variable's presence alone decides; its value is not looked at.
    if (std::getenv("ORVELLA_TIMINGS") == nullptr) {
        return {};
    }
    // The stream is captured by reference and must outlive the returned function.
    return [&err](std::string_view stage, double seconds) {
        char figure[32];
        std::snprintf(figure, sizeof figure, "%.3f", seconds);
        err << "timing " << stage << ' ' << figure << " s (peak memory so far " << peak_memory() << ")\n"
            << std::flush;
    };
}

}  // namespace orvella::cli
