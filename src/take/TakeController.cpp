#include "take/TakeController.h"

#include <QDateTime>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "library/LibraryStore.h"
#include "library/Recovery.h"
#include "platform/CameraSource.h"
#include "platform/DesktopSession.h"
#include "platform/Detach.h"
#include "platform/DiskSpace.h"
#include "platform/HotKeys.h"
#include "platform/Log.h"
#include "platform/OnWorker.h"
#include "platform/ScopedLog.h"
#include "platform/UserText.h"
#include "take/DiskSpaceWatch.h"
#include "take/TakeEngine.h"
#include "take/TakePrompts.h"
#include "take/WindowFollower.h"

namespace kivo {

namespace {
constexpr LogScope cameraLog("camera");
constexpr LogScope cameraTrackLog("camera track");
constexpr LogScope uploadLog("upload");
constexpr LogScope takeLog("take");
}  // namespace

namespace fs = std::filesystem;

namespace {

double wallNow() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

bool running(const Phase& phase) {
    return phase.is(Phase::Kind::recording) || phase.is(Phase::Kind::paused);
}

// The toast of a take that ended by itself, once it is saved: why it ended
// comes first, as nobody asked for the stop.
QString endedByItself(const std::string& reason) {
    return QString::fromStdString(reason) + QStringLiteral(" Recording stopped and saved.");
}

}  // namespace

TakeController::TakeController(TakeHost host, std::unique_ptr<TakePrompts> prompts, std::filesystem::path libraryFolder)
    : state_(host.state),
      sources_(host.sources),
      screen_(host.screen),
      library_(std::make_unique<LibraryStore>(std::move(libraryFolder))),
      prompts_(std::move(prompts)),
      disk_(DiskSpace::standard()),
      microphoneCheck_(&TakeEngine::canOpenMicrophone),
      systemAudioCheck_(&TakeEngine::systemAudioFailure) {
    makeRecovery();
    cameraPresent = [] { return !CameraSource::devices().empty(); };
}

void TakeController::makeRecovery() {
    Recovery::Hooks hooks;
    hooks.isBusy = [this](const fs::path& work) { return busyWorkMovies_.contains(work); };
    hooks.reloadLibrary = [this] { detach(library_->reload()); };
    hooks.toast = [this](const QString& text) { toast(text); };
    recovery_ = std::make_unique<Recovery>(library_->folder(), hooks);
}

TakeController::~TakeController() {
    follower_.reset();
    diskWatch_.reset();
    if (engine_) {
        // The process is going away with a take running: the work movie and
        // the partial files stay for the recovery at the next launch.
        Log::warning("state closed during a take; left for recovery");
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
void TakeController::setSystemAudioCheck(std::function<QCoro::Task<std::optional<std::string>>()> check) {
    systemAudioCheck_ = std::move(check);
}
void TakeController::setHotKeys(std::unique_ptr<HotKeys> hotKeys) {
    hotKeys_ = std::move(hotKeys);
}

fs::path TakeController::recordingURL() const {
    return engine_ ? engine_->url() : fs::path();
}

void TakeController::toast(const QString& text) {
    screen_.toast(text);
}

// --- Hot keys ------------------------------------------------------------------

void TakeController::registerShortcuts() {
    if (!hotKeys_) hotKeys_ = HotKeys::create();
    QPointer<TakeController> weak(this);
    hotKeys_->registerAltShift('L', [weak] {
        if (!weak) return;
        if (running(weak->state_.phase()))
            weak->stopRecording();
        else if (weak->state_.phase().is(Phase::Kind::idle))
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
        if (!weak) return;
        TakeState& state = weak->state_;
        if (running(state.phase()) && state.choices().mode != RecordMode::cam) state.setDrawing(!state.isDrawing());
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

void TakeController::startRecording() {
    if (!state_.phase().is(Phase::Kind::idle)) return;
    // A start still waiting for the area, a device or the disk answer keeps
    // the phase idle; a second sequence beside it would start a second take.
    if (startRunning_) return;
    // Whichever way it is asked for (panel, hot key, restart): a Wayland
    // session would record black. The panel says why.
    if (DesktopSession::isWayland()) {
        Log::error("take not started: a Wayland session can't be recorded");
        return;
    }
    state_.setLastError(std::nullopt);
    startRunning_ = true;
    detach(runStart());
}

QCoro::Task<void> TakeController::wait(int milliseconds) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(milliseconds);
    currentWait_ = &timer;
    timer.start();
    // The timer's own awaitable: awaiting its timeout signal would hand the
    // signal's private argument on as a reference to nothing.
    co_await timer;
}

// What the start sequence learns on its way, handed from step to step.
struct TakeController::StartRun {
    RecordMode mode = RecordMode::screenAndCam;
    bool noCamera = false;  // a screen-and-camera take on a computer without one
    bool countdown = true;
    QScreen* screen = nullptr;
    std::unique_ptr<TakeEngine> engine;
    TakeEngine::Area area;
    fs::path work;  // the engine's work movie once it is open
};

QCoro::Task<void> TakeController::runStart() {
    QPointer<TakeController> self(this);
    // Whatever way the sequence ends, a new start is possible afterwards.
    struct Done {
        QPointer<TakeController> self;
        ~Done() {
            if (self) self->startRunning_ = false;
        }
    } done{self};
    // Each step returns false when the start ends there (its reason shown or
    // logged, or the controller gone).
    StartRun run;
    run.mode = state_.choices().mode;
    auto choosing = chooseArea(run);
    if (!co_await choosing) co_return;
    auto probing = checkMicrophone();
    if (!co_await probing) co_return;
    auto listening = checkSystemAudio();
    if (!co_await listening) co_return;
    auto opening = openCamera(run);
    if (!co_await opening) co_return;
    auto asking = confirmFreeSpace();
    if (!co_await asking) co_return;
    auto counting = countDown(run);
    if (!co_await counting) co_return;
    auto raising = raiseTools(run);
    if (!co_await raising) co_return;
    auto planning = planCapture(run);
    if (!co_await planning) co_return;
    auto preparing = openEngine(run);
    if (!co_await preparing) co_return;
    auto starting = startEngine(run);
    if (!co_await starting) co_return;
    beginRecording(run);
}

QCoro::Task<bool> TakeController::chooseArea(StartRun& run) {
    TakeState& s = state_;
    if (run.mode == RecordMode::cam || s.choices().sourceKind != SourceKind::area || s.choices().area) co_return true;
    QPointer<TakeController> self(this);
    auto selecting = sources_.selectArea();
    auto chosen = co_await selecting;
    co_return self&& chosen;
}

QCoro::Task<bool> TakeController::checkMicrophone() {
    TakeState& s = state_;
    if (!s.choices().useMicrophone) co_return true;
    QPointer<TakeController> self(this);
    // One that cannot be opened counts as refused.
    auto probing = microphoneCheck_(s.choices().microphoneID);
    const bool open = co_await probing;
    if (!self) co_return false;
    if (!open) {
        s.setLastError(std::string(UserText::microphoneAccessOffAtStart));
        co_return false;
    }
    co_return true;
}

// Before the countdown, as the microphone's: a take that can't record the
// computer's sound would otherwise count down only to fail. Said once, in
// the error line.
QCoro::Task<bool> TakeController::checkSystemAudio() {
    TakeState& s = state_;
    if (!s.choices().useSystemAudio) co_return true;
    QPointer<TakeController> self(this);
    auto probing = systemAudioCheck_();
    const std::optional<std::string> failure = co_await probing;
    if (!self) co_return false;
    if (failure) {
        s.setLastError(*failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> TakeController::openCamera(StartRun& run) {
    TakeState& s = state_;
    QPointer<TakeController> self(this);
    // The camera opens through the bubble. A camera-only take needs one; a
    // screen-and-camera take on a computer without any camera goes on with
    // the screen alone.
    if (run.mode == RecordMode::screenAndCam && cameraPresent) {
        auto listing = onWorker(cameraPresent);
        bool present = true;
        try {
            present = co_await listing;
        } catch (const std::exception& e) {
            // The bubble's own opening then decides, with its own message.
            cameraLog.warning(std::string("the device list is unreadable: ") + e.what());
        }
        if (!self) co_return false;
        run.noCamera = !present;
    }
    if (run.noCamera) cameraLog.info("none on this computer; the take records the screen only");
    if (run.mode == RecordMode::screen || run.noCamera) co_return true;
    auto showing = sources_.showCamera();
    const bool open = co_await showing;
    if (!self) co_return false;
    if (!open) {
        s.setLastError(std::string(UserText::cameraAccessOffAtStart));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> TakeController::confirmFreeSpace() {
    QPointer<TakeController> self(this);
    const auto free = disk_->freeBytes(library_->folder());
    if (!DiskSpaceWatch::enoughToStart(free)) {
        auto asking = prompts_->confirmDiskSpace(*free);
        const bool recordAnyway = co_await asking;
        if (!self || !recordAnyway) co_return false;
    }
    co_return state_.phase().is(Phase::Kind::idle);
}

QCoro::Task<bool> TakeController::countDown(StartRun& run) {
    TakeState& s = state_;
    QPointer<TakeController> self(this);
    run.countdown = s.choices().countdown;
    s.setPhase(Phase::countdown(run.countdown ? 3 : 0));
    run.screen = screen_.targetScreen();
    screen_.showCountdown(run.screen);
    if (!run.countdown) co_return true;
    // 3, 2, 1, a second each; a cancel leaves the countdown phase.
    for (int step = 0; step < 3; ++step) {
        co_await wait(1000);
        if (!self || !s.phase().is(Phase::Kind::countdown)) co_return false;
        if (step < 2) s.setPhase(Phase::countdown(2 - step));
    }
    co_return true;
}

QCoro::Task<bool> TakeController::raiseTools(StartRun& run) {
    QPointer<TakeController> self(this);
    screen_.hideCountdown();
    if (run.mode == RecordMode::cam && !run.countdown) {
        co_await wait(400);
        co_return bool(self);
    }
    if (run.mode != RecordMode::cam && run.screen) screen_.showOverlay(run.screen);
    co_return true;
}

QCoro::Task<bool> TakeController::planCapture(StartRun& run) {
    QPointer<TakeController> self(this);
    // The screen's content and the capture plan.
    run.engine = std::make_unique<TakeEngine>();
    run.engine->probe = movieProbe;
    try {
        auto planning = run.engine->plan(sources_.planChoice());
        run.area = co_await planning;
    } catch (const std::exception& e) {
        if (self) fail(e.what());
        co_return false;
    }
    co_return bool(self);
}

namespace {
// The engine's settings from the choices as they stand now.
TakeEngine::Settings engineSettings(TakeState& state, TakeSources& sources, RecordMode mode, bool noCamera) {
    const TakeState::Choices chosen = state.choices();
    TakeEngine::Settings settings;
    settings.systemAudio = chosen.useSystemAudio;
    settings.microphone = chosen.useMicrophone;
    if (!chosen.microphoneID.empty()) settings.microphoneID = chosen.microphoneID;
    settings.maxLongSide = chosen.quality == Quality::uhd4k ? 3840 : 1920;
    if (mode == RecordMode::screenAndCam && !noCamera) {
        if (CameraBubble* bubble = sources.cameraBubble())
            settings.cameraBubble = bubble;
        else
            cameraTrackLog.info("the bubble has no camera here; the take records the screen only");
    }
    settings.cameraAlpha = chosen.cameraBackground == CameraBackground::remove;
    return settings;
}
}  // namespace

QCoro::Task<bool> TakeController::openEngine(StartRun& run) {
    QPointer<TakeController> self(this);
    TakeEngine& engine = *run.engine;
    const TakeEngine::Settings settings = engineSettings(state_, sources_, run.mode, run.noCamera);
    engine.onUnexpectedStop = [self](const std::string& reason) {
        if (self) self->stopTake(endedByItself(reason));
    };
    std::optional<std::string> failure;
    try {
        auto opening = engine.open(*library_, settings);
        co_await opening;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) {
        auto abandoning = engine.abandon();
        co_await abandoning;
        if (self) fail(*failure);
        co_return false;
    }
    if (!self) co_return false;
    run.work = engine.workURL();
    busyWorkMovies_.insert(run.work);
    co_return true;
}

QCoro::Task<bool> TakeController::startEngine(StartRun& run) {
    QPointer<TakeController> self(this);
    TakeEngine& engine = *run.engine;
    std::optional<std::string> failure;
    try {
        auto starting = engine.start();
        co_await starting;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) {
        auto abandoning = engine.abandon();
        co_await abandoning;
        if (self) {
            busyWorkMovies_.erase(run.work);
            fail(*failure);
        }
        co_return false;
    }
    if (!self) co_return false;
    // Cancelled while the engine started: the take is thrown away.
    if (!state_.phase().is(Phase::Kind::countdown)) {
        auto discarding = engine.discard();
        co_await discarding;
        if (self) busyWorkMovies_.erase(run.work);
        co_return false;
    }
    co_return true;
}

void TakeController::beginRecording(StartRun& run) {
    TakeState& s = state_;
    engine_ = std::move(run.engine);
    engine_->beginEvents();
    startDiskWatch();
    s.setElapsedBase(wallNow(), 0);
    s.setPhase(Phase::recording());
    const TakeState::Choices now = s.choices();
    if (run.mode != RecordMode::cam && now.sourceKind == SourceKind::window && now.windowID && run.area.sourceRect)
        trackWindow(*now.windowID, *run.area.sourceRect);
}

// --- Stop, pause, restart, cancel ----------------------------------------------

void TakeController::stopRecording() {
    stopTake(QString());
}

void TakeController::stopTake(QString savedToast) {
    if (!running(state_.phase()) || !engine_) return;
    std::unique_ptr<TakeEngine> engine = std::move(engine_);
    // The recorder hears of the stop first: its cut of the work movie starts
    // as the task begins, before the windows change and the presenter tools
    // come down, which a kill would otherwise wait for.
    QCoro::Task<void> stopping = runStop(std::move(engine), std::move(savedToast));
    state_.setPhase(Phase::finishing());
    endPresenterTools();
    detach(std::move(stopping));
}

QCoro::Task<void> TakeController::runStop(std::unique_ptr<TakeEngine> engine, QString savedToast) {
    QPointer<TakeController> self(this);
    const fs::path work = engine->workURL();
    fs::path movie;
    try {
        auto finishing = engine->finish();
        movie = co_await finishing;
    } catch (const std::exception& e) {
        if (self) {
            busyWorkMovies_.erase(work);
            fail(e.what());
        }
        co_return;
    }
    if (!self) co_return;
    busyWorkMovies_.erase(work);
    tearDown();
    auto reloading = library_->reload(movie);
    co_await reloading;
    if (!self) co_return;
    const TakeState::Choices chosen = state_.choices();
    const bool signedIn = chosen.signedIn;
    // Until here the take shows "Saving…": nothing says saved before it is.
    if (!savedToast.isEmpty()) toast(savedToast);
    if (chosen.autoUpload && signedIn) {
        if (onUploadRequested)
            onUploadRequested(movie);
        else
            uploadLog.warning("no upload queue in this build for " + movie.filename().string());
    } else if (savedToast.isEmpty()) {
        toast(signedIn ? QStringLiteral("Saved to your library")
                       : QStringLiteral("Saved — sign in to get share links"));
    }
    if (onRecordingReady)
        onRecordingReady(movie, chosen.openEditorAfterRecording);
    else
        Log::info("recording ready: " + movie.filename().string());
}

void TakeController::togglePause() {
    if (!engine_) return;
    TakeState& s = state_;
    if (s.phase().is(Phase::Kind::recording)) {
        engine_->pause();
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

void TakeController::restartRecording() {
    if (!running(state_.phase()) || !engine_) return;
    state_.setPhase(Phase::finishing());
    std::unique_ptr<TakeEngine> engine = std::move(engine_);
    endPresenterTools();
    detach(runDiscard(std::move(engine), true));
}

void TakeController::cancelRecording() {
    TakeState& s = state_;
    if (s.phase().is(Phase::Kind::countdown)) {
        // Cuts the pending wait short; the start sequence then finds the
        // phase changed and ends.
        if (currentWait_) {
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
    askingDiscard_ = true;
    auto asking = prompts_->confirmDiscard();
    const bool discard = co_await asking;
    if (!self) co_return;
    askingDiscard_ = false;
    // The take may have ended while the question was up.
    TakeState& s = state_;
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
        Log::info("restarted");
        state_.setPhase(Phase::idle());
        startRecording();
    } else {
        Log::info("discarded");
        tearDown();
    }
}

void TakeController::refreshCaptureFilter() {
    TakeState& s = state_;
    if (!running(s.phase()) || s.choices().mode == RecordMode::cam || !engine_) return;
    if (s.choices().sourceKind == SourceKind::window) return;
    detach(engine_->refreshFilter(sources_.planChoice()));
}

// --- Tear-down ---------------------------------------------------------------------

void TakeController::endPresenterTools() {
    diskWatch_.reset();
    follower_.reset();
    state_.setDrawing(false);
    screen_.hideOverlay();
    state_.setElapsedBase(std::nullopt, state_.recordedBefore());
}

void TakeController::tearDown() {
    TakeState& s = state_;
    s.setPhase(Phase::idle());
    s.setElapsedBase(std::nullopt, 0);
    screen_.hideTakeTools();
}

void TakeController::fail(const std::string& sentence) {
    state_.setLastError(sentence);
    takeLog.error(sentence);
    if (engine_) busyWorkMovies_.erase(engine_->workURL());
    engine_.reset();
    endPresenterTools();
    tearDown();
    prompts_->showFailure(sentence);
}

// --- Free space and window follower ---------------------------------------------

void TakeController::startDiskWatch() {
    DiskSpaceWatch::Hooks hooks;
    hooks.takeRunning = [this] { return running(state_.phase()); };
    hooks.toast = [this](const QString& text) { toast(text); };
    // Posted: the stop destroys this watch, which must not happen inside its tick.
    hooks.stop = [self = QPointer<TakeController>(this)](const QString& onceSaved) {
        QTimer::singleShot(0, [self, onceSaved] {
            if (self) self->stopTake(onceSaved);
        });
    };
    diskWatch_ = std::make_unique<DiskSpaceWatch>(*disk_, library_->folder(), hooks);
}

void TakeController::trackWindow(uint32_t windowID, QRectF start) {
    follower_ = std::make_unique<WindowFollower>(
        windowID, start,
        [this](QRectF local, QRectF global) {
            if (engine_) engine_->moveCrop(local, global);
        },
        [self = QPointer<TakeController>(this)] {
            // Posted: the stop ends this follower, which must not happen inside its tick.
            QTimer::singleShot(0, [self] {
                if (!self) return;
                Log::info("the recorded window is gone; stopping");
                self->stopTake(endedByItself("The window was closed."));
            });
        });
}

}  // namespace kivo
