/*
 * Reads the system clock as local calendar time and stores that one reading in a new run context.
 */
#include "common/outcome.hpp"

#include <chrono>
#include <ctime>

namespace orvella {

date_time local_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
#ifdef _WIN32
    // The Windows call takes the result first, the POSIX one the time.
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    date_time result;
    // std::tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    result.year = parts.tm_year + 1900;
    result.month = parts.tm_mon + 1;
    result.day = parts.tm_mday;
    result.hour = parts.tm_hour;
    result.minute = parts.tm_min;
    result.second = parts.tm_sec;
    return result;
}

run_context make_run_context() {
    run_context context;
    context.now = local_now();
    return context;
}

}  // namespace orvella
