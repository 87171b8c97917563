#pragma once

#include <QPointF>
#include <QSize>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "model/EditProject.h"
#include "model/EventLog.h"
#include "render/EditorExport.h"
#include "render/OnDeviceSpeech.h"

namespace kivo {

class PlayerItem;

// One export: copies of everything it needs, so edits made meanwhile never
// reach it.
struct ExportRequest {
    std::filesystem::path recording;
    EditProject project;
    std::optional<EventLog> log;
    EditorExport::Options options;
    std::filesystem::path output;  // set by the export job on its worker
};

// The heavy work of one editor session: render snapshots, the preview
// composition, voice clean-up, transcription and the export render. One per
// session, shared with the session's jobs (which may outlive the session).
// The main-thread functions are cheap; the others block and run on workers.
class EditorBackend {
public:
    virtual ~EditorBackend() = default;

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

    // Any thread: the cached processed voice for these settings; nothing when
    // none is made yet or neither clean-up is on.
    virtual std::optional<std::filesystem::path> processedVoice(const VoiceStyle& voice) = 0;
    // Worker: makes that file, reporting progress 0...1 from the worker.
    virtual void prepareVoice(const VoiceStyle& voice, const std::optional<EventLog>& log,
                              const std::function<void(double)>& progress) = 0;

    virtual bool speechAvailable() = 0;
    // Worker: the recording's words, recognised on this computer.
    virtual OnDeviceSpeech::Transcript transcribe() = 0;

    // Worker: renders and encodes the export into request.output, reporting
    // progress 0...1 from the worker. On failure no partial file is left, an
    // earlier file at request.output stays, and the error's what() is the
    // reason. An edit that shows nothing is refused before encoding.
    virtual void exportMovie(const ExportRequest& request, const std::function<void(double)>& progress) = 0;
};

}  // namespace kivo
