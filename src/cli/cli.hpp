#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvella::jobs {
struct job_table;
}

namespace orvella::cli {

/// Exit statuses of orvella-cli.
enum exit_status : int {
    exit_information = 0,  // the run ended with an information box
    exit_error = 1,        // the run ended with an error box
    exit_usage = 2,        // the command line was wrong
    exit_silent = 3,       // the run ended without a message box
};

/// Runs orvella-cli with UTF-8 arguments (the program name excluded): the outcome's text goes to
/// out, progress and usage errors to err. Returns the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// Runs orvella-cli over the given job table instead of the standard one (tests give it jobs that
/// record their input).
int run(const std::vector<std::string>& args, const jobs::job_table& table, std::ostream& out,
        std::ostream& err);

}  // namespace orvella::cli
