#include "shell/main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/messages.hpp"
#include "jobs/job_frame.hpp"
#include "shell/choice_label.hpp"
#include "shell/entry_menu.hpp"
#include "shell/resource_path.hpp"
#include "shell/text_size.hpp"
#include "shell/text_window.hpp"
#include "shell/window_geometry.hpp"

namespace orvella::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString window_caption =
    u"Орвелла Обработка данных Работа в России и мониторингов трудоустройства выпускников ver 7.1"_s;

/// Tooltip of a run button whose job this version does not have yet.
const QString job_not_available = u"Эта обработка появится в следующей версии"_s;

/// Shown when a job ends by a fault nobody expected (not a std::exception).
constexpr std::string_view unexpected_failure = "Непредвиденная ошибка: обработка прервана";

const QString portal_domain = u"trudvsem.ru"_s;

const QString libraries_caption =
    u"Лицензии библиотек: Qt 6, libxlsxwriter, minizip, zlib,\nexpat, PCRE2, utf8proc, simdjson, fmt"_s;
/// The libraries' window is titled by the button's caption, on one line.
QString libraries_title() {
    return QString(libraries_caption).replace(u'\n', u' ');
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// A job page's description: the maker's name over the row's lines.
QString description(const std::vector<std::string_view>& lines) {
    QStringList all{u"Тавирна"_s};
    for (const std::string_view line : lines)
        all << from_utf8(line);
    return all.join(u'\n');
}

/// A tab's caption on one line, for texts that name it.
QString one_line(const QString& caption) {
    return QString(caption).replace(u'\n', u' ').simplified();
}

/// The tab bar on the window's left side with its captions written across, as on top: each tab
/// is as wide and as high as its caption of one or two lines, so that every caption is read in
/// full.
class horizontal_tab_style : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_TabBarTab) {
            if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
                const QSize text = tab->fontMetrics.size(Qt::TextShowMnemonic, tab->text);
                const int across = proxy()->pixelMetric(PM_TabBarTabHSpace, option, widget);
                const int down = proxy()->pixelMetric(PM_TabBarTabVSpace, option, widget);
                return {text.width() + across, text.height() + down};
            }
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_TabBarTabLabel) {
            if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
                QStyleOptionTab across(*tab);
                across.shape = QTabBar::RoundedNorth;
                QProxyStyle::drawControl(element, &across, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

/// Hides a page's logo while the page's viewport is too narrow for the description beside it, so
/// that on a small screen the texts fit without scrolling sideways.
class logo_fitter : public QObject {
  public:
    logo_fitter(QWidget* viewport, QWidget* page) : QObject(viewport), page_(page) {
        viewport->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            const int width = static_cast<QWidget*>(watched)->width();
            for (QWidget* frame : page_->findChildren<QWidget*>(u"description_frame"_s)) {
                auto* text = frame->findChild<QLabel*>(u"description"_s);
                auto* logo = frame->findChild<QLabel*>(u"logo"_s);
                if (text != nullptr && logo != nullptr)
                    logo->setVisible(width >= frame->maximumWidth() + 10);
            }
        }
        return false;
    }

  private:
    QWidget* page_;
};

/// Lets a picker take a path dropped on it from the file manager, as if its dialog had given it:
/// one local path of the right kind, a file for a file picker and a folder for a folder picker.
/// Anything else is not taken, and the drag shows so.
class drop_on_picker : public QObject {
  public:
    drop_on_picker(QPushButton* button, bool folder, std::function<void(const QString&)> take)
        : QObject(button), folder_(folder), take_(std::move(take)) {
        button->setAcceptDrops(true);
        button->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // A drag entering is a drag moving too.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (dropped_path(drag->mimeData()).isEmpty())
                return false;
            drag->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = dropped_path(drop->mimeData());
            if (path.isEmpty())
                return false;
            drop->acceptProposedAction();
            take_(path);
            return true;
        }
        return false;
    }

  private:
    [[nodiscard]] QString dropped_path(const QMimeData* data) const {
        if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 ||
            !data->urls().front().isLocalFile())
            return {};
        const QFileInfo info(data->urls().front().toLocalFile());
        return (folder_ ? info.isDir() : info.isFile()) ? info.absoluteFilePath() : QString();
    }

    bool folder_;
    std::function<void(const QString&)> take_;
};

QString elapsed_text(qint64 milliseconds) {
    const qint64 seconds = milliseconds / 1000;
    const QString minutes_seconds =
        u"%1:%2"_s.arg((seconds / 60) % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return seconds >= 3600 ? u"%1:%2"_s.arg(seconds / 3600).arg(minutes_seconds.rightJustified(5, u'0'))
                           : minutes_seconds;
}

QFont arial_bold(int point_size) {
    return QFont(u"Arial"_s, point_size, QFont::Bold);
}

/// What the status bar says of a run that has ended.
QString outcome_status(const outcome& result, const QString& elapsed) {
    switch (result.kind) {
        case outcome::box::information:
            return u"Обработка завершена за %1"_s.arg(elapsed);
        case outcome::box::error:
            return u"Обработка завершилась с ошибкой за %1"_s.arg(elapsed);
        case outcome::box::cancelled:
            return u"Обработка отменена, ничего не записано"_s;
        case outcome::box::none:
            break;
    }
    return u"Обработка завершена за %1"_s.arg(elapsed);
}

}  // namespace

