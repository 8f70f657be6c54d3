/*
 * Gives line edits one shared context menu and a delayed Control+A. bind() hooks up a field; a
 * context menu request then reaches show_textmenu, which records the field in target_ for the menu
 * actions, while key presses pass through eventFilter.
 */
#include "shell/entry_menu.hpp"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

namespace orvella::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

/// Control+a selects the whole text this long after the key press.
constexpr int select_all_delay_ms = 50;

}  // namespace

entry_menu::entry_menu(QWidget* window) : QObject(window), menu_(new QMenu(window)) {
    menu_->setObjectName(u"textmenu"_s);
    menu_->setTearOffEnabled(false);
    // Each action reads target_ when it is triggered, so one menu can serve several fields.
    menu_->addAction(u"Вырезать"_s, this, [this] {
        if (target_)
            target_->cut();
    });
    menu_->addAction(u"Копировать"_s, this, [this] {
        if (target_)
            target_->copy();
    });
    menu_->addAction(u"Вставить"_s, this, [this] {
        if (target_)
            target_->paste();
    });
    menu_->addSeparator();
    menu_->addAction(u"Выбрать все"_s, this, [this] {
        if (target_)
            target_->selectAll();
    });
}

void entry_menu::bind(QLineEdit* field) {
    field->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(field, &QWidget::customContextMenuRequested, this,
            [this, field](const QPoint& position) { show_textmenu(field, position); });
    field->installEventFilter(this);
}

void entry_menu::show_textmenu(QLineEdit* field, const QPoint& position) {
    // Set before popup(), which returns at once: the chosen action runs later and needs the field.
    target_ = field;
    menu_->popup(field->mapToGlobal(position));
}

bool entry_menu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only the Control flag is tested, so Control+Shift+A selects too.
        if (key->key() == Qt::Key_A && key->modifiers().testFlag(Qt::ControlModifier)) {
            // Selected a moment later, as the program always did, so that nothing the key press
            // itself does to the cursor undoes the selection.
            if (auto* field = qobject_cast<QLineEdit*>(watched)) {
                // With the field as context, the timer does nothing if the field is destroyed
                // within the delay.
                QTimer::singleShot(select_all_delay_ms, field, [field] { field->selectAll(); });
                // Consumes the key press, so the field itself does not handle it.
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace orvella::shell
