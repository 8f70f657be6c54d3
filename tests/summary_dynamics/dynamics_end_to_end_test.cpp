// The dynamics job from the command line, on summaries the summary job wrote: two dates of one
// region, compared in full and in region mode.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "common/messages.hpp"
#include "common/paths.hpp"
#include "summary_dynamics/dynamics_fixtures.hpp"
#include "support/chart_reading.hpp"
#include "support/cli_runner.hpp"
#include "support/test_support.hpp"
#include "xlsx/table_writer.hpp"

namespace orvella::summary_dynamics {
namespace {

namespace fs = std::filesystem;
using testing::column_values;
using testing::read_values;
using testing::temp_folder;
using testing::written_sheet;

using testing::cli_result;
using testing::run_cli;

// Tests compare the program's output with these texts as a whole, so an added or missing line
// fails them.
const std::string success_line = std::string(messages::success) + "\n";
/// The outcome of a comparison that found changes: the job's message, then its charts workbook.
const std::string charted_line =
    std::string(messages::success) + "\n\nГрафики записаны в книгу «Графики изменений 09_05_07.xlsx».\n";
const std::string nothing_charted_line =
    std::string(messages::success) +
    "\n\nКоличество вакансий ни на одном листе не изменилось: книга графиков изменений не записана.\n";

/// The sample export of the repository's examples folder.
fs::path sample_export() {
    return testing::data_file("..") / ".." / "examples" / "sample_export.csv";
}

/// A copy of the export without every third vacancy of Moscow: the same region a week later, some
/// vacancies closed.
fs::path export_a_week_later(const fs::path& folder) {
    std::ifstream in(sample_export(), std::ios::binary);
    const fs::path later = folder / "export_later.csv";
    std::ofstream out(later, std::ios::binary);
    std::string line;
    // Counts the matching lines seen so far, including those left out.
    std::size_t moscow = 0;
    while (std::getline(in, line)) {
        // The counter moves on matching lines alone, because && skips the increment otherwise. Of
        // seven Moscow lines the first, fourth and seventh are left out; lines of other regions
        // are copied.
        if (line.find("|Москва|") != std::string::npos && moscow++ % 3 == 0) {
            continue;
        }
        out << line << '\n';
    }
    // The output stream is flushed and closed when it goes out of scope on return, so the caller
    // can hand the file straight to the summary job.
    return later;
}

/// Runs the summary job for Moscow at the given time; returns the summary of all approved vacancies.
fs::path summarise(const fs::path& export_file, const fs::path& out, const fs::path& tracked,
                   const std::string& now, const std::string& date) {
    // The time is fixed by --now, which makes the output path predictable. The date is passed
    // separately because it is the day before that time: a run on 2025-05-13 gives 12_05_2025.
    const cli_result result =
        run_cli({"--now", now, "summary", "--export", path_utf8(export_file), "--region", "Москва", "--out",
                 path_utf8(out), "--tracked", path_utf8(tracked)});
    // A failed run is recorded here with its output, but the path is still returned, so later
    // errors about an unreadable workbook may follow from this one.
    EXPECT_EQ(result.status, cli::exit_information) << result.out << result.err;
    return out / testing::utf8_path("Аналитика по вакансиям региона/" + date + "/Свод по региону от " + date +
                                    ".xlsx");
}

/// Counts of a summary's count sheet by key.
std::map<std::string, std::int64_t> counts_of(const fs::path& summary, std::string_view sheet) {
    std::map<std::string, std::int64_t> counts;
    const table data = read_values(summary, sheet);
    for (const table_row& row : data.rows) {
        // The key is the first column and the count is found by its heading, so the position of
        // the count column does not matter. A repeated key would keep the count of its last row.
        counts[row[0].to_text()] = row[data.column_index("Количество вакансий")].whole();
    }
    return counts;
}

// Both summaries are made once and shared by the tests below, which read them and write their
// comparisons elsewhere. A test must not change them, or the outcome would depend on the order of
// the tests.
class summaries_of_two_dates : public ::testing::Test {
  protected:
    // The order matters: the folder comes first, then the table of tracked words, then the two
    // summary runs that read it.
    static void SetUpTestSuite() {
        folder_ = new temp_folder();
        const fs::path tracked = *folder_ / "tracked.xlsx";
        write_table(tracked,
                    make_table({"Слова", "Исключения"},
                               {{"водитель", cell()}, {"учитель|воспитатель", cell()}, {"повар", "шеф"}}));
        first_ =
            summarise(sample_export(), *folder_ / "неделя 1", tracked, "2025-05-13 10:00:00", "12_05_2025");
        // The same tracked words are used for both weeks, so differences between the summaries
        // come from the vacancies left out. The separate output folders keep the two runs apart.
        second_ = summarise(export_a_week_later(folder_->path()), *folder_ / "неделя 2", tracked,
                            "2025-05-20 10:00:00", "19_05_2025");
    }
    // Runs after the last test of the suite, since the tests need the summaries in the folder
    // until then.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    /// Compares the two summaries through the command line; returns the written workbook.
    static fs::path compare(const fs::path& first, const fs::path& second, const std::string& out_name,
                            bool regions, const std::string& expected_out = charted_line) {
        // The time below is the same for each call, and so are the names of the written files; a
        // test therefore needs its own out_name to keep its workbook apart.
        const fs::path out = *folder_ / out_name;
        std::vector<std::string> args{
            "--now",    "2025-05-21 09:05:07", "dynamics", "--first",     path_utf8(first),
            "--second", path_utf8(second),     "--out",    path_utf8(out)};
        if (regions) {
            args.emplace_back("--regions");
        }
        const cli_result result = run_cli(args);
        // The checks do not stop the helper, so the returned path may name a workbook that was not
        // written if the run failed.
        EXPECT_EQ(result.status, cli::exit_information) << result.err;
        EXPECT_EQ(result.out, expected_out);
        // The file name carries the time of --now with underscores for colons: 09:05:07 becomes
        // 09_05_07.
        return out / testing::utf8_path("Изменения от 09_05_07.xlsx");
    }

