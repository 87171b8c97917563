#include "editor/EditorSession.h"

#include <QThreadPool>

#include <chrono>
#include <cmath>
#include <mutex>

#include "editor/EditNames.h"
#include "model/CaptionLine.h"
#include "model/MusicTrack.h"
#include "model/StylePreset.h"
#include "model/ZoomEvaluator.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/ProjectLock.h"
#include "platform/UserText.h"

namespace kivo {

namespace fs = std::filesystem;

struct EditorSession::SaveOrder {
    std::mutex mutex;      // held for each write; guards written
    uint64_t written = 0;  // the newest save number that reached the disk
};

namespace {

// Work that may outlive the session: it holds copies and the shared backend
// only, and reports back through MainThread::post, in order.
void onWorker(std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

std::string reason(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

EditorSession::EditorSession(Setup setup)
    : recording_(std::move(setup.recording)),
      log_(std::move(setup.document.log)),
      sourceDuration_(setup.info.duration),
      sourceSize_(setup.info.width, setup.info.height),
      hasCamera_(setup.document.hasCamera),
      keepUnsaved_(setup.document.keepUnsaved),
      notice_(std::move(setup.document.notice)),
      exportsFolder_(std::move(setup.exportsFolder)),
      player_(std::move(setup.player)),
      backend_(std::move(setup.backend)),
      clock_(std::move(setup.clock)),
      project_(std::move(setup.document.project)),
      saveOrder_(std::make_shared<SaveOrder>()) {
    if (!clock_) {
        clock_ = [] {
            using namespace std::chrono;
            return duration<double>(steady_clock::now().time_since_epoch()).count();
        };
    }
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(std::chrono::milliseconds(int(autosaveSeconds * 1000)));
    connect(&saveTimer_, &QTimer::timeout, this, [this] {
        if (!closed_) saveNow();
    });

    QPointer<EditorSession> self(this);
    snapshotsReported_ = backend_->onSnapshotInstalled([self] {
        if (self && !self->closed_ && self->player_->currentItem()) self->player_->refreshFrames();
    });
    installSnapshot();
    timeObserver_ = player_->addPeriodicTimeObserver(playheadInterval, [this](double t) {
        setCurrentTime(std::isfinite(t) ? t : 0);
        setPlaying(player_->rate() != 0);
    });
    rebuild();
    prepareVoiceIfNeeded();
    makeThumbnails();
}

EditorSession::~EditorSession() {
    backend_->onSnapshotInstalled(nullptr);
    if (timeObserver_) player_->removeTimeObserver(*timeObserver_);
}

double EditorSession::now() const {
    return clock_();
}

int EditorSession::clickCount() const {
    if (!log_) return 0;
    int n = 0;
    for (const auto& e : log_->events)
        if (e.type == EventLog::Event::Kind::down && e.button.value_or("left") != "right") ++n;
    return n;
}

// --- Published setters ---

void EditorSession::setSelectedSegment(std::optional<std::string> id) {
    if (id == selectedSegment_) return;
    selectedSegment_ = std::move(id);
    emit selectionChanged();
}

void EditorSession::setSelectedZoom(std::optional<std::string> id) {
    if (id == selectedZoom_) return;
    selectedZoom_ = std::move(id);
    emit selectionChanged();
}

void EditorSession::setCurrentTime(double t) {
    if (t == currentTime_) return;
    currentTime_ = t;
    emit currentTimeChanged();
}

void EditorSession::setPlaying(bool playing) {
    if (playing == isPlaying_) return;
    isPlaying_ = playing;
    emit isPlayingChanged();
}

void EditorSession::setAudioWork(std::optional<std::string> text, std::optional<double> progress) {
    if (text == audioWork_ && progress == audioProgress_) return;
    audioWork_ = std::move(text);
    audioProgress_ = progress;
    emit audioWorkChanged();
}

void EditorSession::setCaptionWork(std::optional<std::string> text) {
    captionWork_ = std::move(text);
    emit captionWorkChanged();
}

// --- Named edits, undo and saving ---

void EditorSession::apply(const std::string& name, const std::function<void(EditProject&)>& change,
                          const std::string& item) {
    if (closed_) return;
    EditProject next = project_;
    change(next);
    if (next == project_) return;
    history_.record(name, item.empty() ? name : name + "\n" + item, project_, now());
    set(std::move(next));
}

void EditorSession::undo() {
    if (closed_) return;
    if (auto previous = history_.undo(project_)) set(std::move(*previous));
}

void EditorSession::redo() {
    if (closed_) return;
    if (auto next = history_.redo(project_)) set(std::move(*next));
}

void EditorSession::set(EditProject next) {
    bool voiceChanged = next.voice != project_.voice;
    bool rebuildNeeded = next.segments != project_.segments || next.micVolume != project_.micVolume ||
                         next.systemVolume != project_.systemVolume || voiceChanged || next.music != project_.music;
    project_ = std::move(next);
    emit projectChanged();
    emit undoStateChanged();

    auto hasSegment = [&](const std::string& id) {
        return std::any_of(project_.segments.begin(), project_.segments.end(), [&](auto& s) { return s.id == id; });
    };
    auto hasZoom = [&](const std::string& id) {
        return std::any_of(project_.zooms.begin(), project_.zooms.end(), [&](auto& z) { return z.id == id; });
    };
    if (selectedSegment_ && !hasSegment(*selectedSegment_)) setSelectedSegment(std::nullopt);
    if (selectedZoom_ && !hasZoom(*selectedZoom_)) setSelectedZoom(std::nullopt);

    if (rebuildNeeded) {
        rebuild();
        if (voiceChanged) prepareVoiceIfNeeded();
    } else {
        refreshStyle();
    }
    scheduleSave();
}

void EditorSession::scheduleSave() {
    saveTimer_.start();  // restarts a pending delay
}

namespace {

// The part of a failed write that says why, without the file's path: the
// editor's bar already says what couldn't be saved.
std::string saveFailure(const fs::path& recording, const std::exception& error) {
    const std::string what = error.what();
    const std::string prefix = "Couldn't write " + EditProject::fileFor(recording).string() + ": ";
    if (what.starts_with(prefix)) return what.substr(prefix.size());
    return what;
}

}  // namespace

void EditorSession::saveNow() {
    saveTimer_.stop();
    if (keepUnsaved_) {
        Log::write("editor: not saving " + recording_.filename().string() +
                   ": its unreadable project.json couldn't be moved aside");
        return;
    }
    const uint64_t number = ++saveGeneration_;
    ++savesInFlight_;
    auto order = saveOrder_;
    QPointer<EditorSession> self(this);
    onWorker([order, number, project = project_, recording = recording_, self] {
        bool superseded = false;
        std::optional<std::string> failure;
        {
            std::lock_guard lock(order->mutex);
            if (number <= order->written) {
                superseded = true;  // a newer state is on disk already
            } else {
                // Held while writing, so a rename, trim or trash of the
                // recording can't move the folder underneath; a recording
                // gone from its place gets no new folder under its old name.
                auto held = ProjectLock::acquire(recording);
                try {
                    if (!held) throw std::runtime_error("the recording was renamed, moved or deleted");
                    project.save(recording);
                    order->written = number;
                } catch (const std::exception& e) {
                    failure = saveFailure(recording, e);
                    Log::write(std::string("editor: couldn't save project: ") + e.what());
                }
            }
        }
        MainThread::post([self, number, superseded, failure] {
            if (!self) return;
            --self->savesInFlight_;
            if (!superseded && number > self->reportedSave_) {
                self->reportedSave_ = number;
                self->saveError_ = failure;
                emit self->saved(!failure);
            }
            if (self->savesInFlight_ == 0) emit self->savesSettled();
        });
    });
}

bool EditorSession::isSaved() const {
    if (keepUnsaved_) return true;
    return saveGeneration_ > 0 && savesInFlight_ == 0 && !saveTimer_.isActive() && !saveError_;
}

void EditorSession::close() {
    if (closed_) return;
    player_->pause();
    setPlaying(false);
    if (timeObserver_) {
        player_->removeTimeObserver(*timeObserver_);
        timeObserver_.reset();
    }
    // Saved now: a delayed save after this could overwrite the edit of a
    // window opened on the same recording since.
    saveTimer_.stop();
    if (!isSaved()) saveNow();
    closed_ = true;
}

// --- Preview and playback ---

void EditorSession::installSnapshot() {
    canvas_ = backend_->installSnapshot(project_);
}

void EditorSession::rebuild() {
    const uint64_t generation = ++rebuildGeneration_;
    installSnapshot();
    QPointer<EditorSession> self(this);
    onWorker([self, generation, backend = backend_, copy = project_, canvas = canvas_] {
        std::shared_ptr<const PlayerItem> item;
        std::exception_ptr error;
        try {
            item = backend->buildPreview(copy);
        } catch (...) {
            error = std::current_exception();
        }
        MainThread::post([self, generation, item, error, canvas, duration = copy.outputDuration()]() mutable {
            if (!item) {
                Log::write("editor: couldn't build preview: " + reason(error));
                return;
            }
            if (!self || self->closed_ || generation != self->rebuildGeneration_) return;
            // A restyle that changed the canvas's shape while this was built.
            if (canvas != self->canvas_) item = self->backend_->resized(item, self->canvas_);
            double target = std::min(duration, self->currentTime_);
            bool wasPlaying = self->player_->rate() != 0;
            self->player_->replaceItem(item);
            auto seeking = self->player_->seek(target);  // completes on its own
            if (wasPlaying) self->player_->play();
            emit self->previewInstalled();
        });
    });
}

void EditorSession::refreshStyle() {
    const QSize before = canvas_;
    installSnapshot();
    auto item = player_->currentItem();
    if (!item) return;
    if (canvas_ == before) {
        // A backend that draws the snapshot later redraws when it lands.
        if (!snapshotsReported_) player_->refreshFrames();
        return;
    }
    // The canvas changed shape: the same composition drawn at the new size,
    // at the same place.
    const double t = currentTime_;
    const bool wasPlaying = player_->rate() != 0;
    player_->replaceItem(backend_->resized(item, canvas_));
    auto seeking = player_->seek(t);
    if (wasPlaying) player_->play();
}

void EditorSession::togglePlay() {
    if (player_->rate() != 0) {
        player_->pause();
    } else {
        if (currentTime_ >= project_.outputDuration() - 0.05) seek(0);
        player_->play();
    }
    setPlaying(player_->rate() != 0);
}

void EditorSession::seek(double t) {
    double target = std::isnan(t) ? 0 : std::min(project_.outputDuration(), std::max(t, 0.0));
    setCurrentTime(target);
    auto seeking = player_->seek(target);
}

std::optional<QImage> EditorSession::thumbnail(double sourceSeconds) const {
    auto i = Filmstrip::nearest(thumbnails_, sourceSeconds);
    if (!i) return std::nullopt;
    return thumbnails_[*i].image;
}

void EditorSession::makeThumbnails() {
    QPointer<EditorSession> self(this);
    onWorker([self, recording = recording_, times = Filmstrip::times(sourceDuration_)] {
        Filmstrip::Made made = Filmstrip::make(recording, times);
        MainThread::post([self, made = std::move(made.thumbnails)]() mutable {
            if (!self) return;
            self->thumbnails_ = std::move(made);
            emit self->thumbnailsChanged();
        });
    });
}

// --- Editing operations ---

std::optional<EditProject::Segment> EditorSession::selectedSegmentValue() const {
    if (!selectedSegment_) return std::nullopt;
    for (const auto& s : project_.segments)
        if (s.id == *selectedSegment_) return s;
    return std::nullopt;
}

std::optional<EditProject::Zoom> EditorSession::selectedZoomValue() const {
    if (!selectedZoom_) return std::nullopt;
    for (const auto& z : project_.zooms)
        if (z.id == *selectedZoom_) return z;
    return std::nullopt;
}

std::optional<std::string> EditorSession::targetSegment() const {
    if (selectedSegment_) return selectedSegment_;
    auto i = project_.segmentIndex(currentTime_);
    if (!i) return std::nullopt;
    return project_.segments[*i].id;
}

double EditorSession::playheadSourceTime() const {
    return project_.sourceTime(currentTime_);
}

void EditorSession::deleteSelection() {
    if (selectedZoom_) {
        std::string id = *selectedZoom_;
        apply(
            EditNames::deleteZoom, [&](EditProject& p) { std::erase_if(p.zooms, [&](auto& z) { return z.id == id; }); },
            id);
        return;
    }
    auto target = targetSegment();
    if (!target) return;
    apply(
        EditNames::deleteSegment, [&](EditProject& p) { p.deleteSegment(*target); }, *target);
}

void EditorSession::setSpeed(double speed) {
    auto target = targetSegment();
    if (!target) return;
    apply(
        EditNames::speed, [&](EditProject& p) { p.setSpeed(std::isnan(speed) ? 0.5 : speed, *target); }, *target);
}

void EditorSession::split() {
    apply(EditNames::split, [&](EditProject& p) { p.split(currentTime_); });
}

void EditorSession::addZoom() {
    double t = playheadSourceTime();
    std::optional<QPointF> pointer;
    if (log_) {
        if (auto p = ZoomEvaluator(project_, &*log_, sourceDuration_).cursorPosition(t)) pointer = QPointF(p->x, p->y);
    }
    std::string id;
    apply(EditNames::addZoom, [&](EditProject& p) { id = ProjectEdits::addZoom(p, t, sourceDuration_, pointer); });
    if (id.empty()) return;
    setSelectedZoom(id);
    setSelectedSegment(std::nullopt);
}

void EditorSession::updateZoom(const std::string& id, const std::string& name,
                               const std::function<void(EditProject::Zoom&)>& change) {
    apply(
        name, [&](EditProject& p) { ProjectEdits::updateZoom(p, id, change); }, id);
}

void EditorSession::setZoomFocus(QPointF canvasPoint) {
    auto zoom = selectedZoomValue();
    if (!zoom) return;
    double t = playheadSourceTime();
    auto point = backend_->sourcePoint(canvasPoint, t);
    if (!point) return;
    updateZoom(zoom->id, EditNames::zoomFocus, [&](EditProject::Zoom& z) { ProjectEdits::setZoomFocus(z, t, *point); });
}

void EditorSession::setAutoZoom(bool on) {
    apply(EditNames::autoZoom, [&](EditProject& p) {
        p.autoZoom = on;
        p.regenerateAutoZooms(log_ ? &*log_ : nullptr);
    });
}

void EditorSession::setAutoZoomScale(double scale) {
    apply(EditNames::autoZoomScale, [&](EditProject& p) { ProjectEdits::setAutoZoomScale(p, scale); });
}

void EditorSession::applyPreset(const StylePreset& preset) {
    apply(EditNames::preset, [&](EditProject& p) { preset.apply(p, log_ ? &*log_ : nullptr); });
}

void EditorSession::chooseMusic(fs::path file) {
    QPointer<EditorSession> self(this);
    onWorker([self, file, recording = recording_] {
        std::optional<MusicTrack> track;
        std::string error;
        try {
            track = MusicTrack::importing(file, recording);
        } catch (const std::exception& e) {
            error = e.what();
        }
        MainThread::post([self, track, error] {
            if (!self || self->closed_) return;
            if (!track) {
                self->setAudioWork("Couldn't add that song: " + error, self->audioProgress_);
                return;
            }
            self->apply(EditNames::music, [&](EditProject& p) { p.music = *track; });
        });
    });
}

void EditorSession::removeMusic() {
    apply(EditNames::musicRemove, [](EditProject& p) { p.music.reset(); });
}

void EditorSession::setCaptionText(const std::string& lineID, const std::string& text) {
    apply(EditNames::captionText(lineID), [&](EditProject& p) {
        auto it = std::find_if(p.captionLines.begin(), p.captionLines.end(), [&](auto& l) { return l.id == lineID; });
        if (it == p.captionLines.end()) return;
        it->setText(text);
        if (it->words.empty()) p.captionLines.erase(it);
    });
}

void EditorSession::addCameraSegment(CameraStyle::Layout layout) {
    double t = playheadSourceTime();
    auto end = ProjectEdits::cameraSegmentEnd(project_, t, sourceDuration_);
    if (!end) return;
    apply(EditNames::cameraSegmentAdd, [&](EditProject& p) { ProjectEdits::addCameraSegment(p, t, *end, layout); });
}

void EditorSession::updateCameraSegment(const std::string& id, const std::string& name,
                                        const std::function<void(CameraSegment&)>& change) {
    apply(
        name, [&](EditProject& p) { ProjectEdits::updateCameraSegment(p, id, change); }, id);
}

void EditorSession::deleteCameraSegment(const std::string& id) {
    apply(
        EditNames::cameraSegmentDelete,
        [&](EditProject& p) { std::erase_if(p.cameraSegments, [&](auto& c) { return c.id == id; }); }, id);
}

void EditorSession::dragClipEdge(const std::string& id, ProjectEdits::Edge edge, double s0, double e0, double d) {
    apply(
        EditNames::trim, [&](EditProject& p) { ProjectEdits::dragClipEdge(p, id, edge, s0, e0, d, sourceDuration_); },
        id);
}

void EditorSession::dragZoomEdge(const std::string& id, ProjectEdits::Edge edge, double s0, double e0, double d) {
    const EditProject before = project_;
    updateZoom(id, EditNames::zoomEdge,
               [&](EditProject::Zoom& z) { ProjectEdits::dragZoomEdge(before, z, edge, s0, e0, d); });
}

// --- Jobs ---

void EditorSession::prepareVoiceIfNeeded() {
    const uint64_t generation = ++voiceGeneration_;
    const VoiceStyle voice = project_.voice;
    if (!voice.enhance && !voice.isolate) {
        setAudioWork(std::nullopt, std::nullopt);
        return;
    }
    QPointer<EditorSession> self(this);
    onWorker([self, generation, voice, log = log_, backend = backend_] {
        auto current = [self, generation] { return self && !self->closed_ && generation == self->voiceGeneration_; };
        std::exception_ptr error;
        try {
            // Checking the cache opens the voice file: never on the main thread.
            if (backend->processedVoice(voice)) {
                MainThread::post([self, current] {
                    if (current()) self->setAudioWork(std::nullopt, std::nullopt);
                });
                return;
            }
            MainThread::post([self, current, voice] {
                if (current())
                    self->setAudioWork(voice.isolate ? "Isolating your voice…" : "Enhancing your voice…", 0.0);
            });
            backend->prepareVoice(voice, log, [self, current](double p) {
                MainThread::post([self, current, p] {
                    if (current()) self->setAudioWork(self->audioWork_, p);
                });
            });
        } catch (...) {
            error = std::current_exception();
        }
        MainThread::post([self, current, voice, error] {
            if (!current()) return;
            if (error) {
                std::string why = reason(error);
                self->setAudioWork("Voice processing failed: " + why, std::nullopt);
                Log::write("editor: voice processing failed: " + why);
                return;
            }
            if (self->project_.voice != voice) return;  // made for settings no longer in force
            self->setAudioWork(std::nullopt, std::nullopt);
            self->rebuild();
        });
    });
}

void EditorSession::generateCaptions() {
    if (captionRunning_ || closed_) return;
    if (!backend_->speechAvailable()) {
        setCaptionWork(std::string(UserText::captionsNeedSpeechModel));
        return;
    }
    captionRunning_ = true;
    setCaptionWork(std::string(UserText::transcribingHere));
    QPointer<EditorSession> self(this);
    onWorker([self, backend = backend_] {
        std::optional<OnDeviceSpeech::Transcript> transcript;
        std::exception_ptr error;
        try {
            transcript = backend->transcribe();
        } catch (...) {
            error = std::current_exception();
        }
        MainThread::post([self, transcript, error] {
            if (!self) return;
            self->captionRunning_ = false;
            // A closed session keeps its hands off the project: a window
            // opened on the recording since owns the edit now.
            if (self->closed_) return;
            if (error) {
                std::string why = reason(error);
                self->setCaptionWork("Transcription failed: " + why);
                Log::write("editor: transcription failed: " + why);
                return;
            }
            auto lines = CaptionLine::lines(transcript->words, 32);
            if (lines.empty()) {
                self->setCaptionWork("No speech found in this recording.");
                return;
            }
            self->apply(EditNames::captionsGenerate, [&](EditProject& p) {
                p.captionLines = lines;
                p.captions.show = true;
            });
            self->setCaptionWork(std::nullopt);
            Log::write("editor: " + std::to_string(lines.size()) + " caption lines from " +
                       std::to_string(transcript->words.size()) + " words");
        });
    });
}

fs::path EditorSession::exportURL() const {
    return exportsFolder_ / (recording_.stem().string() + " (edited).mp4");
}

void EditorSession::exportMovie(const EditorExport::Options& options, std::function<void(fs::path)> then) {
    if (exportProgress_) return;
    player_->pause();
    setPlaying(false);
    saveNow();
    ExportRequest request{recording_, project_, log_, options, exportURL()};
    exportProgress_ = 0.0;
    exportStatus_ = "Exporting…";
    emit exportChanged();

    // Progress and the outcome travel through one ordered queue (posted from
    // the export's threads in the order they happen), and a progress value
    // is applied only while the export still runs: a finished export never
    // leaves progress behind that would block the next one.
    QPointer<EditorSession> self(this);
    onWorker([self, request = std::move(request), backend = backend_, then = std::move(then), folder = exportsFolder_] {
        std::exception_ptr error;
        try {
            fs::create_directories(folder);
            backend->exportMovie(request, [self](double p) {
                MainThread::post([self, p] {
                    if (self && self->exportProgress_) {
                        self->exportProgress_ = p;
                        emit self->exportChanged();
                    }
                });
            });
        } catch (...) {
            error = std::current_exception();
        }
        MainThread::post([self, request, error, then] {
            if (error) {
                std::string why = reason(error);
                Log::write("editor: export failed: " + why);
                if (!self) return;
                self->exportProgress_.reset();
                self->exportStatus_ = "Export failed: " + why;
                emit self->exportChanged();
                return;
            }
            Log::write("editor: exported " + request.output.filename().string() + " at " +
                       std::to_string(int64_t(request.options.shortSide)) + "p" + std::to_string(request.options.fps));
            if (self) {
                self->exportProgress_.reset();
                self->exportStatus_ = "Exported";
                self->lastExport_ = request.output;
                emit self->exportChanged();
            }
            if (then) then(request.output);
        });
    });
}

}  // namespace kivo
