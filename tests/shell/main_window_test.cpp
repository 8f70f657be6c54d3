/*
 * Tests the application's main window through its real widgets, from the size it takes on a screen
 * to the texts, menus and pictures of its tabs. A fixture builds the window from hooks whose
 * dialogs answer at once and whose jobs and message boxes write into a recorder. A test fills the
 * pickers and fields, presses a run button, lets Qt's event loop turn until the job has ended,
 * then compares the recorded inputs and boxes. Jobs run on a thread of their own, so what they
 * share with a test is locked, atomic or passed through a promise. Later tests put the real jobs
 * back and look at the workbooks they write.
 */
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/messages.hpp"
#include "common/paths.hpp"
#include "common/table.hpp"
#include "jobs/job_frame.hpp"
#include "shell/main_window.hpp"
#include "shell/translations.hpp"
#include "shell/window_geometry.hpp"
#include "support/test_support.hpp"
#include "xlsx/cell_writer.hpp"
#include "xlsx/table_writer.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace orvella;
using namespace orvella::shell;
namespace fs = std::filesystem;

// ---- The application every window test needs ----------------------------------------------

class qt_environment : public ::testing::Environment {
  public:
    // GoogleTest calls this once before the first test, and QApplication has to exist before a
    // widget is made. The platform variable is read when the application is constructed, so it has
    // to be set first.
    void SetUp() override {
        // A platform already named in the environment is kept, so the same tests can be run on a
        // real screen; without one the offscreen platform needs no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // A window made with the platform's settings keeps them where Qt's tests keep theirs.
        QStandardPaths::setTestModeEnabled(true);
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // are static and outlast SetUp.
        static int argc = 1;
        static char name[] = "main_window_test";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    // Ends the application after the last test instead of leaving it to static destruction, when
    // things Qt relies on may already be gone.
    void TearDown() override { application_.reset(); }

  private:
    std::unique_ptr<QApplication> application_;
};

// Initialising this constant registers the environment before main starts the tests. GoogleTest
// takes ownership of the object, so nothing here deletes it; the attribute keeps the compiler
// quiet about a constant that is not read.
[[maybe_unused]] const auto* const qt_environment_registration =
    ::testing::AddGlobalTestEnvironment(new qt_environment);

// The inputs the tabs fill.
using portal_summary::portal_run_input;
using summary_dynamics::dynamics_input;
using table_difference::difference_input;
using time_series::list_series_input;
using time_series::summary_series_input;
using monitoring_input = orvella::monitoring::monitoring_input;
using orvella::testing::path_text;

// What an optional workbook's field holds when its picker was left alone or its choice was
// cleared. The job inputs are expected to carry this text and not an empty one.
const std::string not_chosen(messages::not_chosen);
// Text of the error box that answers a run button while a required choice is missing.
const std::string choose_files(messages::choose_files);

// The length is passed along because a string_view need not end in a null character. The cast
// turns the unsigned size into the signed type fromUtf8 takes.
QString text_of(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

/// A path as the window's pickers give it: Qt's form, with "/" also on Windows.
QString qt_path(const std::filesystem::path& path) {
    return text_of(path_text(path));
}

/// Qt's offscreen platform measures text with fonts of its own on Windows, not with the screen's,
/// so the layout checks hold only where the two agree; on Windows the pages are looked at on the
/// Windows platform itself (scripts/try-windows-window.sh takes a screenshot of every tab).
bool offscreen_fonts_differ_from_the_screen() {
#ifdef _WIN32
    return QGuiApplication::platformName() == QStringLiteral("offscreen");
#else
    return false;
#endif
}

/// Types a text into a field key by key, as a keyboard of any layout would (QTest::keyClicks takes
/// ASCII only).
void type_text(QWidget* field, const QString& text) {
    // sendEvent delivers at once, so the field holds the whole text when the loop ends. The key
    // code is unknown on purpose: the field takes the letter from the event's text. One QChar is
    // sent at a time, which is enough for the Cyrillic and Latin letters typed in these tests.
    for (const QChar letter : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(field, &release);
    }
}

// ---- Window sizing --------------------------------------------------------------------------

struct sizing_case {
    // One screen and the window expected on it.
    int screen_width;
    int screen_height;
    // Width, height, left and top in one text, so 1017x756+451+162 is a window 1017 wide and 756
    // high whose corner lies at 451, 162.
    const char* geometry;
};

// GoogleTest finds this by argument lookup and names a failed case "1920x1080" instead of dumping
// the struct's bytes. It has to stay in the namespace of the type.
void PrintTo(const sizing_case& c, std::ostream* out) {
    *out << c.screen_width << "x" << c.screen_height;
}

class window_sizing : public ::testing::TestWithParam<sizing_case> {};

// Comparing the whole placement as one text shows size and place together when a case fails.
TEST_P(window_sizing, sizes_and_centres_the_window_from_the_screen) {
    const sizing_case& c = GetParam();
    EXPECT_EQ(window_geometry(c.screen_width, c.screen_height).text(), c.geometry);
}

// The window is centred with halves cut off: on 1920x1080 it is 1017 wide, so its left is (1920 -
// 1017) / 2 = 451, and its top is (1080 - 756) / 2 = 162. The share of the width changes at band
// edges, so a narrower screen can get a wider window: 1600 gives 800, while 1599 gives 991. Pairs
// such as 1279 and 1280 pin the side on which an edge falls.
INSTANTIATE_TEST_SUITE_P(
    screens, window_sizing,
    ::testing::Values(
        // The documented examples.
        sizing_case{1920, 1080, "1017x756+451+162"}, sizing_case{2560, 1440, "1049x1007+755+216"},
        sizing_case{1366, 768, "846x537+260+115"}, sizing_case{800, 600, "800x420+0+90"},
        sizing_case{3840, 2160, "1152x1512+1344+324"},
        // Each band's edges: 1919 falls in the 0.5 band, 3839 * 0.41 = 1573.99 is cut, not rounded.
        sizing_case{1919, 1080, "959x756+480+162"}, sizing_case{3839, 2160, "1573x1512+1133+324"},
        sizing_case{2559, 1440, "1356x1007+601+216"}, sizing_case{1600, 900, "800x630+400+135"},
        sizing_case{1599, 900, "991x630+304+135"}, sizing_case{1280, 1024, "793x716+243+154"},
        sizing_case{1279, 1024, "984x716+147+154"}, sizing_case{1024, 768, "788x537+118+115"},
        sizing_case{1023, 768, "1023x537+0+115"}));

// ---- A window whose jobs, dialogs and boxes are recorded --------------------------------------

/// What the window asked of the outside world.
struct recorder {
    // Guards the input vectors below, which record_into appends to on the job's thread. The boxes,
    // filters and folders further down are written without it, by hooks that work with the window.
    std::mutex mutex;
    // One vector per job, in the order of the runs. Tests read them without the lock once the
    // window reports that no job is running.
    std::vector<portal_run_input> svod_portal;
    std::vector<dynamics_input> diff_svod_portal;
    std::vector<summary_series_input> svod_vacance;
    std::vector<list_series_input> list_vacance;
    std::vector<difference_input> diffrence;
    // One vector for each monitoring kind, at the kind's place in the job table, which is also the
    // number in its radio button's object name.
    std::array<std::vector<monitoring_input>, monitoring_kind_count> monitoring;

    // Results handed to the box presenter, in order. Comparing the whole vector also checks that
    // no further box was shown.
    std::vector<outcome> boxes;
    // Filled by file dialogs alone, since a folder dialog has no filter. Its length therefore
    // differs from that of start_folders once a folder was picked.
    std::vector<QString> file_filters;
    /// The folder each dialog was opened in, in order.
    std::vector<QString> start_folders;
    /// Whether every run button was disabled at the moment each box was shown.
    std::vector<bool> buttons_disabled_at_box;

    /// The answers the next dialogs give (an empty text is a cancelled dialog).
    QString file_answer;
    QString folder_answer;

    // Counts the runs that reached a recording entry, over all tabs and kinds. A test that expects
    // a refused run checks for 0. It cannot be const, because it locks the mutex.
    [[nodiscard]] std::size_t job_calls() {
        std::lock_guard lock(mutex);
        std::size_t calls = svod_portal.size() + diff_svod_portal.size() + svod_vacance.size() +
                            list_vacance.size() + diffrence.size();
        // The kinds sit one level deeper than the other jobs, so their vectors are added one by
        // one.
        for (const auto& kind : monitoring)
            calls += kind.size();
        return calls;
    }
};

// Object names of the run buttons on the six job tabs. findChild matches them letter for letter,
// so the spellings here have to stay equal to the window's own.
const char* const run_button_names[] = {"processing_svod_portal",  "processing_diff_svod_portal",
                                        "processing_svod_vacance", "processing_list_vacance",
                                        "processing_diffrence",    "processing_monintoring"};

// Gives each test a fresh window, recorder and temporary folder. The window's hooks hold this
// pointer and references into the recorder, so the window has to go before the other members do.
class window_test : public ::testing::Test {
  protected:
    // Derived fixtures that need other hooks override this and build their own window instead of
    // calling it.
    void SetUp() override { make_window(recording_hooks()); }
    // Destroys the window while the recorder and the folder its hooks reach are still there.
    void TearDown() override { window.reset(); }

    // The new window is constructed before the assignment destroys the one it replaces, so for a
    // moment both exist. Files a window reads while it is built have to be written before this
    // call.
    void make_window(shell_hooks hooks) { window = std::make_unique<main_window>(std::move(hooks)); }

    // Makes a job entry that stores its input and succeeds without doing any work. It keeps a
    // reference to the vector, so the vector has to exist for as long as a run can start.
    template <class Args>
    jobs::entry_operation<Args> record_into(std::vector<Args>& calls) {
        return [this, &calls](const Args& args, const run_context&) {
            // The entry runs on the job's thread, while job_calls may count on the test's.
            std::lock_guard lock(record.mutex);
            calls.push_back(args);
            return outcome::info("готово");
        };
    }

    // Starts from the standard job table and replaces the entries alone. Captions, options and the
    // order of the tabs stay those of the program, while pressing a run button writes no file.
    shell_hooks recording_hooks() {
        shell_hooks hooks;
        hooks.jobs = jobs::standard_jobs();
        hooks.jobs.summary.entry = record_into(record.svod_portal);
        hooks.jobs.dynamics.entry = record_into(record.diff_svod_portal);
        hooks.jobs.series.entry = record_into(record.svod_vacance);
        hooks.jobs.lists.entry = record_into(record.list_vacance);
        hooks.jobs.difference.entry = record_into(record.diffrence);
        // Pairs the table's kinds with the recorder's vectors by index. at() throws if the table
        // has fewer kinds than monitoring_kind_count, so a mismatch ends the test at once.
        for (std::size_t kind = 0; kind < monitoring_kind_count; ++kind) {
            hooks.jobs.monitoring.kinds.at(kind).entry = record_into(record.monitoring[kind]);
        }
        hooks.dialogs = recording_dialogs();
        hooks.show_box = recording_box();
        // Resources are looked up in the test's own folder, which is empty until a test writes a
        // file there. The texts of the About tab therefore do not depend on what lies beside the
        // program.
        hooks.resource_path = [this](const QString& name) {
            return QString::fromStdString((resources.path() / name.toStdString()).string());
        };
        // Windows made within one test share this file, which is how a restart is imitated. Two
        // tests do not share it, since each has its own temporary folder.
        hooks.settings_file = settings_file();
        return hooks;
    }

    // Answers at once from the recorder. A real modal dialog would hold the test until somebody
    // closed it.
    file_dialogs recording_dialogs() {
        return {
            .open_file =
                [this](QWidget*, const QString& filters, const QString& start_folder) {
                    record.file_filters.push_back(filters);
                    record.start_folders.push_back(start_folder);
                    return record.file_answer;
                },
            .choose_folder =
                [this](QWidget*, const QString& start_folder) {
                    // Both kinds of dialog append to the same list, so start_folders keeps the
                    // order in which a test opened them.
                    record.start_folders.push_back(start_folder);
                    return record.folder_answer;
                },
        };
    }

    // Takes the place of the message box: it stores the result and returns, so the window carries
    // on as if the user had closed the box immediately.
    box_presenter recording_box() {
        return [this](QWidget*, const outcome& result) {
            // Read at the moment of the box, because the buttons are enabled again once the box
            // has been handled and a later look would not show the difference. One enabled button
            // is enough to make the value false.
            bool all_disabled = true;
            for (const char* name : run_button_names)
                all_disabled = all_disabled && !button(name)->isEnabled();
            record.buttons_disabled_at_box.push_back(all_disabled);
            record.boxes.push_back(result);
        };
    }

    // A name that is not found records a failure and gives null. The callers use the pointer
    // straight away, so the name has to be that of an existing button.
    QPushButton* button(const char* name) const {
        auto* found = window->findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The same lookup for the text fields, with the same need for an existing name.
    QLineEdit* entry(const char* name) const {
        auto* found = window->findChild<QLineEdit*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Sets the answer first, because click() runs the picker's dialog hook before it returns. The
    // answer stays in the recorder, so a picker pressed later without a new one gets the same
    // file. An empty answer stands for a cancelled dialog.
    void pick_file(const char* picker, const QString& answer) {
        record.file_answer = answer;
        button(picker)->click();
    }
    // The counterpart for folder pickers. It has an answer of its own, so setting a folder leaves
    // the next file answer unchanged.
    void pick_folder(const char* picker, const QString& answer) {
        record.folder_answer = answer;
        button(picker)->click();
    }

    /// Presses a run button and waits until its job has ended and its box was handled.
    void run(const char* run_button) {
        // Works for a refused run too: no job is started, so the wait ends immediately.
        button(run_button)->click();
        // qWaitFor keeps the event loop turning, which the window needs to hear that the job has
        // ended and to show its box. The assertion leaves this helper and not the test, so a
        // caller goes on to its own checks after a time-out.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window->job_running(); }, 20000))
            << "the job never ended";
    }

    /// The window's remembered folders, in a file of the test's own.
    QString settings_file() const {
        return QString::fromStdString((resources.path() / "settings.ini").string());
    }

    // Declared before the window, so it is destroyed after it. It holds both the settings file and
    // the resources a test writes.
    orvella::testing::temp_folder resources;
    recorder record;
    std::unique_ptr<main_window> window;
};

// ---- Dispatch: what each run button passes ---------------------------------------------------

TEST_F(window_test, portal_summary_passes_not_chosen_for_every_optional_workbook_left_alone) {
    // Only the export and the output folder are picked, together with the region; the three
    // optional workbooks are left alone on purpose.
    pick_file("select_file_csv_portal", u"/data/выгрузка.csv"_s);
    pick_folder("select_end_folder_svod_portal", u"/data/итог"_s);
    // The region is passed as typed, trailing blank included.
    type_text(entry("entry_region"), u"Республика Бурятия "_s);
    run("processing_svod_portal");

    // The assertion keeps the index below from reading an empty vector when the job did not run.
    ASSERT_EQ(record.svod_portal.size(), 1U);
    EXPECT_EQ(record.svod_portal[0], (portal_run_input{.export_file = "/data/выгрузка.csv",
                                                       .employer_file = not_chosen,
                                                       .output_dir = "/data/итог",
                                                       .region = "Республика Бурятия ",
                                                       .filter_file = not_chosen,
                                                       .tracked_file = not_chosen}));
    // A single entry also shows that one file dialog was opened; the folder dialog leaves none.
    EXPECT_EQ(record.file_filters, std::vector<QString>{csv_filters()});
    ASSERT_EQ(record.boxes.size(), 1U);
    EXPECT_EQ(record.boxes[0], outcome::info("готово"));
}

// Four different file names, so that two fields swapped on the way to the job would show in the
// comparison.
TEST_F(window_test, portal_summary_passes_each_optional_workbook_to_its_own_place) {
    pick_file("select_file_csv_portal", u"/d/a.csv"_s);
    pick_file("select_file_org_portal", u"/d/org.xlsx"_s);
    pick_file("select_file_params", u"/d/params.xlsx"_s);
    pick_file("select_file_params_chosen_vac", u"/d/tracked.xlsx"_s);
    pick_folder("select_end_folder_svod_portal", u"/d/out"_s);
    run("processing_svod_portal");

    ASSERT_EQ(record.svod_portal.size(), 1U);
    // The region field was not touched and arrives as an empty text. Unlike a missing file or
    // folder, that neither stops the run nor turns into the not-chosen text.
    EXPECT_EQ(record.svod_portal[0], (portal_run_input{.export_file = "/d/a.csv",
                                                       .employer_file = "/d/org.xlsx",
                                                       .output_dir = "/d/out",
                                                       .region = "",
                                                       .filter_file = "/d/params.xlsx",
                                                       .tracked_file = "/d/tracked.xlsx"}));
    // Only the export picker offers csv files; the workbook pickers offer Excel files.
    EXPECT_EQ(record.file_filters, (std::vector<QString>{csv_filters(), workbook_filters(),
                                                         workbook_filters(), workbook_filters()}));
    // The texts themselves are pinned here, so the comparison above does not merely check two
    // functions against their own results.
    EXPECT_EQ(csv_filters(), u"csv files (*.csv);;all files (*.*)"_s);
    EXPECT_EQ(workbook_filters(), u"Excel files (*.xlsx);;all files (*.*)"_s);
}

// A picker's label is found by the picker's object name followed by "_choice". A missing label
// records a failure and gives an empty text, so the caller can go on.
QString choice_shown(const main_window& window, const char* picker) {
    auto* shown = window.findChild<QLabel*>(QString::fromLatin1(picker) + u"_choice"_s);
    EXPECT_NE(shown, nullptr) << picker;
    return shown == nullptr ? QString() : shown->text();
}

TEST_F(window_test, each_picker_shows_its_choice_and_a_cancelled_dialog_keeps_it) {
    // Nothing chosen yet: every picker says so, the optional ones as the required ones.
    for (const char* picker :
         {"select_file_csv_portal", "select_file_org_portal", "select_end_folder_svod_portal"})
        EXPECT_EQ(choice_shown(*window, picker), u"Не выбрано"_s) << picker;

    // The first pick gives the later cancellation something to keep.
    pick_file("select_file_csv_portal", u"/d/выгрузка.csv"_s);
    pick_file("select_file_csv_portal", QString());  // cancelled: the export stays chosen
    pick_file("select_file_org_portal", QString());  // cancelled before any choice: still "Не выбрано"
    pick_folder("select_end_folder_svod_portal", QString());
    // The label shows the path with the platform's separators, so on Windows with backslashes. The
    // job still receives the form with "/", as the check of export_file at the end shows.
    EXPECT_EQ(choice_shown(*window, "select_file_csv_portal"),
              QDir::toNativeSeparators(u"/d/выгрузка.csv"_s));
    EXPECT_EQ(choice_shown(*window, "select_file_org_portal"), u"Не выбрано"_s);
    EXPECT_EQ(choice_shown(*window, "select_end_folder_svod_portal"), u"Не выбрано"_s);

    // The folder was never chosen, cancelled dialog or not: the window's own message, no job.
    run("processing_svod_portal");
    // Both the count and the box matter: the refusal has to come from the window before the job's
    // entry is called.
    EXPECT_EQ(record.job_calls(), 0U);
    EXPECT_EQ(record.boxes, std::vector<outcome>{outcome::error(choose_files)});

    pick_folder("select_end_folder_svod_portal", u"/d/итог"_s);
    // Cancelling after a choice keeps the folder, so the run that was refused above is now
    // accepted.
    pick_folder("select_end_folder_svod_portal", QString());
    run("processing_svod_portal");
    ASSERT_EQ(record.svod_portal.size(), 1U);
    EXPECT_EQ(record.svod_portal[0].export_file, "/d/выгрузка.csv");
    EXPECT_EQ(record.svod_portal[0].employer_file, not_chosen);
    EXPECT_EQ(record.svod_portal[0].output_dir, "/d/итог");
}

TEST_F(window_test, each_dialog_opens_in_the_folder_its_picker_last_used_also_after_a_restart) {
    // Absolute paths as dialogs give them; on Windows an absolute path has a drive.
#ifdef _WIN32
    const QString d = u"C:/d"_s;
#else
    const QString d = u"/d"_s;
#endif
    // A full path is needed, since what the picker remembers is the folder part of it.
    pick_file("select_file_csv_portal", d + u"/выгрузки/неделя 1.csv"_s);
    pick_file("select_file_csv_portal", QString());  // cancelled: remembers nothing
    pick_file("select_file_org_portal", d + u"/справочники/работодатели.xlsx"_s);
    pick_folder("select_end_folder_svod_portal", d + u"/итог"_s);
    pick_folder("select_end_folder_svod_portal", QString());
    pick_file("select_file_params", QString());  // never used: the system's choice
    // One entry per dialog in the order opened: the export picker starts with no folder and then
    // in that of its first file; the employer picker has none yet; the output picker starts with
    // none and then in the folder chosen itself. The parameters picker closes the list with none.
    // A file picker thus remembers the file's folder, a folder picker the chosen folder.
    EXPECT_EQ(record.start_folders, (std::vector<QString>{QString(), d + u"/выгрузки"_s, QString(), QString(),
                                                          d + u"/итог"_s, QString()}));

    // A new window (the program started again) opens each dialog where its picker left off.
    record.start_folders.clear();
    // Built on the same settings file, so it knows the folders, while the choices themselves start
    // empty again.
    make_window(recording_hooks());
    pick_file("select_file_csv_portal", QString());
    pick_file("select_file_org_portal", QString());
    pick_folder("select_end_folder_svod_portal", QString());
    // An output picker of another tab, not used so far. Its empty start folder shows that pickers
    // do not share their memory.
    pick_folder("select_end_folder_diff_svod_portal", QString());
    EXPECT_EQ(record.start_folders,
              (std::vector<QString>{d + u"/выгрузки"_s, d + u"/справочники"_s, d + u"/итог"_s, QString()}));
}

TEST_F(window_test, an_optional_workbook_once_chosen_can_be_cleared_from_its_button_menu) {
    // The two required choices come first, so that the run further down is not refused.
    pick_file("select_file_csv_portal", u"/d/выгрузка.csv"_s);
    pick_folder("select_end_folder_svod_portal", u"/d/итог"_s);
    pick_file("select_file_org_portal", u"/d/работодатели.xlsx"_s);
    pick_file("select_file_params", u"/d/параметры.xlsx"_s);
    QPushButton* employers = button("select_file_org_portal");
    // With this policy Qt builds the button's right-click menu from the actions added to the
    // button, which is why the action can be looked up as its child.
    EXPECT_EQ(employers->contextMenuPolicy(), Qt::ActionsContextMenu);
    auto* clear = employers->findChild<QAction*>(u"select_file_org_portal_clear"_s);
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), u"Очистить выбор"_s);
    // trigger() does what choosing the menu line would do, without a menu being opened.
    clear->trigger();
    EXPECT_EQ(choice_shown(*window, "select_file_org_portal"), u"Не выбрано"_s);
    run("processing_svod_portal");
    ASSERT_EQ(record.svod_portal.size(), 1U);
    // The cleared workbook reaches the job as one that was never chosen, while the parameters
    // workbook picked beside it keeps its place.
    EXPECT_EQ(record.svod_portal[0].employer_file, not_chosen);
    EXPECT_EQ(record.svod_portal[0].filter_file, "/d/параметры.xlsx");
    // A required choice has nothing to clear.
    EXPECT_EQ(button("select_file_csv_portal")->findChild<QAction*>(), nullptr);
}

/// Drops local paths on a widget as the file manager would; true when the drop was taken.
bool drop_paths(QWidget* target, const std::vector<fs::path>& paths) {
    // Lives on the stack: both events only point to it, and sendEvent returns after the widget has
    // handled them.
    QMimeData data;
    QList<QUrl> urls;
    for (const fs::path& path : paths)
        urls.push_back(QUrl::fromLocalFile(qt_path(path)));
    data.setUrls(urls);
    // The middle of the widget in its own coordinates, which is what drag and drop events carry.
    const QPoint middle = target->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A widget that refuses the enter event gets no drop from the platform, so the helper stops
    // here as well and reports the drop as refused.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

TEST_F(window_test, a_file_or_folder_dropped_on_its_picker_is_taken_as_its_dialog_would_give_it) {
    orvella::testing::temp_folder files;
    const fs::path export_file = files / "выгрузка.csv";
    const fs::path employers = files / "работодатели.xlsx";
    // The dropped paths exist on disk, as whatever is dragged out of a file manager does.
    std::ofstream(export_file) << "id";
    std::ofstream(employers) << "PK";
    const fs::path out = files / "итог";
    fs::create_directories(out);
    // One drop: the picker it lands on, the paths carried, and whether the picker is expected to
    // take them.
    struct row {
        const char* picker;
        std::vector<fs::path> dropped;
        bool taken;
    };
    // The order matters, since the rows act on one window. Refused drops come before the accepted
    // one of the same picker: a folder on a file picker, two files at once, a file on a folder
    // picker. The accepted drops leave the choices that the run below is checked with.
    for (const row& r : {row{"select_file_csv_portal", {out}, false},
                         row{"select_file_csv_portal", {export_file, employers}, false},
                         row{"select_file_csv_portal", {export_file}, true},
                         row{"select_file_org_portal", {employers}, true},
                         row{"select_end_folder_svod_portal", {export_file}, false},
                         row{"select_end_folder_svod_portal", {out}, true}}) {
        // Names the picker and the number of paths in a failure, as the checks in the loop share
        // one line.
        SCOPED_TRACE(std::string(r.picker) + " " + std::to_string(r.dropped.size()));
        EXPECT_EQ(drop_paths(button(r.picker), r.dropped), r.taken);
    }
    EXPECT_EQ(choice_shown(*window, "select_end_folder_svod_portal"), QDir::toNativeSeparators(qt_path(out)));
    run("processing_svod_portal");
    ASSERT_EQ(record.svod_portal.size(), 1U);
    // The job receives the dropped path in the same form as a picked one.
    EXPECT_EQ(record.svod_portal[0].export_file, path_text(export_file));
    EXPECT_EQ(record.svod_portal[0].employer_file, path_text(employers));
    EXPECT_EQ(record.svod_portal[0].output_dir, path_text(out));
    // The picker's next dialog opens where the dropped file lies.
    pick_file("select_file_csv_portal", QString());
    // back() is the dialog just opened and cancelled. Its folder comes from the drop, so a drop is
    // remembered as a pick is.
    EXPECT_EQ(record.start_folders.back(), qt_path(files.path()));
}

TEST_F(window_test, a_long_path_is_elided_in_the_middle_with_the_whole_path_as_tooltip) {
    // 8 + 30 + 20 + 40 + 11 = 109 characters, with two long folder names in the middle, so that
    // the start and the file name can both survive the cut.
    const QString path =
        u"/данные/"_s + QString(30, u'п') + u"/выгрузка за неделю/"_s + QString(40, u'в') + u"/export.csv"_s;
    pick_file("select_file_csv_portal", path);
    auto* shown = window->findChild<QLabel*>(u"select_file_csv_portal_choice"_s);
    ASSERT_NE(shown, nullptr);
    // The tooltip carries the path uncut, since the label alone no longer tells where the file
    // lies.
    EXPECT_EQ(shown->toolTip(), QDir::toNativeSeparators(path));
    // U+2026 is the single ellipsis character that stands for the part left out.
    EXPECT_TRUE(shown->text().contains(QChar(0x2026))) << shown->text().toStdString();
    EXPECT_TRUE(shown->text().startsWith(QDir::toNativeSeparators(u"/данные/"_s)));
    EXPECT_TRUE(shown->text().endsWith(u"export.csv"_s));
}

TEST_F(window_test, summary_dynamics_passes_the_region_mode_as_yes_or_no_and_always_asks_for_charts) {
    pick_file("select_first_file_diff_svod_portal", u"/d/first.xlsx"_s);
    pick_file("select_second_file_diff_svod_portal", u"/d/second.xlsx"_s);
    pick_folder("select_end_folder_diff_svod_portal", u"/d/out"_s);
    auto* mode = window->findChild<QCheckBox*>(u"mode_region_value"_s);
    // Asserted, because the clicks below go through this pointer.
    ASSERT_NE(mode, nullptr);

    // Three runs with the same files: box untouched, ticked, and cleared again. The last one shows
    // that clearing gives "No" as the untouched box does.
    run("processing_diff_svod_portal");  // never touched
    mode->click();                       // ticked
    run("processing_diff_svod_portal");
    mode->click();  // ticked and cleared again
    run("processing_diff_svod_portal");

    // Three entries in the order of the runs, so the index below is the number of the run.
    ASSERT_EQ(record.diff_svod_portal.size(), 3U);
    const dynamics_input expected{.first_file = "/d/first.xlsx",
                                  .second_file = "/d/second.xlsx",
                                  .output_dir = "/d/out",
                                  .region_mode = "No",
                                  .no_charts = "No"};
    EXPECT_EQ(record.diff_svod_portal[0], expected);
    EXPECT_EQ(record.diff_svod_portal[1].region_mode, "Yes");
    EXPECT_EQ(record.diff_svod_portal[2].region_mode, "No");
    // --no-charts is the command line's only: the window's one check box is the region mode's.
    EXPECT_EQ(window->findChildren<QCheckBox*>().size(), 1);
    // The charts setting stays "No" in each run, so the region mode's box does not reach it.
    for (const dynamics_input& input : record.diff_svod_portal) {
        EXPECT_EQ(input.no_charts, "No");
    }
}

TEST_F(window_test, time_series_of_summaries_passes_folder_output_and_tracked_file) {
    pick_folder("select_folder_data_svod_vacance", u"/d/своды"_s);
    pick_folder("select_end_folder_svod_vacance", u"/d/out"_s);
    // The tracked workbook is optional here, so this first run is accepted without it.
    run("processing_svod_vacance");
    pick_file("select_file_svod_vacance", u"/d/tracked.xlsx"_s);
    run("processing_svod_vacance");

    ASSERT_EQ(record.svod_vacance.size(), 2U);
    EXPECT_EQ(record.svod_vacance[0], (summary_series_input{.data_folder = "/d/своды",
                                                            .output_dir = "/d/out",
                                                            .tracked_file = not_chosen,
                                                            .no_charts = "No"}));
    // The second run differs from the first by the file picked in between; the folders are kept
    // from one run to the next.
    EXPECT_EQ(record.svod_vacance[1].tracked_file, "/d/tracked.xlsx");
}

TEST_F(window_test, time_series_of_lists_passes_the_sheet_name_as_typed) {
    pick_folder("select_folder_data_list_vacance", u"/d/списки"_s);
    pick_file("select_file_params_cols", u"/d/cols.xlsx"_s);
    // Blanks on both sides are typed on purpose. The name has to arrive with them, because a
    // sheet's name may hold blanks and a trimmed text would name another sheet.
    type_text(entry("entry_sheet_name_list_vac"), u" Вакансии "_s);
    pick_folder("select_end_folder_list_vacance", u"/d/out"_s);
    run("processing_list_vacance");

    ASSERT_EQ(record.list_vacance.size(), 1U);
    // The columns workbook is required on this tab, while the tracked one is optional and arrives
    // as not chosen.
    EXPECT_EQ(record.list_vacance[0], (list_series_input{.data_folder = "/d/списки",
                                                         .output_dir = "/d/out",
                                                         .columns_file = "/d/cols.xlsx",
                                                         .tracked_file = not_chosen,
                                                         .sheet = " Вакансии "}));
}

TEST_F(window_test, difference_passes_both_workbooks_with_their_sheet_names) {
    // File and sheet are filled alternately, and the four texts differ, so a sheet name handed
    // over with the wrong workbook would show.
    pick_file("select_first_diffrence", u"/d/1.xlsx"_s);
    type_text(entry("entry_first_sheet_name_diffrence"), u"Лист1"_s);
    pick_file("select_second_diffrence", u"/d/2.xlsx"_s);
    type_text(entry("entry_second_sheet_name_diffrence"), u"Лист 2"_s);
    pick_folder("select_end_folder_diffrence", u"/d/out"_s);
    run("processing_diffrence");

    ASSERT_EQ(record.diffrence.size(), 1U);
    EXPECT_EQ(record.diffrence[0].first_file, "/d/1.xlsx");
    EXPECT_EQ(record.diffrence[0].first_sheet, "Лист1");
    EXPECT_EQ(record.diffrence[0].second_file, "/d/2.xlsx");
    EXPECT_EQ(record.diffrence[0].second_sheet, "Лист 2");
    EXPECT_EQ(record.diffrence[0].output_dir, "/d/out");
}

TEST_F(window_test, monitoring_runs_form_one_untouched_and_the_chosen_kind_otherwise) {
    pick_folder("select_folder_data_monitoring", u"/d/ПОО"_s);
    pick_folder("select_end_folder_monitoring", u"/d/out"_s);
    // Run before a radio button is touched, which has to give Form 1.
    run("processing_monintoring");
    const std::string_view monitoring_captions[] = {
        "Форма 1 (5 строк)",
        "Форма 2 (нозологии)",
        "Форма 3 (ожидаемый выпуск)",
        "Мониторинг занятости выпускников Май 2025",
        "Мониторинг занятости выпускников Сентябрь 2025",
    };
    // Each kind is chosen once, out of order, so that neither a fixed kind nor a simple step to
    // the next one would pass. Form 1 comes last and has to be selectable again after the others.
    for (std::size_t kind : {3U, 1U, 4U, 2U, 0U}) {
        auto* radio =
            window->findChild<QRadioButton*>(u"group_rb_type_monitoring_"_s + QString::number(kind));
        ASSERT_NE(radio, nullptr);
        // The captions are in the order of the kinds, so the number in the button's name and the
        // place in the array agree.
        EXPECT_EQ(radio->text(), text_of(monitoring_captions[kind]));
        radio->click();
        run("processing_monintoring");
    }

    const monitoring_input expected{.data_folder = "/d/ПОО", .output_dir = "/d/out"};
    // Two entries for Form 1: the untouched run and the one after its radio button was pressed.
    // The other kinds have one each.
    EXPECT_EQ(record.monitoring[0], (std::vector<monitoring_input>{expected, expected}));
    for (std::size_t kind = 1; kind < monitoring_kind_count; ++kind) {
        EXPECT_EQ(record.monitoring[kind], std::vector<monitoring_input>{expected}) << "kind " << kind;
    }
}

TEST_F(window_test, a_second_press_reruns_the_job_with_the_same_choices) {
    pick_folder("select_folder_data_svod_vacance", u"/d/a"_s);
    pick_folder("select_end_folder_svod_vacance", u"/d/b"_s);
    run("processing_svod_vacance");
    run("processing_svod_vacance");
    ASSERT_EQ(record.svod_vacance.size(), 2U);
    // Equal inputs show that a run neither clears nor changes the choices it was started with.
    EXPECT_EQ(record.svod_vacance[0], record.svod_vacance[1]);
}

// ---- The required-choice message ---------------------------------------------------------

struct required_case {
    // Names the tab to run; the pickers listed with it are pressed first.
    const char* run_button;
    /// Pickers used before the press (all but at least one required picker).
    std::vector<const char*> pickers;
};

void PrintTo(const required_case& c, std::ostream* out) {
    *out << c.run_button << " after";
    for (const char* picker : c.pickers)
        *out << " " << picker;
}

// Takes the parameter through WithParamInterface, since window_test is already a GoogleTest
// fixture; TestWithParam would bring in that base a second time.
class required_choice : public window_test, public ::testing::WithParamInterface<required_case> {};

// The choices are made through the real pickers and the run is expected to be turned down. The
// answers name files and folders that need not exist, as no job opens them.
TEST_P(required_choice, a_required_picker_never_used_shows_the_message_and_calls_no_job) {
    record.file_answer = u"/d/file.xlsx"_s;
    record.folder_answer = u"/d/folder"_s;
    for (const char* picker : GetParam().pickers)
        button(picker)->click();
    // Returns quickly, because a refused run leaves nothing to wait for.
    run(GetParam().run_button);

    EXPECT_EQ(record.job_calls(), 0U);
    EXPECT_EQ(record.boxes, std::vector<outcome>{outcome::error(choose_files)});
    // The refusal must not leave the button disabled, or the user could not try again after
    // choosing.
    EXPECT_TRUE(button(GetParam().run_button)->isEnabled());
}

// The rows leave out at least one required picker, some with nothing chosen and some with a single
// gap. The lists row, for example, picks both folders and the tracked workbook but not the columns
// workbook, and is still refused.
INSTANTIATE_TEST_SUITE_P(
    tabs, required_choice,
    ::testing::Values(
        required_case{"processing_svod_portal", {}},
        // Every optional workbook and the region chosen, the output folder not.
        required_case{"processing_svod_portal",
                      {"select_file_csv_portal", "select_file_org_portal", "select_file_params",
                       "select_file_params_chosen_vac"}},
        required_case{"processing_svod_portal", {"select_end_folder_svod_portal"}},
        required_case{"processing_diff_svod_portal", {}},
        required_case{"processing_diff_svod_portal",
                      {"select_first_file_diff_svod_portal", "select_end_folder_diff_svod_portal"}},
        required_case{"processing_svod_vacance",
                      {"select_file_svod_vacance", "select_end_folder_svod_vacance"}},
        required_case{"processing_svod_vacance", {"select_folder_data_svod_vacance"}},
        required_case{"processing_list_vacance",
                      {"select_folder_data_list_vacance", "select_end_folder_list_vacance",
                       "select_file_list_vacance"}},
        required_case{"processing_diffrence", {"select_first_diffrence", "select_end_folder_diffrence"}},
        required_case{"processing_diffrence", {}},
        required_case{"processing_monintoring", {"select_end_folder_monitoring"}},
        required_case{"processing_monintoring", {}}));

// ---- Running off the window's thread ------------------------------------------------------

TEST_F(window_test, the_window_stays_alive_and_every_run_button_waits_while_a_job_runs) {
    // The test decides when the job ends: the job waits on the future until the value is set
    // below.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Set on the job's thread and read on the test's, hence atomic.
    std::atomic<bool> started{false};
    shell_hooks hooks = recording_hooks();
    // Captures the test's locals by reference, so the job has to end before the test returns.
    hooks.jobs.difference.entry = [&](const difference_input&, const run_context& context) {
        started = true;
        context.report_trace("Колледж 1.xlsx");
        context.report_progress(0.5);
        // Holds the job after its two reports, so the busy window can be looked at for as long as
        // the checks need.
        released.wait();
        return outcome::info("готово");
    };
    make_window(std::move(hooks));
    window->show();
    // Tabs count from 0, so 4 is the fifth, the difference tab. It is brought to the front because
    // the checks below ask whether widgets are visible.
    window->tabs()->setCurrentIndex(4);
    pick_file("select_first_diffrence", u"/d/1.xlsx"_s);
    pick_file("select_second_diffrence", u"/d/2.xlsx"_s);
    pick_folder("select_end_folder_diffrence", u"/d/out"_s);

    button("processing_diffrence")->click();
    // Waits until the entry has really begun. click() returns before that, as the job is started
    // on another thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));
    // The event loop keeps turning: the progress posted by the job reaches the bar.
    auto* progress = window->findChild<QProgressBar*>(u"progress"_s);
    auto* status = window->findChild<QLabel*>(u"status"_s);
    // A missing widget is noted here and the checks that need it are skipped. An assertion would
    // leave the test with the job still waiting on locals that are about to be destroyed.
    const bool found = progress != nullptr && status != nullptr;
    EXPECT_TRUE(found);
    if (found) {
        // Progress of 0.5 on a bar of 100 reads 50. It arrives through the event loop, so the test
        // has to wait for it.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return progress->maximum() == 100 && progress->value() == 50; }, 5000));
        EXPECT_TRUE(progress->isVisible());
        // A job that reports no stage shows its trace.
        EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == u"Колледж 1.xlsx"_s; }, 5000));
        EXPECT_TRUE(button("cancel")->isVisible());
    }
    EXPECT_TRUE(window->job_running());
    // The buttons of the other tabs are disabled too: one job at a time for the whole window.
    for (const char* name : run_button_names)
        EXPECT_FALSE(button(name)->isEnabled()) << name;

