/*
 * Draws one timeline segment as a strip of thumbnails and turns mouse input into trims or
 * selection changes. The timeline supplies segment, width and scale through setSegment(), while
 * the selection is read from the session whenever it is needed. A press hands the edge under the
 * pointer to the EdgeDrag, moves are forwarded to the session as source time, and a release that
 * ends no drag counts as a click.
 */
#include "editor_ui/ClipView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

#include "editor/EditorSession.h"
#include "editor_ui/TimelineGeometry.h"
#include "ui/Brand.h"
#include "ui/TextStyle.h"

namespace kivo {

ClipView::ClipView(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setFixedHeight(static_cast<int>(TimelineGeometry::clipHeight));
}

// The trim hint depends on the pointer's position, so it is decided here instead of with a fixed
// tooltip. Away from the edges any tooltip still showing is hidden.
bool ClipView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (edgeAt(help->pos().x())) {
            QToolTip::showText(help->globalPos(), QStringLiteral("Drag to trim"), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void ClipView::setSegment(const EditProject::Segment& segment, double width, double pps) {
    segment_ = segment;
    width_ = width;
    pps_ = pps;
    update();
}

bool ClipView::selected() const {
    return session_.selectedSegment() == segment_.id;
}

// Edges react just while the clip is selected. The reach passed on is 8 + 4 = 12 px, a little more
// than the drawn handle.
std::optional<ProjectEdits::Edge> ClipView::edgeAt(double x) const {
    if (!selected()) return std::nullopt;
    return EdgeDrag::edgeAt(x, width(), handleWidth + handleReach);
}

void ClipView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, 7, 7);
    painter.setClipPath(shape);

    // Filmstrip: tiles of 80 px, each the thumbnail under its centre.
    const QColor primary = palette().color(QPalette::WindowText);
    const int tiles = TimelineGeometry::tileCount(width_);
    for (int i = 0; i < tiles; ++i) {
        const QRectF tile(i * TimelineGeometry::tileWidth, 0, TimelineGeometry::tileWidth,
                          TimelineGeometry::clipHeight);
        if (tile.left() >= box.width()) break;
        auto image = session_.thumbnail(TimelineGeometry::tileSourceTime(segment_, i, pps_));
        if (!image || image->isNull()) {
            // A thumbnail that isn't available leaves a faint placeholder, and the remaining tiles
            // are still drawn.
            painter.fillRect(tile, Brand::withAlpha(primary, 0.06));
            continue;
        }
        // Fill the tile keeping proportions, cropped to it.
        const QSizeF scaled = QSizeF(image->size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
        // Centred on the tile, so whatever overhangs is cropped equally on opposite sides.
        const QRectF target(tile.center().x() - scaled.width() / 2, tile.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        // The tile's clip is intersected with the rounded one. Without the restore it would carry
        // over, and the next tile would have nothing left to draw into.
        painter.save();
        painter.setClipRect(tile, Qt::IntersectClip);
        painter.drawImage(target, *image);
        painter.restore();
    }

    if (segment_.speed != 1) {
        const QString text = TimelineGeometry::speedText(segment_.speed);
        const QFont font = TextStyle::font(10, QFont::Bold);
        const QFontMetricsF metrics(font);
        const QRectF badge(4, 4, metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        painter.setPen(Qt::white);
        painter.setFont(font);
        painter.drawText(badge, Qt::AlignCenter, text);
    }

    const bool isSelected = selected();
    const double line = isSelected ? 2.5 : 1;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(isSelected ? Brand::blue() : Brand::withAlpha(primary, 0.12), line));
    // Inset by half the line width so the full stroke stays inside the clip: 1.25 px for the 2.5
    // px selection line.
    painter.drawRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), 7, 7);

    if (isSelected) {
        for (double x : {0.0, box.width() - handleWidth}) {
            const QRectF handle(x, 0, handleWidth, TimelineGeometry::clipHeight);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Brand::blue());
            painter.drawRoundedRect(handle, 3, 3);
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(QRectF(handle.center().x() - 1, handle.center().y() - 9, 2, 18), 1, 1);
        }
    }
}

void ClipView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Measured in the parent's coordinates, which stay steady if this view moves or resizes under
    // the pointer during a trim.
    drag_.press(edgeAt(event->position().x()), mapToParent(event->position()).x());
}

void ClipView::mouseMoveEvent(QMouseEvent* event) {
    const auto dx = drag_.move(mapToParent(event->position()).x(), {segment_.start, segment_.end});
    if (!dx) return;
    // Pixels over `pps_` give timeline seconds, and the speed turns these into source seconds: 30
    // px at 60 per second on a 2x clip is 0.5 s of timeline and 1 s of source.
    session_.dragClipEdge(segment_.id, *drag_.edge(), drag_.origin()->first, drag_.origin()->second,
                          *dx / pps_ * segment_.speed);
}

void ClipView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // release() comes first so the drag is ended even when the pointer has left the view. Leaving
    // the view before letting go cancels the click.
    if (drag_.release() || !rect().contains(event->position().toPoint())) return;
    const std::string id = segment_.id;
    // A click on the selected clip deselects it. The zoom selection is cleared either way.
    session_.setSelectedSegment(selected() ? std::nullopt : std::optional<std::string>(id));
    session_.setSelectedZoom(std::nullopt);
}

}  // namespace kivo
