#pragma once

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/outcome.hpp"
#include "common/run_context.hpp"
#include "jobs/job_table.hpp"

class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace orvella::shell {

class choice_label;
class entry_menu;

/// The native dialogs the pickers open; replaceable so that tests can answer them. Each opens in
/// the folder given (empty: the system's choice).
struct file_dialogs {
    /// An open-one-file dialog with the given type filters; an empty text when cancelled.
    std::function<QString(QWidget* parent, const QString& filters, const QString& start_folder)> open_file;
    /// A choose-folder dialog; an empty text when cancelled.
    std::function<QString(QWidget* parent, const QString& start_folder)> choose_folder;
};

/// The number of kinds of the standard monitoring job, whose radio buttons are numbered from 0 in
/// the order of the job table (group_rb_type_monitoring_0 …).
inline constexpr std::size_t monitoring_kind_count = 5;

/// Shows an outcome's message box and returns when the user has closed it.
using box_presenter = std::function<void(QWidget* parent, const outcome& result)>;

/// Everything the window needs from outside: the jobs, the dialogs, the message boxes, the file
/// manager and the place of the resource files. default_hooks() gives the real ones. The run button
/// of a job (or of a monitoring kind) whose entry operation is empty stays disabled.
struct shell_hooks {
    jobs::job_table jobs;
    file_dialogs dialogs;
    box_presenter show_box;
    std::function<QString(const QString& name)> resource_path;
    /// Opens a folder in the system's file manager; false when the system could not.
    std::function<bool(const QString& folder)> open_folder;
    /// Where the window remembers, across runs of the program, the folder each picker last used:
    /// an INI file, or the platform's usual place (QSettings) when empty.
    QString settings_file;
};

shell_hooks default_hooks();

/// The real message box: information or critical icon, the program's title, one OK button.
void show_outcome_box(QWidget* parent, const outcome& result);

/// The type filters of the CSV picker and of the workbook pickers.
QString csv_filters();
QString workbook_filters();

/// The question asked when the window is closed while a job runs.
QString stop_question();

/// The program's one window: six tabs that collect a job's paths and texts and run it, and the
/// About tab, each page scrolling on its own beside the tab bar on the left. A job runs on a worker
/// thread; the window stays alive, its status bar shows the job's stage, the share done and the
/// time it has taken, and a cancel button beside them stops it. Every run button stays disabled
/// until the job's message box is closed; the status bar then keeps the outcome and offers the
/// output folder. Closing the window during a run asks whether to stop it, and ends the program
/// once the run has stopped; a run that ends while the question is open takes the question away
/// and shows its outcome as usual. After the outcome box the keyboard is back on the run button;
/// Esc during a run does what «Отменить» does.
class main_window : public QMainWindow {
    Q_OBJECT

  public:
    explicit main_window(shell_hooks hooks = default_hooks(), QWidget* parent = nullptr);
    ~main_window() override;

