#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.hpp"

namespace orvella::testing {

/// What one in-process run of orvella-cli gave: its exit status and both output streams.
struct cli_result {
    int status;
    std::string out;
    std::string err;
};

/// Runs orvella-cli in this process with the given arguments (the suite links orvella_cli_lib).
inline cli_result run_cli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::run(args, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace orvella::testing