    // A second press while the job runs starts nothing.
    button("processing_diffrence")->click();
    // Lets the job return. From here the run can end.
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->job_running(); }, 5000));

    // Exactly one box, so the second press neither started a run nor queued one.
    EXPECT_EQ(record.boxes, std::vector<outcome>{outcome::info("готово")});
    // The buttons were still disabled while the box was up and are enabled only afterwards, so a
    // new run cannot begin behind an open box.
    EXPECT_EQ(record.buttons_disabled_at_box, std::vector<bool>{true});
    for (const char* name : run_button_names)
        EXPECT_TRUE(button(name)->isEnabled()) << name;
    if (found) {
        EXPECT_FALSE(progress->isVisible());
        // The text ends with the time taken, which differs from run to run, so only its beginning
        // is compared.
        EXPECT_TRUE(status->text().startsWith(u"Обработка завершена за "_s)) << status->text().toStdString();
    }
    EXPECT_FALSE(button("cancel")->isVisible());
}

// One way for a job to end and the boxes expected from it.
struct failing_job_case {
    // Also becomes the test's name, so it may hold only letters, digits and underscores and has to
    // differ from the other cases.
    const char* name;
    // Called on the job's thread. It may return an outcome or throw.
    std::function<outcome()> body;
    std::vector<outcome> boxes;
};

