/*
 * Paints a preset colour as a dot with an optional selection ring, in a fixed 22 px square
 * whatever the widget's size. The owner decides when it is ringed.
 */
#include "editor_ui/ColorSwatch.h"

#include <QPainter>

#include "model/BubbleOutlineStyle.h"
#include "ui/Brand.h"

namespace kivo {

ColorSwatch::ColorSwatch(std::string text, QWidget* parent) : QAbstractButton(parent), text_(std::move(text)) {
    setToolTip(QString::fromStdString(text_));
    setCursor(Qt::PointingHandCursor);
}

void ColorSwatch::setRinged(bool ringed) {
    if (ringed_ == ringed) return;
    ringed_ = ringed;
    update();
}

QSize ColorSwatch::sizeHint() const {
    return {22, 22};
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(0, 0, 22, 22);
    if (ringed_) {
        painter.setPen(QPen(Brand::blue(), 2));
        // The 1 px inset keeps the 2 px stroke within the 22 px square.
        painter.drawEllipse(outer.adjusted(1, 1, -1, -1));
    }
    // 22 less 3 on each side leaves the 16 px dot, with a gap between it and the ring.
    const QRectF dot = outer.adjusted(3, 3, -3, -3);
    QColor fill(Qt::transparent);
    if (const auto rgb = BubbleOutlineStyle::nsColor(text_)) fill = QColor::fromRgbF(rgb->red, rgb->green, rgb->blue);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(dot);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 38), 1));
    // Half a pixel inward, so the 1 px border lies on the dot's rim and not outside it.
    painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace kivo
