#pragma once

#include <QLabel>
#include <QString>

namespace orvella::shell {

/// Shows what a picker holds under its button: the chosen path, elided in the middle when it is
/// wider than the label, with the whole path as its tooltip; or "Не выбрано" while nothing is
/// chosen.
class choice_label : public QLabel {
    Q_OBJECT

  public:
    explicit choice_label(QWidget* parent = nullptr);

    /// Shows a chosen path (in the system's own separators), or "Не выбрано" for an empty one.
    void set_path(const QString& path);
    /// The path shown in full, empty while nothing is chosen.
    [[nodiscard]] const QString& path() const { return path_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();

    QString path_;
};

}  // namespace orvella::shell
