/*
 * Prepares the process and the application object, then shows the main window and runs the event
 * loop.
 */
#include <QApplication>

#include "common/open_file_limit.hpp"
#include "shell/main_window.hpp"
#include "shell/translations.hpp"

int main(int argc, char* argv[]) {
    orvella::raise_open_file_limit();
    QApplication application(argc, argv);
    // Where QSettings keeps the folders the pickers last used.
    QApplication::setOrganizationName(QStringLiteral("Orvella"));
    QApplication::setApplicationName(QStringLiteral("Orvella"));
    orvella::shell::install_translations(application);
    // Declared after the application so it is destroyed first; its destructor cancels a running
    // job and waits.
    orvella::shell::main_window window;
    window.show();
    return QApplication::exec();
}
