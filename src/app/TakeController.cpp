/*
 * Runs a take from the start request to the saved or discarded movie, as coroutines on the main
 * thread. runStart() collects what the take needs, counts down and builds a TakeEngine, which
 * becomes engine_ only once it is recording. Stop, restart and cancel first set the phase to
 * finishing and move the engine out into a coroutine of their own, so later requests find nothing
 * to act on. The phase in AppState gates these entry points, and busyWorkMovies_ tells the
 * recovery which work movies are in use. Coroutines check a QPointer to the controller after
 * waiting, before they touch it again.
 */
#include "app/TakeController.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "app/AppState.h"
#include "app/AreaBorder.h"
#include "app/AreaSelector.h"
#include "app/CameraBubbleAdapter.h"
#include "app/PresenterOverlay.h"
#include "app/RecordingHUD.h"
#include "app/TakePrompts.h"
#include "library/LibraryStore.h"
#include "library/Recovery.h"
#include "platform/CameraSource.h"
#include "platform/Detach.h"
#include "platform/DiskSpace.h"
#include "platform/HotKeys.h"
#include "platform/Log.h"
#include "platform/UserText.h"
#include "take/DiskSpaceWatch.h"
#include "take/TakeEngine.h"
#include "take/WindowFollower.h"

namespace kivo {

namespace fs = std::filesystem;

namespace {

double wallNow() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A paused take still counts as running: it can be stopped, restarted or cancelled.
bool running(const Phase& phase) {
    return phase.is(Phase::Kind::recording) || phase.is(Phase::Kind::paused);
}

}  // namespace

TakeController::TakeController(AppState& state)
    : state_(state),
      library_(std::make_unique<LibraryStore>()),
      prompts_(TakePrompts::standard()),
      disk_(DiskSpace::standard()),
      microphoneCheck_(&TakeEngine::canOpenMicrophone) {
    // Needs library_, which the initializer list has already made, for the folder to recover in.
    makeRecovery();
    cameraPresent = [] { return !CameraSource::devices().empty(); };
}

void TakeController::makeRecovery() {
    Recovery::Hooks hooks;
    // Keeps the recovery away from a work movie that a current take is still writing or finishing.
    hooks.isBusy = [this](const fs::path& work) { return busyWorkMovies_.contains(work); };
    hooks.reloadLibrary = [this] { detach(library_->reload()); };
    hooks.toast = [this](const QString& text) { toast(text); };
    recovery_ = std::make_unique<Recovery>(library_->folder(), hooks);
}

void TakeController::setLibraryFolder(const fs::path& folder) {
    library_ = std::make_unique<LibraryStore>(folder);
    // A Recovery is tied to the folder it was made with, so a new library needs a new one.
    makeRecovery();
}

TakeController::~TakeController() {
    // The follower and the disk watch call back into this object, so they go before the members
    // they use.
    follower_.reset();
    diskWatch_.reset();
    if (engine_) {
        // The process is going away with a take running: the work movie and
        // the partial files stay for the recovery at the next launch.
        Log::write("state closed during a take; left for recovery");
    }
}

void TakeController::setPrompts(std::unique_ptr<TakePrompts> prompts) {
    prompts_ = std::move(prompts);
}
void TakeController::setDiskSpace(std::unique_ptr<DiskSpace> space) {
    disk_ = std::move(space);
}
void TakeController::setMicrophoneCheck(std::function<QCoro::Task<bool>(std::string)> check) {
    microphoneCheck_ = std::move(check);
}
void TakeController::setHotKeys(std::unique_ptr<HotKeys> hotKeys) {
    hotKeys_ = std::move(hotKeys);
}

fs::path TakeController::recordingURL() const {
    // Empty while a take is starting and again once it is finishing, as engine_ is set only in
    // between.
    return engine_ ? engine_->url() : fs::path();
}

void TakeController::toast(const QString& text) {
    state_.hud().toast(text);
}

// --- Hot keys ------------------------------------------------------------------

void TakeController::registerShortcuts() {
    // Keeps an object handed in earlier through setHotKeys().
    if (!hotKeys_) hotKeys_ = HotKeys::create();
    QPointer<AppState> weak(&state_);
    // One key both starts and stops. During the countdown and while a take is finishing it does
    // nothing.
    hotKeys_->registerAltShift('L', [weak] {
        if (!weak) return;
        if (running(weak->phase()))
            weak->stopRecording();
        else if (weak->phase().is(Phase::Kind::idle))
            weak->startRecording();
    });
    hotKeys_->registerAltShift('P', [weak] {
        if (weak) weak->togglePause();
    });
    hotKeys_->registerAltShift('R', [weak] {
        if (weak) weak->restartRecording();
    });
    hotKeys_->registerAltShift('C', [weak] {
        if (weak) weak->cancelRecording();
    });
    hotKeys_->registerAltShift('D', [weak] {
        if (weak && running(weak->phase()) && weak->mode() != RecordMode::cam) weak->setDrawing(!weak->isDrawing());
    });
}

// --- Recovery ------------------------------------------------------------------

void TakeController::startLaunchRecovery() {
    detach(recoverInterruptedRecordings());
}

QCoro::Task<void> TakeController::recoverInterruptedRecordings() {
    auto pass = recovery_->run();
    co_await pass;
}

// --- Start -----------------------------------------------------------------------

PlanChoice TakeController::planChoice() {
    AppState& s = state_;
    PlanChoice choice;
    choice.camOnly = s.mode() == RecordMode::cam;
    if (auto source = s.source()) {
        switch (source->kind) {
            case SourceKind::display:
                choice.source = PlanChoice::Source::display;
                choice.id = source->id;
                break;
            case SourceKind::window:
                choice.source = PlanChoice::Source::window;
                choice.id = source->id;
                break;
            case SourceKind::area:
                choice.source = PlanChoice::Source::area;
                // An area is recorded from its display, so the display's ID is what identifies the
                // source here.
                choice.id = source->area->displayID;
                choice.area = QRectF(source->area->x, source->area->y, source->area->width, source->area->height);
                break;
        }
    }
    // Read afresh on each call, so refreshCaptureFilter() picks up windows made since the take
    // began.
    choice.excludedWindowIDs = s.privateWindowIDs();
    // Zero stands for a window that does not exist.
    choice.bubbleWindowID = s.bubble_.windowID().value_or(0);
    choice.overlayWindowID = s.overlay().windowID().value_or(0);
    return choice;
}

QScreen* TakeController::targetScreen() {
    AppState& s = state_;
    QScreen* primary = QGuiApplication::primaryScreen();
    auto source = s.source();
    if (s.mode() == RecordMode::cam || !source) return primary;
    if (source->kind == SourceKind::window) {
        for (const auto& w : s.windows()) {
            if (w.id != source->id) continue;
            // The centre decides for a window lying across two screens: with screens 1920 wide
            // side by side, a window at x 1800 and 400 wide has its centre at 2000 and belongs to
            // the second.
            const QPointF centre = w.frame.center();
            for (QScreen* screen : QGuiApplication::screens())
                if (QRectF(screen->geometry()).contains(centre)) return screen;
            return primary;
        }
        return primary;
    }
    if (QScreen* screen = s.screenFor(source->id)) return screen;
    return primary;
}

void TakeController::startRecording() {
    if (!state_.phase().is(Phase::Kind::idle)) return;
    // A start still waiting for the area, a device or the disk answer keeps
    // the phase idle; a second sequence beside it would start a second take.
    if (startRunning_) return;
    state_.setLastError(std::nullopt);
    // Set before the call, because the coroutine runs at once up to its first wait and may even
    // finish there, which clears the flag again.
    startRunning_ = true;
    detach(runStart());
}

QCoro::Task<void> TakeController::wait(int milliseconds) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(milliseconds);
    // Lets cancelRecording() reach the timer, which lives in this coroutine's frame and is gone
    // once the wait is over.
    currentWait_ = &timer;
    timer.start();
    co_await qCoro(&timer, &QTimer::timeout);
}