QString stop_question() {
    return u"Обработка ещё не закончена. Остановить её и закрыть программу?\n"
           u"Уже записанные ранее файлы не изменятся."_s;
}

/// Where the running job stands: written by the job's threads, read by the window's timer.
struct main_window::shared_status {
    std::mutex mutex;
    run_status latest;
    bool reported = false;
    QString trace;
};

/// What the user has chosen for one option on a job's page.
struct main_window::page_choice {
    std::string_view option;
    jobs::option_kind kind;
    /// The path a file or folder picker gave; none until it is used (or once cleared).
    std::optional<QString> path{};
    QLineEdit* entry = nullptr;
    QCheckBox* box = nullptr;
};

/// What the user has chosen on a job's page: one choice for each option of the job's row, in
/// the row's order, and the radio buttons of its kinds.
struct main_window::job_page {
    /// Reserved for every option before the first picker takes a reference to its choice.
    std::vector<page_choice> choices;
    QButtonGroup* kinds = nullptr;
};

QString csv_filters() {
    return u"csv files (*.csv);;all files (*.*)"_s;
}
QString workbook_filters() {
    return u"Excel files (*.xlsx);;all files (*.*)"_s;
}

void show_outcome_box(QWidget* parent, const outcome& result) {
    if (result.kind == outcome::box::none)
        return;
    // A cancelled run is the user's own doing: an information box, not an error.
    const auto icon = result.kind == outcome::box::error ? QMessageBox::Critical : QMessageBox::Information;
    QMessageBox box(icon, from_utf8(messages::window_title), from_utf8(result.text), QMessageBox::Ok, parent);
    box.exec();
}

shell_hooks default_hooks() {
    shell_hooks hooks;
    hooks.jobs = jobs::standard_jobs();
    hooks.dialogs.open_file = [](QWidget* parent, const QString& filters, const QString& start_folder) {
        return QFileDialog::getOpenFileName(parent, QString(), start_folder, filters);
    };
    hooks.dialogs.choose_folder = [](QWidget* parent, const QString& start_folder) {
        return QFileDialog::getExistingDirectory(parent, QString(), start_folder);
    };
    hooks.show_box = show_outcome_box;
    hooks.resource_path = resource_path;
    hooks.open_folder = [](const QString& folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    return hooks;
}

main_window::main_window(shell_hooks hooks, QWidget* parent) : QMainWindow(parent), hooks_(std::move(hooks)) {
    // One job at a time: a second press cannot start while the buttons are disabled, and the pool
    // would queue it behind the first anyway.
    pool_.setMaxThreadCount(1);
    connect(&watcher_, &QFutureWatcherBase::finished, this, &main_window::finish_job);
    // The job's stage and the time taken are shown ten times a second, however often it reports.
    status_timer_.setInterval(100);
    connect(&status_timer_, &QTimer::timeout, this, &main_window::show_status);

    // Whatever the caller left out is the real thing.
    const shell_hooks real = default_hooks();
    if (!hooks_.dialogs.open_file)
        hooks_.dialogs.open_file = real.dialogs.open_file;
    if (!hooks_.dialogs.choose_folder)
        hooks_.dialogs.choose_folder = real.dialogs.choose_folder;
    if (!hooks_.show_box)
        hooks_.show_box = real.show_box;
    if (!hooks_.resource_path)
        hooks_.resource_path = real.resource_path;
    if (!hooks_.open_folder)
        hooks_.open_folder = real.open_folder;
    logo_path_ = hooks_.resource_path(u"logo.png"_s);
    list_changes_path_ = hooks_.resource_path(u"Список изменений.txt"_s);
    license_path_ = hooks_.resource_path(u"License.txt"_s);
    libraries_path_ = hooks_.resource_path(u"LibraryLicense.txt"_s);

    setWindowTitle(window_caption);
    setWindowIcon(QIcon(logo_path_));
    set_window_size();
    entry_menu_ = new entry_menu(this);

    // The tabs run down the left side, where all seven captions fit on small screens too; each
    // page scrolls on its own, so the tab bar never scrolls out of view.
    tabs_ = new QTabWidget;
    tabs_->setObjectName(u"tabs"_s);
    tabs_->setTabPosition(QTabWidget::West);
    tabs_->setUsesScrollButtons(false);
    tabs_->tabBar()->setStyle(new horizontal_tab_style);
    tabs_->tabBar()->style()->setParent(tabs_->tabBar());
    jobs::for_each_row(hooks_.jobs, [this](const auto& row) { build_job_tab(row); });
    build_about_tab();
    setCentralWidget(tabs_);
    build_status_bar();
    // A page that opens gives the keyboard to its first step (the About page to the tab bar), and
    // shows its left edge.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        QWidget* first = index >= 0 && static_cast<std::size_t>(index) < first_steps_.size()
                             ? first_steps_[static_cast<std::size_t>(index)]
                             : tabs_->tabBar();
        first->setFocus(Qt::TabFocusReason);
        if (auto* page = qobject_cast<QScrollArea*>(tabs_->widget(index)))
            page->horizontalScrollBar()->setValue(0);
        // The running job's stage and its cancel button stay in view on every tab.
        if (!running_)
            show_tab_status(index);
    });

    // Esc during a run does what «Отменить» does; otherwise it does nothing.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &main_window::cancel_job);

    update_run_buttons();
    // The keyboard starts in the first tab's first step.
    if (!first_steps_.empty())
        first_steps_.front()->setFocus();
}

