/*
 * Builds the immutable state frames are drawn from and publishes it between threads. `make`
 * derives everything from one edit; RenderSettings holds the latest result, which readers copy out
 * as a shared pointer and `replace` exchanges under the same lock.
 */
#include "render/RenderSettings.h"

#include "model/EventLog.h"
#include "render/FrameCache.h"
#include "render/FrameRenderer.h"

namespace kivo {

std::shared_ptr<const RenderSnapshot> RenderSnapshot::make(EditProject project, const EventLog* log, double shortSide,
                                                           QSizeF sourceSize, double sourceDuration,
                                                           RenderAssets assets) {
    const CanvasStyle::Size size = project.canvas.size(shortSide, sourceSize.width(), sourceSize.height());
    const QSizeF canvas(size.width, size.height);
    const QRectF content = FrameRenderer::contentRect(canvas, sourceSize, project.canvas.padding);
    // The zoom, backdrop and pointer track must be made before the return below, which moves the
    // project into the snapshot and leaves nothing dependable to read from it.
    ZoomEvaluator zoom(project, log, sourceDuration);
    QImage background = FrameRenderer::backdrop(project.canvas, canvas);
    CursorTrack cursor = CursorTrack::make(log, project.cursor.smoothing, sourceDuration);
    // Each snapshot starts with a new cache, so pictures derived from an earlier edit can't turn
    // up in this one.
    return std::make_shared<const RenderSnapshot>(
        RenderSnapshot{std::move(project), std::move(zoom), canvas, sourceSize, std::move(background), content,
                       std::move(cursor), std::move(assets), std::make_shared<FrameCache>()});
}

RenderSettings::RenderSettings(std::shared_ptr<const Snapshot> snapshot) : current_(std::move(snapshot)) {}

std::shared_ptr<const RenderSettings::Snapshot> RenderSettings::current() const {
    std::lock_guard guard(lock_);
    return current_;
}

void RenderSettings::replace(std::shared_ptr<const Snapshot> snapshot) {
    std::lock_guard guard(lock_);
    current_.swap(snapshot);
    // The old snapshot is released here, outside the lock, when this was its
    // last owner.
}

}  // namespace kivo
