#include "take/TakeEngine.h"

#include <system_error>

#include "capture/CameraBubble.h"
#include "capture/CameraTrackWriter.h"
#include "capture/EventRecorder.h"
#include "capture/ScreenRecorder.h"
#include "library/EventLogBuilder.h"
#include "library/LibraryStore.h"
#include "library/TakeFiles.h"
#include "model/EventLog.h"
#include "model/ProjectFiles.h"
#include "model/RawEvent.h"
#include "platform/AtomicFile.h"
#include "platform/AudioSource.h"
#include "platform/HostClock.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/ScopedLog.h"
#include "platform/SerialQueue.h"
#include "take/CapturePlan.h"

namespace kivo {

namespace {
constexpr LogScope takeEventsLog("events");
constexpr LogScope discardLog("discard");
// The thread reading the windows and screens for a plan, at the start or a refresh.
constexpr const char* kContentThread = "kivo.content";
}  // namespace

namespace fs = std::filesystem;

TakeEngine::TakeEngine() = default;

TakeEngine::~TakeEngine() {
    *alive_ = false;
}

fs::path TakeEngine::workURL() const {
    return url_.empty() ? fs::path() : ScreenRecorder::workURLFor(url_);
}

QCoro::Task<TakeEngine::Area> TakeEngine::plan(PlanChoice choice) {
    SerialQueue worker(kContentThread);
    auto reading = worker.run([choice] { return CapturePlan::make(ShareableContent::current(true), choice); });
    CapturePlan made = co_await reading;
    plan_ = std::make_unique<CapturePlan>(made);
    area_ = Area{made.sourceRect, made.globalRect, made.displayFrame};
    co_return area_;
}

QCoro::Task<void> TakeEngine::open(LibraryStore& library, Settings settings) {
    settings_ = settings;
    auto naming = library.newRecordingURL();
    url_ = co_await naming;
    recorder_ = std::make_unique<ScreenRecorder>(url_);
    recorder_->onUnexpectedStop = [alive = std::weak_ptr<bool>(alive_), this](const std::string& reason) {
        MainThread::post([alive, this, reason] {
            auto flag = alive.lock();
            if (!flag || !*flag) return;
            Log::warning("capture ended by itself: " + reason);
            if (onUnexpectedStop) onUnexpectedStop(reason);
        });
    };
    folder_ = ProjectFiles::ensureFolder(url_);
    events_ = std::make_unique<EventRecorder>(folder_);
    if (CameraBubble* bubble = settings.cameraBubble) {
        cameraTrack_ = std::make_shared<CameraTrackWriter>(folder_ / ProjectFiles::cameraFile, settings.cameraAlpha);
        // From now on processed camera frames also go to camera.mov.
        bubble->processor().setTrack(cameraTrack_);
        const CameraLook& look = bubble->look();
        EventLog::BubbleInfo info;
        info.shape = std::string(toString(look.shape));
        info.background = std::string(toString(look.background));
        info.outline = look.outline;
        if (auto frame = bubble->frameTopLeft()) {
            info.x = frame->x();
            info.y = frame->y();
            info.width = frame->width();
            info.height = frame->height();
        }
        events_->setBubble(info);
        events_->bubbleFrame = [bubble]() -> std::optional<QRectF> {
            if (auto frame = bubble->frameTopLeft()) return QRectF(*frame);
            return std::nullopt;
        };
    }
    audioTracks_.clear();
    if (settings.systemAudio) audioTracks_.push_back("system");
    if (settings.microphone) audioTracks_.push_back("mic");
    // The callback holds the folder and the names, not the take: a late
    // report after the take is gone still lands in the right folder.
    recorder_->onTimingChange = [folder = folder_, tracks = audioTracks_,
                                 camera = cameraTrack_](const RecordingTiming& timing) {
        if (camera) camera->setTiming(timing);  // under the writer's own lock
        // fsync'd, so off the main thread; in order with the stop's removal of the partial files.
        SerialQueue::io().post([folder, tracks, timing] { TakeFiles::saveTiming(timing, tracks, folder); });
    };
    co_return;
}

QCoro::Task<void> TakeEngine::start() {
    CaptureOptions options;
    options.systemAudio = settings_.systemAudio;
    options.microphone = settings_.microphone;
    options.microphoneID = settings_.microphoneID;
    options.maxLongSide = settings_.maxLongSide;
    options.sourceRect = plan_->sourceRect;
    options.showsCursor = false;
    auto starting = recorder_->start(plan_->filter, options);
    co_await starting;
}

void TakeEngine::beginEvents() {
    if (!events_) return;
    events_->start(area_.globalRect);
    eventsRunning_ = true;
}

void TakeEngine::moveCrop(QRectF local, QRectF global) {
    if (recorder_) recorder_->update(local);
    if (events_ && eventsRunning_) events_->captureRectChanged(global);
}

void TakeEngine::stopEvents() {
    if (!events_ || !eventsRunning_) return;
    eventsRunning_ = false;
    events_->stop();
}

void TakeEngine::detachCamera() {
    // Cleared before the writer ends: the camera queue reads it for every frame.
    if (settings_.cameraBubble && cameraTrack_) settings_.cameraBubble->processor().setTrack(nullptr);
}

void TakeEngine::pause() {
    if (recorder_) recorder_->pause();
}

void TakeEngine::resume() {
    if (recorder_) recorder_->resume();
}

QCoro::Task<void> TakeEngine::refreshFilter(PlanChoice choice) {
    if (!recorder_) co_return;
    // The take may end while the screen is read; then this engine is gone.
    std::weak_ptr<bool> alive = alive_;
    std::optional<CapturePlan> made;
    try {
        SerialQueue worker(kContentThread);
        auto reading = worker.run([choice] { return CapturePlan::make(ShareableContent::current(true), choice); });
        made = co_await reading;
    } catch (const std::exception& e) {
        Log::warning(std::string("capture filter not refreshed: ") + e.what());
        co_return;
    }
    if (alive.expired() || !recorder_) co_return;
    recorder_->update(made->filter);
}

QCoro::Task<fs::path> TakeEngine::finish() {
    detachCamera();
    std::exception_ptr stopError;
    fs::path movie = url_;
    try {
        auto stopping = recorder_->stop();
        movie = co_await stopping;
    } catch (...) {
        stopError = std::current_exception();
    }
    // Both the event log and the camera track end whatever the stop gave.
    stopEvents();
    if (cameraTrack_) {
        auto finishing = cameraTrack_->finish();
        co_await finishing;
    }
    auto timingRead = recorder_->currentTiming();
    RecordingTiming timing = co_await timingRead;

    if (stopError) {
        fs::path kept = url_;
        kept.replace_extension("mov");
        std::error_code ec;
        if (!fs::exists(kept, ec)) {
            // A work movie left behind is finished by the next recovery,
            // which needs the partial files as they are.
            std::rethrow_exception(stopError);
        }
        movie = kept;
    }

    double duration = 0;
    QSizeF size = recorder_->pixelSize();
    std::optional<std::string> unreadable;
    try {
        auto loading = probe(movie);
        TakeFiles::MovieFacts facts = co_await loading;
        duration = facts.duration;
    } catch (const std::exception& e) {
        unreadable = e.what();
    }
    if (unreadable) {
        // The recorder knows how much it wrote.
        auto measuring = recorder_->writtenSeconds();
        duration = co_await measuring;
        takeEventsLog.warning("movie unreadable (" + *unreadable + "); using the written length");
    }

    if (events_) {
        // Built and written on the file queue, after any timing write still queued there.
        auto saving =
            SerialQueue::io().run([events = events_->all(), rects = events_->rects(), cursors = events_->cursorShapes(),
                                   bubble = events_->bubbleInfo(), tracks = recorder_->audioTracks(), folder = folder_,
                                   timing, duration, size] {
                EventLog log = EventLogBuilder::makeLog(events, rects, timing, duration, size, tracks);
                log.cursorInVideo = false;
                log.cursors = cursors;
                log.bubble = bubble;
                try {
                    log.save(folder / ProjectFiles::eventsFile);
                    takeEventsLog.info("saved " + std::to_string(log.events.size()) + " events");
                    TakeFiles::removePartials(folder);
                } catch (const std::exception& e) {
                    // The partial files stay, so the log can still be rebuilt.
                    takeEventsLog.error(std::string("couldn't save: ") + e.what());
                }
            });
        co_await saving;
    }
    if (stopError) std::rethrow_exception(stopError);
    co_return movie;
}

QCoro::Task<void> TakeEngine::discard() {
    stopEvents();
    detachCamera();
    if (cameraTrack_) cameraTrack_->cancel();
    if (recorder_) {
        try {
            auto stopping = recorder_->stop();
            co_await stopping;
        } catch (const std::exception& e) {
            discardLog.warning(std::string("stop failed: ") + e.what());
        }
    }
    // On the file queue, after any timing write still queued there.
    auto removing = SerialQueue::io().run([work = workURL(), url = url_] {
        std::error_code ignored;
        fs::remove(work, ignored);
        fs::path kept = url;
        kept.replace_extension("mov");
        fs::remove(kept, ignored);
        TakeFiles::removeRecording(url);
    });
    co_await removing;
}

QCoro::Task<void> TakeEngine::abandon() {
    detachCamera();
    if (cameraTrack_) cameraTrack_->cancel();
    events_.reset();
    // Ending the recorder stops whatever had started and drains its queue:
    // done on the file queue, where the files then go.
    auto ending = SerialQueue::io().run([recorder = std::shared_ptr<ScreenRecorder>(std::move(recorder_)),
                                         work = workURL(), folder = folder_]() mutable {
        recorder.reset();  // cancels its writer
        std::error_code ignored;
        if (!work.empty()) {
            fs::remove(work, ignored);
            fs::remove_all(folder, ignored);
        }
    });
    co_await ending;
}

QCoro::Task<bool> TakeEngine::canOpenMicrophone(std::string deviceID) {
    SerialQueue worker("kivo.micprobe");
    auto probing = worker.run([deviceID] {
        try {
            auto source = SoundServer::microphone(deviceID);
            source->start(AudioFormat{}, [](const AudioBuffer&) {});
            source->stop();
            return true;
        } catch (const std::exception& e) {
            Log::warning(std::string("microphone not available: ") + e.what());
            return false;
        }
    });
    co_return co_await probing;
}

QCoro::Task<std::optional<std::string>> TakeEngine::systemAudioFailure() {
    SerialQueue worker("kivo.soundprobe");
    auto probing = worker.run([]() -> std::optional<std::string> {
        try {
            auto source = SoundServer::systemAudio();
            source->start(AudioFormat{}, [](const AudioBuffer&) {});
            source->stop();
            return std::nullopt;
        } catch (const std::exception& e) {
            Log::warning(std::string("system audio not available: ") + e.what());
            return std::string(e.what());
        }
    });
    co_return co_await probing;
}

}  // namespace kivo
