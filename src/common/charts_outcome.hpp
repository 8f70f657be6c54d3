#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "common/outcome.hpp"

namespace orvella {

/// What an input field holds when the user asked to leave a run's charts workbook out: the
/// command line's --no-charts fills it in. Any other value ("No" when the option is left out, as
/// the window always leaves it) writes the charts.
inline constexpr std::string_view charts_left_out = "Yes";

/// True when the field asks for the charts workbook.
[[nodiscard]] inline bool charts_wanted(std::string_view no_charts) {
    return no_charts != charts_left_out;
}

/// Writes a run's charts workbook once the run's other workbooks are in place, and adds what came
/// of it to the run's own outcome, after the run's message:
/// - `write` wrote the workbook at `target`: its name;
/// - `write` returned false, having nothing to chart: `nothing_text`;
/// - `write` failed: why the charts workbook is missing, and the box becomes an error box;
/// - the user cancelled the run while `write` ran: that the charts workbook was left out.
/// Nothing the run wrote before is touched in any case: `write` builds the workbook in a
/// temporary file that takes its place only when complete.
outcome add_charts(const outcome& run_outcome, const std::filesystem::path& target,
                   const std::function<bool()>& write, std::string_view nothing_text = {});

}  // namespace orvella
