#include "shell/main_window.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "common/messages.hpp"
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
const QString portal_open_data = u"https://trudvsem.ru/opendata/datasets"_s;

const QString libraries_caption =
    u"Лицензии библиотек: Qt 6, libxlsxwriter, minizip, zlib,\nexpat, PCRE2, utf8proc, simdjson, fmt"_s;
/// The libraries' window is titled by the button's caption, on one line.
QString libraries_title() {
    return QString(libraries_caption).replace(u'\n', u' ');
}

QString description(std::initializer_list<QString> lines) {
    QStringList all{u"Тавирна"_s};
    all.append(QStringList(lines));
    return all.join(u'\n');
}

/// The About text: the program's name, portal, version, origin and terms, and the copying hint.
QString about_text() {
    const QString indent(27, u' ');
    QStringList lines{
        u"Орвелла - Программа для обработки выгрузок по вакансиям"_s,
        QString(),
        QString(23, u' ') + u"с портала Работа в России ("_s + portal_domain + u")."_s,
        QString(),
        indent + u"Версия 7.1"_s,
    };
    const QStringList proper{
        u"Программа создана в аналитическом отделе Тавирна"_s,
        u"для анализа кадровой ситуации в регионе"_s,
        u"и мониторингов трудоустройства выпускников."_s,
        u"Распространяется свободно на условиях лицензии MIT."_s,
        u"Программа предоставляется «как есть», без каких-либо гарантий."_s,
        u"Чтобы скопировать ссылку или текст переключитесь на "_s,
        u"английскую раскладку. "_s,
    };
    for (const QString& line : proper) {
        lines << QString() << indent + line;
    }
    lines << indent;
    return lines.join(u'\n');
}

QFont arial_bold(int point_size) {
    return QFont(u"Arial"_s, point_size, QFont::Bold);
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString csv_filters() {
    return u"csv files (*.csv);;all files (*.*)"_s;
}
QString workbook_filters() {
    return u"Excel files (*.xlsx);;all files (*.*)"_s;
}

void show_outcome_box(QWidget* parent, const outcome& result) {
    if (result.kind == outcome::box::none)
        return;
    const auto icon = result.kind == outcome::box::error ? QMessageBox::Critical : QMessageBox::Information;
    QMessageBox box(icon, from_utf8(messages::window_title), from_utf8(result.text), QMessageBox::Ok, parent);
    box.exec();
}

shell_hooks default_hooks() {
    shell_hooks hooks;
    hooks.jobs = jobs::standard_jobs();
    hooks.dialogs.open_file = [](QWidget* parent, const QString& filters) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), filters);
    };
    hooks.dialogs.choose_folder = [](QWidget* parent) { return QFileDialog::getExistingDirectory(parent); };
    hooks.show_box = show_outcome_box;
    hooks.resource_path = resource_path;
    return hooks;
}

