/*
 * Paints a rounded capsule background of fixed height and calls onPlaced after a move or resize,
 * so that whoever follows outline() can update.
 */
#include "app/HUDCapsule.h"

#include <QPainter>

#include "ui/Brand.h"

namespace kivo {

HUDCapsule::HUDCapsule(int height) {
    setFixedHeight(height);
    setAttribute(Qt::WA_TranslucentBackground);
}

QPainterPath HUDCapsule::outline() const {
    // Half a pixel in on each side keeps the 1 wide outline pen inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    return path;
}

void HUDCapsule::resizeEvent(QResizeEvent*) {
    if (onPlaced) onPlaced();
}

void HUDCapsule::moveEvent(QMoveEvent*) {
    if (onPlaced) onPlaced();
}

void HUDCapsule::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline();
    p.fillPath(path, QColor(246, 246, 246, 240));
    p.setPen(QPen(Brand::withAlpha(Brand::primary(palette()), 0.08), 1));
    p.drawPath(path);
}

}  // namespace kivo
