/*
 * Draws a row of equally wide segments and reports which one was clicked. A click does not move
 * the highlight by itself: mouseReleaseEvent() turns the position into an index with segmentAt()
 * and emits picked(), and the highlight changes when the owner calls setSelected(). That setter
 * emits nothing, so an owner can call it while handling a pick without starting a loop.
 */
#include "panels/SegmentedControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "panels/Brand.h"
#include "panels/Icons.h"

namespace kivo {

SegmentedControl::SegmentedControl(std::vector<Segment> segments, QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(24);
    setCursor(Qt::PointingHandCursor);
}

void SegmentedControl::setSelected(int index) {
    // An index outside the segments clears the selection, so selected_ is either -1 or a valid
    // index; with two segments, 2 becomes -1.
    if (index < -1 || index >= count()) index = -1;
    if (selected_ == index) return;
    selected_ = index;
    update();
}

int SegmentedControl::segmentAt(double x, double width, int count) {
    if (count <= 0 || width <= 0 || x < 0 || x >= width) return -1;
    // With width 160 and two segments each is 80 wide, so x = 79 gives 0 and x = 80 gives 1. The
    // min keeps a quotient rounded up at the right edge from naming a segment past the last.
    return std::min(count - 1, static_cast<int>(x / (width / count)));
}

QSize SegmentedControl::sizeHint() const {
    int w = 0;
    // 38 is the 20 pixels of padding plus the 18 that paintEvent() reserves for an icon and its
    // gap, so the two places must change together.
    for (const auto& s : segments_) w += fontMetrics().horizontalAdvance(s.text) + (s.symbol.isEmpty() ? 20 : 38);
    return {w, 24};
}

QSize SegmentedControl::minimumSizeHint() const {
    return {count() * 30, 24};
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath track;
    track.addRoundedRect(all, 6, 6);
    p.fillPath(track, Brand::withAlpha(Brand::primary(palette()), 0.07));
    // The max avoids a division by zero when there are no segments.
    const double w = all.width() / std::max(1, count());
    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    for (int i = 0; i < count(); ++i) {
        const QRectF seg(all.x() + i * w, all.y(), w, all.height());
        if (i == selected_) {
            QPainterPath pill;
            pill.addRoundedRect(seg.adjusted(2, 2, -2, -2), 5, 5);
            p.fillPath(pill, palette().color(QPalette::Base));
            p.setPen(QPen(Brand::withAlpha(Brand::primary(palette()), 0.12), 0.8));
            p.drawPath(pill);
        } else if (i > 0 && i - 1 != selected_) {
            // A separator is left out on both sides of the pill: with four segments and 1
            // selected, the one line drawn is that before segment 3.
            p.setPen(QPen(Brand::withAlpha(Brand::primary(palette()), 0.15), 1));
            p.drawLine(QPointF(seg.x(), seg.y() + 6), QPointF(seg.x(), seg.bottom() - 6));
        }
        const auto& s = segments_[i];
        const QColor ink = Brand::primary(palette());
        const int textW = p.fontMetrics().horizontalAdvance(s.text);
        // Icon and text are centred as one block, the icon taking 14 pixels plus a gap of 4.
        const int total = textW + (s.symbol.isEmpty() ? 0 : 18);
        double x = seg.center().x() - total / 2.0;
        if (!s.symbol.isEmpty()) {
            p.drawPixmap(QPointF(x, seg.center().y() - 7), Icons::symbol(s.symbol, 14, ink));
            x += 18;
        }
        // The pill or separator may have left a faint pen behind, so the text sets its own.
        p.setPen(ink);
        p.drawText(QRectF(x, seg.y(), textW + 2, seg.height()), Qt::AlignVCenter | Qt::AlignLeft, s.text);
    }
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* e) {
    // The mouse stays grabbed from press to release, so a release beyond the left or right edge
    // arrives here too; segmentAt() gives -1 for it and nothing is picked.
    const int i = segmentAt(e->position().x(), width(), count());
    if (i < 0) return;
    emit picked(i);
}

}  // namespace kivo