main_window::main_window(shell_hooks hooks, QWidget* parent)
    : QMainWindow(parent),
      hooks_(std::move(hooks)),
      file_org_svod_portal_(from_utf8(messages::not_chosen)),
      name_file_params_(from_utf8(messages::not_chosen)),
      name_file_params_chosen_vac_(from_utf8(messages::not_chosen)),
      mode_region_value_(u"No"_s),
      file_svod_vacance_(from_utf8(messages::not_chosen)),
      file_list_vacance_(from_utf8(messages::not_chosen)) {
    // One job at a time: a second press cannot start while the buttons are disabled, and the pool
    // would queue it behind the first anyway.
    pool_.setMaxThreadCount(1);
    connect(&watcher_, &QFutureWatcherBase::finished, this, &main_window::finish_job);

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
    logo_path_ = hooks_.resource_path(u"logo.png"_s);
    list_changes_path_ = hooks_.resource_path(u"Список изменений.txt"_s);
    license_path_ = hooks_.resource_path(u"License.txt"_s);
    libraries_path_ = hooks_.resource_path(u"LibraryLicense.txt"_s);

    setWindowTitle(window_caption);
    setWindowIcon(QIcon(logo_path_));
    set_window_size();
    entry_menu_ = new entry_menu(this);

    tabs_ = new QTabWidget;
    tabs_->setObjectName(u"tabs"_s);
    build_svod_portal_tab();
    build_diff_svod_portal_tab();
    build_svod_vacance_tab();
    build_list_vacance_tab();
    build_diffrence_tab();
    build_monitoring_tab();
    build_about_tab();

    // The whole content scrolls; the vertical scroll bar is always there, as the window has
    // always had it.
    auto* canvas = new QScrollArea;
    canvas->setObjectName(u"canvas"_s);
    canvas->setWidget(tabs_);
    canvas->setWidgetResizable(true);
    canvas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(canvas);

    progress_ = new QProgressBar;
    progress_->setObjectName(u"progress"_s);
    progress_->setMaximumWidth(240);
    trace_label_ = new QLabel;
    trace_label_->setObjectName(u"trace"_s);
    statusBar()->addWidget(trace_label_, 1);
    statusBar()->addPermanentWidget(progress_);
    statusBar()->hide();

    update_run_buttons();
}

main_window::~main_window() {
    // A job still running finishes its files before the window goes away.
    pool_.waitForDone();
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
    // At least 60 characters wide; a longer line widens the label instead of being cut.
    label->setMinimumWidth(character_width(label, 60) + 50);
    row->addWidget(label, 1, Qt::AlignTop);
    row->addWidget(make_logo_label(), 0, Qt::AlignRight | Qt::AlignVCenter);
    return frame;
}

