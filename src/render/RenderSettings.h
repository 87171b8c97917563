#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <mutex>

#include "model/EditProject.h"
#include "model/ZoomEvaluator.h"
#include "render/CursorTrack.h"
#include "render/RenderAssets.h"

namespace kivo {

struct EventLog;
class FrameCache;

// Everything a frame needs besides its source pictures, computed once and
// never changed: frames share it by pointer from several threads.
struct RenderSnapshot {
    EditProject project;
    ZoomEvaluator zoom;
    QSizeF canvas;       // output pixels
    QSizeF sourceSize;   // the recording's frame in pixels
    QImage background;   // the backdrop, exactly the canvas (Format_ARGB32_Premultiplied, y down as stored)
    QRectF contentRect;  // where the unzoomed recording sits; canvas pixels, origin bottom left, y up
    CursorTrack cursor;
    RenderAssets assets;
    // Per-snapshot pictures derived from the fields above (the backdrop with
    // the content's shadow); internally locked, so a const snapshot stays
    // safe to share.
    std::shared_ptr<FrameCache> cache;

    // The one construction rule for every maker: canvas from the style and
    // the short side, content rectangle, zoom evaluator, backdrop, pointer
    // track (sized by the recording's duration in seconds, not the log's);
    // project, source size and assets taken as given. log may be null.
    static std::shared_ptr<const RenderSnapshot> make(EditProject project, const EventLog* log, double shortSide,
                                                      QSizeF sourceSize, double sourceDuration, RenderAssets assets);
};

// The render state of one edit, shared by whoever draws it (the editor's
// preview, an export, an upload render). The snapshot is swapped whole under
// the lock; a frame copies the pointer and works on it outside the lock.
class RenderSettings {
public:
    using Snapshot = RenderSnapshot;

    explicit RenderSettings(std::shared_ptr<const Snapshot> snapshot);

    // Any thread: one lock, one pointer copy.
    std::shared_ptr<const Snapshot> current() const;
    // Build the new snapshot first; this only swaps the pointer. Frames that
    // copied the old one finish with it.
    void replace(std::shared_ptr<const Snapshot> snapshot);

private:
    mutable std::mutex lock_;  // guards current_
    std::shared_ptr<const Snapshot> current_;
};

}  // namespace kivo