void PrintTo(const failing_job_case& c, std::ostream* out) {
    *out << c.name;
}

class failing_job : public window_test, public ::testing::WithParamInterface<failing_job_case> {};

// The series job stands in for the rest. The window has to turn an exception thrown on the job's
// thread into a box; one that got out of that thread uncaught would end the whole program.
TEST_P(failing_job, whatever_the_job_ends_with_the_window_survives_and_shows_it) {
    shell_hooks hooks = recording_hooks();
    // The body is copied into the entry, so the job's thread does not have to ask GoogleTest for
    // the parameter.
    hooks.jobs.series.entry = [body = GetParam().body](const summary_series_input&, const run_context&) {
        return body();
    };
    make_window(std::move(hooks));
    pick_folder("select_folder_data_svod_vacance", u"/d/a"_s);
    pick_folder("select_end_folder_svod_vacance", u"/d/b"_s);
    run("processing_svod_vacance");

    EXPECT_EQ(record.boxes, GetParam().boxes);
    // The button is usable again after a failure just as after a success.
    EXPECT_TRUE(button("processing_svod_vacance")->isEnabled());
}

// An error outcome is shown as it is and a silent one gives no box. The text of a std::exception
// becomes the text of an error box. Something thrown that is not a std::exception, here the number
// 42, has no text, so a general message takes its place.
INSTANTIATE_TEST_SUITE_P(
    outcomes, failing_job,
    ::testing::Values(failing_job_case{"error_box",
                                       [] { return outcome::error("Не найдено значение ('Вакансия',)"); },
                                       {outcome::error("Не найдено значение ('Вакансия',)")}},
                      failing_job_case{"no_box", [] { return outcome::silent(); }, {}},
                      failing_job_case{"std_exception",
                                       []() -> outcome { throw std::runtime_error("диск переполнен"); },
                                       {outcome::error("диск переполнен")}},
                      failing_job_case{"anything_else",
                                       []() -> outcome { throw 42; },
                                       {outcome::error("Непредвиденная ошибка: обработка прервана")}}),
    [](const ::testing::TestParamInfo<failing_job_case>& case_info) {
        // Gives tests names such as failing_job/no_box instead of numbers.
        return std::string(case_info.param.name);
    });

