/*
 * Lets the user choose which part of a movie to keep by dragging two handles along a track. Mouse
 * positions become seconds through timeAt(), pass the limits in moveStart() or moveEnd(), and come
 * back to pixels through xAt() for painting. Dragging emits rangeChanged, while reset(),
 * setRange() and setPlayhead() change the state silently. reset() has to supply the duration
 * first, because setRange() and dragging are limited by it.
 */
#include "panels/TrimBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "ui/Brand.h"

namespace kivo {

namespace {
// Space kept free at the right edge for the two buttons; trackRect() and resizeEvent() both count
// on it.
constexpr int buttonsWidth = 170;

// std::clamp passes NaN through, so non-finite values are replaced before clamping.
double finiteOr(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}
}  // namespace

TrimBar::Range TrimBar::moveStart(Range range, double to, double duration) {
    duration = std::max(0.0, finiteOr(duration, 0));
    const double end = std::clamp(range.end, 0.0, duration);
    // For the range 2 to 5 in a 10 second movie, a start dragged to 7 stops at 4.9. If the end
    // lies below the minimum length, this is 0 and the start stays at the beginning.
    const double latest = std::max(0.0, end - minimumLength);
    return {std::clamp(finiteOr(to, 0), 0.0, latest), end};
}

TrimBar::Range TrimBar::moveEnd(Range range, double to, double duration) {
    duration = std::max(0.0, finiteOr(duration, 0));
    const double start = std::clamp(range.start, 0.0, duration);
    // For the range 2 to 5, an end dragged to 1 stops at 2.1. The min matters close to the movie's
    // end: with start 9.95 of 10 the sum is 10.05, and std::clamp is undefined when its lower
    // bound exceeds the upper.
    const double earliest = std::min(duration, start + minimumLength);
    return {start, std::clamp(finiteOr(to, duration), earliest, duration)};
}

double TrimBar::timeAt(double x, int trackWidth, double duration) {
    // Covers a bar too narrow for a track and a movie not yet set, where the division would have
    // no meaning. Otherwise 100 pixels along a 400 pixel track of a 10 second movie is 2.5
    // seconds.
    if (trackWidth <= 0 || duration <= 0) return 0;
    return std::clamp(x / trackWidth, 0.0, 1.0) * duration;
}

double TrimBar::xAt(double seconds, int trackWidth, double duration) {
    if (trackWidth <= 0 || duration <= 0) return 0;
    return std::clamp(seconds / duration, 0.0, 1.0) * trackWidth;
}

TrimBar::TrimBar(QWidget* parent) : QWidget(parent) {
    setObjectName("trimBar");
    setFixedHeight(52);
    setFocusPolicy(Qt::StrongFocus);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("trimCancel");
    trim_ = new QPushButton("Trim", this);
    trim_->setObjectName("trimConfirm");
    trim_->setDefault(true);
    connect(trim_, &QPushButton::clicked, this, [this] { emit confirmed(range_); });
    connect(cancel_, &QPushButton::clicked, this, [this] { emit cancelled(); });
}

void TrimBar::reset(double duration) {
    duration_ = std::max(0.0, finiteOr(duration, 0));
    range_ = {0, duration_};
    playhead_ = 0;
    update();
}

void TrimBar::setRange(Range range) {
    // Starting from the whole movie lets the start go first, free of the old end; the end then
    // yields to it. In a 10 second movie, a reversed 8 to 3 becomes 8 to 8.1.
    range_ = moveEnd(moveStart({0, duration_}, range.start, duration_), range.end, duration_);
    update();
}

void TrimBar::setPlayhead(double seconds) {
    // Kept as given; xAt() holds it to the track when painting.
    playhead_ = seconds;
    update();
}

QRect TrimBar::trackRect() const {
    // The handles sit outside the track, so each side leaves room for a 12 pixel margin and a
    // handle. At width 600 the track runs from 24 to 406, and its right handle and margin end at
    // 430, where the button space begins.
    return QRect(12 + handleWidth, 8, std::max(0, width() - buttonsWidth - 24 - 2 * handleWidth), height() - 16);
}

void TrimBar::resizeEvent(QResizeEvent*) {
    const int h = 28, y = (height() - h) / 2;
    // At width 600 Cancel spans 434 to 510 and Trim 514 to 590.
    cancel_->setGeometry(width() - buttonsWidth + 4, y, 76, h);
    trim_->setGeometry(width() - 86, y, 76, h);
}

void TrimBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(28, 28, 30));
    const QRect track = trackRect();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawRoundedRect(track, 4, 4);

    const double x0 = track.left() + xAt(range_.start, track.width(), duration_);
    const double x1 = track.left() + xAt(range_.end, track.width(), duration_);
    // The kept range: a yellow frame with a handle either side.
    const QRectF kept(x0 - handleWidth, track.top() - 2, (x1 - x0) + 2 * handleWidth, track.height() + 4);
    // The frame is painted solid, then its inside is covered with a dark fill and the track's
    // tint, leaving the handles and 4 pixel bars above and below. The order of these steps makes
    // the frame.
    p.setBrush(Brand::yellow());
    p.drawRoundedRect(kept, 5, 5);
    p.setBrush(QColor(40, 40, 42));
    p.drawRect(QRectF(x0, track.top() + 2, x1 - x0, track.height() - 4));
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawRect(QRectF(x0, track.top() + 2, x1 - x0, track.height() - 4));
    p.setBrush(QColor(0, 0, 0, 150));
    for (double x : {x0 - handleWidth / 2.0, x1 + handleWidth / 2.0})
        p.drawRoundedRect(QRectF(x - 1.5, track.center().y() - 8, 3, 16), 1.5, 1.5);

    const double xp = track.left() + xAt(playhead_, track.width(), duration_);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(xp - 1, track.top() - 4, 2, track.height() + 8));
}

void TrimBar::mousePressEvent(QMouseEvent* event) {
    const QRect track = trackRect();
    const double x = event->position().x();
    const double x0 = track.left() + xAt(range_.start, track.width(), duration_);
    const double x1 = track.left() + xAt(range_.end, track.width(), duration_);
    // The nearer handle; a press outside the kept range takes the handle on its side.
    drag_ = std::abs(x - (x0 - handleWidth / 2.0)) <= std::abs(x - (x1 + handleWidth / 2.0)) ? Drag::start : Drag::end;
    // The press counts as a first move, so a plain click already brings the chosen handle to the
    // pointer.
    mouseMoveEvent(event);
}

void TrimBar::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ == Drag::none) return;
    const QRect track = trackRect();
    // The pointer holds the middle of a handle, but the time belongs to its inner edge, 6 pixels
    // away. Without this shift a handle would jump when pressed at its centre.
    const double offset = drag_ == Drag::start ? handleWidth / 2.0 : -handleWidth / 2.0;
    const double t = timeAt(event->position().x() + offset - track.left(), track.width(), duration_);
    const Range moved = drag_ == Drag::start ? moveStart(range_, t, duration_) : moveEnd(range_, t, duration_);
    // Pushing against a limit changes nothing, so no repaint or signal follows.
    if (moved == range_) return;
    range_ = moved;
    update();
    emit rangeChanged(range_, drag_ == Drag::start);
}

void TrimBar::mouseReleaseEvent(QMouseEvent*) {
    drag_ = Drag::none;
}

}  // namespace kivo
