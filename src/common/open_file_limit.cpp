#include "common/open_file_limit.hpp"

#ifndef _WIN32
#include <sys/resource.h>  // getrlimit, setrlimit
#endif

#include <algorithm>

namespace orvella {

void raise_open_file_limit() noexcept {
#ifndef _WIN32
    // Windows keeps no such limit on the files a run holds: its temporary files are named and closed.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    constexpr rlim_t wanted = 65'536;
    const rlim_t target = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(limit.rlim_max, wanted);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target) {
        limit.rlim_cur = target;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

}  // namespace orvella
