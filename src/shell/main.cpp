#include <QApplication>

#include "shell/main_window.hpp"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    orvella::shell::main_window window;
    window.show();
    return QApplication::exec();
}
