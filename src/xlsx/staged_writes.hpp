#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "xlsx/xlsx_file.hpp"

namespace orvella {

/// Workbooks written at the same time into their temporary files and then renamed over their
/// targets in a fixed order, so that a failure leaves exactly what writing them one after another
/// would have left: every workbook before the failing one, none after it.
///
/// The workbooks come in steps. A step's writer writes its workbooks one after another, each into
/// its temporary file (xlsx_file::write_temporary), and appends each to the list it is given as
/// soon as that file is complete. A failure stops its own step only and is kept for commit().
class staged_writes {
  public:
    using workbooks = std::vector<std::unique_ptr<xlsx_file>>;
    using step_writer = std::function<void(workbooks&)>;

    /// Runs the writers at the same time as new steps, in the order given: each but the last on a
    /// thread of its own, the last on the calling thread. Returns when all of them are done.
    void write_concurrently(const std::vector<step_writer>& writers);

    /// Runs one writer on the calling thread as a new step.
    void write(const step_writer& writer);

    /// Goes on with an earlier step (numbered from 0 in the order the steps were added) on the
    /// calling thread, unless that step has failed already.
    void continue_step(std::size_t step, const step_writer& writer);

    /// Seconds the writers of a step have taken so far.
    [[nodiscard]] double seconds(std::size_t step) const;

    /// How many steps were added so far.
    [[nodiscard]] std::size_t step_count() const { return steps_.size(); }

    /// True when a step has failed.
    [[nodiscard]] bool failed() const;

    /// Renames the workbooks over their targets, step by step in order. At the first step that
    /// failed, rethrows its failure once the workbooks that step finished before it are in place;
    /// the temporary files of the later steps are removed when this object goes away. When a step
    /// was cancelled (it threw `cancelled`), commits nothing and rethrows that.
    void commit();

    /// Renames the workbooks over their targets only when every step succeeded, so that a run
    /// leaves its whole set of workbooks or none of them. A step's failure (a cancellation first)
    /// is rethrown before any workbook takes its place. A target that is a folder is refused before
    /// the first rename; when a rename fails all the same, the workbooks already put where no file
    /// was are removed again (a file they replaced cannot come back) and the failure is rethrown.
    void commit_all();

  private:
    struct step_state {
        workbooks written;
        std::exception_ptr failure;
        double seconds = 0;
    };

    static void run(step_state& target, const step_writer& writer) noexcept;

    std::vector<step_state> steps_;
};

}  // namespace orvella
