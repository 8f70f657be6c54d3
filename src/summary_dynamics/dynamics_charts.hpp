#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "common/table.hpp"
#include "summary_dynamics/contrast_svod_portal.hpp"

namespace orvella::summary_dynamics {

/// How many rises, and how many falls, a sheet's chart draws.
inline constexpr std::size_t charted_changes = 15;

/// One row of a compared sheet whose count changed.
struct count_change {
    /// "Показатель"; on "Вакансии для динамики" the vacancy with its employer in brackets.
    std::string label{};
    std::int64_t first = 0;
    std::int64_t second = 0;
    std::int64_t difference = 0;

    friend bool operator==(const count_change&, const count_change&) = default;
};

/// The changes a compared sheet's chart draws: the largest rises, largest first, then the
/// largest falls, the largest last, so that the rows read from the greatest growth down to the
/// greatest fall.
struct sheet_changes {
    std::string sheet{};
    std::vector<count_change> rows{};
};

/// The `charted_changes` largest rises and largest falls of a compared sheet's count column
/// ("Разница"); rows of equal change keep the sheet's order. No value for a salary sheet (it
/// compares no count) and for a sheet where no count changed.
std::optional<sheet_changes> largest_changes(std::string_view sheet, comparison_kind kind,
                                             const table& compared);

/// Writes the charts workbook of the dynamics: for each sheet's changes, a chart sheet named like
/// the compared sheet with a bar chart of its changes (rises green, falls orange, as the
/// workbook of changes colours its rows), titled with the sheet's name, the largest rise at the
/// top; then, in the same order, the data sheets "Данные 1", "Данные 2", … with the rows charted.
/// Checks `stage`'s cancellation. Returns false, writing nothing, when no sheet has changes.
bool write_dynamics_charts(const std::filesystem::path& target, const std::vector<sheet_changes>& changes,
                           const run_context& stage);

}  // namespace orvella::summary_dynamics
