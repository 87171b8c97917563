/*
 * Turns a three-quarter arc by 30 degrees every 80 ms, so a full turn takes 12 steps or 0.96 s.
 * The timer starts on show and stops on hide, so a hidden spinner asks for no repaints.
 */
#include "ui/Spinner.h"

#include <QPainter>

#include "ui/Brand.h"

namespace kivo {

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) {
    timer_.start();
}
void Spinner::hideEvent(QHideEvent*) {
    timer_.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Brand::secondary(palette()), 2, Qt::SolidLine, Qt::RoundCap));
    // QPainter counts arcs in sixteenths of a degree, counter-clockwise; the minus makes the arc
    // turn clockwise.
    p.drawArc(QRectF(2, 2, 12, 12), -angle_ * 16, 270 * 16);
}

}  // namespace kivo
