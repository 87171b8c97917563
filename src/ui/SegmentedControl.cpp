/*
 * Lays out, paints and hit-tests a row of labelled segments. Painting, clicks and the fit check
 * all take their rectangles from segmentRects(), which works them out anew from the present width
 * and labels, so what is drawn and what is clicked agree. A click only emits picked(); the
 * selection moves when setSelected() is called, which emits nothing.
 */
#include "ui/SegmentedControl.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "ui/Brand.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"

namespace kivo {

SegmentedControl::SegmentedControl(std::vector<Segment> segments, QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(24);
    setCursor(Qt::PointingHandCursor);
}

void SegmentedControl::setSelected(int index) {
    // Anything out of range means no selection: 3 in a control of three segments clears it.
    if (index < -1 || index >= count()) index = -1;
    if (selected_ == index) return;
    selected_ = index;
    update();
}

QFont SegmentedControl::labelFont() const {
    return TextStyle::callout();
}

double SegmentedControl::labelWidth(int index) const {
    const auto& s = segments_.at(index);
    // 18 is the 14-pixel symbol and a 4-pixel gap. paintEvent() advances by the same 18, so the
    // two must change together.
    return QFontMetricsF(labelFont()).horizontalAdvance(s.text) + (s.symbol.isEmpty() ? 0 : 18);
}

namespace {
constexpr double labelPadding = 12;  // around a label inside its part
}

std::vector<QRectF> SegmentedControl::segmentRects() const {
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Keeps the division below from being by zero when there are no segments; the result is then
    // an empty list.
    const int n = std::max(1, count());
    std::vector<double> widths(static_cast<size_t>(count()), all.width() / n);
    bool fit = true;
    double needed = 0;
    for (int i = 0; i < count(); ++i) {
        const double need = labelWidth(i) + labelPadding;
        needed += need;
        fit = fit && need <= widths[size_t(i)];
    }
    // With 200 pixels and labels needing 150 and 30, equal parts of 100 would cut the first. The
    // spare 20 is halved and the parts become 160 and 40. With only 90 pixels the needs are scaled
    // by 90 / 180 to 75 and 15, and the labels are cut after all.
    if (!fit && needed > 0) {
        const double spare = all.width() - needed;
        for (int i = 0; i < count(); ++i) {
            const double need = labelWidth(i) + labelPadding;
            widths[size_t(i)] = spare >= 0 ? need + spare / n : need * all.width() / needed;
        }
    }
    std::vector<QRectF> rects;
    double x = all.x();
    for (double w : widths) {
        rects.emplace_back(x, all.y(), w, all.height());
        x += w;
    }
    return rects;
}

int SegmentedControl::segmentAt(double x, double width, int count) {
    if (count <= 0 || width <= 0 || x < 0 || x >= width) return -1;
    // The min keeps an x just below the width from rounding up to an index past the end.
    return std::min(count - 1, static_cast<int>(x / (width / count)));
}

int SegmentedControl::indexAt(double x) const {
    const auto rects = segmentRects();
    // A border shared by two segments belongs to the right one, so no position matches twice.
    for (int i = 0; i < count(); ++i)
        if (x >= rects[size_t(i)].left() && x < rects[size_t(i)].right()) return i;
    return -1;
}

bool SegmentedControl::labelsFit() const {
    const auto rects = segmentRects();
    // The layout reserves 12 pixels around a label but 4 are enough here, so a slightly squeezed
    // row still counts as fitting.
    for (int i = 0; i < count(); ++i)
        if (labelWidth(i) > rects[size_t(i)].width() - 4) return false;
    return true;
}

QSize SegmentedControl::sizeHint() const {
    int w = 0;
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
    p.setFont(labelFont());
    const auto rects = segmentRects();
    for (int i = 0; i < count(); ++i) {
        const QRectF seg = rects[size_t(i)];
        if (i == selected_) {
            QPainterPath pill;
            pill.addRoundedRect(seg.adjusted(2, 2, -2, -2), 5, 5);
            p.fillPath(pill, palette().color(QPalette::Base));
            p.setPen(QPen(Brand::withAlpha(Brand::primary(palette()), 0.12), 0.8));
            p.drawPath(pill);
        } else if (i > 0 && i - 1 != selected_) {
            // Dividers stand at a segment's left edge, but not before the first segment nor on
            // either side of the selected pill, which has its own outline.
            p.setPen(QPen(Brand::withAlpha(Brand::primary(palette()), 0.15), 1));
            p.drawLine(QPointF(seg.x(), seg.y() + 6), QPointF(seg.x(), seg.bottom() - 6));
        }
        const auto& s = segments_[i];
        const QColor ink = Brand::primary(palette());
        const double textW = QFontMetricsF(p.font()).horizontalAdvance(s.text);
        const double total = labelWidth(i);
        double x = seg.center().x() - total / 2.0;
        if (!s.symbol.isEmpty()) {
            p.drawPixmap(QPointF(x, seg.center().y() - 7), Icons::symbol(s.symbol, 14, ink));
            x += 18;
        }
        p.setPen(ink);
        // Rounded up with 2 pixels to spare, so a fraction of a pixel cannot clip the last letter.
        p.drawText(QRectF(x, seg.y(), std::ceil(textW) + 2, seg.height()), Qt::AlignVCenter | Qt::AlignLeft, s.text);
    }
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* e) {
    const int i = indexAt(e->position().x());
    if (i >= 0) emit picked(i);
}

}  // namespace kivo