// ---- Progress, cancel, closing and the outcome in the status bar ------------------------------

/// A job of the difference tab that reports stages until it is released or cancelled, and what
/// the window showed meanwhile.
class staged_job : public window_test {
  protected:
    // Replaces the base's SetUp completely: the window is built once, with the staged job in its
    // hooks.
    void SetUp() override {
        shell_hooks hooks = recording_hooks();
        // Runs on the job's thread and reaches the fixture through this, which is why the flags it
        // reads and writes are atomic.
        hooks.jobs.difference.entry = [this](const difference_input&, const run_context& context) {
            // Two stages that run to their ends; then the job waits, at the bar's furthest point.
            const run_context first = context.stage("Чтение таблиц", 0.0, 0.4, work_unit::sheets);
            first.report_work(2, 2);
            // Takes over at 0.4, where the first stage ended. Reporting 10 of 10 brings the whole
            // run to 1.0.
            const run_context second = context.stage("Запись книги разницы", 0.4, 1.0, work_unit::rows);
            second.report_work(10, 10);
            // Set after both stages have been reported, so a test that has seen it knows the job
            // is in the loop below.
            reported = true;
            // The job can leave this loop in two ways: released becomes true, or report_work does
            // not return because the run was cancelled. With past_last_check set the second way is
            // closed, and a stop request no longer has an effect.
            while (!released) {
                if (!past_last_check)
                    second.report_work(10, 10);  // checks for cancellation
                // A short pause, so that the loop does not keep a processor busy while a
                // cancellation is still noticed within a few milliseconds.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return outcome::info("готово");
        };
        // Records the folder instead of opening a file manager. The returned value tells the
        // window whether the system could show it.
        hooks.open_folder = [this](const QString& folder) {
            opened.push_back(folder);
            return folder_opens;
        };
        make_window(std::move(hooks));
        // The tests ask for visibility and close the window, which needs a window that is on
        // screen.
        window->show();
        // The difference tab, whose job this is, as the user would have it in front of them.
        window->tabs()->setCurrentIndex(4);
        pick_file("select_first_diffrence", u"/d/1.xlsx"_s);
        pick_file("select_second_diffrence", u"/d/2.xlsx"_s);
        // A real folder, unlike the two workbooks: it is the one the status bar offers to open.
        pick_folder("select_end_folder_diffrence", text_of(output.path().string()));
    }
    // Releases the job before the window goes. After a failed test the job may still be in its
    // loop and, past its last check, would not leave it in any other way.
    void TearDown() override {
        released = true;
        window_test::TearDown();
    }

    // Returns with the job still running and both stages reported. The wait is the helper's own
    // assertion, so a test that calls it is not ended by a time-out here.
    void start() {
        button("processing_diffrence")->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return reported.load(); }, 5000));
    }
    QProgressBar* progress() const { return window->findChild<QProgressBar*>(u"progress"_s); }
    /// Answers the open stop question with one of its buttons, as the user would.
    void answer_stop(QMessageBox::StandardButton answer) {
        // close() returns while the question is still open, so the test can answer it from its own
        // code. Without an open question the assertion leaves the helper before the pointer is
        // used.
        QMessageBox* question = window->open_stop_question();
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->isVisible());
        // The wording is checked with each answer, so no test needs a check of its own for it.
        EXPECT_EQ(question->text(), stop_question());
        question->button(answer)->click();
    }
    // Counts the visible questions only, as one that was answered may stay a hidden child of the
    // window for a while.
    int open_questions() const {
        int count = 0;
        for (const QMessageBox* box : window->findChildren<QMessageBox*>(u"stop_question"_s))
            count += box->isVisible() ? 1 : 0;
        return count;
    }
    QLabel* status() const { return window->findChild<QLabel*>(u"status"_s); }

    // Exists for as long as the fixture, so the path remains that of a real folder when the status
    // bar offers it.
    orvella::testing::temp_folder output;
    // Shared between the job's thread and the test's, like the two flags below.
    std::atomic<bool> reported{false};
    std::atomic<bool> released{false};
    /// The job no longer checks for cancellation, as a run past its last check.
    std::atomic<bool> past_last_check{false};
    // Folders the window asked to have opened, in order.
    std::vector<QString> opened;
    // Set to false by a test to imitate a system that has no program for showing folders.
    bool folder_opens = true;
};

TEST_F(staged_job, the_bar_shows_the_stage_and_never_reads_100_before_the_outcome) {
    // The job keeps running after this, so the bar can be read at its furthest point.
    start();
    QProgressBar* bar = progress();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return status()->text() == u"Запись книги разницы… 10 из 10 строк"_s; }, 5000));
    // Every stage ran to its end, and still the bar stops short of it.
    QTest::qWait(300);
    // The job has reported 1.0, which on this scale would be 100. The bar is held at 99, as 100
    // would tell the user that the result is there while the job has not returned.
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 99);
    // Matches 0:00 to 0:09, so the check holds however long the waits above took within the first
    // ten seconds.
    EXPECT_TRUE(window->findChild<QLabel*>(u"elapsed"_s)->text().startsWith(u"0:0"_s));
    released = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->job_running(); }, 5000));
    EXPECT_EQ(record.boxes, std::vector<outcome>{outcome::info("готово")});
    // The bar belongs to the run and disappears with it.
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(staged_job, cancel_stops_the_job_with_one_box_and_keeps_the_outcome_in_the_status_bar) {
    start();
    QPushButton* cancel = button("cancel");
    ASSERT_TRUE(cancel->isVisible());
    // Only asks for the stop. The job notices at its next report_work, so the end still has to be
    // waited for.
    cancel->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->job_running(); }, 5000));
    // A cancelled run gives a single box of the stopped kind, not an error and not the job's own
    // result.
    EXPECT_EQ(record.boxes, std::vector<outcome>{outcome::stopped(messages::run_cancelled)});
    // Pins the wording: the message promises that nothing was written, which the test of the real
    // summary run checks on disk.
    EXPECT_EQ(messages::run_cancelled,
              "Обработка отменена. Ничего не записано: файлы прежних обработок остались без изменений.");
    EXPECT_EQ(status()->text(), u"Обработка отменена, ничего не записано"_s);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_TRUE(button("processing_diffrence")->isEnabled());

    // The status bar offers the output folder until the next run.
    QPushButton* open_folder = button("open_folder");
    ASSERT_TRUE(open_folder->isVisible());
    open_folder->click();
    // The folder arrives as the picker gave it, in the form with "/".
    EXPECT_EQ(opened, std::vector<QString>{text_of(output.path().string())});
}

TEST_F(staged_job, the_status_bar_shows_the_outcome_on_its_own_tab_and_says_when_a_folder_will_not_open) {
    start();
    // The running job stays in view on every tab: its cancel button too.
    window->tabs()->setCurrentIndex(0);
    EXPECT_TRUE(button("cancel")->isVisible());
    // The run ends while another tab is in front, which is what the next checks are about.
    released = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->job_running(); }, 5000));
    // The outcome and its folder belong to the difference tab.
    EXPECT_TRUE(status()->text().isEmpty()) << status()->text().toStdString();
    EXPECT_FALSE(button("open_folder")->isVisible());
    window->tabs()->setCurrentIndex(4);
    // Going back to the tab shows the kept outcome again, so it was hidden and not lost.
    EXPECT_TRUE(status()->text().startsWith(u"Обработка завершена за "_s)) << status()->text().toStdString();
    ASSERT_TRUE(button("open_folder")->isVisible());
    // A second foreign tab, to show that the outcome stays hidden there too and not just on the
    // tab that was open when the run ended.
    window->tabs()->setCurrentIndex(1);
    EXPECT_TRUE(status()->text().isEmpty());
    window->tabs()->setCurrentIndex(4);

    // Changed after the run: the hook reads the member at the moment of the press.
    folder_opens = false;
    button("open_folder")->click();
    // The first box is the job's own result, the second the complaint about the folder.
    ASSERT_EQ(record.boxes.size(), 2U);
    EXPECT_EQ(
        record.boxes.back(),
        outcome::error("Не удалось открыть папку «" +
                       QDir::toNativeSeparators(text_of(output.path().string())).toStdString() +
                       "»: система не нашла программы, которая её показывает. Откройте папку вручную."));
}

TEST_F(staged_job, closing_the_window_during_a_run_asks_and_stopping_ends_the_program) {
    start();
    // Answered "no": the run goes on and the window stays. A second close while the question is
    // open asks nothing more.
    window->close();
    window->close();
    // Two closes, one visible question: the second close has to find the one that is open.
    EXPECT_EQ(open_questions(), 1);
    answer_stop(QMessageBox::No);
    // Lets the event loop turn, so that a window which wrongly went on closing or cancelling would
    // have done so before the checks.
    QTest::qWait(100);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->job_running());
    // The pointer is cleared with the answer, so the next close asks anew.
    EXPECT_EQ(window->open_stop_question(), nullptr);

    // Answered "yes": the run is cancelled and the window closes once it has stopped, without a box.
    window->close();
    // The answer cancels the run, but the window cannot go yet: it has to outlive the job's
    // thread.
    answer_stop(QMessageBox::Yes);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->isVisible(); }, 5000));
    EXPECT_FALSE(window->job_running());
    // The cancelled run would normally show its box. A window that is closing keeps it back, as
    // the user has just confirmed the stop.
    EXPECT_TRUE(record.boxes.empty());
    // The flag is still false, so the loop was left through report_work and the cancellation did
    // reach the job.
    EXPECT_FALSE(released.load()) << "the job ended by the cancellation, not by finishing";
}

TEST_F(staged_job, a_run_that_ends_while_the_stop_question_is_open_takes_it_away_and_shows_its_outcome) {
    start();
    window->close();
    // Asserted, because the rest of the test is about a question that is open.
    ASSERT_EQ(open_questions(), 1);
    // The run ends behind the question: what it asks (stop, nothing written) no longer holds.
    released = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->job_running(); }, 5000));
    EXPECT_EQ(open_questions(), 0);
    EXPECT_EQ(window->open_stop_question(), nullptr);
    // The result is shown as usual, although the question had been open when it came.
    EXPECT_EQ(record.boxes, std::vector<outcome>{outcome::info("готово")});
    // The question was taken away and not answered, so the close it belonged to is dropped and the
    // window stays.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(status()->text().startsWith(u"Обработка завершена за "_s)) << status()->text().toStdString();
    // With no run the window closes at once.
    EXPECT_TRUE(window->close());
}

