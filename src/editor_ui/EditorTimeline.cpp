/*
 * Lays out and paints the edited output across the widget's width and turns presses on the ruler
 * into seeks. Project, selection and thumbnail changes and resizes run relayout(), which matches
 * the chip and clip widgets to the project by id; a change of the current time only moves the
 * playhead. Placement, painting and scrubbing all take their scale from pps(), so a time and its x
 * agree at any width. Chips, clips, camera lane and playhead are child widgets, and paintEvent()
 * draws what lies beneath them.
 */
#include "editor_ui/EditorTimeline.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <set>

#include "editor/EditorSession.h"
#include "editor_ui/CameraLane.h"
#include "editor_ui/ClipView.h"
#include "editor_ui/TimelineGeometry.h"
#include "editor_ui/ZoomChip.h"
#include "ui/Brand.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace TG = TimelineGeometry;

namespace {
// The playhead: drawn over everything, takes no clicks.
class PlayheadBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Brand::blue()); }
};
}  // namespace

EditorTimeline::EditorTimeline(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setFixedHeight(static_cast<int>(TG::height(session.hasCamera())));
    // Must exist before the relayout() below, because movePlayhead() uses this pointer without a
    // check.
    playhead_ = new PlayheadBar(this);
    playhead_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (session.hasCamera()) cameraLane_ = new CameraLane(session_, this);
    connect(&session_, &EditorSession::projectChanged, this, &EditorTimeline::relayout);
    connect(&session_, &EditorSession::selectionChanged, this, &EditorTimeline::relayout);
    connect(&session_, &EditorSession::thumbnailsChanged, this, &EditorTimeline::relayout);
    connect(&session_, &EditorSession::currentTimeChanged, this, &EditorTimeline::movePlayhead);
    relayout();
}

// Worked out from the current width and duration at each call and never stored, so neither can
// change and leave an old scale behind.
double EditorTimeline::pps() const {
    return TG::pixelsPerSecond(width(), session_.project().outputDuration());
}

void EditorTimeline::resizeEvent(QResizeEvent*) {
    relayout();
}

void EditorTimeline::relayout() {
    const EditProject& project = session_.project();
    const double scale = pps();

    std::set<std::string> shown;
    for (const auto& chip : TG::chips(project, scale)) {
        const auto& zoom = project.zooms[chip.zoom];
        // insert() reports false for an id already in the set: of zooms with the ids a, b, a the
        // third is skipped and the first keeps its place.
        if (!shown.insert(zoom.id).second) continue;  // one chip per id
        // operator[] adds a null entry for a new id; the reference lets the assignment below fill
        // that entry in the map.
        ZoomChip*& view = chips_[zoom.id];
        if (!view) {
            view = new ZoomChip(session_, this);
            view->show();
        }
        view->setZoom(zoom, chip.width, scale);
        view->setGeometry(QRectF(chip.x, TG::zoomLaneTop + TG::chipTop, chip.boxWidth, TG::chipHeight).toRect());
    }
    for (auto it = chips_.begin(); it != chips_.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        // Deferred, because this can run inside a signal set off by the chip's own mouse handling,
        // which must not return into a destroyed widget.
        it->second->deleteLater();
        it = chips_.erase(it);
    }
    // Later zooms lie on top, except that the selected chip and its handles
    // stay reachable above any chip overlapping it.
    for (const auto& zoom : project.zooms) {
        if (auto it = chips_.find(zoom.id); it != chips_.end()) it->second->raise();
    }
    if (const auto& selected = session_.selectedZoom()) {
        if (auto it = chips_.find(*selected); it != chips_.end()) it->second->raise();
    }

    // Zoom ids left in the set would make a segment with the same id look already shown, and its
    // clip would be skipped.
    shown.clear();
    for (const auto& clip : TG::clips(project, scale)) {
        const auto& segment = project.segments[clip.segment];
        if (!shown.insert(segment.id).second) continue;
        ClipView*& view = clips_[segment.id];
        if (!view) {
            view = new ClipView(session_, this);
            view->show();
        }
        view->setSegment(segment, clip.width, scale);
        view->setGeometry(QRectF(clip.x, TG::clipTop, clip.boxWidth, TG::clipHeight).toRect());
    }
    for (auto it = clips_.begin(); it != clips_.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        it->second->deleteLater();
        it = clips_.erase(it);
    }
    if (cameraLane_) {
        cameraLane_->setGeometry(QRectF(0, TG::cameraLaneTop, width(), CameraLane::laneHeight).toRect());
        cameraLane_->setPps(scale);
    }
    // Comes last: new children and the raise() calls above would otherwise cover the playhead, and
    // a changed scale moves it.
    movePlayhead();
    update();
}

void EditorTimeline::movePlayhead() {
    playhead_->setGeometry(QRectF(TG::playheadX(session_.currentTime(), pps()), 0, 2, height()).toRect());
    playhead_->raise();
}

void EditorTimeline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    const double scale = pps();
    const double duration = TG::displayedDuration(session_.project().outputDuration());

    // Ruler: a label over a 5 px mark at every tick.
    painter.fillRect(QRectF(0, 0, width(), TG::rulerHeight), Brand::withAlpha(primary, 0.001));
    const QFont label = TextStyle::font(9, QFont::Normal, true);
    const QFontMetricsF metrics(label);
    painter.setFont(label);
    for (double t : TG::tickTimes(duration, TG::tickStep(scale))) {
        const double x = t * scale;
        painter.setPen(Brand::tertiary(palette()));
        // The point is the left end of the baseline, so a y of one ascent puts the top of the text
        // at the widget's upper edge.
        painter.drawText(QPointF(x, metrics.ascent()), TG::tickLabel(t));
        painter.fillRect(QRectF(x, metrics.height() + 2, 1, 5), Brand::withAlpha(primary, 0.15));
    }

    // Zoom lane with the recorded clicks along its lower edge.
    QPainterPath lane;
    lane.addRoundedRect(QRectF(0, TG::zoomLaneTop, width(), TG::zoomLaneHeight), 6, 6);
    painter.fillPath(lane, Brand::withAlpha(primary, 0.04));
    if (const auto& log = session_.log()) {
        painter.setPen(Qt::NoPen);
        // The factor multiplies the secondary colour's own alpha: with an alpha of 0.6 the value
        // passed is 0.3.
        painter.setBrush(Brand::withAlpha(Brand::secondary(palette()), 0.5 * Brand::secondary(palette()).alphaF()));
        for (double x : TG::clickMarkers(session_.project(), *log, scale)) {
            painter.drawEllipse(QRectF(x, TG::zoomLaneTop + 24, 4, 4));
        }
    }
}

// Seeks to the time under x: at 50 pixels per second, 200 asks for 4 s. togglePlay() flips the
// state, so it is called only while playing; a call when paused would start playback.
void EditorTimeline::scrub(double x) {
    if (session_.isPlaying()) session_.togglePlay();
    session_.seek(x / pps());
}

void EditorTimeline::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || event->position().y() >= TG::rulerHeight) return;
    scrubbing_ = true;
    scrub(event->position().x());
}

// The height is not tested here. A drag that began on the ruler goes on scrubbing when the pointer
// leaves it, since Qt sends the moves to the pressed widget until the release.
void EditorTimeline::mouseMoveEvent(QMouseEvent* event) {
    if (scrubbing_) scrub(event->position().x());
}

void EditorTimeline::mouseReleaseEvent(QMouseEvent*) {
    scrubbing_ = false;
}

}  // namespace kivo
