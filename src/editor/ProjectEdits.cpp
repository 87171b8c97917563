/*
 * Changes zooms, camera segments, clips and music directly in the project or item passed in,
 * keeping order and minimum lengths where an edit could break them. Zooms and camera segments are
 * found again by the id their add function returns. Adding either one sorts its list by start,
 * while later updates leave the order alone. Zoom edges are dragged in output time and stored in
 * recording time.
 */
#include "editor/ProjectEdits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Uuid.h"

namespace kivo::ProjectEdits {

std::string addZoom(EditProject& project, double t, double sourceDuration, std::optional<QPointF> pointer) {
    QPointF p = pointer.value_or(QPointF(0.5, 0.5));
    EditProject::Zoom zoom;
    zoom.id = Uuid::make();
    zoom.start = t;
    // Near the end of the recording the zoom is shorter: t = 9 of 10 s gives 9 to 10.
    zoom.end = std::min(t + 3, sourceDuration);
    zoom.scale = project.autoZoomScale;
    zoom.focus = {{t, p.x(), p.y()}};
    zoom.followCursor = false;
    zoom.isAuto = false;
    project.zooms.push_back(zoom);
    std::stable_sort(project.zooms.begin(), project.zooms.end(),
                     [](const EditProject::Zoom& a, const EditProject::Zoom& b) { return a.start < b.start; });
    return zoom.id;
}

bool updateZoom(EditProject& project, const std::string& id, const std::function<void(EditProject::Zoom&)>& change) {
    for (auto& z : project.zooms)
        if (z.id == id) {
            change(z);
            // Without this, the next setAutoZoomScale would overwrite the scale the user chose.
            z.isAuto = false;
            return true;
        }
    return false;
}

void setZoomFocus(EditProject::Zoom& zoom, double t, QPointF point) {
    // The focus time must lie within the zoom, so a playhead outside it falls back to the start.
    double at = zoom.start <= t && t <= zoom.end ? t : zoom.start;
    zoom.followCursor = false;
    zoom.focus = {{at, point.x(), point.y()}};
}

void setAutoZoomScale(EditProject& project, double scale) {
    project.autoZoomScale = scale;
    for (auto& z : project.zooms)
        if (z.isAuto) z.scale = scale;
}

std::optional<double> cameraSegmentEnd(const EditProject& project, double t, double sourceDuration) {
    double limit = project.segments.empty() ? sourceDuration : project.segments.back().end;
    double next = limit;
    bool found = false;
    for (const auto& c : project.cameraSegments)
        if (c.start > t + 0.5 && (!found || c.start < next)) {
            next = c.start;
            found = true;
        }
    double end = std::min({limit, next, t + 5});
    // Written as a negation so that a NaN also gives nothing.
    if (!(end - t >= 0.5)) return std::nullopt;
    return end;
}

std::string addCameraSegment(EditProject& project, double start, double end, CameraStyle::Layout layout) {
    std::vector<CameraSegment> kept;
    for (auto c : project.cameraSegments) {
        // Adding 4 to 7 turns 2 to 5 into 2 to 4, and 5 to 9 into 7 to 9. A segment of 2 to 9
        // keeps only its part before 4.
        if (c.start < end && c.end > start) {
            if (c.start < start)
                c.end = start;
            else
                c.start = end;
        }
        // A segment wholly covered, such as 5 to 6 under 4 to 7, now starts at 7 and ends at 6;
        // its negative length drops it here.
        if (c.end - c.start >= 0.3) kept.push_back(c);
    }
    CameraSegment added{Uuid::make(), start, end, layout};
    kept.push_back(added);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const CameraSegment& a, const CameraSegment& b) { return a.start < b.start; });
    project.cameraSegments = std::move(kept);
    return added.id;
}

void updateCameraSegment(EditProject& project, const std::string& id,
                         const std::function<void(CameraSegment&)>& change) {
    for (auto& c : project.cameraSegments)
        if (c.id == id) {
            change(c);
            // The start stays where the change put it; only the end gives way.
            c.end = std::max(c.end, c.start + 0.3);
            return;
        }
}

void dragClipEdge(EditProject& project, const std::string& id, Edge edge, double s0, double e0, double d,
                  double sourceDuration) {
    if (edge == Edge::leading)
        project.trim(id, s0 + d, std::nullopt, sourceDuration);
    else
        project.trim(id, std::nullopt, e0 + d, sourceDuration);
}

void dragZoomEdge(const EditProject& project, EditProject::Zoom& zoom, Edge edge, double s0, double e0, double d) {
    // The offset is added in output time and mapped back, so the edge follows the pointer on the
    // timeline even where clips are cut. A zoom ending at 8 can't start later than 7.5.
    if (edge == Edge::leading)
        zoom.start = std::min(zoom.end - 0.5, project.sourceTime(std::max(0.0, project.outputPosition(s0) + d)));
    else
        zoom.end = std::max(zoom.start + 0.5, project.sourceTime(project.outputPosition(e0) + d));
}

double isolateAmountStep(double value) {
    // 0.33 becomes 6.6 twentieths, rounds to 7 and gives 0.35.
    return std::round(value * 20) / 20;
}

QPointF cameraCorner(Corner corner) {
    switch (corner) {
        case Corner::topLeft:
            return {0.12, 0.18};
        case Corner::topRight:
            return {0.88, 0.18};
        case Corner::bottomLeft:
            return {0.12, 0.82};
        case Corner::bottomRight:
            return {0.88, 0.82};
    }
    return {0.12, 0.18};
}

void withMusic(EditProject& project, const std::function<void(MusicTrack&)>& change) {
    if (project.music) change(*project.music);
}

}  // namespace kivo::ProjectEdits
