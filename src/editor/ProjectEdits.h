#pragma once

#include <QPointF>

#include <functional>
#include <optional>
#include <string>

#include "model/CameraStyle.h"
#include "model/EditProject.h"

namespace kivo {

// The changes behind the named edits that need more than storing a control's
// value. Each one works on the project it is given (a copy inside the
// session's apply) and leaves it equal when there is nothing to do, so that
// no undo step is recorded.
namespace ProjectEdits {

enum class Edge { leading, trailing };

// A manual zoom of up to 3 s from recording time t, looking at `pointer` (the
// centre without one), at the project's automatic-zoom scale; inserted after
// any zoom with the same start. Returns its id.
std::string addZoom(EditProject& project, double t, double sourceDuration, std::optional<QPointF> pointer);

// The zoom with that id receives `change` and becomes manual. False when no
// zoom has that id.
bool updateZoom(EditProject& project, const std::string& id, const std::function<void(EditProject::Zoom&)>& change);

// One fixed focus point at the clicked place: at t when the zoom spans t,
// else at the zoom's start.
void setZoomFocus(EditProject::Zoom& zoom, double t, QPointF point);

// Every automatic zoom takes the new scale; manual ones keep theirs.
void setAutoZoomScale(EditProject& project, double scale);

// The span a new camera layout change at recording time t gets: at most 5 s,
// up to the next change more than 0.5 s away and the timeline's end; nothing
// when it would be shorter than 0.5 s.
std::optional<double> cameraSegmentEnd(const EditProject& project, double t, double sourceDuration);
// Adds the camera segment [start, end), cutting back the ones it overlaps and
// dropping those left shorter than 0.3 s. Returns its id.
std::string addCameraSegment(EditProject& project, double start, double end, CameraStyle::Layout layout);
// The segment with that id receives `change`, then lasts at least 0.3 s.
void updateCameraSegment(EditProject& project, const std::string& id,
                         const std::function<void(CameraSegment&)>& change);

// Dragging an edge of a clip by d recording seconds from where the drag began
// (s0, e0): within the neighbours and the recording, never under 0.1 s.
void dragClipEdge(EditProject& project, const std::string& id, Edge edge, double s0, double e0, double d,
                  double sourceDuration);
// Dragging an edge of a zoom by d output seconds from where the drag began;
// never under 0.5 s. Changes only the zoom (the caller makes it manual).
void dragZoomEdge(const EditProject& project, EditProject::Zoom& zoom, Edge edge, double s0, double e0, double d);

// The isolation strength to the nearest multiple of 0.05 (halves up).
double isolateAmountStep(double value);

enum class Corner { topLeft, topRight, bottomLeft, bottomRight };
QPointF cameraCorner(Corner corner);  // camera.x, camera.y

// A change of one music setting; nothing happens without music.
void withMusic(EditProject& project, const std::function<void(MusicTrack&)>& change);

}  // namespace ProjectEdits
}  // namespace kivo
