/*
 * Tests the job table together with the command line that reads it. Arguments go through
 * `cli::run`, which picks a row of the table and calls an entry operation on an input filled from
 * the options. The fixture swaps those entries for recorders, so a test sees which job ran, with
 * what input and at what time, while no real job does any work. Other tests walk the rows of the
 * standard table and compare them with the help text and the expected jobs. Recorded calls pile up
 * within a test, so loops clear them before each run.
 */
#include <initializer_list>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "common/messages.hpp"
#include "jobs/job_table.hpp"

// Readable failures: an input prints as its fields in order.
namespace orvella {
namespace {
// Quotes each field so that empty texts and outer spaces show up in a failure: the fields `a` and
// an empty text print as `{ "a" "" }`. The views are used only during the call, so nothing has to
// outlive it.
void print_fields(std::ostream* out, std::initializer_list<std::string_view> fields) {
    *out << "{";
    for (const std::string_view field : fields)
        *out << " \"" << field << "\"";
    *out << " }";
}
}  // namespace
namespace portal_summary {
// GoogleTest finds `PrintTo` by argument-dependent lookup, so each overload has to stand in the
// namespace of its input type. Field names are not printed; a reader matches values to fields by
// position, which is why the order follows the declaration.
void PrintTo(const portal_run_input& in, std::ostream* out) {
    print_fields(
        out, {in.export_file, in.employer_file, in.output_dir, in.region, in.filter_file, in.tracked_file});
}
}  // namespace portal_summary
namespace summary_dynamics {
// The last two values are the flags, held as the texts "Yes" and "No", so they print like any
// other field.
void PrintTo(const dynamics_input& in, std::ostream* out) {
    print_fields(out, {in.first_file, in.second_file, in.output_dir, in.region_mode, in.no_charts});
}
}  // namespace summary_dynamics
namespace time_series {
void PrintTo(const summary_series_input& in, std::ostream* out) {
    print_fields(out, {in.data_folder, in.output_dir, in.tracked_file, in.no_charts});
}
// The columns workbook comes before the tracked one and the sheet comes last. Keep this order in
// step with the struct, or a failure message will point at the wrong field.
void PrintTo(const list_series_input& in, std::ostream* out) {
    print_fields(out, {in.data_folder, in.output_dir, in.columns_file, in.tracked_file, in.sheet});
}
}  // namespace time_series
namespace table_difference {
// Each workbook is followed by its own sheet, so swapped sheets are easy to spot in a failure.
void PrintTo(const difference_input& in, std::ostream* out) {
    print_fields(out, {in.first_file, in.first_sheet, in.second_file, in.second_sheet, in.output_dir});
}
}  // namespace table_difference
namespace monitoring {
void PrintTo(const monitoring_input& in, std::ostream* out) {
    print_fields(out, {in.data_folder, in.output_dir});
}
}  // namespace monitoring
}  // namespace orvella

namespace orvella::jobs {
namespace {

using portal_summary::portal_run_input;
using summary_dynamics::dynamics_input;
using table_difference::difference_input;
using time_series::list_series_input;
using time_series::summary_series_input;
using monitoring_input = orvella::monitoring::monitoring_input;

using any_input = std::variant<portal_run_input, dynamics_input, summary_series_input, list_series_input,
                               difference_input, monitoring_input>;

/// One call of an entry operation: which job (and kind) ran, on what input.
struct job_call {
    // For monitoring the text also carries the kind, as in "monitoring form2". All kinds share one
    // input type, so the input alone could not tell which entry ran.
    std::string job;
    any_input input;