// The start sequence, from the missing area to the running take. Until step 5 the phase stays
// idle, so giving up needs no tear-down. From then on a failure goes through fail(), while a
// cancel is noticed by the phase no longer being countdown.
QCoro::Task<void> TakeController::runStart() {
    QPointer<TakeController> self(this);
    // Whatever way the sequence ends, a new start is possible afterwards.
    struct Done {
        QPointer<TakeController> self;
        ~Done() {
            if (self) self->startRunning_ = false;
        }
    } done{self};
    AppState& s = state_;
    const RecordMode mode = s.mode();

    // 1. The area.
    if (mode != RecordMode::cam && s.sourceKind() == SourceKind::area && !s.area()) {
        QPointer<AppState> weak(&s);
        // The selection can outlast the application state, so the lookup holds it weakly and gives
        // no ID once it is gone.
        std::function<std::optional<uint32_t>(const QScreen*)> idFor = [weak](const QScreen* screen) {
            return weak ? weak->displayIDFor(screen) : std::nullopt;
        };
        auto selecting = AreaSelector::select(idFor);
        auto chosen = co_await selecting;
        // Giving up the selection is not an error: the start ends quietly with the phase still
        // idle.
        if (!self || !chosen) co_return;
        s.area_ = *chosen;
        emit s.areaChanged();
    }
    // 2. The microphone: one that cannot be opened counts as refused.
    if (s.useMicrophone()) {
        auto probing = microphoneCheck_(s.microphoneID());
        const bool open = co_await probing;
        if (!self) co_return;
        if (!open) {
            // Setting the error is enough here: no engine exists and the phase has not left idle,
            // so fail() would have nothing to undo.
            s.setLastError(std::string(UserText::microphoneAccessOffAtStart));
            co_return;
        }
    }
    // 3. The camera, through the bubble that opens it. A camera-only take
    // needs one; a screen-and-camera take on a computer without any camera
    // goes on with the screen alone.
    const bool noCamera = mode == RecordMode::screenAndCam && cameraPresent && !cameraPresent();
    if (noCamera) Log::write("camera: none on this computer; the take records the screen only");
    if (mode != RecordMode::screen && !noCamera) {
        auto device = s.cameraID().empty() ? std::nullopt : std::optional<std::string>(s.cameraID());
        auto showing = s.bubble_.show(s.cameraLook(), device);
        const bool open = co_await showing;
        if (!self) co_return;
        if (!open) {
            s.setLastError(std::string(UserText::cameraAccessOffAtStart));
            co_return;
        }
    }
    // 4. Free space.
    const auto free = disk_->freeBytes(library_->folder());
    if (!DiskSpaceWatch::enoughToStart(free)) {
        auto asking = prompts_->confirmDiskSpace(*free);
        const bool recordAnyway = co_await asking;
        if (!self || !recordAnyway) co_return;
    }
    // The waits above can last as long as a person takes to answer. If the phase has left idle by
    // then, this start gives way.
    if (!s.phase().is(Phase::Kind::idle)) co_return;

    // 5. The countdown begins.
    const bool countdown = s.countdown();
    // Entered even without a countdown, with 0 left, so that cancelRecording() works during the
    // steps below and step 12 can see that it was used.
    s.setPhase(Phase::countdown(countdown ? 3 : 0));
    QScreen* screen = targetScreen();
    s.hud().show(screen);
    s.updateBubble();
    if (s.sourceKind() == SourceKind::area && mode != RecordMode::cam && s.area()) {
        const AreaSelection a = *s.area();
        if (QScreen* areaScreen = s.screenFor(a.displayID)) {
            const QRect g = areaScreen->geometry();
            // The area is relative to its screen and the border needs global coordinates: x 100 on
            // a screen starting at 1920 becomes 2020.
            s.border().show(QRect(int(g.x() + a.x), int(g.y() + a.y), int(a.width), int(a.height)));
        }
    }
    // 6. 3, 2, 1.
    if (countdown) {
        // The phase already says 3. The first second brings 2, the second brings 1, and the third
        // ends the loop without another change.
        for (int step = 0; step < 3; ++step) {
            co_await wait(1000);
            // A cancel ends the wait early and leaves the phase idle, so this is where the
            // sequence stops.
            if (!self || !s.phase().is(Phase::Kind::countdown)) co_return;
            if (step < 2) s.setPhase(Phase::countdown(2 - step));
        }
    }
    // 7. Tools up.
    if (QWidget* panel = s.hud().countdownPanel()) panel->hide();
    if (mode == RecordMode::cam && !countdown) {
        co_await wait(400);
        if (!self) co_return;
    } else if (mode != RecordMode::cam && screen) {
        // Comes before planChoice() below, so the plan can be given the overlay's window ID.
        s.overlay().show(screen, false);
    }

    // 8, 9. The screen's content and the capture plan.
    auto engine = std::make_unique<TakeEngine>();
    engine->probe = movieProbe;
    TakeEngine::Area area;
    try {
        auto planning = engine->plan(planChoice());
        area = co_await planning;
    } catch (const std::exception& e) {
        if (self) fail(e.what());
        co_return;
    }
    if (!self) co_return;

    // 10. The engine objects.
    TakeEngine::Settings settings;
    settings.systemAudio = s.useSystemAudio();
    settings.microphone = s.useMicrophone();
    if (!s.microphoneID().empty()) settings.microphoneID = s.microphoneID();
    settings.maxLongSide = s.quality() == Quality::uhd4k ? 3840 : 1920;
    if (mode == RecordMode::screenAndCam && !noCamera) {
        // Only the adapter gives access to a real camera bubble. With another implementation the
        // take goes on without a camera track.
        if (auto* adapter = dynamic_cast<CameraBubbleAdapter*>(&s.bubble_))
            settings.cameraBubble = &adapter->bubble();
        else
            Log::write("camera track: the bubble has no camera here; the take records the screen only");
    }
    settings.cameraAlpha = s.cameraBackground() == CameraBackground::remove;
    // Has no effect before step 13, because stopRecording() ignores calls until the phase is
    // recording and engine_ is set.
    engine->onUnexpectedStop = [self] {
        if (self) self->stopRecording();
    };
    // Carries the error out of the handler: C++ does not allow co_await inside a catch block, and
    // abandoning the engine has to be awaited.
    std::optional<std::string> failure;
    try {
        auto opening = engine->open(*library_, settings);
        co_await opening;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) {
        auto abandoning = engine->abandon();
        co_await abandoning;
        if (self) fail(*failure);
        co_return;
    }
    if (!self) co_return;
    const fs::path work = engine->workURL();
    // Marked before the engine starts, so a recovery pass running alongside does not take the
    // movie for a leftover. Each way out from here removes the mark again while the controller
    // exists.
    busyWorkMovies_.insert(work);

    // 11. Start.
    try {
        auto starting = engine->start();
        co_await starting;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) {
        auto abandoning = engine->abandon();
        co_await abandoning;
        if (self) {
            busyWorkMovies_.erase(work);
            fail(*failure);
        }
        co_return;
    }
    if (!self) co_return;

    // 12. Cancelled meanwhile?
    if (!s.phase().is(Phase::Kind::countdown)) {
        // cancelRecording() has already torn everything down but could not reach this engine,
        // which is still local. It is discarded here, and startRunning_ holds off a new start
        // until that is done.
        auto discarding = engine->discard();
        co_await discarding;
        if (self) busyWorkMovies_.erase(work);
        co_return;
    }

    // 13. Recording.
    engine_ = std::move(engine);
    engine_->beginEvents();
    startDiskWatch();
    s.setElapsedBase(wallNow(), 0);
    s.setPhase(Phase::recording());
    // Only a window take whose plan names a source rectangle has a crop that can follow the
    // window.
    if (mode != RecordMode::cam && s.sourceKind() == SourceKind::window && s.windowID() && area.sourceRect)
        trackWindow(*s.windowID(), *area.sourceRect);
}

