#include "editor/RenderBackend.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

#include "editor/EditorSession.h"
#include "platform/AudioSink.h"
#include "platform/MainThread.h"
#include "platform/OnWorker.h"
#include "platform/ScopedLog.h"
#include "platform/SpeechRecognizer.h"
#include "platform/media/CompositionItem.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/VideoInfo.h"
#include "render/EditorComposition.h"
#include "render/EditorExport.h"
#include "render/FrameRenderer.h"
#include "render/OnDeviceSpeech.h"
#include "render/RenderSettings.h"
#include "render/VideoEncoder.h"
#include "render/VoiceCache.h"

namespace kivo {

namespace {
constexpr LogScope backendLog("editor");
}  // namespace

namespace fs = std::filesystem;

namespace {
constexpr double kPreviewShortSide = 1080;
constexpr int kPreviewFPS = 60;

const EventLog* pointer(const std::optional<EventLog>& log) {
    return log ? &*log : nullptr;
}
}  // namespace

// A snapshot draws the backdrop (a picture read from disk, a blur) and the
// pointer track, too slow for the main thread at every edit: they are made
// on a worker, the newest project only, and swapped in under the settings'
// lock; the main thread then hears of it.
struct RenderBackend::Snapshots {
    Snapshots(const fs::path& recording, std::optional<EventLog> eventLog, QSizeF source, double duration)
        : log(std::move(eventLog)),
          sourceSize(source),
          sourceDuration(duration),
          assets(RenderAssets::load(recording, pointer(log))) {}

    const std::optional<EventLog> log;
    const QSizeF sourceSize;
    const double sourceDuration;  // seconds
    const RenderAssets assets;

    std::shared_ptr<RenderSettings> settings;  // set once, before the session starts
    // The short side the preview is drawn at: the canvas's (1080) until the
    // preview says how large it shows the picture. Set on the main thread,
    // read by the snapshot jobs.
    std::atomic<int> shortSide{int(kPreviewShortSide)};

    std::mutex mutex;                    // guards pending, running and installed
    std::optional<EditProject> pending;  // the newest project not yet drawn
    bool running = false;                // a job is draining pending
    std::function<void()> installed;     // main thread, after each swap

    std::shared_ptr<const RenderSnapshot> make(const EditProject& project) const {
        return RenderSnapshot::make(project, pointer(log), shortSide.load(), sourceSize, sourceDuration, assets);
    }