TEST_F(staged_job, a_run_past_its_last_check_when_stop_is_answered_shows_what_it_wrote_before_closing) {
    start();
    // From now on the job no longer calls report_work, so the stop confirmed below cannot reach
    // it.
    past_last_check = true;
    window->close();
    answer_stop(QMessageBox::Yes);
    QTest::qWait(100);
    // The window waits for the job although the stop was confirmed; closing now would hide what
    // the run is still writing.
    EXPECT_TRUE(window->job_running());
    released = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->isVisible(); }, 5000));
    // The run ended by finishing, so its box is shown before the window closes. This differs from
    // a run that was really cancelled on closing, which shows none.
    EXPECT_EQ(record.boxes, std::vector<outcome>{outcome::info("готово")});
}

TEST_F(staged_job, esc_cancels_the_run_and_the_keyboard_returns_to_the_run_button_after_the_box) {
    // Qt gives keyboard focus only within an active window, so without this wait focusWidget()
    // could be null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QPushButton* run = button("processing_diffrence");
    // The focus is set as if the user had reached the button with Tab.
    run->setFocus(Qt::TabFocusReason);
    QTest::keyClick(run, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return reported.load(); }, 5000));
    // The run button is disabled during the run, so the focus has to have moved to some other
    // widget; Esc is sent to whichever has it.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->job_running(); }, 5000));
    EXPECT_EQ(record.boxes, std::vector<outcome>{outcome::stopped(messages::run_cancelled)});
    // The focus comes back to the button that started the run, so a keyboard user can press it
    // again without searching.
    EXPECT_EQ(QApplication::focusWidget(), run);
}

TEST_F(window_test, a_window_closed_without_a_run_closes_at_once_without_a_question) {
    window->show();
    // close() tells whether the window accepted. No question was created, not even a hidden one.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->findChildren<QMessageBox*>().empty());
}

// ---- The real summary run cancelled from the window --------------------------------------------

TEST_F(window_test, cancelling_a_real_summary_run_writes_nothing_and_leaves_earlier_outputs) {
    orvella::testing::temp_folder folder;
    const fs::path out = folder / "итог";
    fs::create_directories(out);
    // An output of an earlier run, in the folder the cancelled run is to write to. Its name has
    // the form the list workbook gets.
    const fs::path earlier = out / "Вакансии по региону от 09_12_2026.xlsx";
    write_table(earlier, make_table({"Вакансия"}, {{"Повар"}}));
    // The sheet's contents are kept for the comparison at the end; the file's name alone would not
    // show that it had been overwritten.
    const std::string earlier_bytes = orvella::testing::read_zip_part(earlier, "xl/worksheets/sheet1.xml");

    // The real job, held at the start of the lists workbook until the test has pressed "Отменить".
    std::promise<void> reached;
    // Two promises make the order certain: the job tells that it has reached the writing, and the
    // test tells that cancel has been pressed.
    std::promise<void> pressed;
    std::shared_future<void> pressed_future = pressed.get_future().share();
    // Lets only the first matching report stop the job. exchange(true) returns the old value, so a
    // second report finds true and passes; setting the promise twice would throw.
    std::atomic<bool> held{false};
    shell_hooks hooks = recording_hooks();
    // Wraps the real job instead of replacing it: it gets a copy of the run's context in which the
    // status callback alone is different.
    hooks.jobs.summary.entry = [&](const portal_run_input& input, const run_context& context) {
        run_context spied = context;
        // The original callback is copied into forward, as the member it came from is being
        // replaced.
        spied.status = [&, forward = context.status](const run_status& status) {
            // Passed on first, so the window shows the stage before the job is held in it.
            forward(status);
            if (status.text.starts_with("Запись списка вакансий") && !held.exchange(true)) {
                reached.set_value();
                // The job stands still inside its own status report, at a point where its
                // calculations are done and the workbook is about to be written.
                pressed_future.wait();
            }
        };
        return jobs::standard_jobs().summary.entry(input, spied);
    };
    make_window(std::move(hooks));
    const auto qt = [](const fs::path& path) { return text_of(path.string()); };
    pick_file("select_file_csv_portal", qt(orvella::testing::data_file("portal_svod/export_small.csv")));
    type_text(entry("entry_region"), u"Республика Энск"_s);
    pick_folder("select_end_folder_svod_portal", qt(out));
    // Pressed directly, because run() would wait for the end of a job that is being held.
    button("processing_svod_portal")->click();
    // Taken after the press without a loss: a promise already fulfilled keeps its value for the
    // future.
    auto reached_future = reached.get_future();
    // Asks the future with a wait of zero seconds, so the event loop goes on between the tries. A
    // plain wait would block the window's thread.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return reached_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        20000));
    // Has to come before the release. In the other order the job could run past its checks before
    // the cancellation was there.
    button("cancel")->click();
    pressed.set_value();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->job_running(); }, 20000));

    EXPECT_EQ(record.boxes, std::vector<outcome>{outcome::stopped(messages::run_cancelled)});
    // Searched with its subfolders, so a temporary or half-written file left in one of them would
    // show too.
    std::vector<std::string> left;
    for (const auto& item : fs::recursive_directory_iterator(out))
        left.push_back(fs::relative(item.path(), out).string());
    EXPECT_EQ(left, std::vector<std::string>{"Вакансии по региону от 09_12_2026.xlsx"});
    // Same name and same sheet contents: the earlier output was neither replaced nor rewritten.
    EXPECT_EQ(orvella::testing::read_zip_part(earlier, "xl/worksheets/sheet1.xml"), earlier_bytes);
}

// ---- Small screens and the keyboard -------------------------------------------------------------

const char* const tab_run_buttons[] = {"processing_svod_portal",  "processing_diff_svod_portal",
                                       "processing_svod_vacance", "processing_list_vacance",
                                       "processing_diffrence",    "processing_monintoring"};

