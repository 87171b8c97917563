#include "app/CameraBubbleWindow.h"

#include <QApplication>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRegion>
#include <QWindow>

#include "model/BubbleOutlineStyle.h"
#include "render/ShapePainterPath.h"

namespace kivo {

namespace {
// The brand's deep blue (#0B1F4D) behind the picture.
const QColor deepBlue(11, 31, 77);
constexpr double outlineStrokeWidth = 6;
}  // namespace

CameraBubbleWindow::CameraBubbleWindow() {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle("KIVO Camera");
    resize(200, 200);
}

void CameraBubbleWindow::present(bool belowActive) {
    QWidget* key = belowActive ? QApplication::activeWindow() : nullptr;
    show();
    if (key && key != this)
        key->raise();
    else
        raise();
}

void CameraBubbleWindow::setWindowFlagLive(Qt::WindowType flag, bool on) {
    // Changing a QWidget's flags re-creates a shown window (and hides it):
    // the widget keeps the flags unannounced and the QWindow updates the X
    // hints in place.
    if (QWindow* handle = windowHandle()) {
        overrideWindowFlags(on ? windowFlags() | flag : windowFlags() & ~flag);
        handle->setFlag(flag, on);
    } else {
        setWindowFlag(flag, on);
    }
}

void CameraBubbleWindow::setLook(const CameraLook& look, QSize size) {
    const double w = size.width(), h = size.height();
    // The look's outline is drawn for y upward; flip it into Qt's space.
    const ShapePath shape = look.outlinePath(QRectF(0, 0, w, h)).flippedVertically(h);
    outline_ = toPainterPath(shape);
    outline_.setFillRule(Qt::WindingFill);

    const bool cutout = look.background == CameraBackground::remove && !look.camOnly;
    const auto color = BubbleOutlineStyle::nsColor(look.outline);
    strokeColor_ =
        color ? std::optional<QColor>(QColor::fromRgbF(float(color->red), float(color->green), float(color->blue)))
              : std::nullopt;
    strokeWidth_ = (!look.camOnly && !cutout && strokeColor_) ? outlineStrokeWidth : 0;
    // Only the inner half of the stroke shows, as a ring inside the shape.
    ring_ = QPainterPath();
    if (strokeWidth_ > 0) {
        QPainterPathStroker stroker;
        stroker.setWidth(strokeWidth_);
        stroker.setJoinStyle(Qt::RoundJoin);
        ring_ = stroker.createStroke(outline_).intersected(outline_);
    }
    background_ = cutout ? std::nullopt : std::optional<QColor>(deepBlue);
    shadow_ = !cutout;
    setWindowFlagLive(Qt::NoDropShadowWindowHint, !shadow_);
    level_ = look.camOnly ? 0 : 25;
    setWindowFlagLive(Qt::WindowStaysOnTopHint, level_ > 0);

    // The X shape: every pixel the antialiased edge touches, so the edge
    // keeps its soft alpha; everything else is cut away and takes no input.
    QPainterPathStroker edge;
    edge.setWidth(2);
    const QPainterPath covered = edge.createStroke(outline_).united(outline_);
    setMask(QRegion(covered.toFillPolygon().toPolygon(), Qt::WindingFill) & QRegion(0, 0, size.width(), size.height()));
    update();
}

void CameraBubbleWindow::setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

bool CameraBubbleWindow::acceptsPoint(QPointF p) const {
    return outline_.contains(p);
}

void CameraBubbleWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (background_) p.fillPath(outline_, *background_);
    // Filling the path with the picture as brush keeps the edge antialiased
    // (a clip path would not be).
    if (!picture_.isNull()) {
        QBrush brush(picture_);
        brush.setTransform(
            QTransform::fromScale(double(width()) / picture_.width(), double(height()) / picture_.height()));
        p.fillPath(outline_, brush);
    }
    if (strokeWidth_ > 0 && strokeColor_) p.fillPath(ring_, *strokeColor_);
}

void CameraBubbleWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !acceptsPoint(event->position())) {
        event->ignore();
        return;
    }
    dragOffset_ = event->globalPosition().toPoint() - pos();
}

void CameraBubbleWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!dragOffset_) {
        event->ignore();
        return;
    }
    move(event->globalPosition().toPoint() - *dragOffset_);
}

void CameraBubbleWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragOffset_) {
        event->ignore();
        return;
    }
    dragOffset_.reset();
    if (onMoved) onMoved();
}

}  // namespace kivo
