/*
 * Holds the edit of one open recording and keeps the player, the preview, the undo history and the
 * saves in step with it. An edit goes through apply(), which changes a copy, records the old state
 * and calls set(); undo and redo join at set(). From there the preview is either rebuilt on a
 * worker or just given a new snapshot, and a save is scheduled. Slow work runs in EditorJobs and
 * comes back on the main thread, where captions and music enter through apply() like any other
 * edit. After close(), apply(), undo() and redo() do nothing.
 */
#include "editor/EditorSession.h"

#include <chrono>
#include <cmath>

#include "editor/Autosaver.h"
#include "editor/EditNames.h"
#include "editor/EditorJob.h"
#include "editor/ExportJob.h"
#include "model/CaptionLine.h"
#include "model/MusicTrack.h"
#include "model/StylePreset.h"
#include "model/ZoomEvaluator.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/UserText.h"

namespace kivo {

namespace {
constexpr LogScope sessionLog("editor");
}  // namespace

namespace fs = std::filesystem;

// The backend is copied into three members here and moved into the export job in the body, so
// setup.backend must not be used after that move.
EditorSession::EditorSession(Setup setup)
    : recording_(std::move(setup.recording)),
      log_(std::move(setup.document.log)),
      sourceDuration_(setup.info.duration),
      sourceSize_(setup.info.width, setup.info.height),
      hasCamera_(setup.document.hasCamera),
      notice_(std::move(setup.document.notice)),
      exportsFolder_(std::move(setup.exportsFolder)),
      player_(std::move(setup.player)),
      previewBackend_(setup.backend),
      voiceBackend_(setup.backend),
      speechBackend_(setup.backend),
      clock_(std::move(setup.clock)),
      project_(std::move(setup.document.project)),
      build_(std::make_unique<EditorJob>(WorkerPool::work())),
      voice_(std::make_unique<EditorJob>(WorkerPool::jobs())),
      captions_(std::make_unique<EditorJob>(WorkerPool::jobs())),
      filmstrip_(std::make_unique<EditorJob>(WorkerPool::jobs())),
      music_(std::make_unique<EditorJob>(WorkerPool::jobs())) {
    // This clock times the steps of the undo history. The default is a steady one, which a change
    // of the system's time does not move.
    if (!clock_) {
        clock_ = [] {
            using namespace std::chrono;
            return duration<double>(steady_clock::now().time_since_epoch()).count();
        };
    }
    // The project is asked for when the delay runs out, so a delayed save writes the state after
    // the last edit of a burst, not the one that started the delay.
    saver_ = std::make_unique<Autosaver>(recording_, setup.document.keepUnsaved,
                                         std::chrono::milliseconds(int(autosaveSeconds * 1000)),
                                         Autosaver::Hooks{
                                             .project = [this]() -> const EditProject& { return project_; },
                                             .saved = [this](bool ok) { emit saved(ok); },
                                             .settled = [this] { emit savesSettled(); },
                                         });
    export_ = std::make_unique<ExportJob>(std::move(setup.backend), [this] { emit exportChanged(); });

    // Jobs share the backend and may outlive the session, so the callback holds a QPointer, which
    // turns null when the session is destroyed.
    QPointer<EditorSession> self(this);
    // The answer is kept because refreshStyle() leaves the redraw to this callback when the
    // backend reports its snapshots, and redraws by itself when it does not.
    snapshotsReported_ = previewBackend_->onSnapshotInstalled([self] {
        if (self && !self->closed_ && self->player_->currentItem()) self->player_->refreshFrames();
    });
    installSnapshot();
    // A time that is not finite counts as the start. Reading the rate at each tick also catches a
    // stop that did not come through togglePlay().
    timeObserver_ = player_->addPeriodicTimeObserver(playheadInterval, [this](double t) {
        setCurrentTime(std::isfinite(t) ? t : 0);
        setPlaying(player_->rate() != 0);
    });
    rebuild();
    prepareVoiceIfNeeded();
    makeThumbnails();
}

EditorSession::~EditorSession() {
    // Both callbacks have to go before the members do; the time observer holds a bare pointer to
    // the session. After close() the observer is gone already and the optional is empty.
    previewBackend_->onSnapshotInstalled(nullptr);
    if (timeObserver_) player_->removeTimeObserver(*timeObserver_);
}

double EditorSession::now() const {
    return clock_();
}

const std::optional<double>& EditorSession::exportProgress() const {
    return export_->progress();
}

const std::optional<std::string>& EditorSession::exportStatus() const {
    return export_->status();
}

const std::optional<fs::path>& EditorSession::lastExport() const {
    return export_->lastFile();
}

const std::optional<std::string>& EditorSession::saveError() const {
    return saver_->error();
}

// Counts presses with any button but the right one; a press without a button counts as left.
// Presses of left, right and an unnamed button give 2.
int EditorSession::clickCount() const {
    if (!log_) return 0;
    int n = 0;
    for (const auto& e : log_->events)
        if (e.type == EventLog::Event::Kind::down && e.button.value_or("left") != "right") ++n;
    return n;
}

// --- Published setters ---

void EditorSession::setSelectedSegment(std::optional<std::string> id) {
    // Setting the same selection again emits nothing, so a listener that sets it in answer to the
    // signal does not start a loop.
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

// Text and progress share one signal. A caller that changes just one of them passes the other back
// as it stands.
void EditorSession::setAudioWork(std::optional<std::string> text, std::optional<double> progress) {
    if (text == audioWork_ && progress == audioProgress_) return;
    audioWork_ = std::move(text);
    audioProgress_ = progress;
    emit audioWorkChanged();
}

// Emits even when the text is the same as before, unlike the setters above.
void EditorSession::setCaptionWork(std::optional<std::string> text) {
    captionWork_ = std::move(text);
    emit captionWorkChanged();
}

// --- Named edits, undo and saving ---

void EditorSession::apply(const std::string& name, const std::function<void(EditProject&)>& change,
                          const std::string& item) {
    if (closed_) return;
    // The change works on a copy, so an edit that ends where it began is noticed: it leaves no
    // undo step, no signal and no save.
    EditProject next = project_;
    change(next);
    if (next == project_) return;
    // Recorded before set() replaces project_, as the history needs the state from before the
    // edit. A speed change of clip "a" has the name "speed" and the key "speed", a line break and
    // "a"; the same change of clip "b" has another key.
    history_.record(name, item.empty() ? name : name + "\n" + item, project_, now());
    set(std::move(next));
}

void EditorSession::undo() {
    if (closed_) return;
    // Goes straight to set(), so an undo is shown and saved like an edit but not recorded as a new
    // one.
    if (auto previous = history_.undo(project_)) set(std::move(*previous));
}

void EditorSession::redo() {
    if (closed_) return;
    if (auto next = history_.redo(project_)) set(std::move(*next));
}

void EditorSession::set(EditProject next) {
    // Both comparisons need the old project and must come before it is replaced. Clips, volumes,
    // voice and music are part of the built preview; for other changes a new snapshot is enough.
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
    // An edit, an undo or a redo may have taken the selected item away. A selection left on it
    // would point at nothing, and targetSegment() would hand out an id that no clip has.
    if (selectedSegment_ && !hasSegment(*selectedSegment_)) setSelectedSegment(std::nullopt);
    if (selectedZoom_ && !hasZoom(*selectedZoom_)) setSelectedZoom(std::nullopt);

    if (rebuildNeeded) {
        rebuild();
        // After the rebuild: when the new voice first has to be made, the work started here
        // rebuilds the preview once more at its end.
        if (voiceChanged) prepareVoiceIfNeeded();
    } else {
        refreshStyle();
    }
    saver_->schedule();
}

void EditorSession::saveNow() {
    saver_->saveNow(project_);
}

bool EditorSession::isSaved() const {
    return saver_->isSaved();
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
    saver_->cancel();
    if (!isSaved()) saveNow();
    closed_ = true;
    // Makes the news of the preview build and the voice work stale. Caption and music work is not
    // stopped; its callbacks look at closed_ themselves.
    build_->stop();
    voice_->stop();
}

// --- Preview and playback ---

void EditorSession::installSnapshot() {
    // canvas_ is the size that goes with the newest snapshot; the preview build and refreshStyle()
    // compare with it to see whether the shape has changed.
    canvas_ = previewBackend_->installSnapshot(project_);
}

void EditorSession::rebuild() {
    installSnapshot();
    // Replaces a build under way, so after quick edits the outcome of an older build is dropped.
    // The canvas, size count and duration are those at the start, to be compared when the build is
    // done.
    build_->run(
        [backend = previewBackend_, copy = project_](const EditorJob::Run&) {
            try {
                return backend->buildPreview(copy);
            } catch (...) {
                // Said even when a newer build has replaced this one.
                sessionLog.error("couldn't build preview: " + whatOf(std::current_exception()));
                throw;
            }
        },
        [this, canvas = canvas_, sizes = previewSizes_, duration = project_.outputDuration()](auto outcome) {
            // After a failure, or when no item came back, the player keeps the item it has.
            if (outcome.error || !*outcome.value) return;
            std::shared_ptr<const PlayerItem> item = *outcome.value;
            // A restyle that changed the canvas's shape, or a resized
            // preview, while this was built.
            if (canvas != canvas_ || sizes != previewSizes_) item = previewBackend_->resized(item, canvas_);
            // The timeline may have become shorter: with the playhead at 12 s and a new length of
            // 9 s, playback goes on from 9 s.
            double target = std::min(duration, currentTime_);
            // Asked before the item is replaced, so that a playing preview plays on with the new
            // one.
            bool wasPlaying = player_->rate() != 0;
            player_->replaceItem(item);
            auto seeking = player_->seek(target);  // completes on its own
            if (wasPlaying) player_->play();
            emit previewInstalled();
        });
}

void EditorSession::refreshStyle() {
    const QSize before = canvas_;
    installSnapshot();
    auto item = player_->currentItem();
    // Nothing is shown yet. A build still under way compares its canvas with canvas_ when it ends
    // and so picks up a new shape by itself.
    if (!item) return;
    if (canvas_ == before) {
        // A backend that draws the snapshot later redraws when it lands.
        if (!snapshotsReported_) player_->refreshFrames();
        return;
    }
    // The canvas changed shape: the same composition drawn at the new size,
    // at the same place.
    replaceResized();
}

void EditorSession::setPreviewPixels(QSize pixels) {
    if (closed_ || !previewBackend_->setPreviewPixels(pixels)) return;
    // Tells a build under way that the preview was resized, even if canvas_ comes out the same.
    ++previewSizes_;
    installSnapshot();
    if (player_->currentItem()) replaceResized();
}

void EditorSession::replaceResized() {
    auto item = player_->currentItem();
    auto resized = previewBackend_->resized(item, canvas_);
    if (resized == item) return;  // drawn at that size already
    // Kept before the item is replaced, because the time observer may change currentTime_ once the
    // player has a new item.
    const double t = currentTime_;
    const bool wasPlaying = player_->rate() != 0;
    player_->replaceItem(std::move(resized));
    auto seeking = player_->seek(t);
    if (wasPlaying) player_->play();
}

void EditorSession::togglePlay() {
    if (player_->rate() != 0) {
        player_->pause();
    } else {
        // Within 0.05 s of the end, play starts over: in a 10 s output it does so at 9.96 s, while
        // at 9.9 s it plays on.
        if (currentTime_ >= project_.outputDuration() - 0.05) seek(0);
        player_->play();
    }
    // Taken from the player rather than assumed, since it may not have started.
    setPlaying(player_->rate() != 0);
}

void EditorSession::seek(double t) {
    // NaN goes to the start and the rest is held within the output: with a length of 10 s, -3
    // gives 0 and 15 gives 10. The playhead moves at once, without waiting for the player's seek.
    double target = std::isnan(t) ? 0 : std::min(project_.outputDuration(), std::max(t, 0.0));
    setCurrentTime(target);
    auto seeking = player_->seek(target);
}

std::optional<QImage> EditorSession::thumbnail(double sourceSeconds) const {
    // Gives no index while there is no thumbnail to choose, and the caller then gets no image.
    auto i = Filmstrip::nearest(thumbnails_, sourceSeconds);
    if (!i) return std::nullopt;
    return thumbnails_[*i].image;
}

void EditorSession::makeThumbnails() {
    filmstrip_->runBeside([recording = recording_, times = Filmstrip::times(sourceDuration_)](
                              const EditorJob::Run&) { return Filmstrip::make(recording, times).thumbnails; },
                          [this](auto outcome) {
                              // Without a filmstrip the editor still works, so a failure is logged
                              // and not shown.
                              if (outcome.error) {
                                  sessionLog.warning("no filmstrip: " + whatOf(outcome.error));
                                  return;
                              }
                              thumbnails_ = std::move(*outcome.value);
                              emit thumbnailsChanged();
                          });
}

// --- Editing operations ---

std::optional<EditProject::Segment> EditorSession::selectedSegmentValue() const {
    // Returns a copy, which stays valid when a later edit replaces project_.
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
    // A selected clip wins over the one under the playhead, so the playhead may be elsewhere while
    // the selected clip is changed.
    if (selectedSegment_) return selectedSegment_;
    auto i = project_.segmentIndex(currentTime_);
    if (!i) return std::nullopt;
    return project_.segments[*i].id;
}

double EditorSession::playheadSourceTime() const {
    // The playhead counts along the edited output, while zooms and camera segments are placed in
    // the recording's own time; the edits that add them convert here.
    return project_.sourceTime(currentTime_);
}

void EditorSession::deleteSelection() {
    // A selected zoom is deleted before any clip is considered. Without one it is the selected
    // clip, or else the clip under the playhead.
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
    // NaN is not equal to itself: inside a clip it would make apply() see a change in each later
    // comparison, so 0.5 is used instead.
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
        // The pointer's place at the playhead is offered for the new zoom; without a log or a
        // position there, addZoom() gets none.
        if (auto p = ZoomEvaluator(project_, &*log_, sourceDuration_).cursorPosition(t)) pointer = QPointF(p->x, p->y);
    }
    std::string id;
    apply(EditNames::addZoom, [&](EditProject& p) { id = ProjectEdits::addZoom(p, t, sourceDuration_, pointer); });
    // Stays empty when no zoom was added, also when apply() refused the edit because the session
    // is closed.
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
    auto point = previewBackend_->sourcePoint(canvasPoint, t);
    // Without a matching point in the source the zoom keeps its focus.
    if (!point) return;
    updateZoom(zoom->id, EditNames::zoomFocus, [&](EditProject::Zoom& z) { ProjectEdits::setZoomFocus(z, t, *point); });
}

void EditorSession::setAutoZoom(bool on) {
    // The switch and the zooms made from it change together, so one undo brings back both.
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

void EditorSession::chooseMusic(const fs::path& file) {
    music_->runBeside(
        [file, recording = recording_](const EditorJob::Run&) { return MusicTrack::importing(file, recording); },
        [this](Outcome<MusicTrack> outcome) {
            if (closed_) return;
            if (outcome.error) {
                // Passes the present progress back, so that voice work under way keeps its bar.
                setAudioWork("Couldn't add that song: " + whatOf(outcome.error), audioProgress_);
                return;
            }
            apply(EditNames::music, [&](EditProject& p) { p.music = *outcome.value; });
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
        // A text that leaves no words removes the line, in the same undo step.
        if (it->words.empty()) p.captionLines.erase(it);
    });
}

void EditorSession::addCameraSegment(CameraStyle::Layout layout) {
    double t = playheadSourceTime();
    auto end = ProjectEdits::cameraSegmentEnd(project_, t, sourceDuration_);
    // Without an end there is no segment to add, and no undo step is made.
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
    // The change is handed just the one zoom; the rest of the project reaches dragZoomEdge()
    // through this copy, which the edit does not touch.
    const EditProject before = project_;
    updateZoom(id, EditNames::zoomEdge,
               [&](EditProject::Zoom& z) { ProjectEdits::dragZoomEdge(before, z, edge, s0, e0, d); });
}

// --- Jobs ---

void EditorSession::prepareVoiceIfNeeded() {
    const VoiceStyle voice = project_.voice;
    if (!voice.enhance && !voice.isolate) {
        // Stopped, so that work begun for the earlier settings can't report progress or rebuild
        // the preview after voice processing was switched off.
        voice_->stop();
        setAudioWork(std::nullopt, std::nullopt);
        return;
    }
    // The work says whether it had anything to do: a voice already in the
    // cache needs no new preview.
    voice_->run(
        [self = this, voice, log = log_, backend = voiceBackend_](const EditorJob::Run& run) {
            // Checking the cache opens the voice file: never on the main thread.
            if (backend->processedVoice(voice)) return false;
            // The bare session pointer is used on the main thread alone, and only while the run is
            // current; the end of the session makes the run stale.
            run.post([self, voice] {
                self->setAudioWork(voice.isolate ? "Isolating your voice…" : "Enhancing your voice…", 0.0);
            });
            // The callback holds the run by reference and must not be called after prepareVoice()
            // has returned. It passes the text on show back and changes just the progress.
            backend->prepareVoice(voice, log, [self, &run](double p) {
                run.post([self, p] { self->setAudioWork(self->audioWork_, p); });
            });
            return true;
        },
        [this, voice](Outcome<bool> outcome) {
            if (outcome.error) {
                std::string why = whatOf(outcome.error);
                setAudioWork("Voice processing failed: " + why, std::nullopt);
                sessionLog.error("voice processing failed: " + why);
                return;
            }
            if (!*outcome.value) {
                setAudioWork(std::nullopt, std::nullopt);
                return;
            }
            if (project_.voice != voice) return;  // made for settings no longer in force
            setAudioWork(std::nullopt, std::nullopt);
            rebuild();
        });
}

void EditorSession::generateCaptions() {
    if (captionRunning_ || closed_) return;
    if (!speechBackend_->speechAvailable()) {
        // Nothing has been started at this point, so captionRunning_ stays false and the user can
        // try again later.
        setCaptionWork(std::string(UserText::captionsNeedSpeechModel));
        return;
    }
    captionRunning_ = true;
    setCaptionWork(std::string(UserText::transcribingHere));
    captions_->runBeside([backend = speechBackend_](const EditorJob::Run&) { return backend->transcribe(); },
                         [this](Outcome<OnDeviceSpeech::Transcript> outcome) {
                             // Cleared before any of the returns below, so a new attempt is
                             // possible after a failure or a recording without speech.
                             captionRunning_ = false;
                             // A closed session keeps its hands off the project: a
                             // window opened on the recording since owns the edit now.
                             if (closed_) return;
                             if (outcome.error) {
                                 std::string why = whatOf(outcome.error);
                                 setCaptionWork("Transcription failed: " + why);
                                 sessionLog.error("transcription failed: " + why);
                                 return;
                             }
                             const OnDeviceSpeech::Transcript& transcript = *outcome.value;
                             auto lines = CaptionLine::lines(transcript.words, 32);
                             if (lines.empty()) {
                                 setCaptionWork("No speech found in this recording.");
                                 return;
                             }
                             // The new lines replace the old ones as a whole, including texts
                             // edited by hand; undo brings those back.
                             apply(EditNames::captionsGenerate, [&](EditProject& p) {
                                 p.captionLines = lines;
                                 p.captions.show = true;
                             });
                             setCaptionWork(std::nullopt);
                             sessionLog.info(std::to_string(lines.size()) + " caption lines from " +
                                             std::to_string(transcript.words.size()) + " words");
                         });
}

void EditorSession::exportMovie(const EditorExport::Options& options, std::function<void(fs::path)> then) {
    // While an export is running a second one is ignored, and its `then` is dropped without being
    // called.
    if (export_->isRunning()) return;
    player_->pause();
    setPlaying(false);
    // Writes the edit at once, in place of a delayed save that may be waiting.
    saveNow();
    export_->start(ExportRequest{recording_, project_, log_, options, {}}, exportsFolder_, std::move(then));
}

}  // namespace kivo