// The parameter is the screen's width and height, from which the window's own size is worked out.
class small_screen : public window_test, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(small_screen, every_text_wraps_to_its_page_and_no_page_scrolls_sideways) {
    if (offscreen_fonts_differ_from_the_screen())
        GTEST_SKIP() << "Qt's offscreen platform on Windows lays text out with fonts other than the screen's";
    // Logical sizes: 1280x720 is also a 1920x1080 screen at 150 % scaling.
    const auto [width, height] = GetParam();
    // The window gets the size the program would give it on that screen, not the size of the
    // screen itself.
    const window_placement placement = window_geometry(width, height);
    window->resize(placement.width, placement.height);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTabWidget* tabs = window->tabs();
    for (int index = 0; index < tabs->count(); ++index) {
        SCOPED_TRACE(tabs->tabText(index).toStdString());
        tabs->setCurrentIndex(index);
        // Changing the tab leaves the new page's layout to the event loop; measuring before it has
        // turned would read old sizes.
        QApplication::processEvents();
        auto* area = qobject_cast<QScrollArea*>(tabs->widget(index));
        ASSERT_NE(area, nullptr);
        // A maximum of 0 means the page has nothing to scroll sideways.
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
        const int page_width = area->viewport()->width();
        // The check above could pass while a single widget is cut off inside the page, so the
        // right edges are measured as well.
        for (QWidget* shown : area->widget()->findChildren<QWidget*>()) {
            // A hidden widget has no place worth measuring, and the scroll bars are not part of
            // the page's text.
            if (!shown->isVisible() || qobject_cast<QScrollBar*>(shown) != nullptr)
                continue;
            // The widget's right edge in the coordinates of the visible area: one that starts at
            // 20 and is 300 wide gives 320. mapTo takes care of the widgets nested in between.
            const int right = shown->mapTo(area->viewport(), QPoint(shown->width(), 0)).x();
            EXPECT_LE(right, page_width) << shown->objectName().toStdString();
        }
        for (QLabel* label : area->widget()->findChildren<QLabel*>(u"description"_s)) {
            // The whole text is shown: the label is as high as its wrapped lines need.
            EXPECT_TRUE(label->wordWrap());
            // heightForWidth tells how high the wrapped text is at the label's present width; a
            // lower label would cut its last lines.
            EXPECT_LE(label->heightForWidth(label->width()), label->height());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(sizes, small_screen, ::testing::Values(std::pair{1280, 720}, std::pair{1366, 768}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& size) {
                             // Names the tests 1280x720 and 1366x768, which GoogleTest accepts
                             // since they hold only letters and digits.
                             return std::to_string(size.param.first) + "x" +
                                    std::to_string(size.param.second);
                         });

TEST_F(window_test, on_a_1366_by_768_screen_every_caption_is_read_and_every_run_button_reached) {
    if (offscreen_fonts_differ_from_the_screen())
        GTEST_SKIP() << "Qt's offscreen platform on Windows lays text out with fonts other than the screen's";
    const window_placement placement = window_geometry(1366, 768);
    // Pins the size the rest of the test depends on, so a change in the sizing rule shows here and
    // not as a puzzling layout failure.
    ASSERT_EQ(placement.text(), "846x537+260+115");
    window->resize(placement.width, placement.height);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTabWidget* tabs = window->tabs();
    QTabBar* bar = tabs->tabBar();

    // All seven captions in full, one tab under the other, the whole bar inside the window.
    const QRect window_area = window->rect();
    for (int index = 0; index < tabs->count(); ++index) {
        const QRect tab = bar->tabRect(index);
        // size() counts line breaks, so a caption in two lines is measured as two lines high and
        // as wide as its longer one.
        const QSize caption = bar->fontMetrics().size(0, tabs->tabText(index));
        EXPECT_GE(tab.width(), caption.width()) << index;
        EXPECT_GE(tab.height(), caption.height()) << index;
        // tabRect is given in the bar's coordinates; it is moved into the window's before the two
        // are compared.
        const QRect in_window(bar->mapTo(window.get(), tab.topLeft()), tab.size());
        EXPECT_TRUE(window_area.contains(in_window)) << index;
    }

    // The bar's place before any scrolling, to be compared after each page has scrolled.
    const QPoint bar_place = bar->mapTo(window.get(), QPoint(0, 0));
    // Six job tabs. The seventh is the About tab, which has no run button.
    for (int index = 0; index < 6; ++index) {
        SCOPED_TRACE(index);
        tabs->setCurrentIndex(index);
        QApplication::processEvents();
        auto* page = qobject_cast<QScrollArea*>(tabs->currentWidget());
        ASSERT_NE(page, nullptr);
        QPushButton* run_button = button(tab_run_buttons[index]);
        // Scrolls the page just far enough, as a user would to reach the button.
        page->ensureWidgetVisible(run_button);
        QApplication::processEvents();
        // The button's rectangle as seen in the visible area. It has to lie inside completely, so
        // a button half under the edge fails.
        const QRect in_viewport(run_button->mapTo(page->viewport(), QPoint(0, 0)), run_button->size());
        EXPECT_TRUE(page->viewport()->rect().contains(in_viewport));
        // The page scrolled, the tab bar stayed where it was.
        EXPECT_EQ(bar->mapTo(window.get(), QPoint(0, 0)), bar_place);
        EXPECT_TRUE(bar->isVisible());
    }
    // A page opens at its own place: one never scrolled, at its top.
    tabs->setCurrentIndex(6);
    // Scrolling the other pages must not carry over to this one, which is opened here for the
    // first time in the test.
    EXPECT_EQ(qobject_cast<QScrollArea*>(tabs->currentWidget())->verticalScrollBar()->value(), 0);
}

// A tab, counted from 0, and the widgets the Tab key is expected to stop at.
struct tab_order_case {
    int tab;
    std::vector<const char*> order;  // from the first step to the run button
};

// Printed from 1, as the tabs are counted on screen: index 0 is "tab 1".
void PrintTo(const tab_order_case& c, std::ostream* out) {
    *out << "tab " << c.tab + 1;
}

class tab_order : public window_test, public ::testing::WithParamInterface<tab_order_case> {};

// Starts in the first step and presses Tab once for each further name, so seven names take six
// presses.
TEST_P(tab_order, tab_goes_through_the_numbered_steps_to_the_run_button) {
    window->show();
    // Without an active window setFocus would not take effect and the key presses would have no
    // target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->tabs()->setCurrentIndex(GetParam().tab);
    const std::vector<const char*>& order = GetParam().order;
    QWidget* first = window->findChild<QWidget*>(QString::fromLatin1(order.front()));
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    std::vector<std::string> visited{first->objectName().toStdString()};
    for (std::size_t step = 1; step < order.size(); ++step) {
        // The key goes to the widget that has the focus now, so after a wrong stop the walk
        // continues from there and the failure shows the path really taken.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    // Both lists are compared as a whole, so an extra stop, a missing one and two swapped ones are
    // told apart.
    EXPECT_EQ(visited, std::vector<std::string>(order.begin(), order.end()));
}

// The order is that of the steps on the page and not of the kinds of widget: on the first tab the
// region's field comes between two pickers. On the monitoring tab one radio button stands for the
// group, and Tab goes from it straight to the folder picker.
INSTANTIATE_TEST_SUITE_P(
    tabs, tab_order,
    ::testing::Values(tab_order_case{0,
                                     {"select_file_csv_portal", "select_file_org_portal", "entry_region",
                                      "select_file_params", "select_file_params_chosen_vac",
                                      "select_end_folder_svod_portal", "processing_svod_portal"}},
                      tab_order_case{
                          1,
                          {"select_first_file_diff_svod_portal", "select_second_file_diff_svod_portal",
                           "select_end_folder_diff_svod_portal", "mode_region_value",
                           "processing_diff_svod_portal"}},
                      tab_order_case{2,
                                     {"select_folder_data_svod_vacance", "select_file_svod_vacance",
                                      "select_end_folder_svod_vacance", "processing_svod_vacance"}},
                      tab_order_case{3,
                                     {"select_folder_data_list_vacance", "select_file_params_cols",
                                      "entry_sheet_name_list_vac", "select_file_list_vacance",
                                      "select_end_folder_list_vacance", "processing_list_vacance"}},
                      tab_order_case{4,
                                     {"select_first_diffrence", "entry_first_sheet_name_diffrence",
                                      "select_second_diffrence", "entry_second_sheet_name_diffrence",
                                      "select_end_folder_diffrence", "processing_diffrence"}},
                      tab_order_case{5,
                                     {"group_rb_type_monitoring_0", "select_folder_data_monitoring",
                                      "select_end_folder_monitoring", "processing_monintoring"}}));

TEST_F(window_test, the_keyboard_starts_in_the_first_step_presses_with_enter_and_switches_tabs) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The window chooses the first focus itself; the test sets none.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), u"select_file_csv_portal"_s);

    // Enter on the focused picker opens its dialog, as Space does.
    record.file_answer = u"/d/a.csv"_s;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // One filter recorded means the key opened the dialog once, not once for the press and again
    // for the release.
    EXPECT_EQ(record.file_filters, std::vector<QString>{csv_filters()});
    EXPECT_EQ(choice_shown(*window, "select_file_csv_portal"), QDir::toNativeSeparators(u"/d/a.csv"_s));

    // Sent to the focused widget, which has to let the shortcut through to the tabs.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(window->tabs()->currentIndex(), 1);
    // Shift with Tab reaches a widget as the key Backtab, so this is Ctrl+Shift+Tab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
}

// ---- Qt's own texts in Russian, and the About tab's account of this version --------------------

TEST(window_translations, qt_dialogs_and_menus_speak_russian_when_the_translations_are_installed) {
    // Returns the path of the file that was loaded, or an empty text when there is none. In that
    // case the test is skipped, since the translations are not part of every installation.
    const QString loaded = install_translations(*QCoreApplication::instance());
    if (loaded.isEmpty())
        GTEST_SKIP() << "Qt's Russian translations (qt6-translations-l10n) are not installed";
    EXPECT_TRUE(loaded.endsWith(u"qtbase_ru.qm"_s)) << loaded.toStdString();
    // The text areas' context menu and the file dialog's buttons.
    EXPECT_EQ(QCoreApplication::translate("QWidgetTextControl", "&Copy"), u"&Копировать"_s);
    // translate() gives back the source text when it finds no translation, so a different text is
    // proof enough.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), u"Look in:"_s);
}

/// Which jobs the window is given: the recording hooks' (every job), this version's, or this
/// version's without the lists series (a tab that does not work yet).
enum class about_jobs { every_job, this_version, without_lists };

// A set of jobs and the lines expected in the About text.
struct about_case {
    const char* name;
    about_jobs jobs;
    std::vector<const char*> lines;  // lines the About text holds, without their indent
};

void PrintTo(const about_case& c, std::ostream* out) {
    *out << c.name;
}

class about_text : public window_test, public ::testing::WithParamInterface<about_case> {};

// The About text is made from the jobs the window is given, so the test changes the jobs and reads
// the text. No run button is pressed here.
TEST_P(about_text, names_the_tabs_that_work_in_this_version) {
    shell_hooks hooks = recording_hooks();
    // Covers both other cases; the one without the lists series then removes that entry from the
    // same table.
    if (GetParam().jobs != about_jobs::every_job)
        hooks.jobs = jobs::standard_jobs();
    // A job without an entry is how the window learns that a tab does not work yet.
    if (GetParam().jobs == about_jobs::without_lists)
        hooks.jobs.lists.entry = nullptr;
    make_window(std::move(hooks));
    QLabel* about = nullptr;
    // The loop leaves the last label of that name on the page, which is the one the text is read
    // from.
    for (QLabel* label : window->tabs()->widget(6)->findChildren<QLabel*>(u"description"_s))
        about = label;
    ASSERT_NE(about, nullptr);
    QStringList lines;
    // The lines are indented with blanks, which are cut off before the comparison.
    for (const QString& line : about->text().split(u'\n'))
        lines << line.trimmed();
    // Looks for the expected lines only: their order and the lines around them are not checked
    // here.
    for (const char* expected : GetParam().lines)
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected;
}

// With the lists series missing the five other tabs are named, each in one line even where the
// tab's own caption has a line break. Once every job has an entry, a single sentence replaces the
// list.
INSTANTIATE_TEST_SUITE_P(
    versions, about_text,
    ::testing::Values(
        about_case{"without_lists",
                   about_jobs::without_lists,
                   {"В этой версии работают вкладки:", "«Свод Работа в России»", "«Динамика Работа в России»",
                    "«Создание временных рядов по сводам»", "«Разница 2 таблиц»",
                    "«Обработка мониторингов трудоустройства выпускников»",
                    "Остальные вкладки появятся в следующих версиях."}},
        about_case{"this_version", about_jobs::this_version, {"В этой версии работают все вкладки."}},
        about_case{"every_job", about_jobs::every_job, {"В этой версии работают все вкладки."}}),
    [](const ::testing::TestParamInfo<about_case>& case_info) { return std::string(case_info.param.name); });

TEST_F(window_test, jobs_this_version_lacks_keep_their_run_buttons_disabled) {
    // The program's own hooks, with real job entries. The box and the dialogs are replaced, so
    // that nothing waits for a user; the settings stay where the test mode set at the start puts
    // them.
    shell_hooks hooks = default_hooks();
    hooks.show_box = recording_box();
    hooks.dialogs = recording_dialogs();
    make_window(std::move(hooks));
    for (const char* name : run_button_names) {
        // The monitoring tab starts on Form 1, which this version runs.
        const bool available = std::string_view(name) == "processing_diffrence" ||
                               std::string_view(name) == "processing_svod_portal" ||
                               std::string_view(name) == "processing_diff_svod_portal" ||
                               std::string_view(name) == "processing_svod_vacance" ||
                               std::string_view(name) == "processing_list_vacance" ||
                               std::string_view(name) == "processing_monintoring";
        // The two checks belong together: an enabled button has no tooltip, and a disabled one has
        // to explain itself with one.
        EXPECT_EQ(button(name)->isEnabled(), available) << name;
        EXPECT_EQ(button(name)->toolTip().isEmpty(), available) << name;
    }
}

TEST_F(window_test, a_monitoring_kind_without_a_job_disables_the_run_button_only_while_chosen) {
    shell_hooks hooks = recording_hooks();
    // Kind 3, counted from 0. at() throws if the table is shorter.
    hooks.jobs.monitoring.kinds.at(3).entry = nullptr;
    make_window(std::move(hooks));
    EXPECT_TRUE(button("processing_monintoring")->isEnabled());
    // The button follows the chosen kind and not the tab as a whole: kind 3 disables it, and kind
    // 4 right after enables it again.
    window->findChild<QRadioButton*>(u"group_rb_type_monitoring_3"_s)->click();
    EXPECT_FALSE(button("processing_monintoring")->isEnabled());
    window->findChild<QRadioButton*>(u"group_rb_type_monitoring_4"_s)->click();
    EXPECT_TRUE(button("processing_monintoring")->isEnabled());
}

TEST_F(window_test, a_tab_its_page_and_its_radio_buttons_come_from_the_job_row) {
    // What the row says is what the window shows: the tab's caption, the page's description, a
    // step's caption, and a kind added to the table with its radio button, which runs its entry.
    shell_hooks hooks = recording_hooks();
    // Changed before the window is built, since the window takes its texts from the table it is
    // given.
    hooks.jobs.series.caption = "Ряды\nпо сводам";
    hooks.jobs.series.description = {"Первая строка", "Вторая строка"};
    hooks.jobs.series.options.front().picker.caption = "1) Папка сводов";
    // record_into keeps a reference to this vector, so no run may start after the test's body has
    // ended.
    std::vector<monitoring_input> added;
    // Added at the end of the five existing kinds, so its radio button gets the number 5.
    hooks.jobs.monitoring.kinds.push_back({"form9", "Форма 9", record_into(added)});
    make_window(std::move(hooks));

    EXPECT_EQ(window->tabs()->tabText(2), u"Ряды\nпо сводам"_s);
    // The first line is put there by the window; the two from the table follow, one line each.
    EXPECT_EQ(window->tabs()->widget(2)->findChild<QLabel*>(u"description"_s)->text(),
              u"Тавирна\nПервая строка\nВторая строка"_s);
    EXPECT_EQ(button("select_folder_data_svod_vacance")->text(), u"1) Папка сводов"_s);

    auto* added_kind = window->findChild<QRadioButton*>(u"group_rb_type_monitoring_5"_s);
    ASSERT_NE(added_kind, nullptr);
    EXPECT_EQ(added_kind->text(), u"Форма 9"_s);
    window->tabs()->setCurrentIndex(5);
    added_kind->click();
    // One answer serves both folder pickers, which is why the input below names the same folder
    // twice.
    record.folder_answer = u"/данные"_s;
    button("select_folder_data_monitoring")->click();
    button("select_end_folder_monitoring")->click();
    button("processing_monintoring")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->job_running(); }, 5000));
    ASSERT_EQ(added.size(), 1U);
    EXPECT_EQ(added[0], (monitoring_input{.data_folder = "/данные", .output_dir = "/данные"}));
    // The run reached the added entry alone. A window that clamped the kind to the five it knows
    // would have filled one of these.
    for (const auto& calls : record.monitoring)
        EXPECT_TRUE(calls.empty());
}

TEST_F(window_test, monitoring_kinds_three_and_four_run_the_real_2025_monitorings) {
    orvella::testing::temp_folder data;
    orvella::testing::temp_folder out;
    // A folder with nothing but a lock file: each run writes its errors workbook and reports that no
    // workbook was accepted.
    std::ofstream(data / "~$book.xlsx") << "lock";
    shell_hooks hooks = recording_hooks();
    // Puts the real entries back, while the dialogs, the box and the settings file stay those of
    // the fixture.
    hooks.jobs = jobs::standard_jobs();
    make_window(std::move(hooks));
    pick_folder("select_folder_data_monitoring", qt_path(data.path()));
    pick_folder("select_end_folder_monitoring", qt_path(out.path()));
    // Both runs write into the same folder; the month in the file names keeps their outputs apart.
    for (const char* kind : {"group_rb_type_monitoring_3", "group_rb_type_monitoring_4"}) {
        window->findChild<QRadioButton*>(QString::fromUtf8(kind))->click();
        EXPECT_TRUE(button("processing_monintoring")->isEnabled()) << kind;
        run("processing_monintoring");
    }
    const outcome none_accepted = outcome::error(
        "Не найдено ни одного файла БЕЗ ошибок. Откройте файл с ошибками и исправьте указанные ошибки!");
    EXPECT_EQ(record.boxes, (std::vector<outcome>{none_accepted, none_accepted}));
    std::vector<std::string> written;
    for (const auto& item : fs::directory_iterator(out.path())) {
        // u8string gives UTF-8 on each platform. Its characters are copied into a plain string, so
        // the names can be compared with the literals below.
        const std::u8string name = item.path().filename().u8string();
        written.emplace_back(name.begin(), name.end());
    }
    // A directory is listed in no fixed order. Sorted by bytes, "Май" comes before "Сентябрь".
    std::sort(written.begin(), written.end());
    ASSERT_EQ(written.size(), 2U);
    // The rest of the name changes with the day of the run, so only its beginning is compared.
    EXPECT_TRUE(written[0].starts_with("ОШИБКИ Май 2025 от ")) << written[0];
    EXPECT_TRUE(written[1].starts_with("ОШИБКИ Сентябрь 2025 от ")) << written[1];
}

// ---- The real difference job ---------------------------------------------------------------

TEST_F(window_test, the_difference_tab_runs_the_real_job_to_its_end) {
    // Holds the two inputs and the output folder, and is removed when the test ends.
    orvella::testing::temp_folder folder;
    const fs::path first = folder / "первая.xlsx";
    const fs::path second = folder / "вторая.xlsx";
    const fs::path out = folder / "итог";
    fs::create_directories(out);  // the folder dialog returns an existing folder
    // Two small tables with the same rows and different numbers, 10 against 15 and 4 against 2, so
    // there is a difference to write.
    write_table(first, make_table({"Показатель", "Значение"}, {{"Вакансии", 10}, {"Резюме", 4}}));
    write_table(second, make_table({"Показатель", "Значение"}, {{"Вакансии", 15}, {"Резюме", 2}}));

    shell_hooks hooks = recording_hooks();
    hooks.jobs = jobs::standard_jobs();
    make_window(std::move(hooks));
    pick_file("select_first_diffrence", qt_path(first));
    // The name of the sheet in the workbooks written above; the job looks for the sheet by this
    // text.
    type_text(entry("entry_first_sheet_name_diffrence"), u"Sheet1"_s);
    pick_file("select_second_diffrence", qt_path(second));
    type_text(entry("entry_second_sheet_name_diffrence"), u"Sheet1"_s);
    pick_folder("select_end_folder_diffrence", qt_path(out));
    run("processing_diffrence");

    EXPECT_EQ(record.boxes, std::vector<outcome>{outcome::info("Таблицы успешно обработаны")});
    std::vector<std::string> written;
    // Keeps the listing from throwing if the folder is not there; the count below then fails with
    // a clear message.
    if (fs::exists(out)) {
        for (const auto& item : fs::directory_iterator(out)) {
            const std::u8string name = item.path().filename().u8string();
            written.emplace_back(name.begin(), name.end());
        }
    }
    // One workbook and nothing beside it, so no temporary file was left behind.
    ASSERT_EQ(written.size(), 1U);
    EXPECT_TRUE(written[0].starts_with("Разница между 2 таблицами ")) << written[0];
    EXPECT_TRUE(written[0].ends_with(".xlsx")) << written[0];
}

