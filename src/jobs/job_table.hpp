#pragma once

#include <tuple>

#include "jobs/job_row.hpp"
#include "monitoring/monitoring_input.hpp"
#include "portal_summary/create_svod_portal.hpp"
#include "summary_dynamics/contrast_svod_portal.hpp"
#include "table_difference/orvella_difference.hpp"
#include "time_series/create_time_series_list.hpp"
#include "time_series/create_time_series_svod.hpp"

namespace orvella::jobs {

/// Every job of the program, one row per tab of the window in the window's order: its name on
/// the command line, its options and how they fill the job's input, and its entry operation. The
/// window and the command line both run jobs through it.
struct job_table {
    job_row<orvella::portal_summary::portal_run_input> summary;
    job_row<orvella::summary_dynamics::dynamics_input> dynamics;
    job_row<orvella::time_series::summary_series_input> series;
    job_row<orvella::time_series::list_series_input> lists;
    job_row<orvella::table_difference::difference_input> difference;
    job_row<orvella::monitoring::monitoring_input> monitoring;

    /// Every row in the window's order, for loops over the table.
    [[nodiscard]] auto rows() const {
        return std::tie(summary, dynamics, series, lists, difference, monitoring);
    }
};

/// The jobs of this version; a job a later version adds is listed with its options and no entry
/// operation.
job_table standard_jobs();

/// Calls visit(row) for every row of the table, in the window's order.
template <class Visitor>
void for_each_row(const job_table& table, Visitor&& visit) {
    std::apply([&visit](const auto&... row) { (visit(row), ...); }, table.rows());
}

}  // namespace orvella::jobs
