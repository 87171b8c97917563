#pragma once

#include <QCoro/QCoroTask>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "editor/EditorBackend.h"
#include "model/PresetStore.h"
#include "platform/media/VideoInfo.h"
#include "render/RenderAssets.h"

namespace kivo {

class EditorSession;
class RenderSettings;
struct RenderSnapshot;

// The editor's heavy work on the real pipeline: render snapshots in the
// preview's RenderSettings, compositions of the recording and its edit,
// voice clean-up, on-device transcription and the encoder.
class RenderBackend final : public EditorBackend {
public:
    // Loads the pointer images; blocking file work (a worker). sourceSize and
    // sourceDuration (seconds) are the movie's own.
    RenderBackend(std::filesystem::path recording, std::optional<EventLog> log, QSizeF sourceSize,
                  double sourceDuration);
    ~RenderBackend() override;

    // Makes the first snapshot here, so opening never draws it on the main
    // thread. Blocking (a worker), before the session starts.
    void prepare(const EditProject& project);

    QSize installSnapshot(const EditProject& project) override;
    bool onSnapshotInstalled(std::function<void()> installed) override;
    std::optional<QPointF> sourcePoint(QPointF canvasPoint, double sourceTime) override;
    std::shared_ptr<const PlayerItem> buildPreview(const EditProject& project) override;
    std::shared_ptr<const PlayerItem> resized(const std::shared_ptr<const PlayerItem>& item, QSize canvas) override;
    // Draws the preview at the short side of the shown picture (2 px over
    // where the canvas's rounding would not cover it), at most the canvas's.
    bool setPreviewPixels(QSize pixels) override;
    std::optional<std::filesystem::path> processedVoice(const VoiceStyle& voice) override;
    void prepareVoice(const VoiceStyle& voice, const std::optional<EventLog>& log,
                      const std::function<void(double)>& progress) override;
    bool speechAvailable() override;
    OnDeviceSpeech::Transcript transcribe() override;
    void exportMovie(const ExportRequest& request, const std::function<void(double)>& progress) override;

    // The preview's snapshot in force now (any thread).
    std::shared_ptr<const RenderSnapshot> snapshot() const;

    // The export canvas for the options and the recording's pixel size.
    static QSizeF exportCanvas(const EditProject& project, QSizeF source, const EditorExport::Options& options);

    // The short side the preview is drawn at for a picture shown at `pixels`
    // (the project asked for last sets the canvas's shape).
    int previewShortSide(QSize pixels) const;
    // The short side the preview's snapshots and items are drawn at now.
    int drawnShortSide() const;

private:
    struct Snapshots;

    // The project's canvas (short side 1080): the space of canvas points.
    QSize canvasFor(const EditProject& project) const;
    // The size the preview draws that canvas at.
    QSize drawnSize(const EditProject& project) const;
    QSize scaledCanvas(QSize canvas) const;

    const std::filesystem::path recording_;
    // What snapshots are made of, and the preview's render settings; shared
    // with the snapshot jobs, which may outlive the backend.
    const std::shared_ptr<Snapshots> snapshots_;
    std::optional<EditProject> requested_;  // main thread: the last project asked for
    bool redraw_ = false;                   // main thread: the drawing size changed since
};

// Opens a recording in an editor session on the real pipeline: reads the
// movie's facts and the pointer images on workers, plays the preview through
// a MediaPlayer with sound; a recording without an edit gets a new one of
// `newEdit`. Throws MediaError for a movie that can't be read.
QCoro::Task<std::unique_ptr<EditorSession>> openEditorSession(std::filesystem::path recording,
                                                              std::filesystem::path exportsFolder,
                                                              NewEditSettings newEdit);
// The same for a movie whose facts the caller has read already.
QCoro::Task<std::unique_ptr<EditorSession>> openEditorSession(std::filesystem::path recording, VideoInfo info,
                                                              std::filesystem::path exportsFolder,
                                                              NewEditSettings newEdit);

}  // namespace kivo