TEST_F(window_test, the_monitoring_tab_runs_form_one_to_its_end) {
    orvella::testing::temp_folder folder;
    const fs::path data = folder / "ПОО";
    const fs::path out = folder / "итог";
    fs::create_directories(data);
    fs::create_directories(out);
    // The folder's only file, a workbook of the old format. The run counts it as a fault, which is
    // why the box below is an error although the run goes through to its end.
    std::ofstream(data / "старый.xls") << "x";

    shell_hooks hooks = recording_hooks();
    hooks.jobs = jobs::standard_jobs();
    make_window(std::move(hooks));
    pick_folder("select_folder_data_monitoring", qt_path(data));
    pick_folder("select_end_folder_monitoring", qt_path(out));
    run("processing_monintoring");

    // Asserted, since the checks below read the first box.
    ASSERT_EQ(record.boxes.size(), 1U);
    EXPECT_EQ(record.boxes[0].kind, outcome::box::error);
    EXPECT_TRUE(record.boxes[0].text.starts_with("Обнаружены ошибки в обрабатываемых файлах."))
        << record.boxes[0].text;
    // A set, since the order of the listing does not matter here.
    std::set<std::string> prefixes;
    for (const auto& item : fs::directory_iterator(out)) {
        const std::u8string name = item.path().filename().u8string();
        const std::string text(name.begin(), name.end());
        // Cuts the name at " от ", where the part that changes with the run begins: "ОШИБКИ Форма
        // 1 пятистрочная от ..." leaves "ОШИБКИ Форма 1 пятистрочная". A name without it is kept
        // whole and would fail the comparison.
        prefixes.insert(text.substr(0, text.find(" от ")));
    }
    EXPECT_EQ(prefixes,
              (std::set<std::string>{"Данные для проверки правильности заполнения файлов",
                                     "Полная таблица Форма 1 пятистрочная", "ОШИБКИ Форма 1 пятистрочная"}));
}

TEST_F(window_test, the_dynamics_tab_runs_the_real_job_in_the_mode_of_its_check_box) {
    orvella::testing::temp_folder folder;
    const fs::path summary = folder / "свод.xlsx";
    const table industries = make_table({"Сфера деятельности", "Количество вакансий"}, {{"Связь", 2}});
    const table employers =
        make_table({"Краткое название работодателя", "Количество вакансий"}, {{"Ромашка", 1}});
    // The sheets point to the two tables, which therefore have to exist until the workbook is
    // written.
    const std::array<named_table, 2> sheets{named_table{"Вакансии по отраслям", &industries},
                                            named_table{"Вакансии по работодателям", &employers}};
    write_tables(summary, sheets);

    shell_hooks hooks = recording_hooks();
    hooks.jobs = jobs::standard_jobs();
    make_window(std::move(hooks));
    // One workbook serves as both summaries, so each count is compared with itself.
    pick_file("select_first_file_diff_svod_portal", qt_path(summary));
    pick_file("select_second_file_diff_svod_portal", qt_path(summary));
    EXPECT_TRUE(button("processing_diff_svod_portal")->isEnabled());

    // Ticked, the two summaries are compared as regions: the employer sheet is left out.
    const fs::path regions = folder / "регионы";
    // The test does not create this folder, so the run has to. The second run gets a folder of its
    // own, so that the sheets of each can be looked at separately.
    pick_folder("select_end_folder_diff_svod_portal", qt_path(regions));
    window->findChild<QCheckBox*>(u"mode_region_value"_s)->click();
    run("processing_diff_svod_portal");
    const fs::path full = folder / "полное";
    pick_folder("select_end_folder_diff_svod_portal", qt_path(full));
    // The second click clears the box again.
    window->findChild<QCheckBox*>(u"mode_region_value"_s)->click();
    run("processing_diff_svod_portal");

    // The same summary twice changes no count: the box says why there is no charts workbook.
    EXPECT_EQ(record.boxes,
              std::vector<outcome>(2, outcome::info("Данные успешно обработаны.Ошибок не обнаружено\n\n"
                                                    "Количество вакансий ни на одном листе не изменилось: "
                                                    "книга графиков изменений не записана.")));
    // Reads the sheet names of the first workbook found. An empty folder gives an empty list, so
    // the comparison fails instead of reading a missing file.
    const auto sheets_written = [](const fs::path& out) -> std::vector<std::string> {
        for (const auto& item : fs::directory_iterator(out)) {
            return list_sheet_names(item.path());
        }
        return {};
    };
    // The employer sheet is in the input both times, so its absence here comes from the check box
    // alone.
    EXPECT_EQ(sheets_written(regions), (std::vector<std::string>{"Вакансии по отраслям", "Sheet"}));
    EXPECT_EQ(sheets_written(full),
              (std::vector<std::string>{"Вакансии по отраслям", "Вакансии по работодателям", "Sheet"}));
}

TEST_F(window_test, radio_buttons_one_and_two_run_forms_two_and_three_to_their_end) {
    // What differs between the two forms: the radio button, the sheet the job looks for, the row
    // of its column numbers, those numbers, and the outputs expected.
    struct form_case {
        int radio;
        std::string sheet;
        // Counted from 1, as rows are in a workbook.
        int header_row;
        std::vector<std::string> columns;
        std::vector<std::string> written;
    };
    // гр.01 to гр.32. Numbers below 10 get a leading zero, because the job compares texts: "гр.1"
    // would be another column.
    std::vector<std::string> form_two_columns;
    for (int number = 1; number <= 32; ++number)
        form_two_columns.push_back((number < 10 ? "гр.0" : "гр.") + std::to_string(number));
    std::vector<std::string> form_three_columns;
    for (int number = 1; number <= 28; ++number) {
        // This form has no column 24, so the list runs 01 to 23 and 25 to 28, which makes 27
        // captions.
        if (number != 24)
            form_three_columns.push_back((number < 10 ? "0" : "") + std::to_string(number));
    }
    // The expected outputs are written in sorted order, as the names found are sorted before the
    // comparison.
    const std::vector<form_case> cases = {
        {1,
         "Форма нозологии",
         5,
         form_two_columns,
         {"Данные для проверки правильности заполнения файлов", "Дублирующиеся коды",
          "ОШИБКИ Форма 2 нозологии (15 строк)", "Форма 2 нозологии (15 строк)"}},
        {2,
         "Форма 3 ожидаемый выпуск",
         6,
         form_three_columns,
         {"Данные для проверки правильности заполнения файлов", "ОШИБКИ Форма 3 Ожидаемый выпуск",
          "Полная таблица Форма 3 Ожидаемый выпуск"}},
    };
    shell_hooks hooks = recording_hooks();
    hooks.jobs = jobs::standard_jobs();
    make_window(std::move(hooks));
    for (const form_case& form : cases) {
        SCOPED_TRACE(form.radio);
        // A new folder for each form, so the outputs of the first do not count among those of the
        // second.
        orvella::testing::temp_folder folder;
        const fs::path data = folder / "ПОО";
        const fs::path out = folder / "итог";
        fs::create_directories(data);
        fs::create_directories(out);
        // A form sheet without lines is accepted with nothing to add; the old workbook beside it is
        // a fault.
        cell_workbook book;
        // A reference into the book, so it may be used only while the book exists.
        cell_sheet& sheet = book.create_sheet(form.sheet);
        // Fills the rows above the header with empty ones: for header row 5 the loop adds rows 1
        // to 4 and the next append lands in row 5.
        for (int row = 1; row < form.header_row; ++row)
            sheet.append({});
        sheet.append(std::vector<cell>(form.columns.begin(), form.columns.end()));
        book.save(data / "колледж.xlsx");
        std::ofstream(data / "старый.xls") << "x";

        window->findChild<QRadioButton*>(u"group_rb_type_monitoring_"_s + QString::number(form.radio))
            ->click();
        ASSERT_TRUE(button("processing_monintoring")->isEnabled());
        pick_folder("select_folder_data_monitoring", qt_path(data));
        pick_folder("select_end_folder_monitoring", qt_path(out));
        // The recorder keeps the boxes of both forms, so the run is judged by how many were added.
        const std::size_t boxes_before = record.boxes.size();
        run("processing_monintoring");

        ASSERT_EQ(record.boxes.size(), boxes_before + 1);
        EXPECT_EQ(record.boxes.back().kind, outcome::box::error);
        EXPECT_TRUE(record.boxes.back().text.starts_with("Обнаружены ошибки в обрабатываемых файлах."))
            << record.boxes.back().text;
        // A vector and not a set, so two files with the same beginning would show as one too many.
        std::vector<std::string> written;
        for (const auto& item : fs::directory_iterator(out)) {
            const std::u8string name = item.path().filename().u8string();
            const std::string text(name.begin(), name.end());
            written.push_back(text.substr(0, text.find(" от ")));
        }
        std::sort(written.begin(), written.end());
        // The workbook of the form is written although the box reports an error: the fault of one
        // file does not keep the accepted one out.
        EXPECT_EQ(written, form.written);
    }
}

TEST_F(window_test, the_summary_tab_runs_the_real_job_to_its_end) {
    orvella::testing::temp_folder folder;
    const fs::path out = folder / "итог";
    fs::create_directories(out);
    shell_hooks hooks = recording_hooks();
    hooks.jobs = jobs::standard_jobs();
    make_window(std::move(hooks));
    const std::u8string export_text = orvella::testing::data_file("portal_svod/export_small.csv").u8string();
    const std::u8string out_text = out.u8string();
    // Builds the text from UTF-8 bytes. The cast is needed because fromUtf8 is given plain
    // characters; reading char8_t through them is allowed.
    const auto qt = [](const std::u8string& text) {
        return QString::fromUtf8(reinterpret_cast<const char*>(text.data()),
                                 static_cast<qsizetype>(text.size()));
    };
    pick_file("select_file_csv_portal", qt(export_text));
    type_text(entry("entry_region"), u"Республика Энск"_s);
    pick_folder("select_end_folder_svod_portal", qt(out_text));
    run("processing_svod_portal");

    EXPECT_EQ(record.boxes,
              std::vector<outcome>{outcome::info("Данные успешно обработаны.Ошибок не обнаружено")});
    // Besides the list workbook the run makes a folder with the analysis.
    EXPECT_TRUE(fs::is_directory(out / "Аналитика по вакансиям региона"));
    std::size_t lists = 0;
    for (const auto& item : fs::directory_iterator(out)) {
        const std::u8string name = item.path().filename().u8string();
        // Counts the workbooks by the beginning of their name, as the end changes with the day.
        lists += std::string(name.begin(), name.end()).starts_with("Вакансии по региону от ") ? 1 : 0;
    }
    EXPECT_EQ(lists, 1U);
}

// ---- Entry fields: context menu and Control+a -------------------------------------------

const char* const entry_names[] = {"entry_region", "entry_sheet_name_list_vac",
                                   "entry_first_sheet_name_diffrence", "entry_second_sheet_name_diffrence"};

// Separators become "---", so one comparison covers the lines, their order and the place of the
// dividing line.
QStringList menu_lines(const QMenu* menu) {
    QStringList lines;
    for (const QAction* action : menu->actions())
        lines << (action->isSeparator() ? u"---"_s : action->text());
    return lines;
}

void right_click(QWidget* field) {
    // Carries the position twice, in the field's coordinates and on the screen. No mouse is
    // involved, so the pointer's real place has no influence.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field, &event);
}

// A missing line records a failure and gives null. The callers trigger the result straight away,
// so the text has to be that of an existing line.
QAction* menu_action(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    ADD_FAILURE() << "no menu line " << text.toStdString();
    return nullptr;
}

TEST_F(window_test, a_right_click_in_every_entry_field_opens_the_five_line_menu) {
    // One menu serves the four fields, so the pointer taken here stays the right one throughout
    // the loop.
    QMenu* menu = window->text_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu_lines(menu),
              (QStringList{u"Вырезать"_s, u"Копировать"_s, u"Вставить"_s, u"---"_s, u"Выбрать все"_s}));
    EXPECT_FALSE(menu->isTearOffEnabled());
    window->show();
    for (const char* name : entry_names) {
        QLineEdit* field = entry(name);
        right_click(field);
        // The menu may open after the event has been handled, so its visibility is waited for.
        EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000)) << name;
        // Hidden before the next field, so that its check cannot be met by a menu still open from
        // this one.
        menu->hide();
    }
}