    // Static, because the suite's set-up and tear-down run without a test object; a pointer lets
    // the folder be created and removed at those two moments.
    static inline temp_folder* folder_ = nullptr;
    static inline fs::path first_;
    static inline fs::path second_;
};

TEST_F(summaries_of_two_dates, full_mode_gives_the_22_sheets_with_the_changes_of_the_week) {
    const fs::path file = compare(first_, second_, "полное", false);
    // The list is compared in order. It holds the 22 compared sheets and, after them, one more
    // named "Sheet".
    EXPECT_EQ(list_sheet_names(file), (std::vector<std::string>{"Отслеживаемые вакансии",
                                                                "Вакансии для динамики",
                                                                "Вакансии по муниципалитетам",
                                                                "Вакансии по отраслям",
                                                                "Вакансии по работодателям",
                                                                "График работы по отраслям",
                                                                "График работы по работодателям",
                                                                "Зарплата по отраслям",
                                                                "Зарплата по работодателям",
                                                                "Категории ЗП по отраслям",
                                                                "Категории ЗП по работодателям",
                                                                "Квоты по отраслям",
                                                                "Квоты по работодателям",
                                                                "Муниципалитеты отрасли",
                                                                "Образование по отраслям",
                                                                "Образование по работодателям",
                                                                "Отрасли муниципалитеты",
                                                                "Тип занятости по отраслям",
                                                                "Тип занятости по работодателям",
                                                                "Требуемый опыт по отраслям",
                                                                "Требуемый опыт по работодателям",
                                                                "Вакансии для соц.кат.",
                                                                "Sheet"}));

    // Each industry's counts are those of the two summaries, and the differences add up to the
    // total row's.
    const std::map<std::string, std::int64_t> before = counts_of(first_, "Вакансии по отраслям");
    const std::map<std::string, std::int64_t> after = counts_of(second_, "Вакансии по отраслям");
    const table industries = read_values(file, "Вакансии по отраслям");
    std::int64_t sum = 0;
    // Kept apart from sum because the total row stands among the industries and would otherwise be
    // counted twice.
    std::int64_t total = 0;
    bool fell = false;
    for (const table_row& row : industries.rows) {
        const std::string key(row[0].text());
        SCOPED_TRACE(key);
        // A key found in one summary alone counts as 0 in the other, so an industry whose
        // vacancies all closed still needs its row.
        EXPECT_EQ(row[1], cell(before.contains(key) ? before.at(key) : 0));
        EXPECT_EQ(row[2], cell(after.contains(key) ? after.at(key) : 0));
        (key == "Итого" ? total : sum) += row[3].whole();
        fell = fell || row[3].whole() < 0;
    }
    EXPECT_EQ(sum, total);
    // The second export is the first with lines taken out, so the total can only fall; a zero here
    // would mean that the two summaries do not differ.
    EXPECT_LT(total, 0);
    EXPECT_TRUE(fell);
    // The total row is part of the range checked, so it has to stand at its place by text and not
    // at the end.
    EXPECT_TRUE(
        std::is_sorted(industries.rows.begin(), industries.rows.end(),
                       [](const table_row& a, const table_row& b) { return a[0].text() < b[0].text(); }));

    // Every vacancy of the first week either stayed (no change, no colour) or closed (orange).
    const table vacancies = read_values(file, "Вакансии для динамики");
    const written_sheet look(file, "Вакансии для динамики");
    // Equal row counts mean that closed vacancies keep their rows. The comparison with the first
    // summary would not hold if the later export brought in new vacancies.
    ASSERT_EQ(vacancies.row_count(), read_values(first_, "Вакансии для динамики").row_count());
    std::size_t closed = 0;
    for (std::size_t row_idx = 0; row_idx < vacancies.row_count(); ++row_idx) {
        SCOPED_TRACE(row_idx);
        // A closed vacancy is recognised by a 0 in the second table. With 3 openings in the first
        // week its difference must then be -3; a vacancy that stayed must show 0.
        const bool gone = vacancies.at(row_idx, "Вторая таблица") == cell(0);
        closed += gone ? 1 : 0;
        EXPECT_EQ(vacancies.at(row_idx, "Разница").whole(),
                  gone ? -vacancies.at(row_idx, "Первая таблица").whole() : 0);
        // Data row 0 stands in sheet row 2, under the header.
        EXPECT_EQ(look.row_colour(static_cast<int>(row_idx) + 2, 9), gone ? "orange" : "none");
    }
    // Without a closed vacancy the loop would have checked unchanged rows alone and proved nothing
    // about falls or their colour.
    EXPECT_GT(closed, 0U);
    EXPECT_EQ(look.width(1), 50);
    EXPECT_TRUE(look.wrapped("A1"));

    EXPECT_EQ(read_values(file, "Зарплата по работодателям").column_count(), 13U);
    const std::vector<cell> tracked =
        column_values(read_values(file, "Отслеживаемые вакансии"), "Показатель");
    EXPECT_NE(std::find(tracked.begin(), tracked.end(), cell("Итого")), tracked.end());

    // The charts: each compared count sheet with changes, in the workbook's order, draws its fifteen
    // largest rises and falls, read back against the workbook of changes.
    const fs::path charts = file.parent_path() / testing::utf8_path("Графики изменений 09_05_07.xlsx");
    const std::vector<std::string> tabs = testing::tab_names(charts);
    // Guards the call of front() below, which needs at least one tab.
    ASSERT_FALSE(tabs.empty());
    EXPECT_EQ(tabs.front(), "Отслеживаемые вакансии");
    // Each chart sheet has one data sheet, so the tabs split into two equal halves: of six tabs, 0
    // to 2 are charts and 3 to 5 their data.
    ASSERT_EQ(tabs.size() % 2, 0U);
    const std::size_t chart_count = tabs.size() / 2;
    const std::vector<std::string> compared = list_sheet_names(file);
    for (std::size_t idx = 0; idx < chart_count; ++idx) {
        const std::string& sheet = tabs[idx];
        SCOPED_TRACE(sheet);
        EXPECT_EQ(tabs[chart_count + idx], "Данные " + std::to_string(idx + 1));
        EXPECT_NE(std::find(compared.begin(), compared.end(), sheet), compared.end());
        // Salary sheets are compared in the workbook but are not counts, so they must not get a
        // chart.
        EXPECT_FALSE(sheet.starts_with("Зарплата"));
        // The differences of the sheet, largest first: the fifteen largest rises and falls.
        const table changes = read_values(file, sheet);
        const bool vacancy = sheet == "Вакансии для динамики";
        std::vector<std::int64_t> rises;
        std::vector<std::int64_t> falls;
        // Zeros land among the falls here and are taken out before the sorting, so an unchanged
        // row never takes one of the fifteen places.
        for (const cell& value : column_values(changes, "Разница")) {
            (value.whole() > 0 ? rises : falls).push_back(value.whole());
        }
        std::erase(falls, 0);
        // Sorting through reverse iterators puts the largest rise first, while the plain sort
        // below puts the deepest fall first. Either way the changes to keep are at the front.
        std::sort(rises.rbegin(), rises.rend());
        std::sort(falls.begin(), falls.end());
        // The minimum makes the resize cut and never pad: 22 rises become 15, while 4 stay 4
        // without added zeros.
        rises.resize(std::min<std::size_t>(rises.size(), 15));
        falls.resize(std::min<std::size_t>(falls.size(), 15));
        std::vector<std::string> expected;
        for (const std::int64_t rise : rises) {
            expected.push_back(std::to_string(rise));
        }
        // The falls are read backwards to match the chart, which descends throughout: kept as -9,
        // -4, -1, they are expected as -1, -4, -9.
        for (auto fall = falls.rbegin(); fall != falls.rend(); ++fall) {
            expected.push_back(std::to_string(*fall));
        }
        // Chart parts are numbered from 1, while idx starts at 0.
        const testing::read_chart chart = testing::read_chart_part(charts, static_cast<int>(idx + 1));
        EXPECT_EQ(chart.kind, "barChart");
        EXPECT_EQ(chart.direction, "bar");
        EXPECT_EQ(chart.title, sheet);
        ASSERT_EQ(chart.series.size(), 1U);
        const testing::read_series& series = chart.series[0];
        EXPECT_EQ(series.values.cached, expected);
        // Each bar's label is a row of the sheet with that change, coloured as the row is.
        const table data = read_values(charts, "Данные " + std::to_string(idx + 1));
        // The loop below uses one index for the data rows, the cached categories and the fills, so
        // a wrong row count has to stop the test first.
        ASSERT_EQ(data.row_count(), expected.size());
        for (std::size_t row_idx = 0; row_idx < data.row_count(); ++row_idx) {
            const std::int64_t difference = data.at(row_idx, "Разница").whole();
            EXPECT_EQ(series.categories.cached[row_idx], data.rows[row_idx][0].to_text());
            EXPECT_EQ(series.point_fills[row_idx].second, difference > 0 ? "90EE90" : "FFA500");
            // Searches all rows of the sheet instead of expecting a certain one, because several
            // rows can have the same difference and the values alone do not tell which was drawn.
            const bool found =
                std::any_of(changes.rows.begin(), changes.rows.end(), [&](const table_row& row) {
                    // A vacancy sheet has the employer in column 0 and the vacancy in column 1,
                    // and its label reads "vacancy (employer)". The extra column also moves the
                    // difference from index 3 to index 4.
                    const std::string label =
                        vacancy ? row[1].to_text() + " (" + row[0].to_text() + ")" : row[0].to_text();
                    return label == data.rows[row_idx][0].to_text() &&
                           row[vacancy ? 4 : 3].whole() == difference;
                });
            EXPECT_TRUE(found) << data.rows[row_idx][0].to_text();
        }
    }
}

// Swapping the arguments turns the signs round, which covers the green colour that the full
// comparison above cannot produce in its vacancy rows.
TEST_F(summaries_of_two_dates, region_mode_gives_the_12_industry_sheets_and_growth_is_green) {
    // The later summary first: what closed now shows as growth.
    const fs::path file = compare(second_, first_, "регионы", true);
    EXPECT_EQ(
        list_sheet_names(file),
        (std::vector<std::string>{
            "Отслеживаемые вакансии", "Вакансии по отраслям", "График работы по отраслям",
            "Зарплата по отраслям", "Категории ЗП по отраслям", "Квоты по отраслям", "Муниципалитеты отрасли",
            "Образование по отраслям", "Отрасли муниципалитеты", "Тип занятости по отраслям",
            "Требуемый опыт по отраслям", "Вакансии для соц.кат.", "Sheet"}));
    const table industries = read_values(file, "Вакансии по отраслям");
    const written_sheet look(file, "Вакансии по отраслям");
    for (std::size_t row_idx = 0; row_idx < industries.row_count(); ++row_idx) {
        const std::int64_t difference = industries.at(row_idx, "Разница").whole();
        // The colour follows the sign of the difference, and an unchanged row has to stay without
        // one.
        EXPECT_EQ(look.row_colour(static_cast<int>(row_idx) + 2, 7),
                  difference > 0 ? "green" : (difference < 0 ? "orange" : "none"));
    }
    const table social = read_values(file, "Вакансии для соц.кат.");
    EXPECT_EQ(social.row_count(), 12U);
}

// With one file on both sides no count can differ, so the command must also report that no charts
// workbook was written.
TEST_F(summaries_of_two_dates, the_same_summary_twice_changes_nothing) {
    const fs::path file = compare(first_, first_, "одна и та же", false, nothing_charted_line);
    for (const std::string& sheet : list_sheet_names(file)) {
        // This sheet is not one of the comparisons, so no difference is looked up in it.
        if (sheet == "Sheet") {
            continue;
        }
        SCOPED_TRACE(sheet);
        const table data = read_values(file, sheet);
        // Salary sheets have no column named plainly "Разница"; the difference of the average
        // minimum is checked in its place.
        const std::string difference = sheet.starts_with("Зарплата") ? "Сред.ариф.мин. Разница" : "Разница";
        for (const cell& value : column_values(data, difference)) {
            EXPECT_EQ(value, cell(0));
        }
    }
}

// --- The command line -----------------------------------------------------------------------------

TEST(dynamics_cli, runs_the_job_and_prints_its_outcome) {
    temp_folder folder;
    const fs::path first = folder / "первый.xlsx";
    // Holds one sheet by industry and one by employer, the least that shows region mode dropping
    // the employer sheet.
    testing::write_workbook(
        first, {{"Вакансии по отраслям", {{"Сфера деятельности", "Количество вакансий"}, {"Связь", 2}}},
                {"Вакансии по работодателям",
                 {{"Краткое название работодателя", "Количество вакансий"}, {"Ромашка", 1}}}});
    const fs::path blank = folder / "пустой.xlsx";
    // The sheet exists but has no header, so the job gets as far as looking for the count column
    // and fails there.
    testing::write_workbook(blank, {{"Вакансии по отраслям", {}}});
    const std::string out = path_utf8(folder / "out");

    struct cli_case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::vector<std::string> sheets;  // of the written workbook; none when nothing is written
    };
    // Each case has its own second in --now, and so its own file name in the shared output folder.
    // With a repeated time, the check that a failed run wrote nothing could find the workbook of
    // an earlier case.
    const std::vector<cli_case> cases = {
        {"full comparison",
         {"--now", "2025-05-21 09:05:07", "dynamics", "--first", path_utf8(first), "--second",
          path_utf8(first), "--out", out},
         cli::exit_information,
         nothing_charted_line,
         {"Вакансии по отраслям", "Вакансии по работодателям", "Sheet"}},
        {"--regions asks for region mode, --no-charts leaves the charts out",
         {"--now", "2025-05-21 09:05:08", "dynamics", "--regions", "--no-charts", "--first", path_utf8(first),
          "--second", path_utf8(first), "--out", out},
         cli::exit_information,
         success_line,
         {"Вакансии по отраслям", "Sheet"}},
        {"a failure is an error",
         {"--now", "2025-05-21 09:05:09", "dynamics", "--first", path_utf8(first), "--second",
          path_utf8(blank), "--out", out},
         cli::exit_error,
         " На листе Вакансии по отраслям не найдена колонка Количество вакансий\n",
         {}},
        {"a required path left out",
         {"--now", "2025-05-21 09:05:10", "dynamics", "--first", path_utf8(first), "--out", out},
         cli::exit_error,
         std::string(messages::choose_files) + "\n",
         {}},
    };
    for (const cli_case& one : cases) {
        SCOPED_TRACE(one.name);
        const cli_result result = run_cli(one.args);
        EXPECT_EQ(result.status, one.status) << result.err;
        // The text of a failure is expected on standard output too, not on the error stream.
        EXPECT_EQ(result.out, one.out);
        // Relies on --now and its value being the first two arguments of each case. Dropping the
        // 11 characters of "2025-05-21 " leaves "09:05:08", which becomes "09_05_08" in the file
        // name.
        const std::string stamp = one.args[1].substr(11);
        std::string file_name = "Изменения от " + stamp + ".xlsx";
        std::replace(file_name.begin(), file_name.end(), ':', '_');
        const fs::path written = folder / "out" / testing::utf8_path(file_name);
        // An empty list stands for a run that must fail without leaving a workbook.
        if (one.sheets.empty()) {
            EXPECT_FALSE(fs::exists(written));
        } else {
            EXPECT_EQ(list_sheet_names(written), one.sheets);
        }
    }
}

}  // namespace
}  // namespace orvella::summary_dynamics
