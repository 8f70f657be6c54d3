/*
 * Keeps the whole path in path_ and derives the visible text from it, so every resize can elide
 * afresh without losing characters. Both set_path and resizeEvent end in elide().
 */
#include "shell/choice_label.hpp"

#include <QDir>
#include <QFontMetrics>
#include <QResizeEvent>

#include <string_view>

#include "common/messages.hpp"
#include "shell/text_size.hpp"

namespace orvella::shell {

namespace {

QString not_chosen_text() {
    const std::string_view text = messages::not_chosen;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

choice_label::choice_label(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Wide enough for a path of some 45 characters; a longer one is elided, never cut off.
    setMinimumWidth(character_width(this, 45));
    // Ignored leaves the text's own width out of the layout, so a long path cannot widen the
    // window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    set_path(QString());
}

void choice_label::set_path(const QString& path) {
    path_ = QDir::toNativeSeparators(path);
    setToolTip(path_);
    elide();
}

void choice_label::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void choice_label::elide() {
    if (path_.isEmpty()) {
        setText(not_chosen_text());
        return;
    }
    // Taking the larger width keeps the text from being elided to less than the minimum.
    setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(width(), minimumWidth())));
}

}  // namespace orvella::shell
