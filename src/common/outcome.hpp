#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/cell.hpp"

namespace orvella {

/// What a run ends with: the one message box to show, or none.
struct outcome {
    enum class box { none, information, error };

    box kind = box::none;
    std::string text;

    static outcome info(std::string_view message) { return {box::information, std::string(message)}; }
    static outcome error(std::string_view message) { return {box::error, std::string(message)}; }
    static outcome silent() { return {box::none, {}}; }

    friend bool operator==(const outcome&, const outcome&) = default;
};

/// What a run gets from its front end besides its paths and texts.
struct run_context {
    /// The local time the run takes as "now" (fixed once per run).
    date_time now;
    /// Receives a line of the progress trace (the name of each workbook as its processing starts).
    std::function<void(std::string_view)> trace;
    /// Receives the share of a long read that is done, from 0 to 1.
    std::function<void(double)> progress;
    /// Receives how many seconds a stage of the run took, for benchmarks; none by default.
    std::function<void(std::string_view stage, double seconds)> timing;

    void report_trace(std::string_view line) const {
        if (trace)
            trace(line);
    }
    void report_progress(double share) const {
        if (progress)
            progress(share);
    }
    void report_timing(std::string_view stage, double seconds) const {
        if (timing)
            timing(stage, seconds);
    }
};

/// The current local time of the machine.
date_time local_now();

/// A run context for the current local time with no trace and no progress sink.
run_context make_run_context();

}  // namespace orvella