// --- Stop, pause, restart, cancel ----------------------------------------------

void TakeController::stopRecording() {
    if (!running(state_.phase()) || !engine_) return;
    // Set before any waiting, so a second stop, from a hot key or the disk watch for example,
    // returns at the check above.
    state_.setPhase(Phase::finishing());
    std::unique_ptr<TakeEngine> engine = std::move(engine_);
    endPresenterTools();
    detach(runStop(std::move(engine)));
}

QCoro::Task<void> TakeController::runStop(std::unique_ptr<TakeEngine> engine) {
    QPointer<TakeController> self(this);
    const fs::path work = engine->workURL();
    fs::path movie;
    try {
        auto finishing = engine->finish();
        movie = co_await finishing;
    } catch (const std::exception& e) {
        if (self) {
            // fail() clears the mark only for engine_, which was moved out before this coroutine
            // began, so it has to be done here.
            busyWorkMovies_.erase(work);
            fail(e.what());
        }
        co_return;
    }
    if (!self) co_return;
    busyWorkMovies_.erase(work);
    // Before the library reload, so the phase is idle again and a new take can begin while the
    // reload still runs.
    tearDown();
    auto reloading = library_->reload(movie);
    co_await reloading;
    if (!self) co_return;
    AppState& s = state_;
    const bool signedIn = s.accountUserID().has_value();
    // Automatic upload needs an account. Signed out, the take stays local and the toast says so.
    if (s.autoUpload() && signedIn) {
        if (onUploadRequested)
            onUploadRequested(movie);
        else
            Log::write("upload: no upload queue in this build for " + movie.filename().string());
    } else {
        toast(signedIn ? QStringLiteral("Saved to your library")
                       : QStringLiteral("Saved — sign in to get share links"));
    }
    if (onRecordingReady)
        onRecordingReady(movie, s.openEditorAfterRecording());
    else
        Log::write("recording ready: " + movie.filename().string());
}

