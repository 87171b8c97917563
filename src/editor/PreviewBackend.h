#pragma once

#include <QPointF>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

#include "model/EditProject.h"

namespace kivo {

class PlayerItem;

// The preview of an editor session: render snapshots, the preview
// composition and the mapping of canvas points to the recording. The
// main-thread functions are cheap; buildPreview blocks and runs on a worker.
class PreviewBackend {
public:
    virtual ~PreviewBackend() = default;

    // Main thread, cheap: has the render snapshot of the project for the
    // preview canvas (short side 1080) made and installed under the render
    // settings' lock, so the frames drawn next use it. Returns the canvas size.
    virtual QSize installSnapshot(const EditProject& project) = 0;
    // Main thread: `installed` runs on the main thread whenever a snapshot
    // asked for lands later than installSnapshot returned (a backend that
    // draws it on a worker), so a paused preview can be drawn again.
    // Returns whether the backend reports through it; one that installs at
    // once returns false.
    // By value: the backends that report keep it.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual bool onSnapshotInstalled(std::function<void()> /*installed*/) { return false; }
    // Main thread: the normalised point of the recording (x from the left, y
    // from the top) under a canvas point (origin bottom left) at a recording
    // time, zoom included; nothing outside the recording's picture.
    virtual std::optional<QPointF> sourcePoint(QPointF canvasPoint, double sourceTime) = 0;

    // Worker: the preview of the project at 60 fps over the current render
    // settings. Throws an error whose what() is the reason.
    virtual std::shared_ptr<const PlayerItem> buildPreview(const EditProject& project) = 0;

    // Main thread: the preview item drawn at another canvas size (cheap: the
    // composition is kept, only its render size changes).
    virtual std::shared_ptr<const PlayerItem> resized(const std::shared_ptr<const PlayerItem>& item, QSize canvas) = 0;

    // Main thread: the preview's picture is shown at `pixels` (device
    // pixels). A backend may draw the preview at that size rather than the
    // canvas's, sparing a scale on screen; canvas points stay those of the
    // canvas. True when the drawing size changed: the snapshot is installed
    // again and the item resized. One that always draws the canvas returns
    // false.
    virtual bool setPreviewPixels(QSize pixels) {
        (void)pixels;
        return false;
    }
};

}  // namespace kivo
