#include "app/TakeEngine.h"

#include <system_error>

#include "app/CapturePlan.h"
#include "app/TakeFiles.h"
#include "capture/EventLogBuilder.h"
#include "capture/LibraryStore.h"
#include "capture/PartialFiles.h"
#include "capture/ScreenRecorder.h"
#include "model/EventLog.h"
#include "model/ProjectFiles.h"
#include "model/RawEvent.h"
#include "platform/AtomicFile.h"
#include "platform/AudioSource.h"
#include "platform/HostClock.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

namespace kivo {

namespace fs = std::filesystem;

// The take's input-event log. Until the global input recorder is wired in,
// it keeps the capture rectangles (rects.partial.json) and an event list
// that stays empty, in the files and order a recovery reads.
struct TakeEngine::Events {
    fs::path folder;
    std::vector<RawEvent> all;
    std::vector<RawRect> rects;
    bool running = false;
};

TakeEngine::TakeEngine() = default;

TakeEngine::~TakeEngine() {
    *alive_ = false;
}

fs::path TakeEngine::workURL() const {
    return url_.empty() ? fs::path() : ScreenRecorder::workURLFor(url_);
}

QCoro::Task<TakeEngine::Area> TakeEngine::plan(PlanChoice choice) {
    SerialQueue worker("kivo.content");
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
            Log::write("capture ended by itself: " + reason);
            if (onUnexpectedStop) onUnexpectedStop();
        });
    };
    folder_ = ProjectFiles::ensureFolder(url_);
    events_ = std::make_unique<Events>();
    events_->folder = folder_;
    std::error_code ignored;
    fs::remove(folder_ / ProjectFiles::eventsPartialFile, ignored);
    if (settings.cameraTrack)
        Log::write("camera track: no camera track writer in this build; the take records the screen only");
    audioTracks_.clear();
    if (settings.systemAudio) audioTracks_.push_back("system");
    if (settings.microphone) audioTracks_.push_back("mic");
    // The callback holds the folder and the names, not the take: a late
    // report after the take is gone still lands in the right folder.
    recorder_->onTimingChange = [folder = folder_, tracks = audioTracks_](const RecordingTiming& timing) {
        MainThread::post([folder, tracks, timing] { TakeFiles::saveTiming(timing, tracks, folder); });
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
    events_->running = true;
    // An empty event file marks the take's log as readable for a recovery.
    try {
        AtomicFile::write(folder_ / ProjectFiles::eventsPartialFile, "");
    } catch (const std::exception& e) {
        Log::write(std::string("events: partial file not written: ") + e.what());
    }
    const QRectF r = area_.globalRect.normalized();
    events_->rects.push_back(RawRect{HostClock::now(), r.x(), r.y(), r.width(), r.height()});
    saveRects();
    Log::write("events: recording the capture rectangle (pointer and keys need the input recorder)");
}

void TakeEngine::saveRects() {
    try {
        AtomicFile::write(folder_ / ProjectFiles::rectsPartialFile, RawRect::encodeList(events_->rects));
    } catch (const std::exception& e) {
        Log::write(std::string("events: rectangles not written: ") + e.what());
    }
}

void TakeEngine::moveCrop(QRectF local, QRectF global) {
    if (recorder_) recorder_->update(local);
    if (!events_ || !events_->running) return;
    const QRectF r = global.normalized();
    events_->rects.push_back(RawRect{HostClock::now(), r.x(), r.y(), r.width(), r.height()});
    saveRects();
}

void TakeEngine::stopEvents() {
    if (!events_ || !events_->running) return;
    events_->running = false;
    saveRects();
}

void TakeEngine::detachCamera(bool keep) {
    // No camera track writer is attached in this build; camera.mov is never
    // started, so there is nothing to finish or cancel.
    (void)keep;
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
        SerialQueue worker("kivo.content");
        auto reading = worker.run([choice] { return CapturePlan::make(ShareableContent::current(true), choice); });
        made = co_await reading;
    } catch (const std::exception& e) {
        Log::write(std::string("capture filter not refreshed: ") + e.what());
        co_return;
    }
    if (alive.expired() || !recorder_) co_return;
    recorder_->update(made->filter);
}

QCoro::Task<fs::path> TakeEngine::finish() {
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
    detachCamera(true);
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
        Log::write("events: movie unreadable (" + *unreadable + "); using the written length");
    }

    if (events_) {
        EventLog log =
            EventLogBuilder::makeLog(events_->all, events_->rects, timing, duration, size, recorder_->audioTracks());
        log.cursorInVideo = false;
        try {
            log.save(folder_ / ProjectFiles::eventsFile);
            Log::write("events: saved " + std::to_string(log.events.size()) + " events");
            PartialFiles::removePartials(folder_);
        } catch (const std::exception& e) {
            // The partial files stay, so the log can still be rebuilt.
            Log::write(std::string("events: couldn't save: ") + e.what());
        }
    }
    if (stopError) std::rethrow_exception(stopError);
    co_return movie;
}

QCoro::Task<void> TakeEngine::discard() {
    stopEvents();
    PartialFiles::removePartials(folder_);
    detachCamera(false);
    if (recorder_) {
        try {
            auto stopping = recorder_->stop();
            co_await stopping;
        } catch (const std::exception& e) {
            Log::write(std::string("discard: stop failed: ") + e.what());
        }
    }
    std::error_code ignored;
    fs::remove(workURL(), ignored);
    fs::path kept = url_;
    kept.replace_extension("mov");
    fs::remove(kept, ignored);
    TakeFiles::removeRecording(url_);
}

void TakeEngine::abandon() {
    detachCamera(false);
    recorder_.reset();  // cancels its writer and stops whatever had started
    events_.reset();
    std::error_code ignored;
    if (!url_.empty()) {
        fs::remove(workURL(), ignored);
        fs::remove_all(folder_, ignored);
    }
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
            Log::write(std::string("microphone not available: ") + e.what());
            return false;
        }
    });
    co_return co_await probing;
}

}  // namespace kivo
