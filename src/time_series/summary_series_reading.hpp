#pragma once

// The time series of summaries: reading each summary workbook once, its labels, its counts and its
// long-table rows, on up to two threads.

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/cell.hpp"
#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "common/table.hpp"
#include "time_series/summary_series_sheets.hpp"
#include "vacancy_contract/tracked_vacancies.hpp"
#include "vacancy_contract/vacancy_cells.hpp"

namespace orvella::time_series::series_detail {

namespace fs = std::filesystem;

/// What a usable sheet of one workbook gives the time series.
struct sheet_data {
    bool used = false;
    /// Labels the sheet adds to its wide table's rows (totals included; they are left out later).
    std::vector<cell> labels;
    /// Ordinary sheets: the count per label; breakdown sheets: the sum per renamed value.
    label_counts counts;
    /// Ordinary sheets: the rows of the long table (without the total rows and without
    /// "Квотируемое место"); breakdown sheets: the sums as rows; empty for the others.
    table long_rows;
    /// "Вакансии для динамики": the workplaces of each tracked set, in set order.
    std::vector<std::int64_t> set_counts;
    /// "Вакансии по отраслям": the sum of the counts of its rows without the total rows.
    cell total;
};

/// What one input workbook gives the run.
struct workbook_data {
    fs::path path;
    std::string name;
    std::optional<std::string> date_text;
    std::optional<date_time> date;
    std::vector<std::string> errors;
    /// Left out of the time series (no date, or the file could not be read); labels found before
    /// a failure still count.
    bool set_aside = false;
    std::array<sheet_data, 10> sheets;
};

/// The short names of employers already worked out; a run meets the same names in every workbook.
class short_name_cache {
  public:
    const std::string& get(std::string_view name) {
        auto found = names_.find(name);
        if (found == names_.end()) {
            found = names_.emplace(std::string(name), vacancy_contract::create_short_name(name)).first;
        }
        return found->second;
    }

  private:
    text_map<std::string> names_;
};

/// Reads one workbook: every required sheet it holds, once, each prepared and checked. Problems of
/// the workbook and its sheets become its error rows; a failure to read sets it aside.
/// `cancel` goes to the reader, so that a cancellation is seen inside a large sheet too.
void read_workbook(workbook_data& book, const std::vector<vacancy_contract::tracked_set>& sets,
                   short_name_cache& cache, const std::atomic<bool>& stop, const run_context& cancel);

/// Reads the workbooks on up to two threads (the machine's second core reads ahead), handing each
/// to `done` on the calling thread in their order as soon as it and those before it are read.
template <class Done>
void read_workbooks(std::vector<workbook_data>& books, const std::vector<vacancy_contract::tracked_set>& sets,
                    const run_context& cancel, Done done) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
    const std::size_t helpers = std::min<std::size_t>(threads - 1, books.size() > 1 ? books.size() - 1 : 0);

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::vector<std::atomic<bool>> ready(books.size());
    std::vector<std::exception_ptr> failures(books.size());
    std::mutex mutex;
    std::condition_variable finished;

    const auto work = [&] {
        short_name_cache cache;
        for (;;) {
            const std::size_t book_idx = next.fetch_add(1);
            if (book_idx >= books.size() || stop.load()) {
                return;
            }
            try {
                read_workbook(books[book_idx], sets, cache, stop, cancel);
            } catch (...) {
                failures[book_idx] = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                ready[book_idx].store(true);
            }
            finished.notify_all();
        }
    };

    std::vector<std::jthread> pool;
    // The helpers stop (and are joined) whatever way this function is left.
    struct stopper {
        std::atomic<bool>& stop;
        std::vector<std::jthread>& pool;
        ~stopper() {
            stop.store(true);
            pool.clear();
        }
    } stop_helpers{stop, pool};
    for (std::size_t helper = 0; helper < helpers; ++helper) {
        pool.emplace_back(work);
    }
    short_name_cache cache;
    for (std::size_t book_idx = 0; book_idx < books.size(); ++book_idx) {
        // The calling thread reads too, taking the next workbook nobody has begun.
        while (!ready[book_idx].load()) {
            const std::size_t own = next.fetch_add(1);
            if (own >= books.size()) {
                std::unique_lock lock(mutex);
                finished.wait(lock, [&] { return ready[book_idx].load(); });
                break;
            }
            try {
                read_workbook(books[own], sets, cache, stop, cancel);
            } catch (...) {
                failures[own] = std::current_exception();
            }
            std::lock_guard lock(mutex);
            ready[own].store(true);
        }
        if (failures[book_idx]) {
            std::rethrow_exception(failures[book_idx]);
        }
        done(book_idx);
    }
}

}  // namespace orvella::time_series::series_detail