QWidget* main_window::make_job_tab(const QString& description_text, QGroupBox*& preparation,
                                   QPushButton*& run_button, const QString& run_caption,
                                   const char* handler_name) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(0);
    layout->addWidget(make_description_frame(description_text, Qt::AlignHCenter | Qt::AlignTop), 0,
                      Qt::AlignHCenter);
    layout->addSpacing(10);

    preparation = new QGroupBox(u"Подготовка"_s);
    preparation->setObjectName(u"preparation"_s);
    auto* steps = new QVBoxLayout(preparation);
    steps->setContentsMargins(10, 10, 10, 10);
    steps->setSpacing(20);
    layout->addWidget(preparation, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    run_button = new QPushButton(run_caption);
    run_button->setObjectName(QString::fromLatin1(handler_name));
    run_button->setFont(arial_bold(20));
    layout->addWidget(run_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

QPushButton* main_window::add_step_button(QGroupBox* preparation, const QString& caption, int point_size,
                                          const char* picker_name) {
    auto* button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(picker_name));
    button->setFont(arial_bold(point_size));
    preparation->layout()->addWidget(button);
    preparation->layout()->setAlignment(button, Qt::AlignHCenter);
    return button;
}

QLineEdit* main_window::add_step_entry(QGroupBox* preparation, const QString& caption,
                                       const char* entry_name) {
    auto* label = new QLabel(caption);
    preparation->layout()->addWidget(label);
    preparation->layout()->setAlignment(label, Qt::AlignHCenter);

    auto* entry = new QLineEdit;
    entry->setObjectName(QString::fromLatin1(entry_name));
    entry->setFixedWidth(character_width(entry, 30) + 8);
    entry_menu_->bind(entry);
    preparation->layout()->addWidget(entry);
    preparation->layout()->setAlignment(entry, Qt::AlignHCenter);
    return entry;
}

void main_window::build_svod_portal_tab() {
    QGroupBox* steps = nullptr;
    QPushButton* run = nullptr;
    QWidget* page = make_job_tab(
        description({u"Аналитика по кадровой ситуации в регионе на основании данных "_s,
                     u"с сайта Работа в России ("_s + portal_domain + u") "_s + portal_open_data}),
        steps, run, u"4) Обработать данные"_s, "processing_svod_portal");

    connect(add_step_button(steps, u"1) Выберите файл скачанный с сайта\nРабота в России в формате csv"_s, 15,
                            "select_file_csv_portal"),
            &QPushButton::clicked, this, [this] { pick_file(csv_filters(), file_csv_svod_portal_); });
    connect(add_step_button(steps, u"Необязательная опция\n Выберите файл с работодателями"_s, 10,
                            "select_file_org_portal"),
            &QPushButton::clicked, this, [this] { pick_file(workbook_filters(), file_org_svod_portal_); });
    entry_region_ = add_step_entry(steps, u"2) Введите название региона"_s, "entry_region");
    connect(add_step_button(steps, u"Необязательная опция\n Выберите файл с параметрами фильтрации"_s, 10,
                            "select_file_params"),
            &QPushButton::clicked, this, [this] { pick_file(workbook_filters(), name_file_params_); });
    connect(add_step_button(steps, u"Необязательная опция\n Выберите файл с отслеживаемыми вакансиями"_s, 10,
                            "select_file_params_chosen_vac"),
            &QPushButton::clicked, this,
            [this] { pick_file(workbook_filters(), name_file_params_chosen_vac_); });
    connect(add_step_button(steps, u"3) Выберите конечную папку"_s, 15, "select_end_folder_svod_portal"),
            &QPushButton::clicked, this, [this] { pick_folder(path_to_end_folder_svod_portal_); });

    connect(run, &QPushButton::clicked, this, &main_window::processing_svod_portal);
    run_buttons_.push_back({run, [this] { return static_cast<bool>(hooks_.jobs.summary.entry); }});
    tabs_->addTab(page, u"Свод Работа в России"_s);
}

void main_window::build_diff_svod_portal_tab() {
    QGroupBox* steps = nullptr;
    QPushButton* run = nullptr;
    QWidget* page =
        make_job_tab(description({u"Подсчет изменений по кадровой ситуации на основании сводов "_s,
                                  u"полученных с помощью вкладки Свод Работа в России"_s}),
                     steps, run, u"4) Обработать данные"_s, "processing_diff_svod_portal");

    connect(add_step_button(steps, u"1) Выберите первый файл"_s, 15, "select_first_file_diff_svod_portal"),
            &QPushButton::clicked, this,
            [this] { pick_file(workbook_filters(), file_frist_diff_svod_portal_); });
    connect(add_step_button(steps, u"2) Выберите второй файл"_s, 15, "select_second_file_diff_svod_portal"),
            &QPushButton::clicked, this,
            [this] { pick_file(workbook_filters(), file_second_diff_svod_portal_); });
    connect(add_step_button(steps, u"3) Выберите конечную папку"_s, 15, "select_end_folder_diff_svod_portal"),
            &QPushButton::clicked, this, [this] { pick_folder(path_to_end_folder_diff_svod_portal_); });

    mode_region_box_ = new QCheckBox(
        u"Поставьте галочку, если вам нужно сравнить данные 2 регионов,\nсравнение будет идти только по отраслям"_s);
    mode_region_box_->setObjectName(u"mode_region_value"_s);
    connect(mode_region_box_, &QCheckBox::toggled, this,
            [this](bool ticked) { mode_region_value_ = ticked ? u"Yes"_s : u"No"_s; });
    steps->layout()->addWidget(mode_region_box_);
    steps->layout()->setAlignment(mode_region_box_, Qt::AlignHCenter);

    connect(run, &QPushButton::clicked, this, &main_window::processing_diff_svod_portal);
    run_buttons_.push_back({run, [this] { return static_cast<bool>(hooks_.jobs.dynamics.entry); }});
    tabs_->addTab(page, u"Динамика Работа в России"_s);
}

void main_window::build_svod_vacance_tab() {
    QGroupBox* steps = nullptr;
    QPushButton* run = nullptr;
    QWidget* page =
        make_job_tab(description({u"Построение временных рядов по основным показателям"_s,
                                  u"на основе файлов СВОДОВ созданных функцией Свод Работа в России"_s}),
                     steps, run, u"4) Обработать данные"_s, "processing_svod_vacance");

    connect(add_step_button(steps, u"1) Выберите папку с данными"_s, 20, "select_folder_data_svod_vacance"),
            &QPushButton::clicked, this, [this] { pick_folder(path_folder_data_svod_vacance_); });
    connect(add_step_button(steps, u"Необязательная опция\n Выберите файл с отслеживаемыми вакансиями"_s, 10,
                            "select_file_svod_vacance"),
            &QPushButton::clicked, this, [this] { pick_file(workbook_filters(), file_svod_vacance_); });
    connect(add_step_button(steps, u"3) Выберите конечную папку"_s, 20, "select_end_folder_svod_vacance"),
            &QPushButton::clicked, this, [this] { pick_folder(path_to_end_folder_svod_vacance_); });

    connect(run, &QPushButton::clicked, this, &main_window::processing_svod_vacance);
    run_buttons_.push_back({run, [this] { return static_cast<bool>(hooks_.jobs.series.entry); }});
    tabs_->addTab(page, u"Создание временных рядов\nпо сводам"_s);
}

void main_window::build_list_vacance_tab() {
    QGroupBox* steps = nullptr;
    QPushButton* run = nullptr;
    QWidget* page = make_job_tab(
        description({u"Построение временных рядов по основным показателям"_s,
                     u"на основе файлов СПИСКОВ вакансий созданных функцией Свод Работа в России"_s}),
        steps, run, u"5) Обработать данные"_s, "processing_list_vacance");

    connect(add_step_button(steps, u"1) Выберите папку с данными"_s, 20, "select_folder_data_list_vacance"),
            &QPushButton::clicked, this, [this] { pick_folder(path_folder_data_list_vacance_); });
    connect(add_step_button(steps, u"2) Выберите файл с колонками"_s, 20, "select_file_params_cols"),
            &QPushButton::clicked, this, [this] { pick_file(workbook_filters(), file_params_cols_); });
    entry_sheet_name_list_vac_ = add_step_entry(
        steps, u"3) Введите название листа, из которого собираются вакансии"_s, "entry_sheet_name_list_vac");
    connect(add_step_button(steps, u"Необязательная опция\n Выберите файл с отслеживаемыми вакансиями"_s, 10,
                            "select_file_list_vacance"),
            &QPushButton::clicked, this, [this] { pick_file(workbook_filters(), file_list_vacance_); });
    connect(add_step_button(steps, u"4) Выберите конечную папку"_s, 20, "select_end_folder_list_vacance"),
            &QPushButton::clicked, this, [this] { pick_folder(path_to_end_folder_list_vacance_); });

    connect(run, &QPushButton::clicked, this, &main_window::processing_list_vacance);
    run_buttons_.push_back({run, [this] { return static_cast<bool>(hooks_.jobs.lists.entry); }});
    tabs_->addTab(page, u"Создание временных рядов\nпо спискам вакансий"_s);
}

void main_window::build_diffrence_tab() {
    QGroupBox* steps = nullptr;
    QPushButton* run = nullptr;
    QWidget* page = make_job_tab(
        description({u"Количество строк и колонок в таблицах должно совпадать"_s,
                     u"Названия колонок в таблицах должны совпадать"_s,
                     u"Для корректной работы программмы уберите из таблицы объединенные ячейки"_s}),
        steps, run, u"6) Обработать таблицы"_s, "processing_diffrence");

    connect(add_step_button(steps, u"1) Выберите файл с первой таблицей"_s, 10, "select_first_diffrence"),
            &QPushButton::clicked, this, [this] { pick_file(workbook_filters(), data_first_diffrence_); });
    entry_first_sheet_name_diffrence_ =
        add_step_entry(steps, u"2) Введите название листа, где находится первая таблица"_s,
                       "entry_first_sheet_name_diffrence");
    connect(add_step_button(steps, u"3) Выберите файл со второй таблицей"_s, 10, "select_second_diffrence"),
            &QPushButton::clicked, this, [this] { pick_file(workbook_filters(), data_second_diffrence_); });
    entry_second_sheet_name_diffrence_ =
        add_step_entry(steps, u"4) Введите название листа, где находится вторая таблица"_s,
                       "entry_second_sheet_name_diffrence");
    connect(add_step_button(steps, u"5) Выберите конечную папку"_s, 10, "select_end_folder_diffrence"),
            &QPushButton::clicked, this, [this] { pick_folder(path_to_end_folder_diffrence_); });

    connect(run, &QPushButton::clicked, this, &main_window::processing_diffrence);
    run_buttons_.push_back({run, [this] { return static_cast<bool>(hooks_.jobs.difference.entry); }});
    tabs_->addTab(page, u"Разница 2 таблиц"_s);
}

void main_window::build_monitoring_tab() {
    QGroupBox* steps = nullptr;
    QPushButton* run = nullptr;
    QWidget* page =
        make_job_tab(description({u"Обработка различных мониторингов трудоустройства выпускников"_s}), steps,
                     run, u"3) Обработать данные"_s, "processing_monintoring");

    auto* kinds_frame = new QGroupBox(u"1) Выберите вид мониторинга"_s);
    kinds_frame->setObjectName(u"monitoring_kinds"_s);
    auto* kinds = new QVBoxLayout(kinds_frame);
    kinds->setContentsMargins(5, 5, 5, 5);
    monitoring_kinds_ = new QButtonGroup(this);
    for (std::size_t kind = 0; kind < monitoring_kind_count; ++kind) {
        auto* radio = new QRadioButton(from_utf8(monitoring_kind_captions[kind]));
        radio->setObjectName(u"group_rb_type_monitoring_"_s + QString::number(kind));
        monitoring_kinds_->addButton(radio, static_cast<int>(kind));
        kinds->addWidget(radio, 0, Qt::AlignLeft);
    }
    monitoring_kinds_->button(0)->setChecked(true);
    connect(monitoring_kinds_, &QButtonGroup::idToggled, this, [this] { update_run_buttons(); });
    steps->layout()->addWidget(kinds_frame);
    steps->layout()->setAlignment(kinds_frame, Qt::AlignHCenter);

    connect(add_step_button(steps, u"1) Выберите папку с данными"_s, 20, "select_folder_data_monitoring"),
            &QPushButton::clicked, this, [this] { pick_folder(path_folder_data_monitoring_); });
    connect(add_step_button(steps, u"2) Выберите конечную папку"_s, 20, "select_end_folder_monitoring"),
            &QPushButton::clicked, this, [this] { pick_folder(path_to_end_folder_monitoring_); });

    connect(run, &QPushButton::clicked, this, &main_window::processing_monintoring);
    run_buttons_.push_back({run, [this] { return chosen_monitoring_entry() != nullptr; }});
    tabs_->addTab(page, u"Обработка мониторингов\n трудоустройства выпускников"_s);
}

void main_window::build_about_tab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(0);
    layout->addWidget(make_description_frame(about_text(), Qt::AlignLeft | Qt::AlignTop, u"О программе"_s), 0,
                      Qt::AlignHCenter);

    auto* links_frame = new QGroupBox(u"Ссылки для скачивания и обучающие материалы"_s);
    links_frame->setObjectName(u"links_frame"_s);
    auto* links_row = new QHBoxLayout(links_frame);
    auto* links = new QPlainTextEdit;
    links->setObjectName(u"links"_s);
    links->setPlainText(read_text_file(hooks_.resource_path(u"Ссылки.txt"_s)));
    links->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    links->setFixedSize(text_area_size(links, 84, 20));
    links_row->addWidget(links);
    layout->addWidget(links_frame, 0, Qt::AlignHCenter);

    const auto add_button = [&](const QString& caption, const QString& name, void (main_window::*command)()) {
        auto* button = new QPushButton(caption);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, command);
        layout->addSpacing(10);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    };
    add_button(u"Список изменений"_s, u"open_list_changes"_s, &main_window::open_list_changes);
    add_button(u"Лицензия"_s, u"open_license"_s, &main_window::open_license);
    add_button(libraries_caption, u"open_libraries"_s, &main_window::open_libraries);
    layout->addStretch(1);
    tabs_->addTab(page, u"О ПРОГРАММЕ"_s);
}

