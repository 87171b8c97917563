#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "capture/CameraBubbleView.h"
#include "model/CameraLook.h"

namespace kivo {

// The bubble's window: a frameless, translucent top-level window that paints
// the deep-blue background, the camera picture and the outline ring inside
// the look's shape. Outside the shape it is cut away (an X shape mask), so
// clicks there reach the window behind; inside, a drag moves it. Main thread.
class CameraBubbleWindow : public QWidget, public CameraBubbleView {
public:
    CameraBubbleWindow();

    // What the camera bubble makes its window with.
    static std::unique_ptr<CameraBubbleView> make() { return std::make_unique<CameraBubbleWindow>(); }

    // The look's shape at the window's size: path, mask, ring, background,
    // shadow and window level. Does not move or resize the window.
    void setLook(const CameraLook& look, QSize size) override;
    // A picture already cut to the window's proportions (CameraBubble::aspectFill);
    // it is stretched over the window, so its pixel size may be the device's.
    void setPicture(QImage picture) override;

    void present(bool belowActive) override;
    void dismiss() override { hide(); }
    bool isShown() const override { return isVisible(); }
    QRect frame() const override { return geometry(); }
    void setFrame(const QRect& frame) override { setGeometry(frame); }
    double pixelRatio() const override { return devicePixelRatio(); }
    uint32_t windowID() const override { return uint32_t(winId()); }

    // Window level: 0 (an ordinary window, the camera-only mode's recorded
    // picture) or 25 (floats above ordinary windows).
    int level() const { return level_; }
    bool hasShadow() const { return shadow_; }
    double strokeWidth() const { return strokeWidth_; }
    std::optional<QColor> strokeColor() const { return strokeColor_; }
    std::optional<QColor> backgroundColor() const { return background_; }
    const QPainterPath& outline() const { return outline_; }
    const QImage& picture() const override { return picture_; }

    // A point in window coordinates lies inside the shape (non-zero winding);
    // a press there starts a drag, anywhere else it passes through.
    bool acceptsPoint(QPointF p) const;

    // Called after a drag moved the window.
    std::function<void()> onMoved;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setWindowFlagLive(Qt::WindowType flag, bool on);

    QPainterPath outline_;  // Qt coordinates, y downward
    QPainterPath ring_;     // the visible inner half of the outline stroke
    std::optional<QColor> background_;
    std::optional<QColor> strokeColor_;
    double strokeWidth_ = 0;
    bool shadow_ = true;
    int level_ = 25;
    QImage picture_;
    std::optional<QPoint> dragOffset_;  // pointer minus window origin while dragging
};

}  // namespace kivo
