/*
 * Draws one camera layout change as a rounded chip and turns drags of its ends into edits of the
 * session's project. The mouse handlers and drag() are two entrances to the same path: both call
 * dragFrom(), which gets a recording time from dragTarget() and writes it through
 * updateCameraSegment(). setSegment() has to supply the segment and the pixel scale before a drag
 * means anything, and mouse and direct drags keep their starting ends apart, in mouse_ and
 * origin_.
 */
#include "editor_ui/CameraChip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "editor/EditNames.h"
#include "editor/EditorSession.h"
#include "editor_ui/CameraInspector.h"
#include "ui/Brand.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace {
constexpr double shortest = 0.3;  // a change is never shorter after a drag
}

CameraChip::CameraChip(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setMouseTracking(true);
}

void CameraChip::setSegment(const CameraSegment& segment, double width, double pps) {
    segment_ = segment;
    width_ = width;
    pps_ = pps;
    // The enum value is used as an index, so the table's order has to match the numeric order of
    // the layouts.
    setToolTip(QString::fromUtf8(CameraInspector::layouts()[static_cast<int>(segment.layout)].name) +
               QStringLiteral(": drag the ends to retime"));
    update();
}

double CameraChip::dragTarget(const EditProject& project, std::pair<double, double> origin, bool start, double dx,
                              double pps) {
    const double base = start ? origin.first : origin.second;
    const double total = project.outputDuration();
    // The drag is added in output time, where a pixel has a fixed length: a handle at 2.0 s moved
    // 50 px at 100 px per second lands on 2.5 s. The floor on pps prevents a division by zero, and
    // the one on total keeps the clamp's upper bound from falling below its lower.
    const double out = std::clamp(project.outputPosition(base) + dx / std::max(pps, 1e-9), 0.0, std::max(total, 0.0));
    return project.sourceTime(out);
}

void CameraChip::drag(bool start, double dx) {
    // Only the first step records the ends, so each later dx counts from the drag's start and not
    // from the last step. endDrag() must run before another drag.
    if (!origin_) origin_ = std::make_pair(segment_.start, segment_.end);
    dragFrom(*origin_, start, dx);
}

void CameraChip::endDrag() {
    origin_.reset();
}

void CameraChip::dragFrom(std::pair<double, double> origin, bool start, double dx) {
    const double source = dragTarget(session_.project(), origin, start, dx, pps_);
    session_.updateCameraSegment(segment_.id, EditNames::cameraSegmentEdge(start, segment_.id),
                                 [start, source](CameraSegment& s) {
                                     if (start) {
                                         // The other end stays put and the moving one stops short
                                         // of it: with the end at 5.0, a target of 4.9 gives a
                                         // start of 4.7.
                                         s.start = std::min(source, s.end - shortest);
                                     } else {
                                         s.end = std::max(source, s.start + shortest);
                                     }
                                 });
}

void CameraChip::mousePressEvent(QMouseEvent* event) {
    // The edge is found in the chip's own coordinates, but the position is kept in the parent's,
    // because the chip itself moves while its start is dragged.
    mouse_.press(EdgeDrag::edgeAt(event->position().x(), width(), handleWidth), mapToParent(event->position()).x());
}

void CameraChip::mouseMoveEvent(QMouseEvent* event) {
    if (!mouse_.edge() || !(event->buttons() & Qt::LeftButton)) {
        // The left-right resize cursor over the handles only.
        setCursor(EdgeDrag::edgeAt(event->position().x(), width(), handleWidth) ? Qt::SizeHorCursor : Qt::ArrowCursor);
        return;
    }
    const auto dx = mouse_.move(mapToParent(event->position()).x(), {segment_.start, segment_.end});
    if (!dx) return;
    dragFrom(*mouse_.origin(), *mouse_.edge() == EdgeDrag::Edge::leading, *dx);
}

void CameraChip::mouseReleaseEvent(QMouseEvent*) {
    mouse_.release();
}

void CameraChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), height());
    QPainterPath shape;
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.fillPath(shape, Brand::withAlpha(Brand::blue(), 0.18));
    painter.setPen(QPen(Brand::withAlpha(Brand::blue(), 0.5), 1));
    painter.drawPath(shape);
    // The test uses the width given to setSegment(), which can be smaller than the widget's own.
    if (!showsLabel()) return;
    const auto& entry = CameraInspector::layouts()[static_cast<int>(segment_.layout)];
    const QPixmap icon = Icons::symbol(QString::fromUtf8(entry.symbol), 10, Brand::blue());
    painter.drawPixmap(QRectF(8, (height() - 10) / 2.0, 10, 10), icon, QRectF(icon.rect()));
    painter.setFont(TextStyle::font(9, QFont::Medium));
    painter.setPen(Brand::blue());
    painter.drawText(QRectF(22, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::fromUtf8(entry.name));
}

}  // namespace kivo