    // Compares the job text and then the variant. Two variants are equal only when they hold the
    // same input type with equal values, so every input type needs its own `==`.
    friend bool operator==(const job_call&, const job_call&) = default;
};

// The inner `PrintTo` is resolved for each alternative by the namespace of that input type. A new
// input type in the variant therefore needs an overload of its own to be readable here.
void PrintTo(const job_call& call, std::ostream* out) {
    *out << call.job << " ";
    std::visit([out](const auto& input) { PrintTo(input, out); }, call.input);
}

// The two streams are kept apart because the tests check which one a message goes to: results and
// the choose-files text on `out`, usage errors, trace and progress on `err`.
struct cli_result {
    int status;
    std::string out;
    std::string err;
};

const std::string not_chosen(messages::not_chosen);
// The newline is the one the command line puts after a message, so the whole output can be
// compared for equality.
const std::string choose_files = std::string(messages::choose_files) + "\n";
const std::string later_version = "Эта обработка появится в следующей версии программы\n";

// Builds the complete error text, program name and help hint included, so tests compare the stream
// exactly and would notice an extra line.
std::string usage(std::string_view problem) {
    return "orvella-cli: " + std::string(problem) + "\nПодробнее: orvella-cli --help\n";
}

/// The standard table with every entry, and every monitoring kind, replaced by one that records its
/// input and the run's time and reports on the trace and progress sinks.
class recording_jobs : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so a test may change its table freely without
    // touching the next one.
    void SetUp() override {
        table.summary.entry = recorder<portal_run_input>("summary");
        table.dynamics.entry = recorder<dynamics_input>("dynamics");
        table.series.entry = recorder<summary_series_input>("series");
        table.lists.entry = recorder<list_series_input>("lists");
        table.difference.entry = recorder<difference_input>("difference");
        // The loop takes a reference on purpose: a copy would leave the real monitoring entries in
        // the table, and the tests would then run them.
        for (job_kind<monitoring_input>& kind : table.monitoring.kinds)
            kind.entry = recorder<monitoring_input>("monitoring " + std::string(kind.name));
    }

    // Makes an entry for one input type. The operation keeps a pointer to the fixture and its own
    // copy of the job text, so it must not be called after the fixture is gone.
    template <class Input>
    entry_operation<Input> recorder(std::string job) {
        return [this, job](const Input& input, const run_context& context) {
            // The typed input turns into the matching alternative of `any_input`, which lets calls
            // of different jobs share one vector.
            calls.push_back({job, input});
            run_times.push_back(context.now);
            // The fixed trace text and the progress of 0.5 are what the error stream test expects
            // back as "Колледж 1.xlsx" and "50%".
            context.report_trace("Колледж 1.xlsx");
            context.report_progress(0.5);
            // An information outcome is what gives `exit_information` and the line "готово" on the
            // output, the two signs of a completed run in these tests.
            return outcome::info("готово");
        };
    }

    // Runs the command line in process on the fixture's table, so changes a test makes to `table`
    // before the call take effect. The program name is not part of `args`: they start with the job
    // or a general option.
    cli_result run_cli(const std::vector<std::string>& args) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = cli::run(args, table, out, err);
        return {status, out.str(), err.str()};
    }

    // Starts as the real table, so names, options, kinds and help stay the standard ones and only
    // the entries are replaced in `SetUp`.
    job_table table = standard_jobs();
    std::vector<job_call> calls;
    std::vector<date_time> run_times;
};

// ---- The command line fills each job's input ---------------------------------------------------