    static void drain(const std::shared_ptr<Snapshots>& self) {
        for (;;) {
            EditProject project;
            {
                std::lock_guard lock(self->mutex);
                if (!self->pending) {
                    self->running = false;
                    return;
                }
                project = std::move(*self->pending);
                self->pending.reset();
            }
            try {
                self->settings->replace(self->make(project));
            } catch (const std::exception& e) {
                backendLog.warning(std::string("couldn't draw the preview's style: ") + e.what());
                continue;
            }
            MainThread::post([self] {
                std::function<void()> report;
                {
                    std::lock_guard lock(self->mutex);
                    report = self->installed;
                }
                if (report) report();
            });
        }
    }
};

RenderBackend::RenderBackend(fs::path recording, std::optional<EventLog> log, QSizeF sourceSize, double sourceDuration)
    : recording_(std::move(recording)),
      snapshots_(std::make_shared<Snapshots>(recording_, std::move(log), sourceSize, sourceDuration)) {}

RenderBackend::~RenderBackend() {
    std::lock_guard lock(snapshots_->mutex);
    snapshots_->pending.reset();
    snapshots_->installed = nullptr;
}

QSize RenderBackend::canvasFor(const EditProject& project) const {
    const QSizeF source = snapshots_->sourceSize;
    const CanvasStyle::Size size = project.canvas.size(kPreviewShortSide, source.width(), source.height());
    return QSizeF(size.width, size.height).toSize();
}

QSize RenderBackend::drawnSize(const EditProject& project) const {
    const QSizeF source = snapshots_->sourceSize;
    const CanvasStyle::Size size = project.canvas.size(snapshots_->shortSide.load(), source.width(), source.height());
    return QSizeF(size.width, size.height).toSize();
}

int RenderBackend::previewShortSide(QSize pixels) const {
    // Even, as the canvas is; 2 px more where the canvas's rounding would
    // leave its long side short of the picture's. Never above the canvas.
    const int shortest = std::max(std::min(pixels.width(), pixels.height()), 1);
    const int side = 2 * ((shortest + 1) / 2);
    const QSizeF source = snapshots_->sourceSize;
    bool covers = false;
    if (requested_) {
        const CanvasStyle::Size drawn = requested_->canvas.size(side, source.width(), source.height());
        covers = drawn.width >= pixels.width() && drawn.height >= pixels.height();
    }
    return std::min(int(kPreviewShortSide), covers ? side : side + 2);
}

bool RenderBackend::setPreviewPixels(QSize pixels) {
    if (pixels.isEmpty()) return false;
    const int side = previewShortSide(pixels);
    if (snapshots_->shortSide.exchange(side) == side) return false;
    redraw_ = true;  // the same project, drawn again at the new size
    return true;
}

QSize RenderBackend::scaledCanvas(QSize canvas) const {
    const int shortest = std::min(canvas.width(), canvas.height());
    const int side = snapshots_->shortSide.load();
    if (shortest <= 0 || side >= shortest) return canvas;
    const double k = double(side) / shortest;
    auto even = [k](int v) { return std::max(2, 2 * int(std::lround(v * k / 2))); };
    return {even(canvas.width()), even(canvas.height())};
}

int RenderBackend::drawnShortSide() const {
    return snapshots_->shortSide.load();
}

void RenderBackend::prepare(const EditProject& project) {
    auto snapshot = snapshots_->make(project);
    if (!snapshots_->settings)
        snapshots_->settings = std::make_shared<RenderSettings>(std::move(snapshot));
    else
        snapshots_->settings->replace(std::move(snapshot));
    requested_ = project;
    redraw_ = false;
}

QSize RenderBackend::installSnapshot(const EditProject& project) {
    if (!snapshots_->settings) {
        prepare(project);  // a backend nobody prepared: drawn here, once
        return canvasFor(project);
    }
    if (requested_ == project && !redraw_) return canvasFor(project);
    redraw_ = false;
    requested_ = project;
    bool start = false;
    {
        std::lock_guard lock(snapshots_->mutex);
        snapshots_->pending = project;
        start = !std::exchange(snapshots_->running, true);
    }
    if (start) WorkerPool::work().start([shared = snapshots_] { Snapshots::drain(shared); });
    return canvasFor(project);
}

bool RenderBackend::onSnapshotInstalled(std::function<void()> installed) {
    std::lock_guard lock(snapshots_->mutex);
    snapshots_->installed = std::move(installed);
    return true;
}

std::shared_ptr<const RenderSnapshot> RenderBackend::snapshot() const {
    return snapshots_->settings ? snapshots_->settings->current() : nullptr;
}

std::optional<QPointF> RenderBackend::sourcePoint(QPointF canvasPoint, double sourceTime) {
    if (!snapshots_->settings) return std::nullopt;
    auto snapshot = snapshots_->settings->current();
    // The snapshot may be drawn smaller than the canvas the point is in.
    const QSize canvas = canvasFor(snapshot->project);
    if (canvas.isEmpty()) return std::nullopt;
    const QPointF drawn(canvasPoint.x() * snapshot->canvas.width() / canvas.width(),
                        canvasPoint.y() * snapshot->canvas.height() / canvas.height());
    return FrameRenderer::sourcePoint(drawn, sourceTime, *snapshot);
}

std::shared_ptr<const PlayerItem> RenderBackend::buildPreview(const EditProject& project) {
    EditorComposition edit = EditorComposition::makeBlocking(recording_, project, pointer(snapshots_->log),
                                                             snapshots_->settings, kPreviewFPS);
    // Drawn at this project's canvas at the preview's size, whether or not
    // its snapshot is in yet.
    const QSize canvas = drawnSize(project);
    edit.videoComposition.renderWidth = canvas.width();
    edit.videoComposition.renderHeight = canvas.height();
    return std::make_shared<CompositionItem>(std::move(edit.composition), std::move(edit.videoComposition),
                                             std::move(edit.audioMix));
}

std::shared_ptr<const PlayerItem> RenderBackend::resized(const std::shared_ptr<const PlayerItem>& item, QSize canvas) {
    auto composition = std::dynamic_pointer_cast<const CompositionItem>(item);
    if (!composition) return item;
    // The canvas is the one of the project asked for last (the session asks
    // right after installing it); drawn at the preview's size.
    const QSize drawn = requested_ && canvasFor(*requested_) == canvas ? drawnSize(*requested_) : scaledCanvas(canvas);
    const auto& video = composition->videoComposition();
    if (video && video->renderWidth == drawn.width() && video->renderHeight == drawn.height()) return item;
    return composition->withRenderSize(drawn.width(), drawn.height());
}

std::optional<fs::path> RenderBackend::processedVoice(const VoiceStyle& voice) {
    return VoiceCache::processedVoice(recording_, voice);
}

void RenderBackend::prepareVoice(const VoiceStyle& voice, const std::optional<EventLog>& log,
                                 const std::function<void(double)>& progress) {
    VoiceCache::prepareVoiceBlocking(recording_, voice, pointer(log), progress);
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
    VoiceCache::prepareVoiceBlocking(request.recording, request.project.voice, pointer(request.log));
    QSizeF canvas = exportCanvas(request.project, source, options);
    // The export draws from render settings of its own; the preview's stay.
    RenderAssets assets = RenderAssets::load(request.recording, pointer(request.log));
    auto settings = std::make_shared<RenderSettings>(RenderSnapshot::make(request.project, pointer(request.log),
                                                                          std::min(canvas.width(), canvas.height()),
                                                                          source, info.duration, assets));
    // A damaged cached voice is made again rather than failing (or
    // silencing) every export.
    VoiceCache::whileReading(request.recording, request.project.voice, pointer(request.log), [&] {
        EditorComposition edit = EditorComposition::makeBlocking(request.recording, request.project,
                                                                 pointer(request.log), settings, options.fps);
        // Every clip outside the picture: refused here, so the earlier export stays.
        if (edit.composition.duration() <= MediaTime::zero()) throw EditorExport::NothingToExport();
        auto codec = EditorExport::encoderCodec(options.codec);
        int64_t bitrate = options.bitrate.value_or(VideoEncoder::bitrate(canvas, options.fps, codec));
        VideoEncoder::encodeBlocking(edit, canvas, bitrate, codec, request.output, progress);
    });
}

QCoro::Task<std::unique_ptr<EditorSession>> openEditorSession(fs::path recording, fs::path exportsFolder,
                                                              NewEditSettings newEdit) {
    VideoInfo info = co_await VideoInfo::load(recording);
    auto opening = openEditorSession(std::move(recording), info, std::move(exportsFolder), newEdit);
    co_return co_await opening;
}

QCoro::Task<std::unique_ptr<EditorSession>> openEditorSession(fs::path recording, VideoInfo info,
                                                              fs::path exportsFolder, NewEditSettings newEdit) {
    // The worker's own error reaches the window, with its sentence.
    auto reading = onWorker(
        [recording, duration = info.duration, newEdit] { return EditorDocument::load(recording, duration, newEdit); });
    EditorDocument document = co_await std::move(reading);
    auto loading = onWorker([recording, info, log = document.log, project = document.project] {
        auto backend = std::make_shared<RenderBackend>(recording, log, QSizeF(info.width, info.height), info.duration);
        backend->prepare(project);
        return backend;
    });
    std::shared_ptr<RenderBackend> backend = co_await std::move(loading);
    MediaPlayer::Options options;
    options.openSound = makeAudioSink;
    EditorSession::Setup setup{
        std::move(recording),     info, std::move(document), std::make_unique<MediaPlayer>(options), std::move(backend),
        std::move(exportsFolder), {}};
    co_return std::make_unique<EditorSession>(std::move(setup));
}

}  // namespace kivo