void TakeController::togglePause() {
    if (!engine_) return;
    AppState& s = state_;
    if (s.phase().is(Phase::Kind::recording)) {
        engine_->pause();
        // Read before the base is cleared. A pause 12 s into a take stores 12 with no base, so the
        // time stands still; resuming sets a new base and carries the 12 on.
        const double before = s.elapsed(wallNow());
        s.setElapsedBase(std::nullopt, before);
        s.setPhase(Phase::paused());
        s.setDrawing(false);
    } else if (s.phase().is(Phase::Kind::paused)) {
        engine_->resume();
        s.setElapsedBase(wallNow(), s.recordedBefore());
        s.setPhase(Phase::recording());
    }
}

// Throws the current take away without asking, unlike cancelRecording(), and begins a new one once
// the discard is complete.
void TakeController::restartRecording() {
    if (!running(state_.phase()) || !engine_) return;
    state_.setPhase(Phase::finishing());
    std::unique_ptr<TakeEngine> engine = std::move(engine_);
    endPresenterTools();
    detach(runDiscard(std::move(engine), true));
}

void TakeController::cancelRecording() {
    AppState& s = state_;
    if (s.phase().is(Phase::Kind::countdown)) {
        // Cuts the pending wait short; the start sequence then finds the
        // phase changed and ends.
        if (currentWait_) {
            // The timer fires on the next turn of the event loop, when tearDown() below has
            // already made the phase idle.
            currentWait_->setInterval(0);
            currentWait_->start();
        }
        // The overlay may already be up when the countdown has just ended.
        endPresenterTools();
        tearDown();
        return;
    }
    if (!running(s.phase()) || !engine_) return;
    if (askingDiscard_) return;  // one question at a time
    detach(runCancel(), "cancel");
}