// ---- Pickers --------------------------------------------------------------------------------

void main_window::pick_file(const QString& filters, std::optional<QString>& target) {
    target = hooks_.dialogs.open_file(this, filters);
}

void main_window::pick_file(const QString& filters, QString& target) {
    target = hooks_.dialogs.open_file(this, filters);
}

void main_window::pick_folder(std::optional<QString>& target) {
    target = hooks_.dialogs.choose_folder(this);
}

// ---- Run handlers ---------------------------------------------------------------------------

// Each handler fills its job's input from the tab's choices, the fields' texts as they are now.

void main_window::processing_svod_portal() {
    run_job(hooks_.jobs.summary.entry, file_csv_svod_portal_ && path_to_end_folder_svod_portal_, [this] {
        return portal_summary::portal_run_input{
            .export_file = utf8(*file_csv_svod_portal_),
            .employer_file = utf8(file_org_svod_portal_),
            .output_dir = utf8(*path_to_end_folder_svod_portal_),
            .region = utf8(entry_region_->text()),
            .filter_file = utf8(name_file_params_),
            .tracked_file = utf8(name_file_params_chosen_vac_),
        };
    });
}

void main_window::processing_diff_svod_portal() {
    run_job(
        hooks_.jobs.dynamics.entry,
        file_frist_diff_svod_portal_ && file_second_diff_svod_portal_ && path_to_end_folder_diff_svod_portal_,
        [this] {
            return summary_dynamics::dynamics_input{
                .first_file = utf8(*file_frist_diff_svod_portal_),
                .second_file = utf8(*file_second_diff_svod_portal_),
                .output_dir = utf8(*path_to_end_folder_diff_svod_portal_),
                .region_mode = utf8(mode_region_value_),
            };
        });
}

