/*
 * Keeps the state the panel shows and edits, and hands its commands on to the take controller, the
 * camera bubble and the drawing overlay. The stored settings are read once at construction; from
 * then on setChoices compares, stores the difference, signals and updates the bubble, in that
 * order. Device and screen reads, the area selection and the bubble run as coroutines that hold a
 * QPointer and test it after waiting, since the object may be gone by then. The screen read fills
 * the displays and windows against which the choices are repaired. The setters signal after the
 * field has its new value.
 */
#include "app/AppState.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "app/AppTakeHost.h"
#include "app/AreaBorder.h"
#include "app/AreaSelector.h"
#include "app/CloudServices.h"
#include "app/MessageBoxPrompts.h"
#include "app/PresenterOverlay.h"
#include "app/RecordingHUD.h"
#include "app/SpeakerNotes.h"
#include "library/LibraryStore.h"
#include "panels/ControlPanel.h"
#include "platform/DesktopSession.h"
#include "platform/Detach.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/SettingsStore.h"
#include "platform/ThisProcess.h"
#include "platform/UserText.h"
#include "take/TakeController.h"

namespace kivo {

namespace {
// A later AppState replaces an earlier one here.
QPointer<AppState> live;

// The eight Boolean settings that default to true ("useCamera" only feeds
// the fallback of the mode).
bool flag(const SettingsStore& s, const char* key) {
    // A missing key counts as true, so only a stored false turns such a setting off.
    return s.boolean(key).value_or(true);
}

// What the camera bubble shows for these choices; the bubble is shown again
// when it changes.
CameraLook bubbleLook(const PanelChoices& c) {
    CameraLook look;
    look.size = c.bubbleSize;
    look.shape = c.bubbleShape;
    look.background = c.cameraBackground;
    look.mirror = c.mirrorCamera;
    look.outline = c.bubbleOutline;
    look.camOnly = c.mode == RecordMode::cam;
    look.resolution = c.cameraResolution;
    look.framing = c.cameraFraming;
    // Fixed, so it never makes two looks differ in setChoices.
    look.cameraAspect = 16.0 / 9.0;
    return look;
}

// The stored keys and texts of the choices (the display and the window are
// not stored).
std::vector<std::pair<std::string, std::string>> storedForm(const PanelChoices& c) {
    // A choice missing from this list is never written by store(), which compares these pairs
    // only. Booleans go out as the texts "true" and "false" and are read back through boolean().
    auto text = [](bool on) { return std::string(on ? "true" : "false"); };
    return {
        {"mode", std::string(toString(c.mode))},
        {"sourceKind", std::string(toString(c.sourceKind))},
        {"useMicrophone", text(c.useMicrophone)},
        {"microphoneID", c.microphoneID},
        {"useSystemAudio", text(c.useSystemAudio)},
        {"cameraID", c.cameraID},
        {"countdown", text(c.countdown)},
        {"quality", std::string(toString(c.quality))},
        {"clickHighlights", text(c.clickHighlights)},
        {"autoUpload", text(c.autoUpload)},
        {"openEditorAfterRecording", text(c.openEditorAfterRecording)},
        {"bubbleSize", std::string(toString(c.bubbleSize))},
        {"bubbleShape", std::string(toString(c.bubbleShape))},
        {"cameraBackground", std::string(toString(c.cameraBackground))},
        {"mirrorCamera", text(c.mirrorCamera)},
        {"bubbleOutline", c.bubbleOutline},
        {"cameraResolution", std::string(toString(c.cameraResolution))},
        {"cameraFraming", std::string(toString(c.cameraFraming))},
    };
}

}  // namespace

AppState::AppState(SettingsStore& settings, SourceCatalog& sources, CameraBubbleControl& bubble,
                   std::filesystem::path library)
    : settings_(settings),
      sources_(sources),
      bubble_(bubble),
      overlay_(std::make_unique<PresenterOverlay>()),
      border_(std::make_unique<AreaBorder>()),
      notes_(std::make_unique<SpeakerNotes>(settings)) {
    // Fills choices_ directly: nothing is signalled or written back while loading.
    readSettings();
    waylandSession_ = DesktopSession::isWayland();
    if (waylandSession_) Log::warning("a Wayland session: takes are off, KIVO records X11 sessions only");
    overlay_->onEscape = [self = QPointer<AppState>(this)] {
        if (!self) return;
        // Escape starts in the overlay, so the flag is brought into line here without the phase
        // and mode test of setDrawing, which matters only for turning drawing on.
        self->isDrawing_ = false;
        self->overlay_->setDrawing(false);
        emit self->isDrawingChanged();
    };
    // The notes window is one of privateWindowIDs(), so showing or hiding it changes what the
    // capture must leave out. The call goes through take_, which is made further down, so the
    // notes must not change visibility before that.
    notes_->onVisibilityChange = [self = QPointer<AppState>(this)] {
        if (self) self->refreshCaptureFilter();
    };
    // Comes before take_, which is built from the host's faces.
    takeHost_ = std::make_unique<AppTakeHost>(*this);
    take_ =
        std::make_unique<TakeController>(takeHost_->faces(), std::make_unique<MessageBoxPrompts>(), std::move(library));
    take_->registerShortcuts();
    // Set before the recovery starts, so current() already answers for whatever that reaches.
    live = this;
    take_->startLaunchRecovery();
}

AppState::~AppState() {
    // Leaves the pointer alone when a later AppState has taken over. QPointer would clear itself
    // only in the QObject destructor, after the members are gone; clearing it here makes current()
    // null before they are torn down.
    if (live == this) live = nullptr;
}

AppState* AppState::current() {
    return live.data();
}

void AppState::readSettings() {
    // An obsolete setting of earlier versions.
    if (settings_.contains("shareLinks")) settings_.remove("shareLinks");
    const auto& s = settings_;
    PanelChoices& c = choices_;
    // An unrecognised mode falls back to "useCamera": a stored false gives screen, while true or
    // no value gives screenAndCam.
    if (auto m = recordModeFromString(s.string("mode").value_or("")))
        c.mode = *m;
    else
        c.mode = flag(s, "useCamera") ? RecordMode::screenAndCam : RecordMode::screen;
    const auto kind = s.string("sourceKind").value_or("");
    // Any text other than "area" and "window" means display.
    c.sourceKind = kind == "area" ? SourceKind::area : kind == "window" ? SourceKind::window : SourceKind::display;
    c.useMicrophone = flag(s, "useMicrophone");
    c.microphoneID = s.string("microphoneID").value_or("");
    c.useSystemAudio = flag(s, "useSystemAudio");
    c.cameraID = s.string("cameraID").value_or("");
    c.countdown = flag(s, "countdown");
    // Only the exact text "hd1080" lowers the quality; a missing or unknown one means uhd4k.
    c.quality = s.string("quality") == std::optional<std::string>("hd1080") ? Quality::hd1080 : Quality::uhd4k;
    c.clickHighlights = flag(s, "clickHighlights");
    c.autoUpload = flag(s, "autoUpload");
    c.openEditorAfterRecording = flag(s, "openEditorAfterRecording");
    c.bubbleSize = bubbleSizeFromString(s.string("bubbleSize").value_or("")).value_or(BubbleSize::medium);
    c.bubbleShape = bubbleShapeFromString(s.string("bubbleShape").value_or("")).value_or(BubbleShape::circle);
    // An unrecognised background falls back to the Boolean "blurBackground", which unlike the
    // flag() settings counts as false when missing.
    if (auto b = cameraBackgroundFromString(s.string("cameraBackground").value_or("")))
        c.cameraBackground = *b;
    else
        c.cameraBackground =
            s.boolean("blurBackground").value_or(false) ? CameraBackground::blur : CameraBackground::normal;
    c.mirrorCamera = flag(s, "mirrorCamera");
    c.bubbleOutline = s.string("bubbleOutline").value_or("#FACC15");
    c.cameraResolution =
        cameraResolutionFromString(s.string("cameraResolution").value_or("")).value_or(CameraResolution::hd1080);
    c.cameraFraming = cameraFramingFromString(s.string("cameraFraming").value_or("")).value_or(CameraFraming::original);
}

std::optional<std::string> AppState::accountUserID() const {
    // Before startCloud there are no services, which looks the same to callers as having no user.
    return cloud_ ? cloud_->auth().userID() : std::nullopt;
}
std::optional<std::string> AppState::accountEmail() const {
    return cloud_ ? cloud_->auth().email() : std::nullopt;
}

void AppState::startCloud(std::unique_ptr<CloudServices> cloud) {
    // The upload callbacks below hold the queue by plain reference, with no check like that of a
    // QPointer. The services own the queue, so cloud_ must live as long as take_ or its library
    // can still call them.
    cloud_ = std::move(cloud);
    connect(&cloud_->auth(), &AuthService::accountChanged, this, &PanelState::accountChanged);
    UploadManager& uploads = cloud_->startUploads();
    uploads.onLinkReady = [self = QPointer<AppState>(this)](const std::string&) {
        if (self) self->hud().toast(QStringLiteral("Link copied — uploading…"));
    };
    take_->onUploadRequested = [&uploads](const std::filesystem::path& movie) { uploads.enqueue(movie, true); };
    LibraryStore& library = take_->library();
    // Renames, trims and removals in the library are passed on so that the queue, which knows
    // recordings by path, can follow them.
    library.onRenamed = [&uploads](const std::filesystem::path& from, const std::filesystem::path& to) {
        uploads.renamed(from, to);
    };
    library.onTrimmed = [&uploads](const std::filesystem::path& movie) { uploads.replaced(movie); };
    library.onTrashed = [&uploads](const std::filesystem::path& movie) { uploads.trashed(movie); };
    // The services may arrive with a user already signed in, a change that happened before the
    // connection above and that no listener has heard of.
    emit accountChanged();
}

bool AppState::canStart() const {
    if (!phase_.is(Phase::Kind::idle) || waylandSession_) return false;
    // Cam needs no screen source. Area passes even before one has been selected, while source() is
    // still empty, so the start must cope with that; display and window need a chosen ID.
    return mode() == RecordMode::cam || sourceKind() == SourceKind::area || source().has_value();
}

// --- Settings ----------------------------------------------------------------

void AppState::setChoices(const PanelChoices& choices) {
    PanelChoices next = choices;
    if (next.sourceKind != choices_.sourceKind) {
        // A new kind repairs the display and the window, but not one given
        // along with it.
        next = withDefaultSource(choices);
        // Only an ID that differs from the current one counts as given along. With window 3
        // current, a switch to window kind with ID 7 keeps 7 even if the list lacks it; passing 3
        // again leaves the repaired value.
        if (choices.displayID != choices_.displayID) next.displayID = choices.displayID;
        if (choices.windowID != choices_.windowID) next.windowID = choices.windowID;
    }
    // refreshSources comes through here after each successful read, so an unchanged result must
    // neither signal nor store.
    if (next == choices_) return;
    // The new choices are in place before the signal, so a slot reading them sees the new values.
    const PanelChoices before = std::exchange(choices_, std::move(next));
    store(before, choices_);
    emit choicesChanged();
    // Mode and camera are compared apart from the look. The look has no camera ID, and it gives
    // camOnly false for both screen and screenAndCam, though only the second shows a bubble.
    if (before.mode != choices_.mode || before.cameraID != choices_.cameraID ||
        !(bubbleLook(before) == bubbleLook(choices_)))
        updateBubble();
}

void AppState::store(const PanelChoices& before, const PanelChoices& after) {
    const auto old = storedForm(before);
    auto changed = storedForm(after);
    // Whole pairs are compared, so a key stays only if its text changed: switching the countdown
    // off leaves just {"countdown", "false"}.
    std::erase_if(changed, [&](const auto& entry) { return std::find(old.begin(), old.end(), entry) != old.end(); });
    // Reached when only the display or the window changed, as neither is in the stored form.
    if (changed.empty()) return;
    // Written on the file queue through a store of its own: stores of one file
    // share their values within the process, so this thread's store reads the
    // new values once they are written.
    SerialQueue::io().post([file = settings_.file(), changed = std::move(changed)] {
        SettingsStore store(file);
        for (const auto& [key, text] : changed) store.setString(key, text);
    });
}

void AppState::setDrawTool(DrawTool tool) {
    // Comes before the comparison, so the overlay gets the tool even when drawTool_ already has
    // it.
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
    // While reads are held only a flag is kept, so several openings lead to one device read later.
    // The window list isn't held back.
    if (deviceReadsHeld_)
        deviceReadWaiting_ = true;
    else
        detach(refreshDevices(), "device list");
    refreshWindows();
}

void AppState::holdDeviceReadsUntilOnScreen() {
    deviceReadsHeld_ = true;
}

void AppState::panelOnScreen() {
    // Released even when no read waits, so later openings read the devices at once.
    deviceReadsHeld_ = false;
    if (!deviceReadWaiting_) return;
    deviceReadWaiting_ = false;
    detach(refreshDevices(), "device list");
}

QCoro::Task<void> AppState::refreshDevices() {
    QPointer<AppState> self(this);
    auto reading = sources_.readDevices();
    SourceCatalog::Devices devices = co_await reading;
    if (!self) co_return;
    // Each list is signalled as soon as it is set: a slot on camerasChanged still sees the former
    // microphones.
    cameras_ = std::move(devices.cameras);
    emit camerasChanged();
    microphones_ = std::move(devices.microphones);
    emit microphonesChanged();
}

void AppState::refreshWindows() {
    detach(refreshSources(), "screen content");
}

QCoro::Task<void> AppState::refreshSources() {
    QPointer<AppState> self(this);
    // Each read takes a number. If read 6 ends before read 5, its result is used, and 5 is dropped
    // on arrival because sourceReads_ is 6.
    const uint64_t read = ++sourceReads_;
    auto content = co_await sources_.readScreen();
    if (!self) co_return;
    // Reads run side by side and may end in any order: only the latest
    // tells what is on screen now.
    if (read != sourceReads_) co_return;
    // No content is taken as missing screen permission. The former displays, windows and choices
    // stay as they are.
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
    // Needs both new lists in place, as it replaces a chosen display or window that has since
    // gone.
    setChoices(withDefaultSource(choices_));
}

PanelChoices AppState::withDefaultSource(PanelChoices c) const {
    auto hasDisplay = [&](uint32_t id) {
        return std::any_of(displays_.begin(), displays_.end(), [&](const DisplayInfo& d) { return d.id == id; });
    };
    auto hasWindow = [&](uint32_t id) {
        return std::any_of(windows_.begin(), windows_.end(), [&](const WindowInfo& w) { return w.id == id; });
    };
    // A display that is gone gives way to the first one, or to none when the list is empty. A
    // window that is gone is cleared, and the first window steps in only for the window kind: with
    // 7 closed and 3 and 5 left, that kind gets 3, the others none.
    if (!(c.displayID && hasDisplay(*c.displayID)))
        c.displayID = displays_.empty() ? std::nullopt : std::optional<uint32_t>(displays_.front().id);
    if (!(c.windowID && hasWindow(*c.windowID))) c.windowID = std::nullopt;
    if (c.sourceKind == SourceKind::window && !c.windowID && !windows_.empty()) c.windowID = windows_.front().id;
    return c;
}

std::optional<AppState::CaptureSource> AppState::source() const {
    // Reports the choice as it stands, without looking it up in the current lists. An area also
    // carries the ID of the display it lies on.
    switch (choices_.sourceKind) {
        case SourceKind::display:
            if (choices_.displayID) return CaptureSource{SourceKind::display, *choices_.displayID, std::nullopt};
            return std::nullopt;
        case SourceKind::window:
            if (choices_.windowID) return CaptureSource{SourceKind::window, *choices_.windowID, std::nullopt};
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
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with this lambda when selectArea returns.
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
        // Cleared before the result is looked at, so a selection that was given up also allows the
        // next one.
        self->selectingArea_ = false;
        if (!chosen) co_return;
        // Set before the kind changes, so that source() already has the area when choicesChanged
        // goes out.
        self->area_ = *chosen;
        emit self->areaChanged();
        self->editChoices([](PanelChoices& c) { c.sourceKind = SourceKind::area; });
    };
    detach(run(QPointer<AppState>(this)));
}

std::optional<uint32_t> AppState::displayIDFor(const QScreen* screen) const {
    if (!screen) return std::nullopt;
    const QRectF g(screen->geometry());
    // Equal geometry is the only link between a screen and a display; if two displays share a
    // frame, the first in the list wins.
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
    // Also the result for a known display when no present screen has its frame.
    return nullptr;
}

// --- Drawing, panel, bubble ----------------------------------------------------

void AppState::setDrawing(bool on) {
    const bool running = phase_.is(Phase::Kind::recording) || phase_.is(Phase::Kind::paused);
    // Turning on is granted only during a running or paused take that records the screen;
    // otherwise the request acts as turning off.
    const bool allowed = on && running && choices_.mode != RecordMode::cam;
    // The overlay is told, and activated again, even when the flag stays the same; only the signal
    // depends on a change.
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
    if (choices_.mode == RecordMode::screen) {
        bubble_.hide();
        return;
    }
    // The bubble stays up while the panel can be seen or a take is in any phase but idle, so
    // closing the panel during a take doesn't hide it.
    if (!(panelVisible_ || !phase_.is(Phase::Kind::idle))) {
        bubble_.hide();
        return;
    }
    // Everything the coroutine needs comes in as parameters, which outlast this lambda. The bubble
    // is only referenced and must outlive the wait, even if this object doesn't.
    auto run = [](QPointer<AppState> self, CameraBubbleControl& bubble, CameraLook look,
                  std::optional<std::string> device) -> QCoro::Task<void> {
        const bool allowed = co_await bubble.show(std::move(look), std::move(device));
        if (self && !allowed) self->setLastError(std::string(UserText::cameraAccessOff));
    };
    detach(run(QPointer<AppState>(this), bubble_, cameraLook(),
               choices_.cameraID.empty() ? std::nullopt : std::optional<std::string>(choices_.cameraID)));
}

CameraLook AppState::cameraLook() const {
    return bubbleLook(choices_);
}

double AppState::elapsed(double wallSeconds) const {
    // With 12 s recorded before and a segment begun at 100, a wall time of 103.5 gives 15.5.
    // Without a running segment it stays at 12, and a clock reading earlier than the start adds
    // nothing.
    if (!segmentStart_) return recordedBefore_;
    return recordedBefore_ + std::max(0.0, wallSeconds - *segmentStart_);
}

// Both values must come from the same moment: to stop the count at 15.5, pass no segment start
// together with 15.5. Each has its own signal, and a slot on the first one still sees the old
// recordedBefore_.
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
    // Made on first use, so a caller that only wants to know whether there is one must test hud_
    // instead.
    if (!hud_) hud_ = std::make_unique<RecordingHUD>(*this);
    return *hud_;
}

std::vector<uint32_t> AppState::privateWindowIDs() {
    // The panel too: a take started by the hot key while it is open, or a
    // panel opened during a take, must not show its controls in the movie.
    std::vector<uint32_t> ids = ControlPanel::hostWindowIDs();
    // Tests the member, as hud() would create the HUD just to ask for its windows.
    if (hud_)
        for (uint32_t id : hud_->windowIDs()) ids.push_back(id);
    if (auto id = notes_->windowID()) ids.push_back(*id);
    if (auto id = border_->windowID()) ids.push_back(*id);
    // The bubble is left out of the capture only in this mode; in screen mode updateBubble hides
    // it.
    if (choices_.mode == RecordMode::screenAndCam)
        if (auto id = bubble_.windowID()) ids.push_back(*id);
    return ids;
}

}  // namespace kivo
