/*
 * Draws fading pen strokes and click ripples over a whole screen. The view holds both lists: a
 * press or a click adds to them and starts a timer, whose ticks drop what has expired, repaint,
 * and stop once both are empty. The overlay owns the view and keeps the tool and drawing flag
 * itself, so they can be set before the first show creates it. Clicks come from a global monitor
 * and are posted to the main thread; a shaped window gets its drawing input through a separate
 * pointer catcher.
 */
#include "app/PresenterOverlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "app/FloatingWindow.h"
#include "platform/HostClock.h"
#include "platform/InputMonitor.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/PointerCatcher.h"
#include "ui/Brand.h"

namespace kivo {

namespace {
constexpr double holdSeconds = 2.5;
constexpr double fadeSeconds = 1.0;
constexpr double rippleSeconds = 0.55;

std::function<double()> orHostClock(std::function<double()> clock) {
    // An empty clock is replaced here, so the view can call clock_ without a check.
    return clock ? std::move(clock) : std::function<double()>([] { return HostClock::now(); });
}

}  // namespace

PresenterView::PresenterView(std::function<double()> clock) : clock_(orHostClock(std::move(clock))) {
    setCursor(Qt::CrossCursor);
    timer_.setInterval(1000 / 60);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PresenterView::tick);
}

double PresenterView::strokeAlpha(const Stroke& stroke, double now) {
    if (!stroke.finished) return 1.0;
    const double age = now - *stroke.finished;
    if (age <= holdSeconds) return 1.0;
    // Released at 10.0, a stroke is opaque until 12.5, at 0.5 at 13.0 and gone at 13.5.
    return std::max(0.0, 1.0 - (age - holdSeconds) / fadeSeconds);
}

PresenterView::RippleLook PresenterView::rippleLook(double age) {
    const double t = std::clamp(age / rippleSeconds, 0.0, 1.0);
    return {10 + 26 * t, 0.45 * (1 - t), 0.95 * (1 - t)};
}

void PresenterView::addRipple(QPointF center) {
    ripples.push_back({center, clock_()});
    animate();
}

void PresenterView::redraw() {
    // A shaped window repaints only inside its shape: the shape grows first.
    if (shaped) reshape(clock_());
    update();
}

void PresenterView::animate() {
    redraw();
    // Starting a running timer would restart its interval, and frequent calls could keep putting
    // off the next tick.
    if (!timer_.isActive()) timer_.start();
}

void PresenterView::tick() {
    const double now = clock_();
    // The limit is the moment strokeAlpha reaches 0, so nothing visible is dropped. An unfinished
    // stroke stays, which also keeps the timer running while the button is down.
    std::erase_if(strokes,
                  [&](const Stroke& s) { return s.finished && now - *s.finished > holdSeconds + fadeSeconds; });
    std::erase_if(ripples, [&](const Ripple& r) { return now - r.start > rippleSeconds; });
    // Redrawn before the timer may stop, so that the last expired item is wiped from the window.
    redraw();
    if (strokes.empty() && ripples.empty()) timer_.stop();
}

