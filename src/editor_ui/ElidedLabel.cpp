/*
 * Paints a label's text shortened to the width of the moment, while the label itself keeps the
 * whole string.
 */
#include "editor_ui/ElidedLabel.h"

#include <QPainter>

#include <algorithm>

namespace kivo {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    setText(text);
    setToolTip(text);
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), mode_, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for the ellipsis and a letter or two.
    const QFontMetrics metrics = fontMetrics();
    // A text narrower than "Wi…" asks only for its own width. A longer one may shrink to that
    // sample, where QLabel's own minimum would hold the layout open for more of the text.
    return {std::min(metrics.horizontalAdvance(text()), metrics.horizontalAdvance(QStringLiteral("Wi…"))),
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shownText());
}

}  // namespace kivo
