#pragma once

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSize>
#include <QWidget>

namespace orvella::shell {

/// Width of `characters` average characters (the width of "0") in a widget's font.
inline int character_width(const QWidget* widget, int characters) {
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters;
}

/// Size of a text area showing `columns` characters by `lines` lines, with its frame, margins
/// and vertical scroll bar.
inline QSize text_area_size(const QPlainTextEdit* area, int columns, int lines) {
    const QFontMetrics metrics = area->fontMetrics();
    const int chrome = 2 * area->frameWidth() + 2 * static_cast<int>(area->document()->documentMargin());
    const int scroll_bar = area->verticalScrollBar()->sizeHint().width();
    return {character_width(area, columns) + chrome + scroll_bar, metrics.lineSpacing() * lines + chrome};
}

}  // namespace orvella::shell
