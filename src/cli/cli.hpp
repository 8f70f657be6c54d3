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
    exit_cancelled = 130,  // the run was cancelled (SIGINT or SIGTERM) and wrote nothing
};

/// Runs orvella-cli with UTF-8 arguments (the program name excluded): the outcome's text goes to
/// out, progress and usage errors to err. Returns the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// Runs orvella-cli over the given job table instead of the standard one (tests give it jobs that
/// record their input).
int run(const std::vector<std::string>& args, const jobs::job_table& table, std::ostream& out,
        std::ostream& err);

/// How a run of a job learns that it must stop.
enum class stop_signals {
    ignored,  ///< the run is never cancelled (in-process callers, tests)
    handled,  ///< SIGINT and SIGTERM (and Ctrl+Break on Windows) cancel the run while it runs
};

/// run() with the standard jobs, cancelling the running job on the stop signals when asked to: the
/// job then removes its temporary files, writes nothing, and the exit status is exit_cancelled. A
/// second signal ends the process at once.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, stop_signals signals);

/// Makes the console show the program's UTF-8 output as written: on Windows it switches the
/// console's output code page to UTF-8 (the default is the OEM page, 866 on a Russian system);
/// elsewhere it does nothing.
void prepare_console();

}  // namespace orvella::cli