QCoro::Task<void> TakeController::runCancel() {
    QPointer<TakeController> self(this);
    // Stays set until the answer arrives, so pressing the key again does not open a second
    // question. The take keeps recording meanwhile, and a refusal leaves it untouched.
    askingDiscard_ = true;
    auto asking = prompts_->confirmDiscard();
    const bool discard = co_await asking;
    if (!self) co_return;
    askingDiscard_ = false;
    // The take may have ended while the question was up.
    AppState& s = state_;
    if (!discard || !running(s.phase()) || !engine_) co_return;
    s.setPhase(Phase::finishing());
    std::unique_ptr<TakeEngine> engine = std::move(engine_);
    endPresenterTools();
    detach(runDiscard(std::move(engine), false), "discard");
}

QCoro::Task<void> TakeController::runDiscard(std::unique_ptr<TakeEngine> engine, bool restart) {
    QPointer<TakeController> self(this);
    const fs::path work = engine->workURL();
    auto discarding = engine->discard();
    co_await discarding;
    if (!self) co_return;
    busyWorkMovies_.erase(work);
    if (restart) {
        Log::write("restarted");
        // startRecording() accepts only the idle phase. tearDown() is left out on this path, so
        // the control bar stays up into the new start.
        state_.setPhase(Phase::idle());
        startRecording();
    } else {
        Log::write("discarded");
        tearDown();
    }
}