main_window::~main_window() {
    // A job still running stops (it writes nothing then) before the window goes away.
    if (cancel_)
        cancel_->request();
    pool_.waitForDone();
}

void main_window::build_status_bar() {
    status_label_ = new QLabel;
    status_label_->setObjectName(u"status"_s);
    status_label_->setTextFormat(Qt::PlainText);
    // A long stage text is cut at the label's end rather than widening the window.
    status_label_->setMinimumWidth(character_width(status_label_, 20));
    status_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elapsed_label_ = new QLabel;
    elapsed_label_->setObjectName(u"elapsed"_s);
    progress_ = new QProgressBar;
    progress_->setObjectName(u"progress"_s);
    progress_->setMaximumWidth(200);
    progress_->hide();
    cancel_button_ = new QPushButton(u"Отменить"_s);
    cancel_button_->setObjectName(u"cancel"_s);
    cancel_button_->setAutoDefault(true);
    cancel_button_->setToolTip(u"Остановить обработку: временные файлы удаляются, ничего не записывается"_s);
    cancel_button_->hide();
    connect(cancel_button_, &QPushButton::clicked, this, &main_window::cancel_job);
    folder_label_ = new choice_label;
    folder_label_->setObjectName(u"output_folder"_s);
    folder_label_->setMinimumWidth(character_width(folder_label_, 15));
    folder_label_->hide();
    open_folder_button_ = new QPushButton(u"Открыть папку"_s);
    open_folder_button_->setObjectName(u"open_folder"_s);
    open_folder_button_->setAutoDefault(true);
    open_folder_button_->hide();
    connect(open_folder_button_, &QPushButton::clicked, this, &main_window::open_output_folder);

    statusBar()->addWidget(status_label_, 3);
    statusBar()->addWidget(folder_label_, 2);
    statusBar()->addPermanentWidget(elapsed_label_);
    statusBar()->addPermanentWidget(progress_);
    statusBar()->addPermanentWidget(cancel_button_);
    statusBar()->addPermanentWidget(open_folder_button_);
    statusBar()->setSizeGripEnabled(true);
}

QMenu* main_window::text_menu() const {
    return entry_menu_->menu();
}

void main_window::set_window_size() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->geometry();
    const window_placement placement = window_geometry(area.width(), area.height());
    resize(placement.width, placement.height);
    move(area.x() + placement.x, area.y() + placement.y);
}

// ---- Building -------------------------------------------------------------------------------

QLabel* main_window::make_logo_label() {
    auto* logo = new QLabel;
    logo->setObjectName(u"logo"_s);
    logo->setPixmap(QPixmap(logo_path_));  // an unreadable logo leaves the place empty
    logo->setContentsMargins(15, 15, 15, 15);
    return logo;
}

