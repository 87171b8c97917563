/*
 * Passes the take's requests on to the application state and its on-screen tools, keeping nothing
 * of its own but the reference to that state. Reads and commands about the phase, elapsed time and
 * drawing go straight through. The choices and the capture plan are built anew from current values
 * on each call. As a friend of the state, the class also sets the area and reaches the camera
 * bubble directly.
 */
#include "app/AppTakeHost.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <functional>

#include "app/AppState.h"
#include "app/AreaBorder.h"
#include "app/AreaSelector.h"
#include "app/CameraBubbleAdapter.h"
#include "app/PresenterOverlay.h"
#include "app/RecordingHUD.h"

namespace kivo {

TakeState::Choices AppTakeHost::choices() const {
    const AppState& s = state_;
    Choices c;
    c.mode = s.mode();
    c.sourceKind = s.sourceKind();
    c.area = s.area();
    c.windowID = s.windowID();
    c.useMicrophone = s.useMicrophone();
    c.microphoneID = s.microphoneID();
    c.useSystemAudio = s.useSystemAudio();
    c.countdown = s.countdown();
    c.quality = s.quality();
    c.cameraBackground = s.cameraBackground();
    c.autoUpload = s.autoUpload();
    c.openEditorAfterRecording = s.openEditorAfterRecording();
    // The take learns only whether a user ID exists, not the ID itself.
    c.signedIn = s.accountUserID().has_value();
    return c;
}

const Phase& AppTakeHost::phase() const {
    return state_.phase();
}
void AppTakeHost::setPhase(Phase phase) {
    state_.setPhase(phase);
}
void AppTakeHost::setLastError(std::optional<std::string> error) {
    state_.setLastError(std::move(error));
}
void AppTakeHost::setElapsedBase(std::optional<double> segmentStart, double recordedBefore) {
    state_.setElapsedBase(segmentStart, recordedBefore);
}
double AppTakeHost::elapsed(double wallSeconds) const {
    return state_.elapsed(wallSeconds);
}
double AppTakeHost::recordedBefore() const {
    return state_.recordedBefore();
}
bool AppTakeHost::isDrawing() const {
    return state_.isDrawing();
}
void AppTakeHost::setDrawing(bool on) {
    state_.setDrawing(on);
}

QCoro::Task<std::optional<AreaSelection>> AppTakeHost::selectArea() {
    // The user may take any time to draw, and the state may be gone by then. After the wait only
    // this guarded pointer is used, never `state_`.
    QPointer<AppState> weak(&state_);
    std::function<std::optional<uint32_t>(const QScreen*)> idFor = [weak](const QScreen* screen) {
        return weak ? weak->displayIDFor(screen) : std::nullopt;
    };
    auto selecting = AreaSelector::select(idFor);
    auto chosen = co_await selecting;
    if (!weak || !chosen) co_return std::nullopt;
    // Written straight into the field, so the change signal has to be emitted here. A cancelled
    // selection returned above, leaving the previous area as it was.
    weak->area_ = *chosen;
    emit weak->areaChanged();
    co_return chosen;
}

QCoro::Task<bool> AppTakeHost::showCamera() {
    AppState& s = state_;
    // An empty ID means no particular camera was chosen, which the bubble receives as no value.
    auto device = s.cameraID().empty() ? std::nullopt : std::optional<std::string>(s.cameraID());
    return s.bubble_.show(s.cameraLook(), device);
}

// Null when the bubble control is some other implementation, such as a test's fake, so callers
// must check.
CameraBubble* AppTakeHost::cameraBubble() {
    if (auto* adapter = dynamic_cast<CameraBubbleAdapter*>(&state_.bubble_)) return &adapter->bubble();
    return nullptr;
}

PlanChoice AppTakeHost::planChoice() {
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
                // An area is identified by its display, and its rectangle stays relative to that
                // display's corner.
                choice.id = source->area->displayID;
                choice.area = QRectF(source->area->x, source->area->y, source->area->width, source->area->height);
                break;
        }
    }
    choice.excludedWindowIDs = s.privateWindowIDs();
    // For both tools, 0 stands for having no window.
    choice.bubbleWindowID = s.bubble_.windowID().value_or(0);
    choice.overlayWindowID = s.overlay().windowID().value_or(0);
    return choice;
}

QScreen* AppTakeHost::targetScreen() {
    AppState& s = state_;
    QScreen* primary = QGuiApplication::primaryScreen();
    auto source = s.source();
    if (s.mode() == RecordMode::cam || !source) return primary;
    if (source->kind == SourceKind::window) {
        for (const auto& w : s.windows()) {
            if (w.id != source->id) continue;
            // The centre decides for a window lying across two screens: with two 1920-wide screens
            // side by side, a window at x 1500 and 1000 wide has its centre at 2000, on the
            // second.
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

void AppTakeHost::showCountdown(QScreen* screen) {
    AppState& s = state_;
    s.hud().show(screen);
    s.updateBubble();
    // The stored area can outlive a change of source or mode, so the frame appears only when the
    // area is what gets recorded.
    if (s.sourceKind() == SourceKind::area && s.mode() != RecordMode::cam && s.area()) {
        const AreaSelection a = *s.area();
        if (QScreen* areaScreen = s.screenFor(a.displayID)) {
            const QRect g = areaScreen->geometry();
            // Moves the area from display to desktop coordinates: x 100 on a display starting at
            // 1920 becomes 2020.
            s.border().show(QRect(int(g.x() + a.x), int(g.y() + a.y), int(a.width), int(a.height)));
        }
    }
}

void AppTakeHost::hideCountdown() {
    if (QWidget* panel = state_.hud().countdownPanel()) panel->hide();
}

void AppTakeHost::showOverlay(QScreen* screen) {
    state_.overlay().show(screen, false);
}

void AppTakeHost::hideOverlay() {
    state_.overlay().hide();
}

void AppTakeHost::hideTakeTools() {
    AppState& s = state_;
    // Calling hud() would create the control bar just to hide it.
    if (s.hasHud()) {
        if (QWidget* panel = s.hud().panel()) panel->hide();
        if (QWidget* panel = s.hud().countdownPanel()) panel->hide();
    }
    if (s.border().panel()) s.border().hide();
    s.updateBubble();
}

void AppTakeHost::toast(const QString& text) {
    state_.hud().toast(text);
}

}  // namespace kivo
