/*
 * Keeps a map of chips in step with the project's camera changes and places each on the output
 * timeline. Every project change and every new scale leads to relayout(), which reuses chips by
 * id, creates the ones it lacks and removes those no longer shown.
 */
#include "editor_ui/CameraLane.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <set>

#include "editor/EditorSession.h"
#include "editor_ui/CameraChip.h"
#include "ui/Brand.h"

namespace kivo {

CameraLane::CameraLane(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setFixedHeight(laneHeight);
    connect(&session_, &EditorSession::projectChanged, this, &CameraLane::relayout);
    relayout();
}

void CameraLane::setPps(double pps) {
    if (pps_ == pps) return;
    pps_ = pps;
    relayout();
}

void CameraLane::relayout() {
    const EditProject& project = session_.project();
    std::set<std::string> shown;
    for (const CameraSegment& segment : project.cameraSegments) {
        const double x0 = project.outputPosition(segment.start);
        const double x1 = project.outputPosition(segment.end);
        if (x1 - x0 <= 0.05) continue;
        // A repeated id is skipped, so the first segment with it keeps the chip.
        if (!shown.insert(segment.id).second) continue;
        // A reference into the map: an unknown id inserts a null entry that the next lines fill.
        CameraChip*& chip = chips_[segment.id];
        if (!chip) {
            chip = new CameraChip(session_, this);
            chip->show();
        }
        const double width = (x1 - x0) * pps_;
        chip->setSegment(segment, width, pps_);
        // A 0.06 s change at 50 px per second is 3 px wide but gets 8 px to stay grabbable. The
        // chip is still told the true width.
        chip->setGeometry(QRectF(x0 * pps_, 0, std::max(width, chipMinWidth), laneHeight).toRect());
        chip->raise();  // later changes over earlier ones
    }
    for (auto it = chips_.begin(); it != chips_.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        // Deletion is deferred because relayout() can run inside a chip's own mouse handler, when
        // its edit changes the project.
        it->second->hide();
        it->second->deleteLater();
        it = chips_.erase(it);
    }
    update();
}

void CameraLane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(back, Brand::withAlpha(Brand::primary(palette()), 0.04));
}

}  // namespace kivo