namespace {

QPainterPath strokePath(const PresenterView::Stroke& s) {
    // Needs at least one point; both callers skip empty strokes first.
    QPainterPath path(s.points.front());
    // A single click has no length to stroke: the tiny line lets the round cap paint a dot.
    if (s.points.size() == 1)
        path.lineTo(s.points.front() + QPointF(0.1, 0));
    else
        for (size_t i = 1; i < s.points.size(); ++i) path.lineTo(s.points[i]);
    return path;
}

QPen strokePen(const PresenterView::Stroke& s, double alpha) {
    QColor color = s.tool == DrawTool::pen ? Brand::withAlpha(Brand::nsBlue(), alpha)
                                           : Brand::withAlpha(Brand::nsYellow(), 0.45 * alpha);
    return QPen(color, s.tool == DrawTool::pen ? 5 : 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

}  // namespace

void PresenterView::paintContent(QPainter& p, double now) const {
    // A shaped window shows no see-through paint: there is nothing behind it
    // to blend with.
    p.setRenderHint(QPainter::Antialiasing, !shaped);
    for (const auto& s : strokes) {
        if (s.points.empty()) continue;
        QPen pen = strokePen(s, shaped ? 1.0 : strokeAlpha(s, now));
        // The highlighter's colour is see-through even at full stroke alpha (0.45), so the alpha
        // is forced to 1 here.
        if (shaped) {
            QColor c = pen.color();
            c.setAlphaF(1.0);
            pen.setColor(c);
        }
        p.strokePath(strokePath(s), pen);
    }
    for (const auto& r : ripples) {
        const auto look = rippleLook(now - r.start);
        if (!shaped) {
            p.setPen(Qt::NoPen);
            p.setBrush(Brand::withAlpha(Brand::nsYellow(), look.fillAlpha));
            p.drawEllipse(r.center, look.radius, look.radius);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Brand::withAlpha(Brand::nsYellow(), shaped ? 1.0 : look.lineAlpha), 3));
        p.drawEllipse(r.center, look.radius, look.radius);
    }
}

QRegion PresenterView::contentRegion(double now) const {
    QRegion region;
    for (const auto& s : strokes) {
        // paintContent draws shaped strokes opaque whatever their age, so a faded one disappears
        // by leaving the region.
        if (s.points.empty() || strokeAlpha(s, now) <= 0) continue;
        QPainterPathStroker stroker(strokePen(s, 1));
        // Winding fill keeps the areas where a stroke crosses itself; odd-even filling could punch
        // holes there.
        region += QRegion(stroker.createStroke(strokePath(s)).toFillPolygon().toPolygon(), Qt::WindingFill);
    }
    for (const auto& r : ripples) {
        const double radius = rippleLook(now - r.start).radius;
        const QPoint c = r.center.toPoint();
        // The 3 wide line reaches 1.5 to either side of the radius; 2 leaves room for rounding.
        // Radius 10 gives outer 12 and inner 8, a ring without the fill.
        const int outer = int(std::ceil(radius + 2)), inner = int(std::floor(radius - 2));
        QRegion ring(QRect(c - QPoint(outer, outer), QSize(2 * outer, 2 * outer)), QRegion::Ellipse);
        if (inner > 0) ring -= QRegion(QRect(c - QPoint(inner, inner), QSize(2 * inner, 2 * inner)), QRegion::Ellipse);
        region += ring;
    }
    return region;
}

void PresenterView::reshape(double now) {
    QRegion region = contentRegion(now) & rect();
    // An empty mask means no shape at all (the whole window): a region
    // outside the window hides all of it instead.
    if (region.isEmpty()) region = QRegion(-2, -2, 1, 1);
    // An unchanged shape is not set again, which spares the window system work on each tick.
    if (mask() != region) setMask(region);
}

void PresenterView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Source mode overwrites the old pixels with clear ones; blending a transparent colour over
    // them would change nothing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintContent(p, clock_());
}

void PresenterView::pressAt(QPointF at) {
    // The stroke keeps the tool it began with, so a later tool change leaves it as it is.
    strokes.push_back({{at}, tool, std::nullopt});
    animate();
}

void PresenterView::moveTo(QPointF at) {
    // Moves without an open stroke are ignored, for instance when the strokes were cleared in
    // mid-drag; drawing resumes with the next press.
    if (strokes.empty() || strokes.back().finished) return;
    strokes.back().points.push_back(at);
    redraw();
}

void PresenterView::release() {
    if (strokes.empty() || strokes.back().finished) return;
    // No redraw is needed: the timer is still running for this stroke and will fade it from now
    // on.
    strokes.back().finished = clock_();
}

void PresenterView::mousePressEvent(QMouseEvent* e) {
    pressAt(e->position());
}

void PresenterView::mouseMoveEvent(QMouseEvent* e) {
    moveTo(e->position());
}

void PresenterView::mouseReleaseEvent(QMouseEvent*) {
    release();
}

void PresenterView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (onEscape) onEscape();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

// --- PresenterOverlay ------------------------------------------------------------

PresenterOverlay::PresenterOverlay(std::function<double()> clock) : clock_(std::move(clock)) {}

PresenterOverlay::~PresenterOverlay() {
    stopClickWatch();
    catcher_.reset();  // its handlers hold the view
}

void PresenterOverlay::stopClickWatch() {
    if (clicks_) clicks_->stop();  // returns after the last callback
    clicks_.reset();
}

