/*
 * Draws one zoom as a rounded chip and turns the mouse into selection or edge drags. Whether it is
 * selected is read from the session each time, and decides both the colours and whether its edges
 * can be grabbed. A press starts the drag helper, moves send the session new edge offsets, and a
 * release that ends no drag counts as a click. setZoom() must supply a nonzero scale before a
 * drag, because moves divide by it.
 */
#include "editor_ui/ZoomChip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "editor/EditorSession.h"
#include "editor_ui/TimelineGeometry.h"
#include "ui/Brand.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace {
constexpr double padding = 6;
constexpr double handleWidth = 4;
constexpr double handleHeight = 14;
constexpr double handleInset = 2;  // padding beside the capsule
}  // namespace

ZoomChip::ZoomChip(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setFixedHeight(static_cast<int>(TimelineGeometry::chipHeight));
}

void ZoomChip::setZoom(const EditProject::Zoom& zoom, double width, double pps) {
    zoom_ = zoom;
    width_ = width;
    pps_ = pps;
    setToolTip(zoom.isAuto ? QStringLiteral("Auto-zoom from a click") : QStringLiteral("Zoom"));
    update();
}

bool ZoomChip::selected() const {
    return session_.selectedZoom() == zoom_.id;
}

std::optional<ProjectEdits::Edge> ZoomChip::edgeAt(double x) const {
    if (!selected()) return std::nullopt;
    // The reach is 2 * 2 + 4 + 6 = 14 px. An unselected chip offers no edge, so a press on it can
    // only lead to a click.
    return EdgeDrag::edgeAt(x, width(), handleInset * 2 + handleWidth + handleReach);
}

void ZoomChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, 5, 5);
    painter.setClipPath(shape);  // the label and handles never show past the box
    const bool isSelected = selected();
    painter.fillPath(shape, isSelected ? Brand::blue() : Brand::withAlpha(Brand::blue(), 0.14));

    const QColor ink = isSelected ? QColor(Qt::white) : Brand::blue();
    const QFont font = TextStyle::font(10, QFont::DemiBold);
    const int iconSize = 11;
    const QPixmap icon =
        Icons::symbol(zoom_.followCursor ? "cursorarrow.motionlines" : "plus.magnifyingglass", iconSize, ink);
    double x = padding;
    painter.drawPixmap(QPointF(x, (height() - iconSize) / 2.0), icon);
    x += iconSize + 4;
    painter.setFont(font);
    painter.setPen(ink);
    // The wide rectangle keeps the text on its line in a narrow chip; the clip path cuts what
    // doesn't fit.
    painter.drawText(QRectF(x, 0, 1000, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     TimelineGeometry::zoomScaleText(zoom_.scale));

    if (isSelected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Brand::withAlpha(Qt::white, 0.9));
        const double top = (height() - handleHeight) / 2;
        painter.drawRoundedRect(QRectF(handleInset, top, handleWidth, handleHeight), 2, 2);
        painter.drawRoundedRect(QRectF(width() - handleInset - handleWidth, top, handleWidth, handleHeight), 2, 2);
    }
}

void ZoomChip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Measured in the parent's coordinates: dragging the start edge can move the chip itself,
    // which would shift its own coordinates under the pointer.
    drag_.press(edgeAt(event->position().x()), mapToParent(event->position()).x());
}

void ZoomChip::mouseMoveEvent(QMouseEvent* event) {
    const auto dx = drag_.move(mapToParent(event->position()).x(), {zoom_.start, zoom_.end});
    if (!dx) return;
    // The offset goes with the start and end the drag began from, not the current ones, so edits
    // already made aren't added twice. With pps_ at 50, 25 px become 0.5.
    session_.dragZoomEdge(zoom_.id, *drag_.edge(), drag_.origin()->first, drag_.origin()->second, *dx / pps_);
}

void ZoomChip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (drag_.release() || !rect().contains(event->position().toPoint())) return;
    const EditProject::Zoom zoom = zoom_;  // the selection below may rebuild the lane
    session_.setSelectedZoom(zoom.id);
    session_.setSelectedSegment(std::nullopt);
    // The seek is skipped when the zoom's start has no place in the output.
    if (auto output = session_.project().outputTime(zoom.start)) session_.seek(*output + 0.5);
}

}  // namespace kivo