TEST_F(recording_jobs, every_option_fills_its_own_field_and_left_out_options_their_defaults) {
    struct row {
        std::vector<std::string> args;
        job_call call;
    };
    // An option given twice keeps its last value: `--out 1 --out 2` must give "2", and `--kind
    // form1 --kind september2025` must run september2025. Flags become "Yes" when present and "No"
    // when left out.
    const std::vector<row> rows{
        // Every option given, in an order of their own: each lands in its own field.
        {{"summary", "--tracked", "t.xlsx", "--filters", "f.xlsx", "--out", "итог", "--employers", "e.xlsx",
          "--region", "Москва", "--export", "выгрузка.csv"},
         {"summary", portal_run_input{.export_file = "выгрузка.csv",
                                      .employer_file = "e.xlsx",
                                      .output_dir = "итог",
                                      .region = "Москва",
                                      .filter_file = "f.xlsx",
                                      .tracked_file = "t.xlsx"}}},
        // Optional workbooks left out are "Не выбрано", a text left out is empty; a typed text is
        // passed untrimmed, and a value is taken as given even when it looks like an option.
        {{"summary", "--export", "--out", "--out", "итог"},
         {"summary", portal_run_input{.export_file = "--out",
                                      .employer_file = not_chosen,
                                      .output_dir = "итог",
                                      .region = "",
                                      .filter_file = not_chosen,
                                      .tracked_file = not_chosen}}},
        {{"summary", "--export", "a.csv", "--region", " Республика  Энск ", "--out", "1", "--out", "2"},
         {"summary", portal_run_input{.export_file = "a.csv",
                                      .employer_file = not_chosen,
                                      .output_dir = "2",
                                      .region = " Республика  Энск ",
                                      .filter_file = not_chosen,
                                      .tracked_file = not_chosen}}},
        {{"dynamics", "--out", "o", "--second", "2.xlsx", "--first", "1.xlsx"},
         {"dynamics", dynamics_input{.first_file = "1.xlsx",
                                     .second_file = "2.xlsx",
                                     .output_dir = "o",
                                     .region_mode = "No",
                                     .no_charts = "No"}}},
        {{"dynamics", "--regions", "--no-charts", "--first", "1.xlsx", "--second", "2.xlsx", "--out", "o"},
         {"dynamics", dynamics_input{.first_file = "1.xlsx",
                                     .second_file = "2.xlsx",
                                     .output_dir = "o",
                                     .region_mode = "Yes",
                                     .no_charts = "Yes"}}},
        {{"series", "--folder", "своды", "--out", "o"},
         {"series",
          summary_series_input{
              .data_folder = "своды", .output_dir = "o", .tracked_file = not_chosen, .no_charts = "No"}}},
        {{"series", "--tracked", "t.xlsx", "--folder", "своды", "--no-charts", "--out", "o"},
         {"series",
          summary_series_input{
              .data_folder = "своды", .output_dir = "o", .tracked_file = "t.xlsx", .no_charts = "Yes"}}},
        {{"lists", "--folder", "списки", "--columns", "c.xlsx", "--sheet", "Вакансии со всеми статусами",
          "--out", "o", "--tracked", "t.xlsx"},
         {"lists", list_series_input{.data_folder = "списки",
                                     .output_dir = "o",
                                     .columns_file = "c.xlsx",
                                     .tracked_file = "t.xlsx",
                                     .sheet = "Вакансии со всеми статусами"}}},
        {{"lists", "--out", "o", "--columns", "c.xlsx", "--folder", "списки"},
         {"lists", list_series_input{.data_folder = "списки",
                                     .output_dir = "o",
                                     .columns_file = "c.xlsx",
                                     .tracked_file = not_chosen,
                                     .sheet = ""}}},
        {{"difference", "--second-sheet", "Лист 2", "--first", "1.xlsx", "--second", "2.xlsx",
          "--first-sheet", "Лист1", "--out", "o"},
         {"difference", difference_input{.first_file = "1.xlsx",
                                         .first_sheet = "Лист1",
                                         .second_file = "2.xlsx",
                                         .second_sheet = "Лист 2",
                                         .output_dir = "o"}}},
        {{"difference", "--first", "1.xlsx", "--second", "2.xlsx", "--out", "o"},
         {"difference", difference_input{.first_file = "1.xlsx",
                                         .first_sheet = "",
                                         .second_file = "2.xlsx",
                                         .second_sheet = "",
                                         .output_dir = "o"}}},
        // The kind picks the entry operation; left out, the first form.
        {{"monitoring", "--folder", "ПОО", "--out", "o"},
         {"monitoring form1", monitoring_input{.data_folder = "ПОО", .output_dir = "o"}}},
        {{"monitoring", "--folder", "ПОО", "--kind", "form2", "--out", "o"},
         {"monitoring form2", monitoring_input{.data_folder = "ПОО", .output_dir = "o"}}},
        {{"monitoring", "--kind", "form3", "--folder", "ПОО", "--out", "o"},
         {"monitoring form3", monitoring_input{.data_folder = "ПОО", .output_dir = "o"}}},
        {{"monitoring", "--folder", "ПОО", "--out", "o", "--kind", "may2025"},
         {"monitoring may2025", monitoring_input{.data_folder = "ПОО", .output_dir = "o"}}},
        {{"monitoring", "--kind", "form1", "--kind", "september2025", "--folder", "ПОО", "--out", "o"},
         {"monitoring september2025", monitoring_input{.data_folder = "ПОО", .output_dir = "o"}}},
    };
    for (const row& r : rows) {
        // Puts the arguments into every failure message of this row, since the checks below are
        // the same for all rows.
        SCOPED_TRACE(::testing::PrintToString(r.args));
        calls.clear();
        const cli_result result = run_cli(r.args);
        EXPECT_EQ(result.status, cli::exit_information);
        EXPECT_EQ(result.out, "готово\n");
        // Comparing the whole vector checks the job, each field and also that the entry ran
        // exactly once.
        EXPECT_EQ(calls, std::vector<job_call>{r.call});
    }
}

