/*
 * Paints an antialiased ellipse over the whole of a fixed square, without a pen so that no outline
 * is added.
 */
#include "panels/ControlPanelDot.h"

#include <QPainter>

namespace kivo {

ControlPanelDot::ControlPanelDot(QColor color, int side) : color_(color) {
    setFixedSize(side, side);
}

void ControlPanelDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(QRectF(rect()));
}

}  // namespace kivo
