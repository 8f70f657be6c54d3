/*
 * Checks that a cancelled run ends promptly in one fixed box and leaves its output folder as it
 * was. The tests share a cancellation object with the run and mostly call request() from the
 * status callback, so the moment is chosen by the text of a report; the run then stops at its next
 * check. The outcome, the delay and a snapshot of the output folder are compared afterwards. Once
 * saving has begun a request no longer stops the run, and the tests fix that limit too. Progress
 * shares and the wording of amounts are checked separately.
 */
#include "jobs/job_frame.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/failures.hpp"
#include "common/messages.hpp"
#include "jobs/job_table.hpp"
#include "support/test_support.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/temporary_file.hpp"

namespace orvella::jobs {
namespace {

namespace fs = std::filesystem;
using orvella::testing::path_text;
using orvella::testing::temp_folder;

// The whole outcome is compared with this value, so the kind of box and its text both have to be
// right.
const outcome cancelled_box = outcome::stopped(messages::run_cancelled);
/// How long a run may take to stop after its cancellation: a second, which the tests' small inputs
/// leave far behind even on a loaded machine.
constexpr double max_cancel_seconds = 1.0;

// ---- The frame itself -------------------------------------------------------------------------

TEST(job_frame, turns_a_cancellation_anywhere_in_the_run_into_the_one_cancelled_box) {
    struct row {
        const char* name;
        bool cancelled_before;
        std::function<outcome(const run_context&)> work;
        outcome expected;
        int calls;
    };
    const std::vector<row> rows{
        {"an ordinary run", false, [](const run_context&) { return outcome::info("готово"); },
         outcome::info("готово"), 1},
        {"a run cancelled before it starts does not start", true,
         [](const run_context&) { return outcome::info("готово"); }, cancelled_box, 0},
        {"a cancellation the job's own failure handlers cannot catch", true,
         [](const run_context& context) {
             // The handlers every job has: cancelled is no failure and no std::exception.
             try {
                 context.stage("Чтение", 0.0, 0.5).report_work(1, 2);
             } catch (const failure&) {
                 return outcome::error("failure");
             } catch (const std::exception&) {
                 return outcome::error("std::exception");
             }
             return outcome::info("готово");
         },
         cancelled_box, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        run_context context;
        auto cancel = std::make_shared<cancellation>();
        context.cancel = cancel;
        // With the request already made, run_framed must return the box without entering the job,
        // hence the 0 expected in calls.
        if (r.cancelled_before)
            cancel->request();
        int calls = 0;
        const outcome result = run_framed(
            [&](const run_context& framed) {
                // Counted in the wrapper and not in the rows' own functions, so it shows whether
                // the frame called the job at all.
                ++calls;
                return r.work(framed);
            },
            context);
        EXPECT_EQ(result, r.expected);
        EXPECT_EQ(calls, r.calls);
    }
}

// The job wraps its work in a handler for std::exception, as jobs do. The cancellation has to pass
// through it and reach run_framed, or the result would be the "swallowed" box.
TEST(job_frame, a_job_that_checks_inside_its_own_handlers_is_still_cancelled) {
    run_context context;
    auto cancel = std::make_shared<cancellation>();
    context.cancel = cancel;
    const outcome result = run_framed(
        [&](const run_context& framed) {
            try {
                // The request alone interrupts nothing; it is the next progress report that checks
                // it and leaves the job.
                cancel->request();
                framed.report_progress(0.5);
            } catch (const std::exception&) {
                return outcome::error("swallowed");
            }
            return outcome::info("готово");
        },
        context);
    EXPECT_EQ(result, cancelled_box);
}

// A stage gets a part of its parent's range, and shares reported inside it are scaled to that
// part. The outer stage covers 0.5 to 1.0; the inner one takes the second half of that, 0.75 to
// 1.0, so its own 0.5 is shown as 0.875.
TEST(job_frame, the_bar_never_reaches_its_end_and_stages_nest_in_their_parts) {
    std::vector<run_status> reports;
    run_context context;
    context.status = [&](const run_status& status) { reports.push_back(status); };
    const run_context writing = context.stage("Запись", 0.5, 1.0, work_unit::rows);
    writing.report_work(48'000, 48'000);
    const run_context inner = writing.stage("Упаковка", 0.5, 1.0);
    inner.report_progress(0.5);
    // Opening a stage sends a report by itself, so two stages and two progress calls make four.
    // The check is fatal because the items are indexed below.
    ASSERT_EQ(reports.size(), 4U);
    EXPECT_EQ(reports[0].text, "Запись…");
    EXPECT_TRUE(reports[0].stage_begins);
    EXPECT_EQ(reports[0].done, 0.5);
    EXPECT_EQ(reports[1].text, "Запись… 48 000 из 48 000 строк");
    // All rows are done, which would put the bar at 1.0, but it is held at the cap until the
    // outcome is known.
    EXPECT_EQ(reports[1].done, max_share_before_outcome);
    EXPECT_EQ(reports[2].done, 0.75);
    EXPECT_EQ(reports[3].done, 0.875);
}

// The total picks the unit for both amounts, so 0 of 2048 bytes reads in kilobytes. Amounts are
// cut, not rounded: 1288 of 3174 megabytes are about 1.258 and 3.0996 gigabytes and read "1,2" and
// "3,0". The noun agrees with the total as well, with one form for 21 and another for 11.
TEST(job_frame, amounts_read_as_russian_text) {
    struct row {
        work_unit unit;
        std::uint64_t done;
        std::uint64_t total;
        const char* text;
    };
    // The 64-bit type matters: 3174 megabytes are over 3.3 billion bytes, more than a 32-bit int
    // can hold.
    constexpr std::uint64_t megabyte = 1024 * 1024;
    const row rows[] = {
        {work_unit::bytes, 1288 * megabyte, 3174 * megabyte, "1,2 из 3,0 ГБ"},
        {work_unit::bytes, 3 * megabyte / 2, 585 * megabyte, "1 из 585 МБ"},
        {work_unit::bytes, 0, 2048, "0 из 2 КБ"},
        {work_unit::rows, 12'000, 48'000, "12 000 из 48 000 строк"},
        {work_unit::rows, 1, 21, "1 из 21 строки"},
        {work_unit::rows, 1, 11, "1 из 11 строк"},
        {work_unit::workbooks, 3, 14, "3 из 14 книг"},
        {work_unit::files, 1, 1, "1 из 1 файла"},
        {work_unit::sheets, 2, 3, "2 из 3 листов"},
        {work_unit::none, 2, 3, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(work_amounts(r.unit, r.done, r.total), r.text);
    }
}

// ---- A real summary run cancelled at each of its stages ----------------------------------------

fs::path examples_file(std::string_view name) {
    // The examples are looked up relative to the test data folder, two levels above it.
    return fs::path(ORVELLA_TEST_DATA_DIR) / ".." / ".." / "examples" / orvella::testing::utf8_path(name);
}

/// Every file and folder under a folder with the bytes of each file.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        std::string bytes;
        // A folder is entered with empty content, so a new folder left behind changes the snapshot
        // even when it holds no file.
        if (item.is_regular_file()) {
            // Binary mode keeps line ends from being translated, so the comparison is byte for
            // byte.
            std::ifstream in(item.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            bytes = text.str();
        }
        // Paths are relative to the folder, so the keys do not depend on where the temporary
        // folder lies.
        files[path_text(fs::relative(item.path(), folder))] = bytes;
    }
    return files;
}

/// How many files the process has open (Linux): an unnamed temporary file left open would show.
/// Elsewhere always 0: there the temporary files have names, which the snapshot sees.
std::size_t open_descriptors() {
    std::size_t count = 0;
#ifdef __linux__
    std::error_code code;
    // The error-code form leaves the count at 0 if the folder cannot be opened. The iterator's own
    // descriptor is counted too, but equally in both calls, so it drops out of the comparison.
    for (auto it = fs::directory_iterator("/proc/self/fd", code); !code && it != fs::directory_iterator();
         ++it)
        ++count;
#endif
    return count;
}

struct cancel_case {
    const char* stage;  // the run is cancelled at the first report whose text begins so
    bool earlier_run;   // the output folder holds the outputs of an earlier run of the same date
    bool unnamed;       // temporary files without a name, where the system allows them
};

// GoogleTest finds this function through the argument's namespace and uses it to show the
// parameter, so it has to stay in the namespace of cancel_case.
void PrintTo(const cancel_case& c, std::ostream* out) {
    *out << c.stage << (c.earlier_run ? ", over an earlier run" : ", into an empty folder")
         << (c.unnamed ? "" : ", named temporaries");
}

// Gives each test a fresh output folder, the same input and the same clock.
class summary_cancelled : public ::testing::TestWithParam<cancel_case> {
  protected:
    // The switch for unnamed temporaries outlives the test that sets it, so it is put back here,
    // even after a failed assertion, for the tests that follow.
    void TearDown() override { xlsx_detail::allow_unnamed_temporaries(true); }

    // The employers file is given so that the stages which write employer files run; the filter
    // and tracked files are left unchosen.
    portal_summary::portal_run_input input() const {
        return {.export_file = path_text(examples_file("sample_export.csv")),
                .employer_file = path_text(examples_file("employers.xlsx")),
                .output_dir = path_text(out.path()),
                .region = "Москва",
                .filter_file = std::string(messages::not_chosen),
                .tracked_file = std::string(messages::not_chosen)};
    }
    // The fixed time makes output names predictable: a run on 10 December 2026 writes files dated
    // 09_12_2026. It also makes an earlier run and the cancelled one aim at the same names.
    static run_context at_noon() {
        run_context context;
        context.now = date_time{2026, 12, 10, 12, 0, 0};
        return context;
    }

    temp_folder out;
};

// Each case runs the summary once, cancels it at the given report and compares the output folder
// with its state just before.
TEST_P(summary_cancelled, writes_nothing_leaves_no_temporary_file_and_keeps_earlier_outputs) {
    const cancel_case& c = GetParam();
    const auto entry = standard_jobs().summary.entry;
    if (c.earlier_run) {
        // This run has no cancellation and must succeed, or there would be no earlier outputs
        // whose survival could be checked.
        ASSERT_EQ(run_framed([&](const run_context& context) { return entry(input(), context); }, at_noon()),
                  outcome::info(messages::success));
    }
    // Taken after the earlier run, so its outputs belong to what must be kept.
    const std::map<std::string, std::string> before = snapshot(out.path());
    xlsx_detail::allow_unnamed_temporaries(c.unnamed);
    // Counted right before the run, so a descriptor that it leaves open raises the second count.
    const std::size_t descriptors = open_descriptors();

    run_context context = at_noon();
    auto cancel = std::make_shared<cancellation>();
    context.cancel = cancel;
    bool met = false;
    std::chrono::steady_clock::time_point requested;
    context.status = [&](const run_status& status) {
        // Only the first matching report counts. Without the flag each later one would reset the
        // time, and the measured delay would come out too short.
        if (status.text.starts_with(c.stage) && !met) {
            met = true;
            requested = std::chrono::steady_clock::now();
            cancel->request();
        }
    };
    const outcome result = run_entry(entry, input(), context);
    // Measures from the request to the return of the run. The value means something only if the
    // stage was met, since otherwise the start time was never set.
    const double latency =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - requested).count();

    EXPECT_TRUE(met) << "the run never reached the stage";
    EXPECT_EQ(result, cancelled_box);
    EXPECT_LT(latency, max_cancel_seconds);
    // Byte for byte what was there before, with no hidden temporary file beside it.
    EXPECT_EQ(snapshot(out.path()), before);
    EXPECT_EQ(open_descriptors(), descriptors);
}

// Stages are given by the beginning of their text. The one ending in "… 3" waits for an amount
// that starts with 3, so the run is cancelled in mid-stage, after the stage has already reported
// its start. A stage listed twice is tried once over an earlier run with unnamed temporaries and
// once in an empty folder with named ones.
INSTANTIATE_TEST_SUITE_P(stages, summary_cancelled,
                         ::testing::Values(cancel_case{"Чтение выгрузки", true, true},
                                           cancel_case{"Подготовка вакансий", false, true},
                                           cancel_case{"Запись файлов работодателей… 3", true, true},
                                           cancel_case{"Запись файлов работодателей… 3", false, false},
                                           cancel_case{"Запись общего файла работодателей", true, false},
                                           cancel_case{"Запись списка вакансий", true, true},
                                           cancel_case{"Запись списка вакансий", false, false},
                                           cancel_case{"Сохранение списка вакансий", true, false},
                                           cancel_case{"Запись сводов", false, true},
                                           cancel_case{"Запись свода по выбранным работодателям", true, true},
                                           cancel_case{"Запись свода по выбранным работодателям", false,
                                                       false}));

// Runs once, outside the parameter list, so it must not call GetParam.
TEST_F(summary_cancelled, a_cancellation_after_the_last_check_lets_the_run_finish) {
    run_context context = at_noon();
    auto cancel = std::make_shared<cancellation>();
    context.cancel = cancel;
    context.status = [&](const run_status& status) {
        // By the time saving begins the last check has passed. The request is ignored and the run
        // must report plain success with its files in place, not a cancellation over a finished
        // output.
        if (status.text.starts_with("Сохранение книг"))
            cancel->request();
    };
    EXPECT_EQ(run_entry(standard_jobs().summary.entry, input(), context), outcome::info(messages::success));
    EXPECT_TRUE(fs::exists(out / "Вакансии по региону от 09_12_2026.xlsx"));
}

// ---- Every job cancelled at the start of each of its stages ---------------------------------------

/// The inputs of the jobs that read workbooks, made once from the examples: two dated copies of the
/// region summary and of the lists workbook of a summary run, and a columns file.
class job_inputs {
  public:
    // Runs a whole summary and copies its workbooks into the folders that the other jobs read. The
    // steps depend on each other: the copies need the outputs of the run, and the target folders
    // must exist before the copying.
    job_inputs() {
        const auto summary = standard_jobs().summary.entry;
        const portal_summary::portal_run_input input{
            .export_file = path_text(examples_file("sample_export.csv")),
            .employer_file = std::string(messages::not_chosen),
            .output_dir = path_text(made.path()),
            .region = "Москва",
            .filter_file = std::string(messages::not_chosen),
            .tracked_file = std::string(messages::not_chosen)};
        run_context context;
        context.now = date_time{2026, 12, 10, 12, 0, 0};
        // The result is stored because GoogleTest's fatal assertions cannot be used in a
        // constructor; the test asserts on it first.
        ok = run_entry(summary, input, context) == outcome::info(messages::success);
        const fs::path region_summary =
            made / "Аналитика по вакансиям региона" /
            orvella::testing::utf8_path("09_12_2026/Свод по региону от 09_12_2026.xlsx");
        const fs::path lists = made / "Вакансии по региону от 09_12_2026.xlsx";
        fs::create_directories(summaries());
        fs::create_directories(lists_folder());
        // The copies differ only in the date in their names. Two of them give the jobs that read a
        // folder more than one dated workbook, with equal content.
        for (const char* date : {"01_12_2026", "09_12_2026"}) {
            fs::copy_file(region_summary,
                          summaries() / orvella::testing::utf8_path(std::string("свод ") + date + ".xlsx"));
            fs::copy_file(
                lists, lists_folder() / orvella::testing::utf8_path(std::string("список ") + date + ".xlsx"));
        }
        write_table(columns(), make_table({"Вакансия", "Муниципалитет", "Зарплата"}, {}));
    }

