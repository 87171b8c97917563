#include "editor/RenderBackend.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "editor/EditorSession.h"
#include "editor/OnDeviceSpeech.h"
#include "platform/AudioSink.h"
#include "platform/SpeechRecognizer.h"
#include "platform/media/CompositionItem.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/VideoInfo.h"
#include "render/AudioProcessing.h"
#include "render/EditorComposition.h"
#include "render/EditorExport.h"
#include "render/FrameRenderer.h"
#include "render/RenderSettings.h"
#include "render/VideoEncoder.h"

namespace kivo {

namespace fs = std::filesystem;

namespace {
constexpr double kPreviewShortSide = 1080;
constexpr int kPreviewFPS = 60;

const EventLog* pointer(const std::optional<EventLog>& log) {
    return log ? &*log : nullptr;
}
}  // namespace

RenderBackend::RenderBackend(fs::path recording, std::optional<EventLog> log, QSizeF sourceSize)
    : recording_(std::move(recording)),
      log_(std::move(log)),
      sourceSize_(sourceSize),
      assets_(RenderAssets::load(recording_, pointer(log_))) {}

RenderBackend::~RenderBackend() = default;

QSize RenderBackend::installSnapshot(const EditProject& project) {
    auto snapshot = RenderSnapshot::make(project, pointer(log_), kPreviewShortSide, sourceSize_, assets_);
    QSize canvas = snapshot->canvas.toSize();
    if (!settings_)
        settings_ = std::make_shared<RenderSettings>(std::move(snapshot));
    else
        settings_->replace(std::move(snapshot));
    return canvas;
}

std::optional<QPointF> RenderBackend::sourcePoint(QPointF canvasPoint, double sourceTime) {
    if (!settings_) return std::nullopt;
    auto snapshot = settings_->current();
    return FrameRenderer::sourcePoint(canvasPoint, sourceTime, *snapshot);
}

std::shared_ptr<const PlayerItem> RenderBackend::buildPreview(const EditProject& project) {
    EditorComposition edit =
        EditorComposition::makeBlocking(recording_, project, pointer(log_), settings_, kPreviewFPS);
    return std::make_shared<CompositionItem>(std::move(edit.composition), std::move(edit.videoComposition),
                                             std::move(edit.audioMix));
}

std::shared_ptr<const PlayerItem> RenderBackend::resized(const std::shared_ptr<const PlayerItem>& item, QSize canvas) {
    auto composition = std::dynamic_pointer_cast<const CompositionItem>(item);
    if (!composition) return item;
    return composition->withRenderSize(canvas.width(), canvas.height());
}

std::optional<fs::path> RenderBackend::processedVoice(const VoiceStyle& voice) {
    return AudioProcessing::processedVoice(recording_, voice);
}

void RenderBackend::prepareVoice(const VoiceStyle& voice, const std::optional<EventLog>& log,
                                 const std::function<void(double)>& progress) {
    AudioProcessing::prepareVoiceBlocking(recording_, voice, pointer(log), progress);
}

bool RenderBackend::speechAvailable() {
    return OnDeviceSpeech::available();
}

OnDeviceSpeech::Transcript RenderBackend::transcribe() {
    auto recognizer = makeSpeechRecognizer();
    return OnDeviceSpeech::transcribeBlocking(recording_, *recognizer);
}

QSizeF RenderBackend::exportCanvas(const EditProject& project, QSizeF source, const EditorExport::Options& options) {
    return EditorExport::canvasSize(project, source, options);
}

void RenderBackend::exportMovie(const ExportRequest& request, const std::function<void(double)>& progress) {
    const auto& options = request.options;
    VideoInfo info = VideoInfo::read(request.recording);
    QSizeF source(info.width, info.height);
    AudioProcessing::prepareVoiceBlocking(request.recording, request.project.voice, pointer(request.log));
    QSizeF canvas = exportCanvas(request.project, source, options);
    // The export draws from render settings of its own; the preview's stay.
    RenderAssets assets = RenderAssets::load(request.recording, pointer(request.log));
    auto settings = std::make_shared<RenderSettings>(RenderSnapshot::make(
        request.project, pointer(request.log), std::min(canvas.width(), canvas.height()), source, assets));
    EditorComposition edit = EditorComposition::makeBlocking(request.recording, request.project, pointer(request.log),
                                                             settings, options.fps);
    auto codec = EditorExport::encoderCodec(options.codec);
    int64_t bitrate = options.bitrate.value_or(VideoEncoder::bitrate(canvas, options.fps, codec));
    VideoEncoder::encodeBlocking(edit, canvas, bitrate, codec, request.output, progress);
}

QCoro::Task<std::unique_ptr<EditorSession>> openEditorSession(fs::path recording, fs::path exportsFolder) {
    VideoInfo info = co_await VideoInfo::load(recording);
    auto opening = openEditorSession(std::move(recording), info, std::move(exportsFolder));
    co_return co_await opening;
}

QCoro::Task<std::unique_ptr<EditorSession>> openEditorSession(fs::path recording, VideoInfo info,
                                                              fs::path exportsFolder) {
    QFuture<EditorDocument> reading =
        QtConcurrent::run([recording, duration = info.duration] { return EditorDocument::load(recording, duration); });
    EditorDocument document = co_await reading;
    QFuture<std::shared_ptr<RenderBackend>> loading = QtConcurrent::run([recording, info, log = document.log] {
        return std::make_shared<RenderBackend>(recording, log, QSizeF(info.width, info.height));
    });
    std::shared_ptr<RenderBackend> backend = co_await loading;
    MediaPlayer::Options options;
    options.openSound = makeAudioSink;
    EditorSession::Setup setup{
        std::move(recording),     info, std::move(document), std::make_unique<MediaPlayer>(options), std::move(backend),
        std::move(exportsFolder), {}};
    co_return std::make_unique<EditorSession>(std::move(setup));
}

}  // namespace kivo
