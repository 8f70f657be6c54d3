// Workbooks written at once and committed in order: what a failure leaves behind must be what
// writing them one after another would have left.

#include "xlsx/staged_writes.hpp"

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "common/failures.hpp"

#include "support/test_support.hpp"

namespace orvella {
namespace {

namespace fs = std::filesystem;
using testing::temp_folder;

/// Writes a one-sheet workbook into its temporary file and hands it to the step.
void stage(staged_writes::workbooks& files, const fs::path& target) {
    auto file = std::make_unique<xlsx_file>(target);
    file->add_sheet("Sheet1");
    file->write_temporary();
    files.push_back(std::move(file));
}

/// The names of the files in a folder, temporary files included.
/// A step that stages "{letter}1.xlsx", then fails when it is the failing step, else stages
/// "{letter}2.xlsx".
staged_writes::step_writer lettered_step(const fs::path& dir, char letter, int step, int failing) {
    return [dir, letter, step, failing](staged_writes::workbooks& files) {
        stage(files, dir / (std::string(1, letter) + "1.xlsx"));
        if (step == failing) {
            throw std::runtime_error(std::string(1, letter));
        }
        stage(files, dir / (std::string(1, letter) + "2.xlsx"));
    };
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(staged_writes, commits_every_step_in_order) {
    temp_folder dir;
    {
        staged_writes writes;
        writes.write_concurrently({
            [&](staged_writes::workbooks& files) {
                stage(files, dir / "a1.xlsx");
                stage(files, dir / "a2.xlsx");
            },
            [&](staged_writes::workbooks& files) { stage(files, dir / "b.xlsx"); },
        });
        writes.continue_step(0, [&](staged_writes::workbooks& files) { stage(files, dir / "a3.xlsx"); });
        writes.write([&](staged_writes::workbooks& files) { stage(files, dir / "c.xlsx"); });
        // No target appears before the commit (the temporary files may have no name at all).
        for (const std::string& name : names_in(dir.path())) {
            EXPECT_FALSE(name.ends_with(".xlsx") && !name.starts_with(".")) << name;
        }
        writes.commit();
    }
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"a1.xlsx", "a2.xlsx", "a3.xlsx", "b.xlsx", "c.xlsx"}));
}

TEST(staged_writes, a_failure_keeps_what_came_before_it_and_nothing_after) {
    struct row {
        int failing_step;
        std::set<std::string> left;
    };
    for (const row& r : {row{0, {"a1.xlsx"}}, row{1, {"a1.xlsx", "a2.xlsx", "b1.xlsx"}},
                         row{2, {"a1.xlsx", "a2.xlsx", "b1.xlsx", "b2.xlsx", "c1.xlsx"}}}) {
        SCOPED_TRACE(r.failing_step);
        temp_folder dir;
        const auto writer = [&](char letter, int step) {
            return lettered_step(dir.path(), letter, step, r.failing_step);
        };
        {
            staged_writes writes;
            writes.write_concurrently({writer('a', 0), writer('b', 1)});
            writes.write(writer('c', 2));
            try {
                writes.commit();
                ADD_FAILURE() << "no failure rethrown";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), std::string(1, static_cast<char>('a' + r.failing_step)));
            }
        }
        // The temporary files of the workbooks not committed are gone.
        EXPECT_EQ(names_in(dir.path()), r.left);
    }
}

TEST(staged_writes, commit_all_leaves_every_workbook_or_none) {
    // Which step fails (none: -1), and whether a folder holds the name of the last workbook.
    struct row {
        const char* name;
        int failing_step;
        bool folder_in_the_way;
        std::set<std::string> left;
    };
    for (const row& r : {
             row{"all written",
                 -1,
                 false,
                 {"a1.xlsx", "a2.xlsx", "b1.xlsx", "b2.xlsx", "c1.xlsx", "c2.xlsx"}},
             row{"the first step failed", 0, false, {}},
             row{"the last step failed", 2, false, {}},
             row{"a folder holds the last name", -1, true, {"c2.xlsx"}},
         }) {
        SCOPED_TRACE(r.name);
        temp_folder dir;
        if (r.folder_in_the_way) {
            fs::create_directories(dir / "c2.xlsx" / "inside");
        }
        const auto writer = [&](char letter, int step) {
            return lettered_step(dir.path(), letter, step, r.failing_step);
        };
        {
            staged_writes writes;
            writes.write_concurrently({writer('a', 0), writer('b', 1)});
            if (r.folder_in_the_way) {
                // The folder is there before the step, as a user's folder would be; the workbook's
                // temporary file is made beside it.
                writes.write([&](staged_writes::workbooks& files) {
                    stage(files, dir / "c1.xlsx");
                    auto file = std::make_unique<xlsx_file>(dir / "c2.xlsx");
                    file->add_sheet("Sheet1");
                    file->write_temporary();
                    files.push_back(std::move(file));
                });
            } else {
                writes.write(writer('c', 2));
            }
            if (r.failing_step >= 0) {
                EXPECT_THROW_MSG(writes.commit_all(), std::runtime_error,
                                 std::string(1, static_cast<char>('a' + r.failing_step)));
            } else if (r.folder_in_the_way) {
                try {
                    writes.commit_all();
                    ADD_FAILURE() << "no failure";
                } catch (const cannot_write& e) {
                    EXPECT_EQ(e.code(), std::errc::is_a_directory);
                }
            } else {
                writes.commit_all();
            }
        }
        EXPECT_EQ(names_in(dir.path()), r.left);
    }
}

TEST(staged_writes, the_first_failure_in_order_wins_and_a_failed_step_does_not_go_on) {
    temp_folder dir;
    staged_writes writes;
    writes.write_concurrently({
        [](staged_writes::workbooks&) { throw std::runtime_error("first"); },
        [](staged_writes::workbooks&) { throw std::runtime_error("second"); },
    });
    bool continued = false;
    writes.continue_step(0, [&](staged_writes::workbooks&) { continued = true; });
    EXPECT_FALSE(continued);
    EXPECT_THROW_MSG(writes.commit(), std::runtime_error, "first");
}

TEST(staged_writes, writers_run_at_the_same_time) {
    // The first writer waits for the second: written one after the other, it would wait in vain.
    std::atomic<bool> second_started = false;
    bool first_saw_second = false;
    staged_writes writes;
    writes.write_concurrently({
        [&](staged_writes::workbooks&) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!second_started && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            first_saw_second = second_started;
        },
        [&](staged_writes::workbooks&) { second_started = true; },
    });
    EXPECT_TRUE(first_saw_second);
}

TEST(staged_writes, a_step_counts_the_seconds_of_its_continuations_too) {
    const auto pause = [](staged_writes::workbooks&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    };
    staged_writes writes;
    writes.write_concurrently({pause, [](staged_writes::workbooks&) {}});
    writes.continue_step(0, pause);
    EXPECT_GE(writes.seconds(0), 0.06);
}

}  // namespace
}  // namespace orvella