void main_window::processing_svod_vacance() {
    run_job(hooks_.jobs.series.entry, path_folder_data_svod_vacance_ && path_to_end_folder_svod_vacance_,
            [this] {
                return time_series::summary_series_input{
                    .data_folder = utf8(*path_folder_data_svod_vacance_),
                    .output_dir = utf8(*path_to_end_folder_svod_vacance_),
                    .tracked_file = utf8(file_svod_vacance_),
                };
            });
}

void main_window::processing_list_vacance() {
    run_job(hooks_.jobs.lists.entry,
            path_folder_data_list_vacance_ && file_params_cols_ && path_to_end_folder_list_vacance_, [this] {
                return time_series::list_series_input{
                    .data_folder = utf8(*path_folder_data_list_vacance_),
                    .output_dir = utf8(*path_to_end_folder_list_vacance_),
                    .columns_file = utf8(*file_params_cols_),
                    .tracked_file = utf8(file_list_vacance_),
                    .sheet = utf8(entry_sheet_name_list_vac_->text()),
                };
            });
}

void main_window::processing_diffrence() {
    run_job(hooks_.jobs.difference.entry,
            data_first_diffrence_ && data_second_diffrence_ && path_to_end_folder_diffrence_, [this] {
                return table_difference::difference_input{
                    .first_file = utf8(*data_first_diffrence_),
                    .first_sheet = utf8(entry_first_sheet_name_diffrence_->text()),
                    .second_file = utf8(*data_second_diffrence_),
                    .second_sheet = utf8(entry_second_sheet_name_diffrence_->text()),
                    .output_dir = utf8(*path_to_end_folder_diffrence_),
                };
            });
}

