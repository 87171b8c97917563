#pragma once

#include <QPointF>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/RecordingChoices.h"

class QScreen;

namespace kivo {
class InputMonitor;
class PointerCatcher;
}  // namespace kivo

namespace kivo {

// The transparent full-screen window the presenter draws on. It is recorded
// with the screen. Coordinates are the window's own (top-left origin).
class PresenterView : public QWidget {
    Q_OBJECT
public:
    struct Stroke {
        std::vector<QPointF> points;
        DrawTool tool = DrawTool::pen;
        std::optional<double> finished;  // clock seconds; nothing while the button is down
    };
    struct Ripple {
        QPointF center;
        double start = 0;
    };

    // `clock` gives seconds on a monotonic clock (the host clock by default).
    explicit PresenterView(std::function<double()> clock = {});

    DrawTool tool = DrawTool::pen;
    std::vector<Stroke> strokes;
    std::vector<Ripple> ripples;
    std::function<void()> onEscape;

    // Opacity of a stroke: 1 until 2.5 s after release, then linear to 0 at 3.5 s.
    static double strokeAlpha(const Stroke& stroke, double now);
    // Ripple radius (10 → 36) and fill and outline alphas at its age.
    struct RippleLook {
        double radius, fillAlpha, lineAlpha;
    };
    static RippleLook rippleLook(double age);

    // Without a compositing manager the window's clear parts would come out
    // black: it is then shaped to what it paints, drawn opaque and without
    // smoothing so that the shape and the paint agree.
    bool shaped = false;
    // The part of the window that shows strokes and ripples at a moment.
    QRegion contentRegion(double now) const;

    // The pointer's button went down, moved or went up (view coordinates).
    void pressAt(QPointF at);
    void moveTo(QPointF at);
    void release();

    void addRipple(QPointF center);
    // Repaints (and reshapes) after a change of strokes or ripples.
    void redraw();
    // One animation step: drops faded strokes and expired ripples; stops the
    // timer when nothing is left.
    void tick();
    bool animating() const { return timer_.isActive(); }
    // Draws the current strokes and ripples into a painter (also for tests).
    void paintContent(QPainter& painter, double now) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void animate();
    void reshape(double now);
    std::function<double()> clock_;
    QTimer timer_;
};

// Owns the drawing window. The application state keeps the tool and the
// drawing flag in step with it; the take sequence shows and hides it.
class PresenterOverlay {
public:
    explicit PresenterOverlay(std::function<double()> clock = {});
    ~PresenterOverlay();

    // Covers the screen's full geometry; drawing stays as it is.
    void show(QScreen* screen, bool clickHighlights);
    // Ends drawing, clears the strokes, hides the window.
    void hide();
    // Drawing on: the window takes the pointer; off: the pointer passes through.
    void setDrawing(bool on);
    bool isDrawing() const { return isDrawing_; }
    void setTool(DrawTool tool);
    DrawTool tool() const { return tool_; }
    // Makes the window the key window so that it gets Escape.
    void activate();
    // Empties the strokes (ripples stay) and redraws.
    void clear();
    // A click at a global point: a ripple when it lies on the shown overlay
    // and the overlay is not taking the click itself (drawing).
    void rippleAt(QPointF global);

    PresenterView* view() const { return view_.get(); }
    // The drawing window's X window, once it exists (captured with a window source).
    std::optional<uint32_t> windowID() const;
    std::function<void()> onEscape;

private:
    void startClickWatch();
    void stopClickWatch();

    std::function<double()> clock_;
    std::unique_ptr<PresenterView> view_;  // made on the first show
    bool isDrawing_ = false;
    bool clickHighlights_ = false;
    DrawTool tool_ = DrawTool::pen;
    std::unique_ptr<InputMonitor> clicks_;  // while click highlights are on
    // Takes the pointer for a shaped window while drawing.
    std::unique_ptr<PointerCatcher> catcher_;
    void placeCatcher();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kivo