    /// True from the press of a run button until its message box is closed.
    [[nodiscard]] bool job_running() const { return running_; }
    /// The shared context menu of the entry fields.
    [[nodiscard]] QMenu* text_menu() const;
    /// The tabbed pane (for tests and screenshots).
    [[nodiscard]] QTabWidget* tabs() const { return tabs_; }
    /// The question asked when the window is closed during a run, while it is open; else none.
    [[nodiscard]] QMessageBox* open_stop_question() const { return stop_question_box_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Building.
    void set_window_size();
    struct page_choice;
    struct job_page;
    template <class Input>
    void build_job_tab(const jobs::job_row<Input>& row);
    QWidget* make_job_tab(const QString& description, QGroupBox*& preparation, QPushButton*& run_button,
                          const QString& run_caption, const QString& run_name);
    QWidget* make_description_frame(const QString& text, Qt::Alignment text_alignment,
                                    const QString& title = {});
    QLabel* make_logo_label();
    QPushButton* add_step_button(QGroupBox* preparation, const QString& caption, int point_size,
                                 const QString& picker_name);
    /// The step of one option, as its picker describes it; a kind choice sets `kinds`.
    void add_step(QGroupBox* preparation, const jobs::option_picker& picker, page_choice& choice,
                  const QStringList& kind_captions, QButtonGroup*& kinds);
    QButtonGroup* add_kind_choice(QGroupBox* preparation, const QString& caption, const QString& name,
                                  const QStringList& kind_captions);
    // The button and label of a file picker, its dialog and its drop target; a clearable one (an
    // optional workbook) also gets the menu that clears the choice.
    void add_file_picker(QGroupBox* preparation, const QString& caption, int point_size,
                         const QString& picker_name, const QString& filters, std::optional<QString>& target,
                         bool clearable);
    void add_folder_picker(QGroupBox* preparation, const QString& caption, int point_size,
                           const QString& picker_name, std::optional<QString>& target);
    choice_label* add_choice_label(QGroupBox* preparation, const QString& picker_name);
    QLineEdit* add_step_entry(QGroupBox* preparation, const QString& caption, const QString& entry_name);
    void add_tab(QWidget* page, const QString& caption);
    void finish_tab_order(QPushButton* run_button);
    void build_status_bar();
    [[nodiscard]] QString about_text() const;
    void build_about_tab();

    // Pickers: each stores the dialog's answer and shows it under its button; a cancelled dialog
    // keeps the earlier choice. Each dialog opens in the folder its picker last used.
    void pick_file(const QString& picker, const QString& filters, std::optional<QString>& target,
                   choice_label* shown);
    void pick_folder(const QString& picker, std::optional<QString>& target, choice_label* shown);
    QString ask_file(const QString& picker, const QString& filters);
    QString ask_folder(const QString& picker);
    [[nodiscard]] QString last_folder(const QString& picker) const;
    void remember_folder(const QString& picker, const QString& folder) const;

    // Running a page's job off the GUI thread.
    template <class Input>
    static const jobs::entry_operation<Input>* chosen_entry(const jobs::job_row<Input>& row,
                                                            const job_page& page);
    template <class Input>
    void run_page(const jobs::job_row<Input>& row, const job_page& page);
    void start_job(std::function<outcome(const run_context&)> work, const QString& output_folder);
    void finish_job();
    void end_job(const outcome& result);
    void show_required_choice_message();
    void update_run_buttons();
    void show_status();
    void cancel_job();
    void ask_stop();
    /// Shows the last outcome in the status bar on its job's tab, and nothing on the others.
    void show_tab_status(int index);
    void open_output_folder();
    void withdraw_stop_question();

    // About tab commands.
    void open_list_changes();
    void open_license();
    void open_libraries();

    shell_hooks hooks_;
    QTabWidget* tabs_ = nullptr;
    entry_menu* entry_menu_ = nullptr;
    // The status bar: the stage or the last outcome, the time taken, the bar, cancel, the folder.
    QLabel* status_label_ = nullptr;
    QLabel* elapsed_label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    choice_label* folder_label_ = nullptr;
    QPushButton* open_folder_button_ = nullptr;
    /// The focusable widgets of the tab being built, in the order of its numbered steps.
    std::vector<QWidget*> tab_chain_;
    /// The first step of each job tab, which gets the keyboard when its tab opens.
    std::vector<QWidget*> first_steps_;
    /// The run buttons with the test that tells whether their job is available now.
    struct run_slot {
        QPushButton* button;
        std::function<bool()> available;
    };
    std::vector<run_slot> run_buttons_;

    // Resource files, located once when the window is built.
    QString logo_path_;
    QString list_changes_path_;
    QString license_path_;
    QString libraries_path_;

    /// What the user has chosen on each job's page, in the order of the tabs.
    std::vector<std::unique_ptr<job_page>> pages_;

    // The running job.
    bool running_ = false;
    QThreadPool pool_;
    QFutureWatcher<outcome> watcher_;
    /// Where the running job stands, written by its threads and shown by the status timer.
    struct shared_status;
    std::shared_ptr<shared_status> status_;
    std::shared_ptr<cancellation> cancel_;
    QTimer status_timer_;
    QElapsedTimer elapsed_;
    QString output_folder_;
    /// The tab whose run button started the running (or the last) job.
    int job_tab_ = -1;
    /// What the status bar says of the last job's outcome, shown on that job's tab only.
    QString outcome_text_;
    QString outcome_details_;
    bool outcome_folder_shown_ = false;
    /// The window is being closed: the job was asked to stop, and the window closes once it has.
    bool closing_ = false;
    /// The stop question while it is open. It does not block: a job that ends meanwhile takes it
    /// away, since what it asks about is over.
    QPointer<QMessageBox> stop_question_box_;
};

}  // namespace orvella::shell