    [[nodiscard]] fs::path summaries() const { return made / "своды"; }
    [[nodiscard]] fs::path lists_folder() const { return made / "списки"; }
    [[nodiscard]] fs::path columns() const { return made / "колонки.xlsx"; }
    [[nodiscard]] fs::path summary_file() const {
        return summaries() / orvella::testing::utf8_path("свод 09_12_2026.xlsx");
    }

    // All the paths returned above lie inside this folder, so the object has to outlive every job
    // that reads them.
    temp_folder made;
    bool ok = false;
};

// The jobs take different input structures. The function hides them behind one signature, so a
// single test body can run any job against any output folder.
struct job_case {
    // Becomes part of the test's name, so it must be unique and made of ASCII letters, digits and
    // underscores only.
    const char* name;
    std::function<outcome(const job_inputs& inputs, const fs::path& out, const run_context& context)> run;
};

void PrintTo(const job_case& c, std::ostream* out) {
    *out << c.name;
}

// The inputs are built once for all jobs, since that takes a full summary run. The tests get them
// as const and write to output folders of their own, so one case does not disturb the next.
class every_job_cancelled : public ::testing::TestWithParam<job_case> {
  protected:
    static void SetUpTestSuite() { inputs = std::make_unique<job_inputs>(); }
    static void TearDownTestSuite() { inputs.reset(); }
    static std::unique_ptr<job_inputs> inputs;
};

std::unique_ptr<job_inputs> every_job_cancelled::inputs;

// Works in two passes. The first runs the job to its end and collects the names of its stages; the
// second runs it again for each name and cancels at the start of that stage. A stage added to a
// job is therefore covered without a change here.
TEST_P(every_job_cancelled, stops_within_a_second_at_each_stage_and_writes_nothing) {
    ASSERT_TRUE(inputs->ok) << "the summary run that makes the inputs failed";
    const auto at_noon = [] {
        run_context context;
        context.now = date_time{2026, 12, 10, 12, 0, 0};
        return context;
    };
    // A run to its end names the stages, in the order they begin.
    std::vector<std::string> stages;
    {
        std::mutex mutex;
        run_context context = at_noon();
        context.status = [&](const run_status& status) {
            // The lock lets reports come from more than one thread while the list is searched and
            // extended.
            std::lock_guard lock(mutex);
            // Only reports that open a stage are kept, and each text once, because the second pass
            // cancels at the first start of a stage with that text.
            if (status.stage_begins && std::find(stages.begin(), stages.end(), status.text) == stages.end())
                stages.push_back(status.text);
        };
        temp_folder out;
        const outcome whole = run_framed(
            [&](const run_context& framed) { return GetParam().run(*inputs, out.path(), framed); }, context);
        // Any box but cancelled or error will do, since the pass is only needed for the names of
        // the stages. Either of those two could mean that the list is cut short.
        ASSERT_NE(whole.kind, outcome::box::cancelled) << whole.text;
        ASSERT_NE(whole.kind, outcome::box::error) << whole.text;
    }
    // With an empty list the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(stages.empty());
    for (const std::string& stage : stages) {
        SCOPED_TRACE(stage);
        // Folder, context and cancellation are new for every stage, as a request once made would
        // stop the next run before it starts.
        temp_folder out;
        const std::map<std::string, std::string> before = snapshot(out.path());
        run_context context = at_noon();
        auto cancel = std::make_shared<cancellation>();
        context.cancel = cancel;
        std::atomic<bool> met{false};
        std::chrono::steady_clock::time_point requested;
        context.status = [&](const run_status& status) {
            // The exchange has to come last: it runs only for the wanted stage, and it lets just
            // one report through even if several threads report at once. Placed first, it would be
            // used up by the first report of any stage.
            if (status.stage_begins && status.text == stage && !met.exchange(true)) {
                requested = std::chrono::steady_clock::now();
                cancel->request();
            }
        };
        const outcome result = run_framed(
            [&](const run_context& framed) { return GetParam().run(*inputs, out.path(), framed); }, context);
        const double latency =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - requested).count();
        // Must hold before the delay is looked at, because the start time is set only when the
        // stage was met.
        ASSERT_TRUE(met.load());
        if (stage.starts_with("Сохранение")) {
            // Saving begins after the last check: the run finishes and its workbooks take their places.
            EXPECT_NE(result, cancelled_box);
            continue;
        }
        if (stage == "Запись графиков…") {
            // The charts come once the run's workbooks are in place: a cancellation then leaves out
            // the charts workbook alone, and the box says so.
            EXPECT_NE(result.kind, outcome::box::cancelled) << result.text;
            // The keys are relative paths, so the prefix is compared with names directly in the
            // output folder.
            for (const auto& [name, content] : snapshot(out.path())) {
                EXPECT_FALSE(name.starts_with("Графики")) << name;
            }
            continue;
        }
        EXPECT_EQ(result, cancelled_box);
        EXPECT_LT(latency, max_cancel_seconds);
        EXPECT_EQ(snapshot(out.path()), before);
    }
}

// Each entry adapts one job to the common signature and fills in the paths from the shared inputs.
// The last argument names the tests after the jobs instead of numbering them.
INSTANTIATE_TEST_SUITE_P(
    jobs, every_job_cancelled,
    ::testing::Values(
        job_case{"dynamics",
                 [](const job_inputs& in, const fs::path& out, const run_context& context) {
                     // The same workbook serves as both sides, as the test looks at stages and
                     // files and not at the figures.
                     return standard_jobs().dynamics.entry({.first_file = path_text(in.summary_file()),
                                                            .second_file = path_text(in.summary_file()),
                                                            .output_dir = path_text(out),
                                                            .region_mode = "No"},
                                                           context);
                 }},
        job_case{"series",
                 [](const job_inputs& in, const fs::path& out, const run_context& context) {
                     // Reads the folder with both dated copies of the region summary.
                     return standard_jobs().series.entry({.data_folder = path_text(in.summaries()),
                                                          .output_dir = path_text(out),
                                                          .tracked_file = std::string(messages::not_chosen)},
                                                         context);
                 }},
        job_case{"lists",
                 [](const job_inputs& in, const fs::path& out, const run_context& context) {
                     return standard_jobs().lists.entry({.data_folder = path_text(in.lists_folder()),
                                                         .output_dir = path_text(out),
                                                         .columns_file = path_text(in.columns()),
                                                         .tracked_file = std::string(messages::not_chosen),
                                                         .sheet = "Только подтвержденные вакансии"},
                                                        context);
                 }},
        job_case{"difference",
                 [](const job_inputs& in, const fs::path& out, const run_context& context) {
                     // The list is compared with itself on the same sheet, so there are no
                     // differing rows; the first pass accepts whatever box the job gives for that,
                     // short of an error.
                     const std::string lists =
                         path_text(in.lists_folder() / orvella::testing::utf8_path("список 09_12_2026.xlsx"));
                     return standard_jobs().difference.entry(
                         {.first_file = lists,
                          .first_sheet = "Только подтвержденные вакансии",
                          .second_file = lists,
                          .second_sheet = "Только подтвержденные вакансии",
                          .output_dir = path_text(out)},
                         context);
                 }}),
    [](const ::testing::TestParamInfo<job_case>& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace orvella::jobs