QWidget* main_window::make_description_frame(const QString& text, Qt::Alignment text_alignment,
                                             const QString& title) {
    auto* frame = new QGroupBox(title);
    frame->setObjectName(u"description_frame"_s);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* label = new QLabel(text);
    label->setObjectName(u"description"_s);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(text_alignment);
    label->setContentsMargins(25, 10, 25, 10);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Where the page has room, the frame is as wide as its lines laid out whole (at least 60
    // characters) with the logo beside them; on a narrower page the lines wrap to its width.
    label->setMinimumWidth(character_width(label, 60) + 50);
    row->addWidget(label, 1, Qt::AlignTop);
    row->addWidget(make_logo_label(), 0, Qt::AlignRight | Qt::AlignVCenter);
    frame->setMaximumWidth(frame->sizeHint().width());
    label->setMinimumWidth(character_width(label, 15));
    label->setWordWrap(true);
    return frame;
}

QWidget* main_window::make_job_tab(const QString& description_text, QGroupBox*& preparation,
                                   QPushButton*& run_button, const QString& run_caption,
                                   const QString& run_name) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(0);
    // No alignment: the frame takes the page's width up to its own and is centred in it.
    layout->addWidget(make_description_frame(description_text, Qt::AlignHCenter | Qt::AlignTop));
    layout->addSpacing(10);

    preparation = new QGroupBox(u"Подготовка"_s);
    preparation->setObjectName(u"preparation"_s);
    auto* steps = new QVBoxLayout(preparation);
    steps->setContentsMargins(10, 10, 10, 10);
    steps->setSpacing(20);
    layout->addWidget(preparation, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    run_button = new QPushButton(run_caption);
    run_button->setObjectName(run_name);
    run_button->setFont(arial_bold(20));
    // Enter on a focused button presses it, as Space does.
    run_button->setAutoDefault(true);
    tab_chain_.clear();
    layout->addWidget(run_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

QPushButton* main_window::add_step_button(QGroupBox* preparation, const QString& caption, int point_size,
                                          const QString& picker_name) {
    auto* button = new QPushButton(caption);
    button->setObjectName(picker_name);
    button->setFont(arial_bold(point_size));
    button->setAutoDefault(true);
    preparation->layout()->addWidget(button);
    preparation->layout()->setAlignment(button, Qt::AlignHCenter);
    tab_chain_.push_back(button);
    return button;
}

choice_label* main_window::add_choice_label(QGroupBox* preparation, const QString& picker_name) {
    auto* shown = new choice_label;
    shown->setObjectName(picker_name + u"_choice"_s);
    // The label sits right under its button: the step's own spacing goes below the pair.
    auto* steps = static_cast<QVBoxLayout*>(preparation->layout());
    steps->insertSpacing(steps->count(), -steps->spacing() + 2);
    steps->addWidget(shown);
    return shown;
}

void main_window::add_file_picker(QGroupBox* preparation, const QString& caption, int point_size,
                                  const QString& picker_name, const QString& filters,
                                  std::optional<QString>& target, bool clearable) {
    QPushButton* button = add_step_button(preparation, caption, point_size, picker_name);
    choice_label* shown = add_choice_label(preparation, picker_name);
    connect(button, &QPushButton::clicked, this,
            [this, picker = button->objectName(), filters, &target, shown] {
                pick_file(picker, filters, target, shown);
            });
    new drop_on_picker(button, false,
                       [this, picker = button->objectName(), &target, shown](const QString& path) {
                           target = path;
                           shown->set_path(path);
                           remember_folder(picker, QFileInfo(path).absolutePath());
                       });
    if (!clearable)
        return;
    // An optional workbook, once chosen, can be left out again: the button's context menu (right
    // click, or the menu key) clears the choice.
    auto* clear = new QAction(u"Очистить выбор"_s, button);
    clear->setObjectName(button->objectName() + u"_clear"_s);
    connect(clear, &QAction::triggered, this, [&target, shown] {
        target.reset();
        shown->set_path(QString());
    });
    button->addAction(clear);
    button->setContextMenuPolicy(Qt::ActionsContextMenu);
    button->setToolTip(u"Правый щелчок: очистить выбор"_s);
}

void main_window::add_folder_picker(QGroupBox* preparation, const QString& caption, int point_size,
                                    const QString& picker_name, std::optional<QString>& target) {
    QPushButton* button = add_step_button(preparation, caption, point_size, picker_name);
    choice_label* shown = add_choice_label(preparation, picker_name);
    connect(button, &QPushButton::clicked, this,
            [this, picker = button->objectName(), &target, shown] { pick_folder(picker, target, shown); });
    new drop_on_picker(button, true,
                       [this, picker = button->objectName(), &target, shown](const QString& path) {
                           target = path;
                           shown->set_path(path);
                           remember_folder(picker, path);
                       });
}

void main_window::add_tab(QWidget* page, const QString& caption) {
    auto* area = new QScrollArea;
    area->setObjectName(u"page_scroll"_s);
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    new logo_fitter(area->viewport(), page);
    tabs_->addTab(area, caption);
}

void main_window::finish_tab_order(QPushButton* run_button) {
    // Tab goes through the steps in their numbered order and ends at the run button.
    first_steps_.push_back(tab_chain_.empty() ? run_button : tab_chain_.front());
    tab_chain_.push_back(run_button);
    for (std::size_t idx = 1; idx < tab_chain_.size(); ++idx)
        QWidget::setTabOrder(tab_chain_[idx - 1], tab_chain_[idx]);
    tab_chain_.clear();
}

QLineEdit* main_window::add_step_entry(QGroupBox* preparation, const QString& caption,
                                       const QString& entry_name) {
    auto* label = new QLabel(caption);
    preparation->layout()->addWidget(label);
    preparation->layout()->setAlignment(label, Qt::AlignHCenter);

    auto* entry = new QLineEdit;
    entry->setObjectName(entry_name);
    entry->setFixedWidth(character_width(entry, 30) + 8);
    entry_menu_->bind(entry);
    preparation->layout()->addWidget(entry);
    preparation->layout()->setAlignment(entry, Qt::AlignHCenter);
    tab_chain_.push_back(entry);
    return entry;
}

namespace {

QString file_filters(jobs::file_types types) {
    return types == jobs::file_types::csv ? csv_filters() : workbook_filters();
}

}  // namespace

void main_window::add_step(QGroupBox* preparation, const jobs::option_picker& picker, page_choice& choice,
                           const QStringList& kind_captions, QButtonGroup*& kinds) {
    const QString caption = from_utf8(picker.caption);
    const QString name = from_utf8(picker.widget_name);
    switch (picker.kind) {
        case jobs::picker_kind::file:
            add_file_picker(preparation, caption, picker.point_size, name, file_filters(picker.types),
                            choice.path, choice.kind == jobs::option_kind::optional_file);
            break;
        case jobs::picker_kind::folder:
            add_folder_picker(preparation, caption, picker.point_size, name, choice.path);
            break;
        case jobs::picker_kind::entry:
            choice.entry = add_step_entry(preparation, caption, name);
            break;
        case jobs::picker_kind::check_box:
            choice.box = new QCheckBox(caption);
            choice.box->setObjectName(name);
            preparation->layout()->addWidget(choice.box);
            preparation->layout()->setAlignment(choice.box, Qt::AlignHCenter);
            tab_chain_.push_back(choice.box);
            break;
        case jobs::picker_kind::kinds:
            kinds = add_kind_choice(preparation, caption, name, kind_captions);
            break;
        case jobs::picker_kind::command_line_only:
            break;
    }
}

QButtonGroup* main_window::add_kind_choice(QGroupBox* preparation, const QString& caption,
                                           const QString& name, const QStringList& kind_captions) {
    auto* frame = new QGroupBox(caption);
    frame->setObjectName(name + u"_frame"_s);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(5, 5, 5, 5);
    auto* group = new QButtonGroup(this);
    for (qsizetype kind = 0; kind < kind_captions.size(); ++kind) {
        auto* radio = new QRadioButton(kind_captions[kind]);
        radio->setObjectName(name + u"_"_s + QString::number(kind));
        group->addButton(radio, static_cast<int>(kind));
        column->addWidget(radio, 0, Qt::AlignLeft);
        // Tab enters the group at its checked button; the arrow keys move within it.
        tab_chain_.push_back(radio);
    }
    group->button(0)->setChecked(true);
    connect(group, &QButtonGroup::idToggled, this, [this] { update_run_buttons(); });
    preparation->layout()->addWidget(frame);
    preparation->layout()->setAlignment(frame, Qt::AlignHCenter);
    return group;
}

/// One job's tab, as its row in the job table describes it: the description, a step for each
/// option in the row's order, and the run button, which stays disabled while the job (or its
/// chosen kind) has no entry operation.
template <class Input>
void main_window::build_job_tab(const jobs::job_row<Input>& row) {
    QGroupBox* steps = nullptr;
    QPushButton* run = nullptr;
    QWidget* tab = make_job_tab(description(row.description), steps, run, from_utf8(row.run_caption),
                                from_utf8(row.run_name));
    job_page& page = *pages_.emplace_back(std::make_unique<job_page>());
    page.choices.reserve(row.options.size());
    QStringList kind_captions;
    for (const jobs::job_kind<Input>& kind : row.kinds)
        kind_captions << from_utf8(kind.caption);
    for (const jobs::job_option<Input>& option : row.options) {
        page_choice& choice =
            page.choices.emplace_back(page_choice{.option = option.name, .kind = option.kind});
        add_step(steps, option.picker, choice, kind_captions, page.kinds);
    }

    connect(run, &QPushButton::clicked, this, [this, &row, &page] { run_page(row, page); });
    run_buttons_.push_back({run, [&row, &page] { return chosen_entry(row, page) != nullptr; }});
    finish_tab_order(run);
    add_tab(tab, from_utf8(row.caption));
}

void main_window::build_about_tab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(0);
    layout->addWidget(make_description_frame(about_text(), Qt::AlignLeft | Qt::AlignTop, u"О программе"_s));

    auto* links_frame = new QGroupBox(u"Ссылки для скачивания и обучающие материалы"_s);
    links_frame->setObjectName(u"links_frame"_s);
    auto* links_row = new QHBoxLayout(links_frame);
    auto* links = new QPlainTextEdit;
    links->setObjectName(u"links"_s);
    links->setPlainText(read_text_file(hooks_.resource_path(u"Ссылки.txt"_s)));
    links->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // 84 characters wide and 20 lines high where the page has room; narrower, down to 20
    // characters, where it has not, its lines wrapped to its width.
    const QSize links_size = text_area_size(links, 84, 20);
    links->setFixedHeight(links_size.height());
    links->setMaximumWidth(links_size.width());
    links->setMinimumWidth(character_width(links, 20));
    links_row->addWidget(links);
    links_frame->setMaximumWidth(links_frame->sizeHint().width() - links->sizeHint().width() +
                                 links_size.width());
    layout->addWidget(links_frame);

    const auto add_button = [&](const QString& caption, const QString& name, void (main_window::*command)()) {
        auto* button = new QPushButton(caption);
        button->setObjectName(name);
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, command);
        layout->addSpacing(10);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    };
    add_button(u"Список изменений"_s, u"open_list_changes"_s, &main_window::open_list_changes);
    add_button(u"Лицензия"_s, u"open_license"_s, &main_window::open_license);
    add_button(libraries_caption, u"open_libraries"_s, &main_window::open_libraries);
    layout->addStretch(1);
    add_tab(page, u"О ПРОГРАММЕ"_s);
}

/// The About text: the program's name, portal, version, what this version does, origin and terms,
/// and the copying hint. The jobs it names are those of the job table that this version runs.
QString main_window::about_text() const {
    const QString indent(27, u' ');
    QStringList lines{
        u"Орвелла - Программа для обработки выгрузок по вакансиям"_s,
        QString(),
        QString(23, u' ') + u"с портала Работа в России ("_s + portal_domain + u")."_s,
        QString(),
        indent + u"Версия 7.1"_s,
    };
    QStringList proper{
        u"Программа создана в аналитическом отделе Тавирна"_s,
        u"для анализа кадровой ситуации в регионе"_s,
        u"и мониторингов трудоустройства выпускников."_s,
    };
    QStringList available;
    bool all_available = true;
    jobs::for_each_row(hooks_.jobs, [&](const auto& row) {
        if (row.available())
            available << u"«"_s + one_line(from_utf8(row.caption)) + u"»"_s;
        else
            all_available = false;
    });
    if (all_available) {
        proper << u"В этой версии работают все вкладки."_s;
    } else {
        proper << u"В этой версии работают вкладки:"_s;
        proper << available;
        proper << u"Остальные вкладки появятся в следующих версиях."_s;
    }
    proper << u"Ход обработки виден внизу окна, там же её можно отменить."_s
           << u"Распространяется свободно на условиях лицензии MIT."_s
           << u"Программа предоставляется «как есть», без каких-либо гарантий."_s
           << u"Чтобы скопировать ссылку или текст переключитесь на "_s << u"английскую раскладку. "_s;
    for (const QString& line : proper) {
        lines << QString() << indent + line;
    }
    lines << indent;
    return lines.join(u'\n');
}

// ---- Pickers --------------------------------------------------------------------------------

void main_window::pick_file(const QString& picker, const QString& filters, std::optional<QString>& target,
                            choice_label* shown) {
    const QString answer = ask_file(picker, filters);
    if (answer.isEmpty())
        return;
    target = answer;
    shown->set_path(answer);
}

void main_window::pick_folder(const QString& picker, std::optional<QString>& target, choice_label* shown) {
    const QString answer = ask_folder(picker);
    if (answer.isEmpty())
        return;
    target = answer;
    shown->set_path(answer);
}

QString main_window::ask_file(const QString& picker, const QString& filters) {
    const QString answer = hooks_.dialogs.open_file(this, filters, last_folder(picker));
    if (!answer.isEmpty())
        remember_folder(picker, QFileInfo(answer).absolutePath());
    return answer;
}

QString main_window::ask_folder(const QString& picker) {
    const QString answer = hooks_.dialogs.choose_folder(this, last_folder(picker));
    if (!answer.isEmpty())
        remember_folder(picker, answer);
    return answer;
}

namespace {

/// The window's settings: the given INI file, or the platform's usual place.
std::unique_ptr<QSettings> open_settings(const QString& file) {
    return file.isEmpty() ? std::make_unique<QSettings>()
                          : std::make_unique<QSettings>(file, QSettings::IniFormat);
}

QString folder_key(const QString& picker) {
    return u"last_folder/"_s + picker;
}

}  // namespace

QString main_window::last_folder(const QString& picker) const {
    return open_settings(hooks_.settings_file)->value(folder_key(picker)).toString();
}

void main_window::remember_folder(const QString& picker, const QString& folder) const {
    open_settings(hooks_.settings_file)->setValue(folder_key(picker), folder);
}

// ---- Running a page's job -------------------------------------------------------------------

namespace {

/// The options a page's choices give, as the command line would give them: each path chosen, each
/// entry's text as it is now, each flag ticked (a flag without a box is left out). A kind choice is
/// left to the radio buttons.
template <class Choices>
jobs::given_options given_on_page(const Choices& choices) {
    jobs::given_options given;
    for (const auto& choice : choices) {
        switch (choice.kind) {
            case jobs::option_kind::required:
            case jobs::option_kind::optional_file:
                if (choice.path)
                    given.values[std::string(choice.option)] = utf8(*choice.path);
                break;
            case jobs::option_kind::text:
                given.values[std::string(choice.option)] = utf8(choice.entry->text());
                break;
            case jobs::option_kind::flag:
                // A flag of the command line only has no box and is never given.
                if (choice.box != nullptr && choice.box->isChecked())
                    given.flags.insert(std::string(choice.option));
                break;
            case jobs::option_kind::kind_choice:
                break;
        }
    }
    return given;
}

}  // namespace

/// The entry operation the page would run: the job's own, or that of the kind whose radio button
/// is checked; none while this version lacks it.
template <class Input>
const jobs::entry_operation<Input>* main_window::chosen_entry(const jobs::job_row<Input>& row,
                                                              const job_page& page) {
    if (row.kinds.empty())
        return row.entry ? &row.entry : nullptr;
    const int kind = page.kinds == nullptr ? -1 : page.kinds->checkedId();
    if (kind < 0 || static_cast<std::size_t>(kind) >= row.kinds.size())
        return nullptr;
    const auto& entry = row.kinds[static_cast<std::size_t>(kind)].entry;
    return entry ? &entry : nullptr;
}

/// Runs the page's job on the input its choices fill, as the command line fills it from options;
/// a job this version lacks does nothing, and a required choice never made shows the window's
/// message instead.
template <class Input>
void main_window::run_page(const jobs::job_row<Input>& row, const job_page& page) {
    const jobs::entry_operation<Input>* entry = chosen_entry(row, page);
    if (entry == nullptr)
        return;
    std::optional<Input> input = jobs::fill_input(row, given_on_page(page.choices));
    if (!input)
        return show_required_choice_message();
    QString output_folder;
    for (const page_choice& choice : page.choices) {
        if (choice.option == jobs::output_option)
            output_folder = choice.path.value_or(QString());
    }
    start_job([entry = *entry,
               input = std::move(*input)](const run_context& context) { return entry(input, context); },
              output_folder);
}

void main_window::show_required_choice_message() {
    hooks_.show_box(this, outcome::error(messages::choose_files));
}

// ---- Running a job --------------------------------------------------------------------------

void main_window::start_job(std::function<outcome(const run_context&)> work, const QString& output_folder) {
    if (running_)
        return;
    running_ = true;
    update_run_buttons();
    output_folder_ = output_folder;
    status_ = std::make_shared<shared_status>();
    cancel_ = std::make_shared<cancellation>();

    progress_->setRange(0, 0);  // busy until the job reports a share
    progress_->show();
    status_label_->setText(u"Обработка запущена…"_s);
    status_label_->setToolTip(QString());
    elapsed_label_->setText(elapsed_text(0));
    folder_label_->hide();
    open_folder_button_->hide();
    cancel_button_->setEnabled(true);
    cancel_button_->show();
    elapsed_.start();
    status_timer_.start();
    // The job belongs to the tab of the run button pressed.
    job_tab_ = tabs_->currentIndex();
    if (const auto* pressed = qobject_cast<const QWidget*>(sender())) {
        for (int index = 0; index < tabs_->count(); ++index) {
            if (tabs_->widget(index)->isAncestorOf(pressed))
                job_tab_ = index;
        }
    }

    run_context context = make_run_context();
    context.cancel = cancel_;
    // The job reports from its threads; the latest report waits here for the status timer, so a
    // job that reports on every row neither floods the event queue nor is ever shown late.
    context.status = [shared = status_](const run_status& status) {
        std::lock_guard lock(shared->mutex);
        shared->latest = status;
        shared->reported = true;
    };
    context.trace = [shared = status_](std::string_view line) {
        std::cout << line << std::endl;
        std::lock_guard lock(shared->mutex);
        shared->trace = from_utf8(line);
    };

    watcher_.setFuture(QtConcurrent::run(&pool_, [work = std::move(work), context = std::move(context)] {
        // Whatever the job throws becomes an error box: the window must never die with a job.
        // The job frame turns a cancellation into its own box.
        try {
            return jobs::run_framed(work, context);
        } catch (const std::exception& failure) {
            return outcome::error(failure.what());
        } catch (...) {
            return outcome::error(unexpected_failure);
        }
    }));
}

void main_window::show_status() {
    if (!running_ || !status_)
        return;
    elapsed_label_->setText(elapsed_text(elapsed_.elapsed()));
    run_status latest;
    bool reported = false;
    QString trace;
    {
        std::lock_guard lock(status_->mutex);
        latest = status_->latest;
        reported = status_->reported;
        trace = status_->trace;
    }
    if (reported) {
        progress_->setRange(0, 100);
        // The share is below 1 until the outcome, so the bar never reads 100 % before it.
        progress_->setValue(static_cast<int>(latest.done * 100.0));
    }
    QString text = latest.text.empty() ? trace : from_utf8(latest.text);
    if (cancel_ && cancel_->requested())
        text = u"Отмена обработки…"_s;
    if (!text.isEmpty())
        status_label_->setText(text);
}

void main_window::cancel_job() {
    if (!running_ || !cancel_)
        return;
    cancel_->request();
    cancel_button_->setEnabled(false);
    show_status();
}

void main_window::finish_job() {
    const outcome result = watcher_.future().resultCount() > 0 ? watcher_.result() : outcome::silent();
    status_timer_.stop();
    // The run is over, so the question whether to stop it no longer stands: the window stays and
    // shows the outcome, which may be files written.
    withdraw_stop_question();
    end_job(result);
}

void main_window::end_job(const outcome& result) {
    const QString elapsed = elapsed_text(elapsed_.elapsed());
    progress_->hide();
    cancel_button_->hide();
    elapsed_label_->clear();
    // The status bar keeps the outcome with the output folder until the next run, on the job's
    // own tab.
    outcome_text_ = outcome_status(result, elapsed);
    outcome_details_ = from_utf8(result.text);
    outcome_folder_shown_ = !output_folder_.isEmpty() && QFileInfo(output_folder_).isDir();
    folder_label_->set_path(output_folder_);
    show_tab_status(tabs_->currentIndex());
    if (closing_) {
        // The user closed the window during the run and chose to stop it: the program ends now.
        // A run already past its last check finished all the same; its box says what it wrote.
        if (result.kind != outcome::box::cancelled && result.kind != outcome::box::none)
            hooks_.show_box(this, result);
        running_ = false;
        close();
        return;
    }
    // The buttons stay disabled until the user has closed the box.
    if (result.kind != outcome::box::none)
        hooks_.show_box(this, result);
    running_ = false;
    update_run_buttons();
    // The keyboard goes back to the run button, so that Enter runs the job again; not when the
    // user has gone on to another tab meanwhile.
    if (job_tab_ == tabs_->currentIndex() && job_tab_ >= 0 &&
        static_cast<std::size_t>(job_tab_) < run_buttons_.size()) {
        QPushButton* run = run_buttons_[static_cast<std::size_t>(job_tab_)].button;
        if (run->isEnabled())
            run->setFocus(Qt::OtherFocusReason);
    }
}

void main_window::closeEvent(QCloseEvent* event) {
    if (!running_) {
        event->accept();
        return;
    }
    event->ignore();
    if (!closing_ && stop_question_box_ == nullptr)
        ask_stop();
}

void main_window::ask_stop() {
    // Window-modal and not blocking: the run's end can still reach the window while it is open.
    auto* box = new QMessageBox(QMessageBox::Question, from_utf8(messages::window_title), stop_question(),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(u"stop_question"_s);
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    stop_question_box_ = box;
    connect(box, &QMessageBox::finished, this, [this, box](int answer) {
        if (stop_question_box_ != box)
            return;  // withdrawn: the run ended first
        stop_question_box_ = nullptr;
        if (answer != QMessageBox::Yes || !running_)
            return;
        closing_ = true;
        if (cancel_)
            cancel_->request();
        cancel_button_->setEnabled(false);
        status_label_->setText(u"Отмена обработки…"_s);
    });
    box->open();
}

void main_window::withdraw_stop_question() {
    if (stop_question_box_ == nullptr)
        return;
    QMessageBox* box = stop_question_box_;
    stop_question_box_ = nullptr;
    box->done(QMessageBox::No);
}

void main_window::show_tab_status(int index) {
    const bool own = index == job_tab_;
    status_label_->setText(own ? outcome_text_ : QString());
    status_label_->setToolTip(own ? outcome_details_ : QString());
    folder_label_->setVisible(own && outcome_folder_shown_);
    open_folder_button_->setVisible(own && outcome_folder_shown_);
}

void main_window::open_output_folder() {
    if (!hooks_.open_folder(output_folder_)) {
        hooks_.show_box(this,
                        outcome::error(utf8(u"Не удалось открыть папку «%1»: система не нашла программы, "
                                            u"которая её показывает. Откройте папку вручную."_s.arg(
                                                QDir::toNativeSeparators(output_folder_)))));
    }
}

void main_window::update_run_buttons() {
    for (const run_slot& entry : run_buttons_) {
        const bool available = entry.available();
        entry.button->setEnabled(available && !running_);
        entry.button->setToolTip(available ? QString() : job_not_available);
    }
}

// ---- About tab ------------------------------------------------------------------------------

void main_window::open_list_changes() {
    open_text_window(this, u"Список изменений"_s, list_changes_path_);
}

void main_window::open_license() {
    open_text_window(this, u"Лицензия"_s, license_path_);
}

void main_window::open_libraries() {
    open_text_window(this, libraries_title(), libraries_path_);
}

}  // namespace orvella::shell
