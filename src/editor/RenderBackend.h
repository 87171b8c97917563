#pragma once

#include <QCoro/QCoroTask>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "editor/EditorBackend.h"
#include "platform/media/VideoInfo.h"
#include "render/RenderAssets.h"

namespace kivo {

class EditorSession;
class RenderSettings;

// The editor's heavy work on the real pipeline: render snapshots in the
// preview's RenderSettings, compositions of the recording and its edit,
// voice clean-up, on-device transcription and the encoder.
class RenderBackend final : public EditorBackend {
public:
    // Loads the pointer images; blocking file work (a worker).
    RenderBackend(std::filesystem::path recording, std::optional<EventLog> log, QSizeF sourceSize);
    ~RenderBackend() override;

    QSize installSnapshot(const EditProject& project) override;
    std::optional<QPointF> sourcePoint(QPointF canvasPoint, double sourceTime) override;
    std::shared_ptr<const PlayerItem> buildPreview(const EditProject& project) override;
    std::shared_ptr<const PlayerItem> resized(const std::shared_ptr<const PlayerItem>& item, QSize canvas) override;
    std::optional<std::filesystem::path> processedVoice(const VoiceStyle& voice) override;
    void prepareVoice(const VoiceStyle& voice, const std::optional<EventLog>& log,
                      const std::function<void(double)>& progress) override;
    bool speechAvailable() override;
    OnDeviceSpeech::Transcript transcribe() override;
    void exportMovie(const ExportRequest& request, const std::function<void(double)>& progress) override;

    // The export canvas for the options and the recording's pixel size.
    static QSizeF exportCanvas(const EditProject& project, QSizeF source, const EditorExport::Options& options);

private:
    const std::filesystem::path recording_;
    const std::optional<EventLog> log_;
    const QSizeF sourceSize_;
    const RenderAssets assets_;
    std::shared_ptr<RenderSettings> settings_;  // the preview's; its own lock inside
};

// Opens a recording in an editor session on the real pipeline: reads the
// movie's facts and the pointer images on workers, plays the preview through
// a MediaPlayer with sound. Throws MediaError for a movie that can't be read.
QCoro::Task<std::unique_ptr<EditorSession>> openEditorSession(std::filesystem::path recording,
                                                              std::filesystem::path exportsFolder);
// The same for a movie whose facts the caller has read already.
QCoro::Task<std::unique_ptr<EditorSession>> openEditorSession(std::filesystem::path recording, VideoInfo info,
                                                              std::filesystem::path exportsFolder);

}  // namespace kivo