void PresenterOverlay::startClickWatch() {
    clicks_ = InputMonitor::create();
    InputMonitor* monitor = clicks_.get();
    // A posted ripple may still be queued when the overlay is destroyed. The weak pointer has
    // expired by then, so the call returns before it touches any member.
    auto alive = std::weak_ptr<bool>(alive_);
    try {
        // Global clicks (any application's windows); handled on the main thread.
        monitor->start([this, monitor, alive](const InputEvent& e) {
            if (e.kind != InputEvent::Kind::buttonDown || e.button == InputEvent::Button::other) return;
            // Read at the click rather than in the posted call, when the pointer may have moved
            // on.
            const QPointF at = monitor->pointerPosition();
            MainThread::post([this, alive, at] {
                if (!alive.lock()) return;
                rippleAt(at);
            });
        });
    } catch (const std::exception& e) {
        // If the monitor can't start, only the ripples are lost; the overlay stays usable for
        // drawing.
        Log::warning(std::string("click highlights unavailable: ") + e.what());
        clicks_.reset();
    }
}

void PresenterOverlay::rippleAt(QPointF global) {
    if (!view_ || !view_->isVisible()) return;
    const QRectF frame(view_->geometry());
    if (!frame.contains(global)) return;
    // While drawing the overlay takes the click itself: no ripple.
    if (isDrawing_) return;
    // Global to view coordinates: on a screen starting at (1920, 0), a click at (2000, 50) lands
    // at (80, 50).
    view_->addRipple(global - frame.topLeft());
}

void PresenterOverlay::show(QScreen* screen, bool clickHighlights) {
    if (!view_) {
        view_ = std::make_unique<PresenterView>(clock_);
        FloatingWindow::configure(view_.get(), {.transparentForInput = !isDrawing_,
                                                .acceptsFocus = true,
                                                .bypassWindowManager = true,
                                                .level = FloatingWindow::Level::drawing});
        view_->tool = tool_;
        view_->onEscape = [this] {
            if (onEscape) onEscape();
        };
    }
    // Checked on every show, as compositing may have changed since the last one; a mask left from
    // a shaped show is removed.
    view_->shaped = !FloatingWindow::screenIsComposited();
    if (!view_->shaped) view_->clearMask();
    // Set before redraw(), which clips the shape to the view's current size.
    if (screen) view_->setGeometry(screen->geometry());
    view_->redraw();
    FloatingWindow::setTransparentForInput(view_.get(), !isDrawing_);
    FloatingWindow::orderFront(view_.get());
    // Must follow orderFront: the catcher is wanted only for a visible view, and it takes over the
    // view's geometry.
    placeCatcher();
    // A repeated show replaces the old monitor, so a click never makes two ripples.
    stopClickWatch();
    clickHighlights_ = clickHighlights;
    if (clickHighlights) startClickWatch();
}

void PresenterOverlay::placeCatcher() {
    // A masked window gets no pointer input outside its shape, so strokes could not be started on
    // the clear parts without the catcher.
    const bool wanted = view_ && view_->isVisible() && view_->shaped && isDrawing_;
    if (!wanted) {
        if (catcher_) catcher_->hide();
        return;
    }
    if (!catcher_) {
        // The raw pointer holds because the view is never replaced once made, and the destructor
        // drops the catcher first.
        PresenterView* view = view_.get();
        catcher_ = PointerCatcher::create({
            .press = [view](double x, double y) { view->pressAt(QPointF(x, y)); },
            .move = [view](double x, double y) { view->moveTo(QPointF(x, y)); },
            .release = [view] { view->release(); },
        });
        // Without a catcher nothing more is done; the next call tries to create one again.
        if (!catcher_) return;
    }
    catcher_->show(view_->geometry(), FloatingWindow::xWindowID(view_.get()));
}

void PresenterOverlay::hide() {
    // Comes first so that the catcher releases the pointer even if no view exists yet. Ripples are
    // not cleared here; they expire through the timer.
    setDrawing(false);
    if (view_) {
        view_->strokes.clear();
        view_->redraw();
        view_->hide();
    }
    stopClickWatch();
}

void PresenterOverlay::setDrawing(bool on) {
    isDrawing_ = on;
    if (view_) FloatingWindow::setTransparentForInput(view_.get(), !on);
    placeCatcher();
}

void PresenterOverlay::setTool(DrawTool tool) {
    tool_ = tool;
    if (view_) view_->tool = tool;
}

void PresenterOverlay::activate() {
    if (!view_) return;
    view_->activateWindow();
    view_->setFocus();
}

std::optional<uint32_t> PresenterOverlay::windowID() const {
    if (!view_) return std::nullopt;
    return FloatingWindow::xWindowID(view_.get());
}

void PresenterOverlay::clear() {
    if (!view_) return;
    view_->strokes.clear();
    view_->redraw();
}

}  // namespace kivo
