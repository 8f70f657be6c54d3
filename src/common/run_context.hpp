#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/cell.hpp"

namespace orvella {

/// A front end's request that a run stop. The front end requests it (from any thread, or from a
/// signal handler: the flag is a lock-free atomic); the run checks it between pieces of its work
/// and throws `cancelled` (failures.hpp) when it is set.
class cancellation {
  public:
    void request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool requested() const noexcept { return requested_.load(std::memory_order_relaxed); }
    /// Throws `cancelled` when the stop was requested.
    void check() const;

  private:
    std::atomic<bool> requested_{false};
};

/// What the work of a stage is counted in, for the amounts shown beside the stage's text.
enum class work_unit { none, bytes, rows, sheets, workbooks, files };

/// Where a run stands, as the front ends show it.
struct run_status {
    /// What the run is doing, with the amounts done so far: "Чтение выгрузки… 1,2 из 3,1 ГБ".
    /// Empty for a share reported outside any stage.
    std::string text;
    /// The share of the whole run that is done, from 0 to at most max_share_before_outcome.
    double done = 0;
    /// True on the report that begins a stage.
    bool stage_begins = false;
};

/// The share the progress bar never passes before the run's outcome: only the outcome ends it.
inline constexpr double max_share_before_outcome = 0.99;

/// What a run gets from its front end besides its paths and texts: the time it takes as "now",
/// the sinks it reports to, and the cancellation it must obey.
///
/// A run is cut into stages, each with its text and its part of the progress bar:
/// @code
/// const run_context reading = context.stage("Чтение выгрузки", 0.0, 0.3, work_unit::bytes);
/// reading.report_work(bytes_read, file_size);   // "Чтение выгрузки… 1,2 из 3,1 ГБ", and a check
/// @endcode
/// A stage's context can be cut again; its from and to are then shares of its parent's part.
struct run_context {
    /// The local time the run takes as "now" (fixed once per run).
    date_time now;
    /// Receives a line of the progress trace (the name of each workbook as its processing starts).
    std::function<void(std::string_view)> trace;
    /// Receives where the run stands. Called from the run's threads, several at once when the run
    /// writes workbooks at the same time; none by default.
    std::function<void(const run_status&)> status;
    /// Receives how many seconds a stage of the run took, for benchmarks; none by default.
    std::function<void(std::string_view stage, double seconds)> timing;
    /// The front end's request to stop; none when the run cannot be stopped.
    std::shared_ptr<const cancellation> cancel;

    /// The stage this context reports for: its text, its unit and its part of the whole bar.
    std::string stage_text;
    work_unit stage_unit = work_unit::none;
    double stage_from = 0;
    double stage_to = 1;

    /// A context for a stage of this context's work, filling the part from..to of this context's
    /// part of the bar. Checks for cancellation, then reports that the stage begins.
    [[nodiscard]] run_context stage(std::string_view text, double from, double to,
                                    work_unit unit = work_unit::none) const;

    /// Reports that `done` of `total` units of this context's stage are done ("… 12 из 48 строк"),
    /// after checking for cancellation.
    void report_work(std::uint64_t done, std::uint64_t total) const;
    /// Reports `done` of `total` units as the text does above, with the share of the stage given
    /// apart: for a stage whose units take unequal time, where the bytes read of the current one
    /// move the bar while the count stays ("Сбор списков вакансий… 3 из 14 книг").
    void report_work(std::uint64_t done, std::uint64_t total, double share) const;
    /// Reports the share of this context's stage that is done, after checking for cancellation.
    void report_progress(double share) const;
    /// Reports a share of this context's stage under a text of its own, shown as it is (a step
    /// inside the stage: "Запись списка вакансий… 12 из 48 строк"), after checking for cancellation.
    void report_step(std::string_view text, double share) const;
    /// Throws `cancelled` when the front end asked the run to stop.
    void check_cancelled() const {
        if (cancel)
            cancel->check();
    }
    [[nodiscard]] bool cancel_requested() const { return cancel && cancel->requested(); }

    void report_trace(std::string_view line) const {
        if (trace)
            trace(line);
    }
    void report_timing(std::string_view stage_name, double seconds) const {
        if (timing)
            timing(stage_name, seconds);
    }

  private:
    void send(std::string text, double share, bool begins) const;
};

/// Measures how long the stages of a run take, for the run context's timing sink. A stage that
/// runs in one stretch is reported by `lap(name)`; a stage that runs in several stretches adds them
/// up with `lap(seconds)` and is reported once at the end with `report`.
class stage_clock {
  public:
    explicit stage_clock(const run_context& context) : context_(context) {}

    /// Reports the time since the last lap (or the start) as the named stage.
    void lap(std::string_view stage) { report(stage, split()); }

    /// Adds the time since the last lap (or the start) to a stage's running total.
    void lap(double& stage_seconds) { stage_seconds += split(); }

    void report(std::string_view stage, double seconds) const { context_.report_timing(stage, seconds); }

    /// Starts the next lap now, leaving out the time since the last one.
    void restart() { split(); }

  private:
    double split() {
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start_).count();
        start_ = end;
        return seconds;
    }

    const run_context& context_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

/// The amounts of a stage's work in Russian: "1,2 из 3,1 ГБ", "12 000 из 48 000 строк",
/// "3 из 14 книг"; empty for work_unit::none.
std::string work_amounts(work_unit unit, std::uint64_t done, std::uint64_t total);

/// The current local time of the machine.
date_time local_now();

/// A run context for the current local time with no trace and no progress sink.
run_context make_run_context();

}  // namespace orvella
