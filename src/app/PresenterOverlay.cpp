#include "app/PresenterOverlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

#include "app/FloatingWindow.h"
#include "panels/Brand.h"
#include "platform/HostClock.h"
#include "platform/InputMonitor.h"
#include "platform/Log.h"
#include "platform/MainThread.h"

namespace kivo {

namespace {
constexpr double holdSeconds = 2.5;
constexpr double fadeSeconds = 1.0;
constexpr double rippleSeconds = 0.55;

std::function<double()> orHostClock(std::function<double()> clock) {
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

void PresenterView::animate() {
    update();
    if (!timer_.isActive()) timer_.start();
}

void PresenterView::tick() {
    const double now = clock_();
    std::erase_if(strokes,
                  [&](const Stroke& s) { return s.finished && now - *s.finished > holdSeconds + fadeSeconds; });
    std::erase_if(ripples, [&](const Ripple& r) { return now - r.start > rippleSeconds; });
    update();
    if (strokes.empty() && ripples.empty()) timer_.stop();
}

void PresenterView::paintContent(QPainter& p, double now) const {
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& s : strokes) {
        if (s.points.empty()) continue;
        const double a = strokeAlpha(s, now);
        QPainterPath path(s.points.front());
        if (s.points.size() == 1)
            path.lineTo(s.points.front() + QPointF(0.1, 0));
        else
            for (size_t i = 1; i < s.points.size(); ++i) path.lineTo(s.points[i]);
        QColor color = s.tool == DrawTool::pen ? Brand::withAlpha(Brand::nsBlue(), a)
                                               : Brand::withAlpha(Brand::nsYellow(), 0.45 * a);
        QPen pen(color, s.tool == DrawTool::pen ? 5 : 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.strokePath(path, pen);
    }
    for (const auto& r : ripples) {
        const auto look = rippleLook(now - r.start);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::withAlpha(Brand::nsYellow(), look.fillAlpha));
        p.drawEllipse(r.center, look.radius, look.radius);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Brand::withAlpha(Brand::nsYellow(), look.lineAlpha), 3));
        p.drawEllipse(r.center, look.radius, look.radius);
    }
}

void PresenterView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintContent(p, clock_());
}

void PresenterView::mousePressEvent(QMouseEvent* e) {
    strokes.push_back({{e->position()}, tool, std::nullopt});
    animate();
}

void PresenterView::mouseMoveEvent(QMouseEvent* e) {
    if (strokes.empty()) return;
    strokes.back().points.push_back(e->position());
    update();
}

void PresenterView::mouseReleaseEvent(QMouseEvent*) {
    if (strokes.empty()) return;
    strokes.back().finished = clock_();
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
}

void PresenterOverlay::stopClickWatch() {
    if (clicks_) clicks_->stop();  // returns after the last callback
    clicks_.reset();
}

void PresenterOverlay::startClickWatch() {
    clicks_ = InputMonitor::create();
    InputMonitor* monitor = clicks_.get();
    auto alive = std::weak_ptr<bool>(alive_);
    try {
        // Global clicks (any application's windows); handled on the main thread.
        monitor->start([this, monitor, alive](const InputEvent& e) {
            if (e.kind != InputEvent::Kind::buttonDown || e.button == InputEvent::Button::other) return;
            const QPointF at = monitor->pointerPosition();
            MainThread::post([this, alive, at] {
                if (!alive.lock()) return;
                rippleAt(at);
            });
        });
    } catch (const std::exception& e) {
        Log::write(std::string("click highlights unavailable: ") + e.what());
        clicks_.reset();
    }
}

void PresenterOverlay::rippleAt(QPointF global) {
    if (!view_ || !view_->isVisible()) return;
    const QRectF frame(view_->geometry());
    if (!frame.contains(global)) return;
    // While drawing the overlay takes the click itself: no ripple.
    if (isDrawing_) return;
    view_->addRipple(global - frame.topLeft());
}

void PresenterOverlay::show(QScreen* screen, bool clickHighlights) {
    if (!view_) {
        view_ = std::make_unique<PresenterView>(clock_);
        FloatingWindow::configure(
            view_.get(), {.transparentForInput = !isDrawing_, .acceptsFocus = true, .bypassWindowManager = true});
        view_->tool = tool_;
        view_->onEscape = [this] {
            if (onEscape) onEscape();
        };
    }
    if (screen) view_->setGeometry(screen->geometry());
    view_->update();
    FloatingWindow::setTransparentForInput(view_.get(), !isDrawing_);
    FloatingWindow::orderFront(view_.get());
    stopClickWatch();
    clickHighlights_ = clickHighlights;
    if (clickHighlights) startClickWatch();
}

void PresenterOverlay::hide() {
    setDrawing(false);
    if (view_) {
        view_->strokes.clear();
        view_->update();
        view_->hide();
    }
    stopClickWatch();
}

void PresenterOverlay::setDrawing(bool on) {
    isDrawing_ = on;
    if (view_) FloatingWindow::setTransparentForInput(view_.get(), !on);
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
    view_->update();
}

}  // namespace kivo
