/*
 * Draws the countdown number inside a ring that empties once per number. A phase change restarts a
 * one-second animation whose ticks only request repaints; paintEvent then reads the phase and the
 * ring value and passes both to paintCountdown. In shaped mode reshape runs the same drawing into
 * an image and cuts the window to what it covered.
 */
#include "app/CountdownView.h"

#include <QBitmap>
#include <QPainter>

#include "app/AppState.h"
#include "app/HUDLayout.h"
#include "platform/UserText.h"
#include "ui/TextStyle.h"

namespace kivo {

CountdownView::CountdownView(AppState& state) : state_(state) {
    ring_.setStartValue(1.0);
    ring_.setEndValue(0.0);
    ring_.setDuration(1000);
    connect(&ring_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&state_, &PanelState::phaseChanged, this, [this] {
        // The signal can arrive without a new phase; the comparison with shown_ keeps the ring
        // from starting over in the middle of a number.
        if (state_.phase() != shown_) {
            shown_ = state_.phase();
            if (HUDLayout::showsCountdownNumber(shown_)) ring_.start();
        }
        // A shaped window repaints only inside its shape: reshape first.
        if (shaped_) reshape(state_.phase());
        update();
    });
    // The phase the view is made in brings no signal, so its ring starts here.
    shown_ = state_.phase();
    if (HUDLayout::showsCountdownNumber(shown_)) ring_.start();
}

void CountdownView::setShaped(bool on) {
    shaped_ = on;
    shapedFor_.reset();
    if (!on) clearMask();
    update();
}

void CountdownView::resizeEvent(QResizeEvent*) {
    // The mask was drawn for the old size; forgetting its phase makes the next paint build a new
    // one.
    shapedFor_.reset();
}

void CountdownView::paintEvent(QPaintEvent*) {
    const Phase phase = state_.phase();
    if (shaped_) reshape(phase);
    QPainter p(this);
    // Source mode replaces the old pixels with clear ones; drawn over them, a transparent fill
    // would change nothing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!HUDLayout::showsCountdownNumber(phase)) return;
    const double ring = ring_.state() == QAbstractAnimation::Running ? ring_.currentValue().toDouble() : 0.0;
    paintCountdown(p, phase, ring);
}

void CountdownView::paintCountdown(QPainter& p, const Phase& phase, double ring) const {
    // A mask keeps or drops whole pixels, so soft edges are switched off in shaped mode.
    p.setRenderHint(QPainter::Antialiasing, !shaped_);
    if (!shaped_) p.fillRect(rect(), QColor(0, 0, 0, qRound(0.22 * 255)));
    const QPointF c = QRectF(rect()).center();
    // The circle's line is centred on the 440 circle.
    const QRectF circle(c.x() - 220, c.y() - 220, 440, 440);
    const QColor track = shaped_ ? QColor(150, 150, 150) : QColor(255, 255, 255, qRound(0.18 * 255));
    p.setPen(QPen(track, 6, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(circle);
    p.setPen(QPen(QColor(255, 255, 255, shaped_ ? 255 : qRound(0.9 * 255)), 6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, counter-clockwise from three o'clock. The arc starts at
    // the top, and the minus sign runs it clockwise: ring 0.25 gives -1440, a quarter turn.
    p.drawArc(circle, 90 * 16, -qRound(ring * 360 * 16));
    const QPainterPath number = numberPath(phase, circle);
    if (!shaped_) {
        // A soft shadow about 30 wide: the outline stroked in widening,
        // faint layers that add up to 25 % black at the glyph's edge.
        p.setBrush(Qt::NoBrush);
        // Ten strokes, 60 down to 6 wide, reach half their width outward: a point 28 from the edge
        // lies under the widest only, one at the edge under all ten.
        for (int width = 60; width >= 6; width -= 6)
            p.strokePath(number, QPen(QColor(0, 0, 0, 7), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    p.fillPath(number, Qt::white);
    p.setFont(TextStyle::font(15, QFont::Medium));
    p.setPen(shaped_ ? QColor(200, 200, 200) : QColor(255, 255, 255, qRound(0.7 * 255)));
    p.drawText(cancelFrame(), Qt::AlignCenter, QString::fromUtf8(UserText::countdownCancel.data()));
}

QRectF CountdownView::cancelFrame() const {
    return QRectF(0, QRectF(rect()).center().y() + 280 - 15, width(), 30);
}

QPainterPath CountdownView::numberPath(const Phase& phase, const QRectF& circle) {
    const QFont font = TextStyle::font(300, QFont::DemiBold);
    const QString text = QString::number(phase.secondsLeft());
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF box = path.boundingRect();
    // Centring the glyphs' own bounding box, not the text line, puts the visible digit in the
    // middle of the circle.
    return path.translated(circle.center() - box.center());
}

void CountdownView::reshape(const Phase& phase) {
    if (shapedFor_ && *shapedFor_ == phase) return;
    shapedFor_ = phase;
    QRegion region(-2, -2, 1, 1);  // an empty shape would show the whole window
    if (HUDLayout::showsCountdownNumber(phase)) {
        QImage image(size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        // shaped_ is set whenever this runs, so the drawing leaves out the dimming and the shadow,
        // which would otherwise count towards the mask.
        paintCountdown(p, phase, 1.0);
        p.end();
        region = QRegion(QBitmap::fromImage(image.createAlphaMask()));
    }
    setMask(region);
}

}  // namespace kivo