// `--now` stands before the job name here, as an option of the program and not of the job. The
// recorder reads the time from the run context, so this covers the way from argument to entry.
TEST_F(recording_jobs, the_run_gets_the_time_of_now_and_reports_progress_on_the_error_stream) {
    const cli_result result =
        run_cli({"--now", "2026-12-10 12:00:00", "series", "--folder", "своды", "--out", "o"});
    EXPECT_EQ(result.status, cli::exit_information);
    // Minute and second are left to their defaults, which must match the ":00:00" of the argument.
    EXPECT_EQ(run_times, (std::vector<date_time>{{.year = 2026, .month = 12, .day = 10, .hour = 12}}));
    // The trace line comes first because the recorder reports it first; 0.5 is shown as a whole
    // percentage on a line of its own.
    EXPECT_EQ(result.err, "Колледж 1.xlsx\n50%\n");
}

// ---- Required options, usage errors, --help ----------------------------------------------------

/// A command line that gives the job every option it has: a value for each, the first kind for a
/// kind choice, each flag.
template <class Input>
std::vector<std::string> full_command(const job_row<Input>& row) {
    // The job name must come first, then the options in table order. Each value holds the option
    // name after a word and a space, such as "значение --out", so it differs from field to field
    // and never equals an option name.
    std::vector<std::string> args{std::string(row.name)};
    for (const job_option<Input>& option : row.options) {
        args.emplace_back(option.name);
        // `front()` needs a row that has kinds; the last test checks that `--kind` and a non-empty
        // kind list go together. A made-up value would not do here, as an unknown kind is a usage
        // error.
        if (option.kind == option_kind::kind_choice)
            args.emplace_back(row.kinds.front().name);
        else if (option.kind != option_kind::flag)
            args.push_back("значение " + std::string(option.name));
    }
    return args;
}

