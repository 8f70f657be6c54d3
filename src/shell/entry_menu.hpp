#pragma once

#include <QObject>
#include <QPointer>

class QLineEdit;
class QMenu;
class QPoint;
class QWidget;

namespace orvella::shell {

/// The right-click menu and the Control+a key of the window's entry fields. One menu serves every
/// field: a right-click binds its entries to the field under the pointer and opens it there.
class entry_menu : public QObject {
    Q_OBJECT

  public:
    /// Builds the menu ("Вырезать", "Копировать", "Вставить", a separator, "Выбрать все").
    explicit entry_menu(QWidget* window);

    /// Gives an entry field the menu and the delayed select-all of Control+a.
    void bind(QLineEdit* field);

    [[nodiscard]] QMenu* menu() const { return menu_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void show_textmenu(QLineEdit* field, const QPoint& position);

    QMenu* menu_;
    QPointer<QLineEdit> target_;
};

}  // namespace orvella::shell
