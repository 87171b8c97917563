/*
 * Paints a 9 x 9 dot whose opacity follows an endless animation while recording; when paused no
 * animation is created and the dot is painted fully opaque.
 */
#include "app/RecordingDot.h"

#include <QPainter>
#include <QVariantAnimation>

#include "ui/Brand.h"

namespace kivo {

RecordingDot::RecordingDot(bool paused) : paused_(paused) {
    setFixedSize(9, 9);
    if (paused) return;
    pulse_ = new QVariantAnimation(this);
    pulse_->setStartValue(1.0);
    pulse_->setEndValue(0.45);
    pulse_->setDuration(900);
    pulse_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Each run ends by turning round and starting again: 900 ms from 1.0 down to 0.45, then 900 ms
    // back, without a jump in opacity.
    connect(pulse_, &QVariantAnimation::finished, this, [this] {
        pulse_->setDirection(pulse_->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                : QAbstractAnimation::Forward);
        pulse_->start();
    });
    pulse_->start();
}

void RecordingDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pulse_ ? pulse_->currentValue().toDouble() : 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(paused_ ? Brand::secondary(palette()) : Brand::yellow());
    p.drawEllipse(QRectF(0, 0, 9, 9));
}

}  // namespace kivo