// Checks the requirement twice: as marked in the table, and by running each job with one required
// option missing at a time.
TEST_F(recording_jobs, a_required_option_left_out_gives_the_choose_files_message_and_runs_nothing) {
    // The options without which a job cannot run, as the command-line interface defines them.
    const std::map<std::string_view, std::set<std::string_view>> required{
        {"summary", {"--export", "--out"}},
        {"dynamics", {"--first", "--second", "--out"}},
        {"series", {"--folder", "--out"}},
        {"lists", {"--folder", "--columns", "--out"}},
        {"difference", {"--first", "--second", "--out"}},
        {"monitoring", {"--folder", "--out"}},
    };
    std::set<std::string_view> jobs_seen;
    // The lambda is generic because each row has its own input type. The views stored in the sets
    // point at names in the table, which outlives them.
    for_each_row(table, [&](const auto& row) {
        SCOPED_TRACE(row.name);
        jobs_seen.insert(row.name);
        std::set<std::string_view> required_in_table;
        for (const auto& option : row.options) {
            if (option.kind == option_kind::required)
                required_in_table.insert(option.name);
        }
        // For a job missing from the map `at` throws, which GoogleTest reports as a failure, so a
        // new job cannot slip by without an entry above.
        EXPECT_EQ(required_in_table, required.at(row.name));

        const std::vector<std::string> full = full_command(row);
        calls.clear();
        // The full command must work first; otherwise a failure after removing an option would
        // prove nothing about that option.
        EXPECT_EQ(run_cli(full).status, cli::exit_information);
        EXPECT_EQ(calls.size(), 1U) << "every option given runs the job";
        for (const std::string_view left_out : required.at(row.name)) {
            SCOPED_TRACE(left_out);
            std::vector<std::string> args;
            for (std::size_t idx = 0; idx < full.size(); ++idx) {
                // Skips two elements, one here and one by the loop's own step, which is right
                // because a required option always has a value. The match is on the whole text, so
                // leaving out `--first` keeps `--first-sheet`.
                if (full[idx] == left_out)
                    ++idx;  // the option and its value
                else
                    args.push_back(full[idx]);
            }
            calls.clear();
            const cli_result result = run_cli(args);
            // A missing required option is an error with its message on the output, unlike a
            // misspelled call, which ends in `exit_usage` with its message on the error stream.
            EXPECT_EQ(result.status, cli::exit_error);
            EXPECT_EQ(result.out, choose_files);
            EXPECT_TRUE(calls.empty());
        }
    });
    // Every job seen is already known to be in the map, so equal sizes mean that no expected job
    // is missing from the table.
    EXPECT_EQ(jobs_seen.size(), required.size());
}

