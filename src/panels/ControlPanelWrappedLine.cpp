/*
 * Computes its height from the last width it was given, starting with the expected one. A new
 * width triggers another layout pass through updateGeometry.
 */
#include "panels/ControlPanelWrappedLine.h"

namespace kivo {

ControlPanelWrappedLine::ControlPanelWrappedLine(const QString& text, int expectedWidth)
    : QLabel(text), laidOutWidth_(expectedWidth) {
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ControlPanelWrappedLine::sizeHint() const {
    return QSize(QLabel::sizeHint().width(), heightForWidth(laidOutWidth_));
}

QSize ControlPanelWrappedLine::minimumSizeHint() const {
    return QSize(0, heightForWidth(laidOutWidth_));
}

void ControlPanelWrappedLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // A resize that changes only the height ends here, so it can't set off further layout passes.
    if (width() == laidOutWidth_) return;
    laidOutWidth_ = width();
    updateGeometry();
}

}  // namespace kivo
