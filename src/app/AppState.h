#pragma once

#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/CameraBubbleControl.h"
#include "app/SourceCatalog.h"
#include "panels/PanelState.h"

class QScreen;

namespace kivo {

class SettingsStore;
class PresenterOverlay;
class AreaBorder;
class SpeakerNotes;
class RecordingHUD;
class TakeController;
class AppTakeHost;
class CloudServices;

// The one model of the application: recording settings (stored off the main
// thread as they change), source and device lists, the recording phase, drawing state and
// the on-screen tools. Created once at launch by the application delegate;
// tests create their own with a fake catalog and bubble. Main thread only.
class AppState : public PanelState {
    Q_OBJECT
public:
    // Reads every setting from `settings` (registered defaults for the eight
    // Boolean keys, legacy keys as fallbacks) without running change actions.
    // Takes go into `library`, the library folder, whose interrupted ones are
    // recovered from the start.
    AppState(SettingsStore& settings, SourceCatalog& sources, CameraBubbleControl& bubble,
             std::filesystem::path library);
    ~AppState() override;

    // The live state once it is built; nothing before or after.
    static AppState* current();

    std::optional<std::string> accountUserID() const override;
    std::optional<std::string> accountEmail() const override;
    bool canStart() const override;

    void setChoices(const PanelChoices& choices) override;
    void setDrawTool(DrawTool tool);

    // The take (start, countdown, capture, pause, restart, cancel, stop,
    // recovery, hot keys, free-space watch) runs in the TakeController.
    void startRecording() override;
    void stopRecording() override;
    void togglePause() override;
    void restartRecording();
    void cancelRecording();
    void refreshCaptureFilter();
    QCoro::Task<void> recoverInterruptedRecordings();
    TakeController& take() { return *take_; }

    // The account session and the upload queue: the upload queue starts, a
    // finished take is queued (when automatic upload is on and someone is
    // signed in), library renames, trims and removals reach the queue, and a
    // copied link shows its toast. The application calls it once at launch;
    // without it nobody is signed in.
    void startCloud(std::unique_ptr<CloudServices> cloud);
    CloudServices* cloud() { return cloud_.get(); }

    void panelDidOpen() override;
    // From now until panelOnScreen(), a device read the panel asks for waits:
    // it opens the sound library and asks the sound server, which the
    // panel's first paint doesn't need and would share the launch with.
    void holdDeviceReadsUntilOnScreen();
    // The panel is on screen: a held device read starts.
    void panelOnScreen();
    void refreshWindows() override;
    // Reads the displays and windows; a read overtaken by a later one
    // publishes nothing.
    QCoro::Task<void> refreshSources();
    // Camera and microphone lists, read without holding up the main thread.
    QCoro::Task<void> refreshDevices();
    void selectArea() override;

    // Drawing on screen: allowed only while recording or paused outside the
    // camera-only mode; anything else turns it off.
    void setDrawing(bool on);

    bool panelVisible() const { return panelVisible_; }
    void setPanelVisible(bool visible);

    // The camera-bubble rule: hidden in the screen mode; otherwise shown
    // while the panel is visible or a take runs, hidden when idle.
    void updateBubble();

    // The source the settings choose, nothing when that choice is missing.
    struct CaptureSource {
        SourceKind kind = SourceKind::display;
        uint32_t id = 0;  // display or window
        std::optional<AreaSelection> area;
        bool operator==(const CaptureSource&) const = default;
    };
    std::optional<CaptureSource> source() const;
    CameraLook cameraLook() const;

    // Recorded seconds: recordedBefore plus the running segment up to
    // `wallSeconds` (seconds since the epoch; a time before the segment
    // counts 0).
    double elapsed(double wallSeconds) const;
    std::optional<double> segmentStart() const { return segmentStart_; }
    // For the take sequence: the base of elapsed().
    void setElapsedBase(std::optional<double> segmentStart, double recordedBefore);
    double recordedBefore() const { return recordedBefore_; }

    // The X windows that must never appear in a recording: the control
    // panel's windows, the control bar, countdown and toast, the speaker
    // notes, the area border and, in the screen-and-camera mode, the camera
    // bubble. Only windows that exist.
    std::vector<uint32_t> privateWindowIDs();

    // Screens and display IDs (matched through the display list's frames).
    std::optional<uint32_t> displayIDFor(const QScreen* screen) const;
    QScreen* screenFor(uint32_t displayID) const;

    PresenterOverlay& overlay() { return *overlay_; }
    AreaBorder& border() { return *border_; }
    SpeakerNotes& notes() { return *notes_; }
    RecordingHUD& hud();
    bool hasHud() const { return hud_ != nullptr; }
    SettingsStore& settings() { return settings_; }

    // For the take sequence: the phase is its state machine.
    void setPhase(Phase phase);
    void setLastError(std::optional<std::string> error);

private:
    friend class AppTakeHost;  // the take sets the area and shows the bubble
    void readSettings();
    // The choices with a display picked when the chosen one is gone, and a
    // window when the window source has none.
    PanelChoices withDefaultSource(PanelChoices choices) const;
    // Writes the stored choices that differ, on the file queue.
    void store(const PanelChoices& before, const PanelChoices& after);

    SettingsStore& settings_;
    SourceCatalog& sources_;
    CameraBubbleControl& bubble_;
    std::unique_ptr<PresenterOverlay> overlay_;
    std::unique_ptr<AreaBorder> border_;
    std::unique_ptr<SpeakerNotes> notes_;
    std::unique_ptr<RecordingHUD> hud_;  // made on first use
    std::optional<double> segmentStart_;
    double recordedBefore_ = 0;
    bool panelVisible_ = false;
    bool deviceReadsHeld_ = false;
    bool deviceReadWaiting_ = false;
    bool selectingArea_ = false;
    uint64_t sourceReads_ = 0;  // reads of the screen's content started
    std::unique_ptr<CloudServices> cloud_;
    std::unique_ptr<AppTakeHost> takeHost_;
    std::unique_ptr<TakeController> take_;  // last: goes first, before the tools it uses
};

}  // namespace kivo
