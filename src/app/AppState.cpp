#include "app/AppState.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "app/AppTakeHost.h"
#include "app/AreaBorder.h"
#include "app/AreaSelector.h"
#include "app/CloudServices.h"
#include "app/MessageBoxPrompts.h"
#include "app/PresenterOverlay.h"
#include "app/RecordingHUD.h"
#include "app/SpeakerNotes.h"
#include "editor_ui/EditorWindow.h"
#include "library/LibraryStore.h"
#include "platform/Detach.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "platform/ThisProcess.h"
#include "platform/UserText.h"
#include "take/TakeController.h"

namespace kivo {

namespace {
QPointer<AppState> live;

// The eight Boolean settings that default to true ("useCamera" only feeds
// the fallback of the mode).
bool flag(const SettingsStore& s, const char* key) {
    return s.boolean(key).value_or(true);
}

}  // namespace

AppState::AppState(SettingsStore& settings, SourceCatalog& sources, CameraBubbleControl& bubble)
    : settings_(settings),
      sources_(sources),
      bubble_(bubble),
      overlay_(std::make_unique<PresenterOverlay>()),
      border_(std::make_unique<AreaBorder>()),
      notes_(std::make_unique<SpeakerNotes>(settings)) {
    readSettings();
    overlay_->onEscape = [self = QPointer<AppState>(this)] {
        if (!self) return;
        self->isDrawing_ = false;
        self->overlay_->setDrawing(false);
        emit self->isDrawingChanged();
    };
    notes_->onVisibilityChange = [self = QPointer<AppState>(this)] {
        if (self) self->refreshCaptureFilter();
    };
    takeHost_ = std::make_unique<AppTakeHost>(*this);
    take_ = std::make_unique<TakeController>(*takeHost_, std::make_unique<MessageBoxPrompts>());
    take_->registerShortcuts();
    // The library changes a recording only once its editor has saved and gone.
    take_->library().beforeChange = [](std::filesystem::path movie) {
        return EditorWindow::closeForChange(std::move(movie));
    };
    live = this;
    take_->startLaunchRecovery();
}

AppState::~AppState() {
    if (live == this) live = nullptr;
}

AppState* AppState::current() {
    return live.data();
}

void AppState::readSettings() {
    const auto& s = settings_;
    if (auto m = recordModeFromString(s.string("mode").value_or("")))
        mode_ = *m;
    else
        mode_ = flag(s, "useCamera") ? RecordMode::screenAndCam : RecordMode::screen;
    const auto kind = s.string("sourceKind").value_or("");
    sourceKind_ = kind == "area" ? SourceKind::area : kind == "window" ? SourceKind::window : SourceKind::display;
    useMicrophone_ = flag(s, "useMicrophone");
    microphoneID_ = s.string("microphoneID").value_or("");
    useSystemAudio_ = flag(s, "useSystemAudio");
    cameraID_ = s.string("cameraID").value_or("");
    countdown_ = flag(s, "countdown");
    quality_ = s.string("quality") == std::optional<std::string>("hd1080") ? Quality::hd1080 : Quality::uhd4k;
    clickHighlights_ = flag(s, "clickHighlights");
    autoUpload_ = flag(s, "autoUpload");
    openEditorAfterRecording_ = flag(s, "openEditorAfterRecording");
    bubbleSize_ = bubbleSizeFromString(s.string("bubbleSize").value_or("")).value_or(BubbleSize::medium);
    bubbleShape_ = bubbleShapeFromString(s.string("bubbleShape").value_or("")).value_or(BubbleShape::circle);
    if (auto b = cameraBackgroundFromString(s.string("cameraBackground").value_or("")))
        cameraBackground_ = *b;
    else
        cameraBackground_ =
            s.boolean("blurBackground").value_or(false) ? CameraBackground::blur : CameraBackground::normal;
    mirrorCamera_ = flag(s, "mirrorCamera");
    bubbleOutline_ = s.string("bubbleOutline").value_or("#FACC15");
    cameraResolution_ =
        cameraResolutionFromString(s.string("cameraResolution").value_or("")).value_or(CameraResolution::hd1080);
    cameraFraming_ = cameraFramingFromString(s.string("cameraFraming").value_or("")).value_or(CameraFraming::original);
}

std::optional<std::string> AppState::accountUserID() const {
    return cloud_ ? cloud_->auth().userID() : std::nullopt;
}
std::optional<std::string> AppState::accountEmail() const {
    return cloud_ ? cloud_->auth().email() : std::nullopt;
}

void AppState::startCloud(std::unique_ptr<CloudServices> cloud) {
    cloud_ = std::move(cloud);
    connect(&cloud_->auth(), &AuthService::accountChanged, this, &PanelState::accountChanged);
    UploadManager& uploads = cloud_->startUploads();
    uploads.onLinkReady = [self = QPointer<AppState>(this)](const std::string&) {
        if (self) self->hud().toast(QStringLiteral("Link copied — uploading…"));
    };
    take_->onUploadRequested = [&uploads](const std::filesystem::path& movie) { uploads.enqueue(movie, true); };
    LibraryStore& library = take_->library();
    library.onRenamed = [&uploads](const std::filesystem::path& from, const std::filesystem::path& to) {
        uploads.renamed(from, to);
    };
    library.onTrimmed = [&uploads](const std::filesystem::path& movie) { uploads.replaced(movie); };
    library.onTrashed = [&uploads](const std::filesystem::path& movie) { uploads.trashed(movie); };
    emit accountChanged();
}

bool AppState::canStart() const {
    if (!phase_.is(Phase::Kind::idle)) return false;
    return mode_ == RecordMode::cam || sourceKind_ == SourceKind::area || source().has_value();
}

// --- Settings ----------------------------------------------------------------

void AppState::setMode(RecordMode v) {
    settings_.setString("mode", std::string(toString(v)));
    if (mode_ != v) {
        mode_ = v;
        emit modeChanged();
    }
    updateBubble();
}

void AppState::setSourceKind(SourceKind v) {
    settings_.setString("sourceKind", std::string(toString(v)));
    if (sourceKind_ != v) {
        sourceKind_ = v;
        emit sourceKindChanged();
    }
    pickDefaultSource();
}

void AppState::setDisplayID(std::optional<uint32_t> v) {
    if (displayID_ == v) return;
    displayID_ = v;
    emit displayIDChanged();
}

void AppState::setWindowID(std::optional<uint32_t> v) {
    if (windowID_ == v) return;
    windowID_ = v;
    emit windowIDChanged();
}

#define KIVO_STORED_BOOL(Setter, field, key, signal, action) \
    void AppState::Setter(bool v) {                          \
        settings_.setBool(key, v);                           \
        if (field != v) {                                    \
            field = v;                                       \
            emit signal();                                   \
        }                                                    \
        action;                                              \
    }

KIVO_STORED_BOOL(setUseMicrophone, useMicrophone_, "useMicrophone", useMicrophoneChanged, )
KIVO_STORED_BOOL(setUseSystemAudio, useSystemAudio_, "useSystemAudio", useSystemAudioChanged, )
KIVO_STORED_BOOL(setCountdown, countdown_, "countdown", countdownChanged, )
KIVO_STORED_BOOL(setClickHighlights, clickHighlights_, "clickHighlights", clickHighlightsChanged, )
KIVO_STORED_BOOL(setAutoUpload, autoUpload_, "autoUpload", autoUploadChanged, )
KIVO_STORED_BOOL(setOpenEditorAfterRecording, openEditorAfterRecording_, "openEditorAfterRecording",
                 openEditorAfterRecordingChanged, )
KIVO_STORED_BOOL(setMirrorCamera, mirrorCamera_, "mirrorCamera", mirrorCameraChanged, updateBubble())
#undef KIVO_STORED_BOOL

void AppState::setMicrophoneID(const std::string& v) {
    settings_.setString("microphoneID", v);
    if (microphoneID_ == v) return;
    microphoneID_ = v;
    emit microphoneIDChanged();
}

void AppState::setCameraID(const std::string& v) {
    settings_.setString("cameraID", v);
    if (cameraID_ != v) {
        cameraID_ = v;
        emit cameraIDChanged();
    }
    updateBubble();
}

void AppState::setQuality(Quality v) {
    settings_.setString("quality", std::string(toString(v)));
    if (quality_ == v) return;
    quality_ = v;
    emit qualityChanged();
}

void AppState::setBubbleSize(BubbleSize v) {
    settings_.setString("bubbleSize", std::string(toString(v)));
    if (bubbleSize_ != v) {
        bubbleSize_ = v;
        emit bubbleSizeChanged();
    }
    updateBubble();
}

void AppState::setBubbleShape(BubbleShape v) {
    settings_.setString("bubbleShape", std::string(toString(v)));
    if (bubbleShape_ != v) {
        bubbleShape_ = v;
        emit bubbleShapeChanged();
    }
    updateBubble();
}

void AppState::setCameraBackground(CameraBackground v) {
    settings_.setString("cameraBackground", std::string(toString(v)));
    if (cameraBackground_ != v) {
        cameraBackground_ = v;
        emit cameraBackgroundChanged();
    }
    updateBubble();
}

void AppState::setBubbleOutline(const std::string& v) {
    settings_.setString("bubbleOutline", v);
    if (bubbleOutline_ != v) {
        bubbleOutline_ = v;
        emit bubbleOutlineChanged();
    }
    updateBubble();
}

void AppState::setCameraResolution(CameraResolution v) {
    settings_.setString("cameraResolution", std::string(toString(v)));
    if (cameraResolution_ != v) {
        cameraResolution_ = v;
        emit cameraResolutionChanged();
    }
    updateBubble();
}

void AppState::setCameraFraming(CameraFraming v) {
    settings_.setString("cameraFraming", std::string(toString(v)));
    if (cameraFraming_ != v) {
        cameraFraming_ = v;
        emit cameraFramingChanged();
    }
    updateBubble();
}

void AppState::setDrawTool(DrawTool tool) {
    overlay_->setTool(tool);
    if (drawTool_ == tool) return;
    drawTool_ = tool;
    emit drawToolChanged();
}

void AppState::setPhase(Phase phase) {
    if (phase_ == phase) return;
    phase_ = phase;
    emit phaseChanged();
}

void AppState::setLastError(std::optional<std::string> error) {
    if (lastError_ == error) return;
    lastError_ = std::move(error);
    emit lastErrorChanged();
}

// --- Take entry points ---------------------------------------------------------

void AppState::startRecording() {
    take_->startRecording();
}
void AppState::stopRecording() {
    take_->stopRecording();
}
void AppState::togglePause() {
    take_->togglePause();
}
void AppState::restartRecording() {
    take_->restartRecording();
}
void AppState::cancelRecording() {
    take_->cancelRecording();
}
void AppState::refreshCaptureFilter() {
    take_->refreshCaptureFilter();
}
QCoro::Task<void> AppState::recoverInterruptedRecordings() {
    return take_->recoverInterruptedRecordings();
}

// --- Sources -------------------------------------------------------------------

void AppState::panelDidOpen() {
    detach(refreshDevices(), "device list");
    detach(refreshSources(), "screen content");
}

QCoro::Task<void> AppState::refreshDevices() {
    QPointer<AppState> self(this);
    auto reading = sources_.readDevices();
    SourceCatalog::Devices devices = co_await reading;
    if (!self) co_return;
    cameras_ = std::move(devices.cameras);
    emit camerasChanged();
    microphones_ = std::move(devices.microphones);
    emit microphonesChanged();
}

QCoro::Task<void> AppState::refreshSources() {
    QPointer<AppState> self(this);
    auto content = co_await sources_.readScreen();
    if (!self) co_return;
    if (!content) {
        if (!needsScreenPermission_) {
            needsScreenPermission_ = true;
            emit needsScreenPermissionChanged();
        }
        co_return;
    }
    if (needsScreenPermission_) {
        needsScreenPermission_ = false;
        emit needsScreenPermissionChanged();
    }
    displays_ = std::move(content->displays);
    emit displaysChanged();
    windows_ = offeredWindows(std::move(content->windows), ThisProcess::id());
    emit windowsChanged();
    pickDefaultSource();
}

void AppState::pickDefaultSource() {
    auto hasDisplay = [&](uint32_t id) {
        return std::any_of(displays_.begin(), displays_.end(), [&](const DisplayInfo& d) { return d.id == id; });
    };
    auto hasWindow = [&](uint32_t id) {
        return std::any_of(windows_.begin(), windows_.end(), [&](const WindowInfo& w) { return w.id == id; });
    };
    if (!(displayID_ && hasDisplay(*displayID_)))
        setDisplayID(displays_.empty() ? std::nullopt : std::optional<uint32_t>(displays_.front().id));
    if (!(windowID_ && hasWindow(*windowID_))) setWindowID(std::nullopt);
    if (sourceKind_ == SourceKind::window && !windowID_ && !windows_.empty()) setWindowID(windows_.front().id);
}

std::optional<AppState::CaptureSource> AppState::source() const {
    switch (sourceKind_) {
        case SourceKind::display:
            if (displayID_) return CaptureSource{SourceKind::display, *displayID_, std::nullopt};
            return std::nullopt;
        case SourceKind::window:
            if (windowID_) return CaptureSource{SourceKind::window, *windowID_, std::nullopt};
            return std::nullopt;
        case SourceKind::area:
            if (area_) return CaptureSource{SourceKind::area, area_->displayID, area_};
            return std::nullopt;
    }
    return std::nullopt;
}

void AppState::selectArea() {
    // One selection at a time: a second set of dimmed windows would leave the
    // first waiting on screen.
    if (selectingArea_) return;
    selectingArea_ = true;
    auto run = [](QPointer<AppState> self) -> QCoro::Task<void> {
        // Screens are matched to display IDs through the display list.
        if (self->displays_.empty()) co_await self->refreshSources();
        if (!self) co_return;
        // Named, not a temporary in the co_await: GCC 12 destroys lambda
        // temporaries of a co_await expression twice.
        std::function<std::optional<uint32_t>(const QScreen*)> idFor = [self](const QScreen* s) {
            return self ? self->displayIDFor(s) : std::nullopt;
        };
        auto chosen = co_await AreaSelector::select(idFor);
        if (!self) co_return;
        self->selectingArea_ = false;
        if (!chosen) co_return;
        self->area_ = *chosen;
        emit self->areaChanged();
        self->setSourceKind(SourceKind::area);
    };
    detach(run(QPointer<AppState>(this)));
}

std::optional<uint32_t> AppState::displayIDFor(const QScreen* screen) const {
    if (!screen) return std::nullopt;
    const QRectF g(screen->geometry());
    for (const auto& d : displays_)
        if (d.frame == g) return d.id;
    return std::nullopt;
}

QScreen* AppState::screenFor(uint32_t id) const {
    for (const auto& d : displays_) {
        if (d.id != id) continue;
        for (QScreen* s : QGuiApplication::screens())
            if (QRectF(s->geometry()) == d.frame) return s;
    }
    return nullptr;
}

// --- Drawing, panel, bubble ----------------------------------------------------

void AppState::setDrawing(bool on) {
    const bool running = phase_.is(Phase::Kind::recording) || phase_.is(Phase::Kind::paused);
    const bool allowed = on && running && mode_ != RecordMode::cam;
    overlay_->setDrawing(allowed);
    if (allowed) overlay_->activate();
    if (isDrawing_ == allowed) return;
    isDrawing_ = allowed;
    emit isDrawingChanged();
}

void AppState::setPanelVisible(bool visible) {
    if (panelVisible_ == visible) return;
    panelVisible_ = visible;
    updateBubble();
}

void AppState::updateBubble() {
    if (mode_ == RecordMode::screen) {
        bubble_.hide();
        return;
    }
    if (!(panelVisible_ || !phase_.is(Phase::Kind::idle))) {
        bubble_.hide();
        return;
    }
    auto run = [](QPointer<AppState> self, CameraBubbleControl& bubble, CameraLook look,
                  std::optional<std::string> device) -> QCoro::Task<void> {
        const bool allowed = co_await bubble.show(std::move(look), std::move(device));
        if (self && !allowed) self->setLastError(std::string(UserText::cameraAccessOff));
    };
    detach(run(QPointer<AppState>(this), bubble_, cameraLook(),
               cameraID_.empty() ? std::nullopt : std::optional<std::string>(cameraID_)));
}

CameraLook AppState::cameraLook() const {
    CameraLook look;
    look.size = bubbleSize_;
    look.shape = bubbleShape_;
    look.background = cameraBackground_;
    look.mirror = mirrorCamera_;
    look.outline = bubbleOutline_;
    look.camOnly = mode_ == RecordMode::cam;
    look.resolution = cameraResolution_;
    look.framing = cameraFraming_;
    look.cameraAspect = 16.0 / 9.0;
    return look;
}

double AppState::elapsed(double wallSeconds) const {
    if (!segmentStart_) return recordedBefore_;
    return recordedBefore_ + std::max(0.0, wallSeconds - *segmentStart_);
}

void AppState::setElapsedBase(std::optional<double> segmentStart, double recordedBefore) {
    if (segmentStart_ != segmentStart) {
        segmentStart_ = segmentStart;
        emit segmentStartChanged();
    }
    if (recordedBefore_ != recordedBefore) {
        recordedBefore_ = recordedBefore;
        emit recordedBeforeChanged();
    }
}

RecordingHUD& AppState::hud() {
    if (!hud_) hud_ = std::make_unique<RecordingHUD>(*this);
    return *hud_;
}

std::vector<uint32_t> AppState::privateWindowIDs() {
    std::vector<uint32_t> ids;
    if (hud_)
        for (uint32_t id : hud_->windowIDs()) ids.push_back(id);
    if (auto id = notes_->windowID()) ids.push_back(*id);
    if (auto id = border_->windowID()) ids.push_back(*id);
    if (mode_ == RecordMode::screenAndCam)
        if (auto id = bubble_.windowID()) ids.push_back(*id);
    return ids;
}

}  // namespace kivo