TEST_F(window_test, the_menu_lines_act_on_the_field_that_was_clicked) {
    window->show();
    QLineEdit* region = entry("entry_region");
    QLineEdit* sheet = entry("entry_sheet_name_list_vac");
    QMenu* menu = window->text_menu();
    // Set directly, as this test is about the menu and not about typing.
    region->setText(u"Республика"_s);
    sheet->setText(u"Лист"_s);

    // "Вставить" pastes the clipboard at the cursor of the clicked field only.
    QGuiApplication::clipboard()->setText(u"XY"_s);
    // The cursor stands after three letters, so the paste turns "Республика" into "РесXYпублика".
    // A paste at the end or over the whole text would give another result.
    region->setCursorPosition(3);
    right_click(region);
    // The menu is shared, so the line has to act on the field of the last right click.
    menu_action(menu, u"Вставить"_s)->trigger();
    menu->hide();
    EXPECT_EQ(region->text(), u"РесXYпублика"_s);
    EXPECT_EQ(sheet->text(), u"Лист"_s);

    // "Выбрать все" then "Вырезать" empties the field and puts its text on the clipboard.
    right_click(sheet);
    menu_action(menu, u"Выбрать все"_s)->trigger();
    EXPECT_EQ(sheet->selectedText(), u"Лист"_s);
    // Works on the selection made by the line before it; both triggers belong to the same right
    // click.
    menu_action(menu, u"Вырезать"_s)->trigger();
    menu->hide();
    EXPECT_EQ(sheet->text(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"Лист"_s);

    // "Копировать" copies the selection of the field.
    region->setSelection(0, 3);
    // The right click must not drop the selection made just before, or there would be nothing to
    // copy.
    right_click(region);
    menu_action(menu, u"Копировать"_s)->trigger();
    menu->hide();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"Рес"_s);
    // Copying leaves the field as it was, with the letters pasted earlier.
    EXPECT_EQ(region->text(), u"РесXYпублика"_s);
}

TEST_F(window_test, the_about_text_areas_do_not_get_the_entry_menu) {
    window->show();
    auto* links = window->findChild<QPlainTextEdit*>(u"links"_s);
    ASSERT_NE(links, nullptr);
    window->tabs()->setCurrentIndex(6);
    // Checks the policy and opens no menu: under any other policy than this one the text area does
    // not hand its right click to a handler of the window.
    EXPECT_NE(links->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(window_test, control_a_selects_the_whole_text_of_every_entry_field) {
    window->show();
    for (const char* name : entry_names) {
        QLineEdit* field = entry(name);
        field->setText(u"Приморский край"_s);
        // In the middle of the text, so the selection cannot come from the cursor's place at one
        // end.
        field->setCursorPosition(4);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        // Waited for and not read at once, as the selection may be made after the key event has
        // returned.
        EXPECT_TRUE(QTest::qWaitFor([field] { return field->selectedText() == u"Приморский край"_s; }, 1000))
            << name;
        EXPECT_EQ(field->text(), u"Приморский край"_s) << name;  // the key typed nothing
    }
}

// ---- About tab and its text windows ------------------------------------------------------

void write_utf8(const fs::path& path, std::string_view text) {
    // Binary mode keeps line breaks as they are on Windows too. Opening cuts an existing file to
    // nothing, so a second call replaces the text.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

QList<QWidget*> windows_titled(const QString& title) {
    QList<QWidget*> found;
    // Covers every top-level widget of the program, so windows that are not children of the main
    // one are found. Closed ones are passed over, even if Qt has not deleted them yet.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == title)
            found << widget;
    }
    return found;
}

TEST_F(window_test, each_press_of_a_text_button_opens_a_new_window_with_the_files_current_text) {
    // Written into the folder where the fixture's resource hook looks files up by name.
    write_utf8(resources / "License.txt", "Лицензия MIT, первая редакция");
    write_utf8(resources / "Список изменений.txt", "Версия 7.1");
    make_window(recording_hooks());
    window->show();

    button("open_license")->click();
    // Changed while the first window is open. The second has to show the new text, so the file is
    // read at the press and not kept from earlier; the first keeps what it was opened with.
    write_utf8(resources / "License.txt", "Лицензия MIT, вторая редакция");
    button("open_license")->click();
    const QList<QWidget*> licences = windows_titled(u"Лицензия"_s);
    ASSERT_EQ(licences.size(), 2);
    QStringList texts;
    // The windows come in no fixed order, so their texts are sorted before they are compared.
    for (QWidget* licence : licences)
        texts << licence->findChild<QPlainTextEdit*>()->toPlainText();
    texts.sort();
    EXPECT_EQ(texts, (QStringList{u"Лицензия MIT, вторая редакция"_s, u"Лицензия MIT, первая редакция"_s}));

    // Closing one changes nothing else.
    licences[0]->close();
    // Lets Qt finish whatever the close has left for the event loop.
    QApplication::processEvents();
    EXPECT_EQ(windows_titled(u"Лицензия"_s).size(), 1);
    EXPECT_TRUE(window->isVisible());

    button("open_list_changes")->click();
    const QList<QWidget*> changes = windows_titled(u"Список изменений"_s);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0]->findChild<QPlainTextEdit*>()->toPlainText(), u"Версия 7.1"_s);

    // The libraries' window is titled by its button's caption; a missing file shows an empty text.
    QPushButton* libraries = button("open_libraries");
    libraries->click();
    // The caption may be broken over two lines on the button, while a title has one, so the break
    // becomes a blank.
    const QList<QWidget*> library_windows = windows_titled(libraries->text().replace(u'\n', u' '));
    ASSERT_EQ(library_windows.size(), 1);
    // No file was written for this button in the test's folder. The window opens all the same, and
    // empty.
    EXPECT_TRUE(library_windows[0]->findChild<QPlainTextEdit*>()->toPlainText().isEmpty());
}

TEST_F(window_test, the_about_tab_shows_the_links_file_and_the_about_text) {
    // Written before the window is built again, because the links are shown without a button being
    // pressed.
    write_utf8(resources / "Ссылки.txt", "https://trudvsem.ru/opendata/datasets\nОбучение");
    make_window(recording_hooks());
    auto* links = window->findChild<QPlainTextEdit*>(u"links"_s);
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->toPlainText(), u"https://trudvsem.ru/opendata/datasets\nОбучение"_s);
    // The user may edit the text on the page; the comparison above was made before anything could
    // change it.
    EXPECT_FALSE(links->isReadOnly());

    // Found as in the test of the About lines: the last label of that name on the page.
    QLabel* about = nullptr;
    for (QLabel* label : window->tabs()->widget(6)->findChildren<QLabel*>(u"description"_s))
        about = label;
    ASSERT_NE(about, nullptr);
    const QStringList lines = about->text().split(u'\n');
    // The 27 blanks in front of the lines of the text proper; the line with the portal has 23.
    const QString indent(27, u' ');
    // Keeps the fixed indexes below and those counted back from the end inside the list.
    ASSERT_GE(lines.size(), 9);
    EXPECT_EQ(lines[0], u"Орвелла - Программа для обработки выгрузок по вакансиям"_s);
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QString(23, u' ') + u"с портала Работа в России (trudvsem.ru)."_s);
    EXPECT_EQ(lines[3], QString());
    EXPECT_EQ(lines[4], indent + u"Версия 7.1"_s);
    // Counted from the end, since the number of lines in between depends on the tabs named there.
    EXPECT_EQ(lines[lines.size() - 4], indent + u"Чтобы скопировать ссылку или текст переключитесь на "_s);
    EXPECT_EQ(lines[lines.size() - 3], QString());
    EXPECT_EQ(lines[lines.size() - 2], indent + u"английскую раскладку. "_s);
    EXPECT_EQ(lines.back(), indent);
    // Every line of the text proper is indented and separated from the next by an empty line.
    for (qsizetype i = 5; i < lines.size() - 1; i += 2) {
        EXPECT_EQ(lines[i], QString()) << i;
        EXPECT_TRUE(lines[i + 1].startsWith(indent)) << i + 1;
    }
}

TEST_F(window_test, the_window_and_its_tabs_carry_their_captions) {
    EXPECT_EQ(
        window->windowTitle(),
        u"Орвелла Обработка данных Работа в России и мониторингов трудоустройства выпускников ver 7.1"_s);
    // Line breaks and the blank after one of them are part of the captions. Comparing the whole
    // list also pins the number and the order of the tabs, on which the indexes used by the other
    // tests rest.
    const QStringList expected{u"Свод Работа в России"_s,
                               u"Динамика Работа в России"_s,
                               u"Создание временных рядов\nпо сводам"_s,
                               u"Создание временных рядов\nпо спискам вакансий"_s,
                               u"Разница 2 таблиц"_s,
                               u"Обработка мониторингов\n трудоустройства выпускников"_s,
                               u"О ПРОГРАММЕ"_s};
    QStringList captions;
    for (int i = 0; i < window->tabs()->count(); ++i)
        captions << window->tabs()->tabText(i);
    EXPECT_EQ(captions, expected);
    // Every job tab's description starts with the maker's name.
    for (int i = 0; i < 6; ++i) {
        // Takes the first label of that name on the page.
        auto* description = window->tabs()->widget(i)->findChild<QLabel*>(u"description"_s);
        ASSERT_NE(description, nullptr);
        EXPECT_TRUE(description->text().startsWith(u"Тавирна\n"_s)) << i;
    }
}

// ---- Screenshots ----------------------------------------------------------------------------

TEST(window_screenshots, every_tab_and_a_running_job_are_saved_as_pictures) {
    // The real resources beside the test program; a difference job that waits to be released, so
    // that the busy window can be pictured too.
    std::promise<void> release;
    // Shared, so that the job's entry can hold a copy of its own.
    std::shared_future<void> released = release.get_future().share();
    shell_hooks hooks = default_hooks();
    // Boxes are dropped and dialogs answered at once, as nobody is there to close them.
    hooks.show_box = [](QWidget*, const outcome&) {};
    hooks.dialogs.open_file = [](QWidget*, const QString&, const QString&) { return u"/d/таблица.xlsx"_s; };
    hooks.dialogs.choose_folder = [](QWidget*, const QString&) { return QDir::tempPath(); };
    // Holds the future by value, so it does not depend on the test's locals.
    hooks.jobs.difference.entry = [released](const difference_input&, const run_context& context) {
        context.report_trace("таблица.xlsx");
        // One of two sheets in a stage that reaches 0.84 gives 0.84 * 1 / 2 = 0.42, which the bar
        // shows as 42.
        context.stage("Чтение таблиц", 0.0, 0.84, work_unit::sheets).report_work(1, 2);
        released.wait();
        return outcome::info("Таблицы успешно обработаны");
    };
    // A local window, as this test does not use the fixture. It is declared after the promise and
    // so destroyed before it.
    main_window window(std::move(hooks));
    const QDir folder(QString::fromUtf8(ORVELLA_BINARY_DIR) + u"/screenshots"_s);
    // mkpath also succeeds when the folder is already there, so pictures of an earlier run are
    // written over.
    ASSERT_TRUE(folder.mkpath(u"."_s));
    const auto save = [&folder](QWidget* widget, const QString& name) {
        // Finishes the pending layout and painting first; otherwise the picture could show the tab
        // before.
        QApplication::processEvents();
        const QString file = folder.filePath(name);
        EXPECT_TRUE(widget->grab().save(file)) << file.toStdString();
        // save() could report success for a file nobody can use, so its size on disk is checked
        // too.
        EXPECT_GT(QFile(file).size(), 0) << file.toStdString();
    };
    // The sizes the window takes on 1280 x 720 and 1366 x 768 screens and on the most common one,
    // 1920 x 1080, which ends as the size of the pictures below.
    for (const auto& [width, height, suffix] :
         {std::tuple{1280, 720, u"_1280x720"_s}, std::tuple{1366, 768, u"_1366x768"_s},
          std::tuple{1920, 1080, QString()}}) {
        // The window is resized for each screen and stays open in between, so the last size, that
        // of 1920 x 1080, is the one the later pictures have.
        const window_placement placement = window_geometry(width, height);
        window.resize(placement.width, placement.height);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < window.tabs()->count(); ++i) {
            window.tabs()->setCurrentIndex(i);
            // Gives tab_1_1280x720.png for the first tab on the first screen; the last screen has
            // an empty suffix and gives tab_1.png.
            save(&window, u"tab_%1%2.png"_s.arg(i + 1).arg(suffix));
        }
    }
    window.tabs()->setCurrentIndex(0);

    window.findChild<QPushButton*>(u"open_license"_s)->click();
    const QList<QWidget*> licences = windows_titled(u"Лицензия"_s);
    // Asserted, because the picture is taken of the first window in the list.
    ASSERT_EQ(licences.size(), 1);
    save(licences[0], u"license_window.png"_s);
    licences[0]->close();

    window.tabs()->setCurrentIndex(4);
    for (const char* picker :
         {"select_first_diffrence", "select_second_diffrence", "select_end_folder_diffrence"}) {
        // The three choices the difference job requires; without them the run would be refused and
        // there would be no busy window to show.
        window.findChild<QPushButton*>(QString::fromLatin1(picker))->click();
    }
    window.findChild<QPushButton*>(u"processing_diffrence"_s)->click();
    auto* progress = window.findChild<QProgressBar*>(u"progress"_s);
    // Waits for the bar to arrive at its place, so the picture shows the run in progress and not
    // its first moment. A time-out is only noted, so the job is still released below.
    EXPECT_TRUE(QTest::qWaitFor([progress] { return progress->value() == 42; }, 5000));
    save(&window, u"running_job.png"_s);
    // Has to come before the window is destroyed, as the job is waiting for it.
    release.set_value();
    EXPECT_TRUE(QTest::qWaitFor([&window] { return !window.job_running(); }, 5000));
    // The last picture shows the status bar with the outcome, so it is taken once the run has
    // ended.
    save(&window, u"after_job.png"_s);
}

}  // namespace