void main_window::processing_monintoring() {
    const jobs::entry_operation<monitoring::monitoring_input>* entry = chosen_monitoring_entry();
    if (entry == nullptr)
        return;
    run_job(*entry, path_folder_data_monitoring_ && path_to_end_folder_monitoring_, [this] {
        return monitoring::monitoring_input{
            .data_folder = utf8(*path_folder_data_monitoring_),
            .output_dir = utf8(*path_to_end_folder_monitoring_),
        };
    });
}

const jobs::entry_operation<monitoring::monitoring_input>* main_window::chosen_monitoring_entry() const {
    const int kind = monitoring_kinds_->checkedId();
    const auto& kinds = hooks_.jobs.monitoring.kinds;
    if (kind < 0 || static_cast<std::size_t>(kind) >= kinds.size())
        return nullptr;
    const auto& entry = kinds[static_cast<std::size_t>(kind)].entry;
    return entry ? &entry : nullptr;
}

/// Runs the job on its input; a job this version lacks does nothing, and a required choice never
/// made shows the window's message instead.
template <class Input, class MakeInput>
void main_window::run_job(const jobs::entry_operation<Input>& entry, bool required_chosen,
                          MakeInput make_input) {
    if (!entry)
        return;
    if (!required_chosen)
        return show_required_choice_message();
    start_job([entry, input = make_input()](const run_context& context) { return entry(input, context); });
}

