#include "ui/ElidedLabel.h"

#include <QEvent>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace kivo {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    elide();
    updateGeometry();
}

int ElidedLabel::widthFor(const QString& text) const {
    // Text is laid out in fractions of a pixel: a width rounded down would
    // be too narrow for it, and elide a text that fits.
    const QMargins margins = contentsMargins();
    return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text))) + margins.left() +
           margins.right() + 2 * margin();
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(widthFor(QStringLiteral("…")), fontMetrics().height());
}

QSize ElidedLabel::sizeHint() const {
    // What the whole text would take, but the layout may give less: the
    // size policy ignores it.
    return QSize(widthFor(full_), fontMetrics().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::elide() {
    const int room = std::max(0, contentsRect().width() - 2 * margin());
    QLabel::setText(QFontMetricsF(font()).elidedText(full_, mode_, room));
}

}  // namespace kivo