void TakeController::refreshCaptureFilter() {
    AppState& s = state_;
    if (!running(s.phase()) || s.mode() == RecordMode::cam || !engine_) return;
    // A take of a single window keeps the filter it started with; displays and areas get a new
    // plan with the current window IDs.
    if (s.sourceKind() == SourceKind::window) return;
    detach(engine_->refreshFilter(planChoice()));
}

// --- Tear-down ---------------------------------------------------------------------

void TakeController::endPresenterTools() {
    diskWatch_.reset();
    follower_.reset();
    state_.setDrawing(false);
    state_.overlay().hide();
    state_.setElapsedBase(std::nullopt, state_.recordedBefore());
}

void TakeController::tearDown() {
    AppState& s = state_;
    s.setPhase(Phase::idle());
    s.setElapsedBase(std::nullopt, 0);
    if (s.hasHud()) {
        if (QWidget* panel = s.hud().panel()) panel->hide();
        if (QWidget* panel = s.hud().countdownPanel()) panel->hide();
    }
    if (s.border().panel()) s.border().hide();
    // Comes after the phase change above, so the bubble is updated for the idle state.
    s.updateBubble();
}

// The common end for a failed start or stop. It works with or without engine_; coroutines that own
// their engine deal with it and its busy mark before calling.
void TakeController::fail(const std::string& sentence) {
    state_.setLastError(sentence);
    Log::write("error: " + sentence);
    // The path comes from the engine, so this has to precede the reset.
    if (engine_) busyWorkMovies_.erase(engine_->workURL());
    engine_.reset();
    endPresenterTools();
    tearDown();
    // Shown last, with the phase idle and the recording windows hidden by the time the message
    // appears.
    prompts_->showFailure(sentence);
}

// --- Free space and window follower ---------------------------------------------

void TakeController::startDiskWatch() {
    DiskSpaceWatch::Hooks hooks;
    hooks.takeRunning = [this] { return running(state_.phase()); };
    hooks.toast = [this](const QString& text) { toast(text); };
    // Posted: the stop destroys this watch, which must not happen inside its tick.
    hooks.stop = [self = QPointer<TakeController>(this)] {
        QTimer::singleShot(0, [self] {
            if (self) self->stopRecording();
        });
    };
    // The watch is given the DiskSpace object itself, so disk_ must outlive it;
    // endPresenterTools() ends the watch with the take.
    diskWatch_ = std::make_unique<DiskSpaceWatch>(*disk_, library_->folder(), hooks);
}

void TakeController::trackWindow(uint32_t windowID, QRectF start) {
    follower_ = std::make_unique<WindowFollower>(
        windowID, start,
        [this](QRectF local, QRectF global) {
            // Stopping moves engine_ away, and a crop change without an engine is simply dropped.
            if (engine_) engine_->moveCrop(local, global);
        },
        [self = QPointer<TakeController>(this)] {
            // Posted: the stop ends this follower, which must not happen inside its tick.
            QTimer::singleShot(0, [self] {
                if (!self) return;
                Log::write("the recorded window is gone; stopping");
                self->stopRecording();
            });
        });
}

}  // namespace kivo
