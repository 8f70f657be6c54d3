/*
 * Builds a separate window around one plain text editor, sizes it from the editor's own font and
 * frame, and caps that at the screen before showing it.
 */
#include "shell/text_window.hpp"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "shell/resource_path.hpp"
#include "shell/text_size.hpp"

namespace orvella::shell {

using namespace Qt::Literals::StringLiterals;

QWidget* open_text_window(QWidget* owner, const QString& title, const QString& path) {
    // Qt::Window gives it its own frame despite the parent, which still deletes it if destroyed
    // first.
    auto* window = new QWidget(owner, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);

    auto* text = new QPlainTextEdit(window);
    text->setObjectName(u"text"_s);
    text->setPlainText(read_text_file(path));
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);

    // 90 characters by 50 lines, but never taller or wider than the screen the owner is on.
    QSize size = text_area_size(text, 90, 50);
    // Without an owner the primary screen sets the limit; a null screen leaves the size uncapped.
    // An available area of 1920 by 1040 allows 1728 by 936.
    if (const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size() * 0.9;
        size = size.boundedTo(room);
    }
    window->resize(size);
    window->show();
    window->raise();
    return window;
}

}  // namespace orvella::shell
