#pragma once

#include <QString>

class QWidget;

namespace orvella::shell {

/// Opens a new window over `owner` titled `title` with the text of the file at `path` (read now,
/// so an edited file shows its new text) in an editable area 90 characters wide and 50 lines high
/// with a vertical scroll bar. Edits are not saved. The window deletes itself when closed.
QWidget* open_text_window(QWidget* owner, const QString& title, const QString& path);

}  // namespace orvella::shell