TEST_F(recording_jobs, a_wrong_call_is_a_usage_error_that_runs_nothing) {
    struct row {
        std::vector<std::string> args;
        std::string err;
    };
    // Option names are checked against the chosen job: `--first` belongs to dynamics and
    // difference, yet summary rejects it. Job names are case-sensitive, hence the "Summary" row.
    // The usual required options are mostly present, so the named problem is the one being tested.
    const std::vector<row> rows{
        {{"difference", "--frist", "1.xlsx", "--second", "2.xlsx", "--out", "o"},
         usage("задача difference не знает параметра «--frist»")},
        {{"summary", "--export", "a.csv", "--first", "b.xlsx", "--out", "o"},
         usage("задача summary не знает параметра «--first»")},
        // A flag takes no value: what follows it is the next option.
        {{"dynamics", "--regions", "Yes", "--first", "1", "--second", "2", "--out", "o"},
         usage("задача dynamics не знает параметра «Yes»")},
        {{"series", "--folder", "своды", "--out"}, usage("после --out нужно значение")},
        {{"monitoring", "--folder", "ПОО", "--out", "o", "--kind", "form4"},
         usage("задача monitoring не знает вида «form4»")},
        {{"Summary", "--export", "a.csv", "--out", "o"}, usage("неизвестная задача «Summary»")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        calls.clear();
        const cli_result result = run_cli(r.args);
        EXPECT_EQ(result.status, cli::exit_usage);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, r.err);
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(recording_jobs, help_among_a_jobs_options_prints_the_help_and_runs_nothing) {
    // The plain help is the reference: asking for it inside a job's options must print the same
    // full text, not a part for that job.
    const cli_result help = run_cli({"--help"});
    for (const std::string_view asked : {"-h", "--help"}) {
        SCOPED_TRACE(asked);
        // Without the help option this command has all it needs and would run, so an empty `calls`
        // shows that help stopped it.
        const cli_result result = run_cli(
            {"difference", "--first", "1.xlsx", std::string(asked), "--second", "2.xlsx", "--out", "o"});
        EXPECT_EQ(result.status, cli::exit_information);
        EXPECT_EQ(result.out, help.out);
        EXPECT_TRUE(calls.empty());
    }
}

// ---- Jobs of a later version ------------------------------------------------------------------

TEST(job_table, this_version_runs_every_job_and_every_monitoring_kind) {
    // Uses the standard table without recorders, since replaced entries would make every job look
    // available. Nothing is run here.
    const job_table table = standard_jobs();
    std::map<std::string_view, bool> available;
    for_each_row(table, [&](const auto& row) { available[row.name] = row.available(); });
    EXPECT_EQ(available, (std::map<std::string_view, bool>{{"summary", true},
                                                           {"dynamics", true},
                                                           {"series", true},
                                                           {"lists", true},
                                                           {"difference", true},
                                                           {"monitoring", true}}));
    std::vector<std::string_view> monitoring_kinds;
    for (const auto& kind : table.monitoring.kinds) {
        if (kind.entry)
            monitoring_kinds.push_back(kind.name);
    }
    // A vector comparison also fixes the order of the kinds. The order matters: form1 comes first
    // and is the one used when `--kind` is left out.
    EXPECT_EQ(monitoring_kinds,
              (std::vector<std::string_view>{"form1", "form2", "form3", "may2025", "september2025"}));
}

TEST(job_table, a_job_of_a_later_version_prints_the_later_version_text_whatever_its_options) {
    // Every job of this version runs; a job or kind without an entry stands for one of a later version.
    job_table table = standard_jobs();
    // An empty entry is how the table marks a job as not available. Only the emptied job and kind
    // are called below, so no real entry runs although the fixture is not used.
    table.series.entry = nullptr;
    table.monitoring.kinds.back().entry = nullptr;
    // The last command lacks both `--folder` and `--out` and still must get the later-version
    // text, so that answer takes precedence over the choose-files message.
    const std::vector<std::vector<std::string>> calls{
        {"series", "--folder", "своды", "--out", "o"},
        {"monitoring", "--kind", "september2025", "--folder", "ПОО", "--out", "o"},
        {"monitoring", "--kind", "september2025"},
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(::testing::PrintToString(args));
        std::ostringstream out;
        std::ostringstream err;
        // The status is that of a usage error, but the text goes to the output and the error
        // stream stays empty.
        EXPECT_EQ(cli::run(args, table, out, err), cli::exit_usage);
        EXPECT_EQ(out.str(), later_version);
        EXPECT_EQ(err.str(), "");
    }
}

// Availability is judged per kind: the same job refuses form2 and still runs form1, its default.
TEST_F(recording_jobs, a_monitoring_kind_without_an_entry_is_of_a_later_version_while_the_others_run) {
    for (job_kind<monitoring_input>& kind : table.monitoring.kinds) {
        if (kind.name != "form1")
            kind.entry = nullptr;
    }
    const cli_result later = run_cli({"monitoring", "--kind", "form2", "--folder", "ПОО", "--out", "o"});
    EXPECT_EQ(later.status, cli::exit_usage);
    EXPECT_EQ(later.out, later_version);
    EXPECT_TRUE(calls.empty());

    const cli_result first = run_cli({"monitoring", "--folder", "ПОО", "--out", "o"});
    EXPECT_EQ(first.status, cli::exit_information);
    EXPECT_EQ(calls, (std::vector<job_call>{{"monitoring form1", monitoring_input{"ПОО", "o"}}}));
}

TEST_F(recording_jobs, the_help_is_made_from_the_rows) {
    // A row's title, lines and kinds are what the help shows of it; a kind added to the table is
    // listed and runs without a word of the help written for it.
    table.series.help_title = "Ряды по сводам";
    // Replaces all help lines of the row, so the old ones must vanish from the output.
    table.series.help = {"--folder ПАПКА  папка сводов"};
    // The new kind goes to the end, which keeps form1 as the default.
    table.monitoring.kinds.push_back({"form9", "Форма 9", recorder<monitoring_input>("monitoring form9")});
    const std::string help = run_cli({"--help"}).out;
    // The first text ends with the start of the lists line, which proves that the one new help
    // line is all that series prints. The second shows the kinds joined in table order, with the
    // default taken from the first.
    for (const std::string_view expected :
         {"  series      Ряды по сводам (вкладка 3)\n                --folder ПАПКА  папка сводов\n  lists ",
          "--kind form1|form2|form3|may2025|september2025|form9 (по умолчанию form1)\n"}) {
        EXPECT_NE(help.find(expected), std::string::npos) << expected << "\n" << help;
    }
    calls.clear();
    EXPECT_EQ(run_cli({"monitoring", "--kind", "form9", "--folder", "f", "--out", "o"}).status,
              cli::exit_information);
    // Stops the test when the count is wrong, as `calls[0]` would otherwise read past the end of
    // an empty vector.
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].job, "monitoring form9");
}