void main_window::show_required_choice_message() {
    hooks_.show_box(this, outcome::error(messages::choose_files));
}

// ---- Running a job --------------------------------------------------------------------------

void main_window::start_job(std::function<outcome(const run_context&)> work) {
    if (running_)
        return;
    running_ = true;
    update_run_buttons();
    progress_->setRange(0, 0);  // busy until the job reports a share
    trace_label_->clear();
    statusBar()->show();

    run_context context = make_run_context();
    // Progress arrives on the worker thread; only a change of the whole percentage is posted to
    // the window, so a job that reports on every row does not flood the event queue.
    auto last_percent = std::make_shared<std::atomic<int>>(-1);
    context.progress = [this, last_percent](double share) {
        const int percent = std::clamp(static_cast<int>(share * 100.0), 0, 100);
        if (last_percent->exchange(percent) == percent)
            return;
        QMetaObject::invokeMethod(
            this, [this, percent] { show_progress(percent); }, Qt::QueuedConnection);
    };
    context.trace = [this](std::string_view line) {
        std::cout << line << std::endl;
        QMetaObject::invokeMethod(
            this, [this, text = from_utf8(line)] { show_trace(text); }, Qt::QueuedConnection);
    };

    watcher_.setFuture(QtConcurrent::run(&pool_, [work = std::move(work), context = std::move(context)] {
        // Whatever the job throws becomes an error box: the window must never die with a job.
        try {
            return work(context);
        } catch (const std::exception& failure) {
            return outcome::error(failure.what());
        } catch (...) {
            return outcome::error(unexpected_failure);
        }
    }));
}

void main_window::finish_job() {
    const outcome result = watcher_.future().resultCount() > 0 ? watcher_.result() : outcome::silent();
    statusBar()->hide();
    // The buttons stay disabled until the user has closed the box.
    if (result.kind != outcome::box::none)
        hooks_.show_box(this, result);
    running_ = false;
    update_run_buttons();
}

void main_window::update_run_buttons() {
    for (const run_slot& entry : run_buttons_) {
        const bool available = entry.available();
        entry.button->setEnabled(available && !running_);
        entry.button->setToolTip(available ? QString() : job_not_available);
    }
}

void main_window::show_progress(int percent) {
    if (!running_)
        return;
    progress_->setRange(0, 100);
    progress_->setValue(percent);
}

void main_window::show_trace(const QString& line) {
    if (running_)
        trace_label_->setText(line);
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
