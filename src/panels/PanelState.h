#pragma once

#include <QObject>

#include <optional>
#include <string>
#include <vector>

#include "panels/PanelChoices.h"

namespace kivo {

// What the control panel, the settings window and the pickers read and change
// of the application state. The application state (one per process, in the
// app layer above) holds these published values and implements the choices'
// setter (which stores what changed) and the operations. Main thread only.
// Each published value has its own change signal; the choices share one.
class PanelState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PanelState() override = default;

    const Phase& phase() const { return phase_; }
    const std::vector<DisplayInfo>& displays() const { return displays_; }
    const std::vector<WindowInfo>& windows() const { return windows_; }
    const std::vector<DeviceInfo>& cameras() const { return cameras_; }
    const std::vector<DeviceInfo>& microphones() const { return microphones_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    bool needsScreenPermission() const { return needsScreenPermission_; }
    // A Wayland session: nothing on its screen can be recorded, so no take
    // starts; set once, when the state is made.
    bool waylandSession() const { return waylandSession_; }
    bool isDrawing() const { return isDrawing_; }
    DrawTool drawTool() const { return drawTool_; }
    const PanelChoices& choices() const { return choices_; }
    // Shorthands for single choices.
    RecordMode mode() const { return choices_.mode; }
    SourceKind sourceKind() const { return choices_.sourceKind; }
    std::optional<uint32_t> displayID() const { return choices_.displayID; }
    std::optional<uint32_t> windowID() const { return choices_.windowID; }
    const std::optional<AreaSelection>& area() const { return area_; }
    bool useMicrophone() const { return choices_.useMicrophone; }
    const std::string& microphoneID() const { return choices_.microphoneID; }
    bool useSystemAudio() const { return choices_.useSystemAudio; }
    const std::string& cameraID() const { return choices_.cameraID; }
    bool countdown() const { return choices_.countdown; }
    Quality quality() const { return choices_.quality; }
    bool clickHighlights() const { return choices_.clickHighlights; }
    bool autoUpload() const { return choices_.autoUpload; }
    bool openEditorAfterRecording() const { return choices_.openEditorAfterRecording; }
    BubbleSize bubbleSize() const { return choices_.bubbleSize; }
    BubbleShape bubbleShape() const { return choices_.bubbleShape; }
    CameraBackground cameraBackground() const { return choices_.cameraBackground; }
    bool mirrorCamera() const { return choices_.mirrorCamera; }
    const std::string& bubbleOutline() const { return choices_.bubbleOutline; }
    CameraResolution cameraResolution() const { return choices_.cameraResolution; }
    CameraFraming cameraFraming() const { return choices_.cameraFraming; }

    // The signed-in account, nothing when signed out.
    virtual std::optional<std::string> accountUserID() const = 0;
    virtual std::optional<std::string> accountEmail() const = 0;

    // True in the idle phase when a take could start now.
    virtual bool canStart() const = 0;

    // Takes the choices as a whole. An equal value does nothing; a different
    // one is published (choicesChanged), stored and runs the actions of what
    // changed in it.
    virtual void setChoices(const PanelChoices& choices) = 0;
    // Changes some choices: `edit` gets a copy of the current ones.
    template <class Edit>
    void editChoices(Edit&& edit) {
        PanelChoices next = choices_;
        edit(next);
        setChoices(next);
    }

    // Operations; each returns at once.
    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    virtual void togglePause() = 0;
    virtual void panelDidOpen() = 0;
    // Reads the displays and windows again (the window picker opened, or a
    // window came or went while it is open).
    virtual void refreshWindows() = 0;
    virtual void selectArea() = 0;

signals:
    void phaseChanged();
    void displaysChanged();
    void windowsChanged();
    void camerasChanged();
    void microphonesChanged();
    void lastErrorChanged();
    void needsScreenPermissionChanged();
    void isDrawingChanged();
    void drawToolChanged();
    void segmentStartChanged();
    void recordedBeforeChanged();
    void areaChanged();
    void choicesChanged();
    void accountChanged();

protected:
    Phase phase_ = Phase::idle();
    std::vector<DisplayInfo> displays_;
    std::vector<WindowInfo> windows_;
    std::vector<DeviceInfo> cameras_;
    std::vector<DeviceInfo> microphones_;
    std::optional<std::string> lastError_;
    bool needsScreenPermission_ = false;
    bool waylandSession_ = false;
    bool isDrawing_ = false;
    DrawTool drawTool_ = DrawTool::pen;
    std::optional<AreaSelection> area_;
    PanelChoices choices_;
};

}  // namespace kivo