// ---- The table itself -------------------------------------------------------------------------

TEST(job_table, each_option_fills_a_field_of_its_own_and_every_option_is_in_the_help) {
    const job_table table = standard_jobs();
    std::ostringstream help;
    std::ostringstream no_err;
    // This call passes no table, so the help comes from the program's own one and is compared with
    // the rows of `standard_jobs()`.
    ASSERT_EQ(cli::run({"--help"}, help, no_err), cli::exit_information);
    const std::string help_text = help.str();

    std::set<std::string_view> names;
    for_each_row(table, [&](const auto& row) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(names.insert(row.name).second) << "a job name twice";

        // The job's part of the help: from its line to the next job's line.
        const std::size_t begin = help_text.find("\n  " + std::string(row.name) + " ");
        // A fatal check inside the lambda returns from the lambda only: the rest of this row is
        // skipped, and the other rows are still checked.
        ASSERT_NE(begin, std::string::npos);
        std::size_t end = begin + 1;
        // A job line has exactly two spaces of indent, so a third space at `end + 3` marks a
        // detail line of the same job and the search goes on. When no further job line exists,
        // `end` is `npos` and `substr` below simply takes the rest of the text.
        do {
            end = help_text.find("\n  ", end + 1);
        } while (end != std::string::npos && help_text[end + 3] == ' ');
        const std::string part = help_text.substr(begin, end - begin);

        std::set<std::string_view> option_names;
        using field_type = decltype(row.options.front().field);
        std::vector<field_type> fields;
        for (const auto& option : row.options) {
            SCOPED_TRACE(option.name);
            EXPECT_TRUE(option_names.insert(option.name).second) << "an option twice";
            // The trailing space keeps `--first` from being found inside `--first-sheet`.
            EXPECT_NE(part.find(std::string(option.name) + " "), std::string::npos) << part;
            if (option.kind == option_kind::kind_choice) {
                // The kind choice selects an entry and fills no field, so it must leave the field
                // null and skip the checks below.
                EXPECT_EQ(option.field, nullptr);
                continue;
            }
            ASSERT_NE(option.field, nullptr);
            // Compares with every earlier option of the row. If two options shared a field, the
            // later one given would silently overwrite the other.
            for (const field_type field : fields)
                EXPECT_FALSE(field == option.field) << "two options fill one field";
            fields.push_back(option.field);
        }
        for (const auto& kind : row.kinds)
            EXPECT_NE(part.find(std::string(kind.name)), std::string::npos) << kind.name;
        // A row has `--kind` exactly when it has kinds: kinds without the option could not be
        // chosen, and the option without kinds would have nothing to accept.
        EXPECT_EQ(row.kinds.empty(), !option_names.contains("--kind"));
    });
}

}  // namespace
}  // namespace orvella::jobs
