#pragma once

#include <QObject>

#include <optional>
#include <string>
#include <vector>

#include "model/BubbleShape.h"
#include "model/CameraLook.h"
#include "model/RecordingChoices.h"

namespace kivo {

// What the control panel, the settings window and the pickers read and change
// of the application state. The application state (one per process, in the
// app layer above) holds these published values and implements the setters
// (which store each setting at once) and the operations. Main thread only.
// Each published value has its own change signal.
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
    bool isDrawing() const { return isDrawing_; }
    DrawTool drawTool() const { return drawTool_; }
    RecordMode mode() const { return mode_; }
    SourceKind sourceKind() const { return sourceKind_; }
    std::optional<uint32_t> displayID() const { return displayID_; }
    std::optional<uint32_t> windowID() const { return windowID_; }
    const std::optional<AreaSelection>& area() const { return area_; }
    bool useMicrophone() const { return useMicrophone_; }
    const std::string& microphoneID() const { return microphoneID_; }
    bool useSystemAudio() const { return useSystemAudio_; }
    const std::string& cameraID() const { return cameraID_; }
    bool countdown() const { return countdown_; }
    Quality quality() const { return quality_; }
    bool clickHighlights() const { return clickHighlights_; }
    bool autoUpload() const { return autoUpload_; }
    bool openEditorAfterRecording() const { return openEditorAfterRecording_; }
    BubbleSize bubbleSize() const { return bubbleSize_; }
    BubbleShape bubbleShape() const { return bubbleShape_; }
    CameraBackground cameraBackground() const { return cameraBackground_; }
    bool mirrorCamera() const { return mirrorCamera_; }
    const std::string& bubbleOutline() const { return bubbleOutline_; }
    CameraResolution cameraResolution() const { return cameraResolution_; }
    CameraFraming cameraFraming() const { return cameraFraming_; }

    // The signed-in account, nothing when signed out.
    virtual std::optional<std::string> accountUserID() const = 0;
    virtual std::optional<std::string> accountEmail() const = 0;

    // True in the idle phase when a take could start now.
    virtual bool canStart() const = 0;

    // Setters store the value at once (also an equal one) and run its change
    // action.
    virtual void setMode(RecordMode) = 0;
    virtual void setSourceKind(SourceKind) = 0;
    virtual void setDisplayID(std::optional<uint32_t>) = 0;
    virtual void setWindowID(std::optional<uint32_t>) = 0;
    virtual void setUseMicrophone(bool) = 0;
    virtual void setMicrophoneID(const std::string&) = 0;
    virtual void setUseSystemAudio(bool) = 0;
    virtual void setCameraID(const std::string&) = 0;
    virtual void setCountdown(bool) = 0;
    virtual void setQuality(Quality) = 0;
    virtual void setClickHighlights(bool) = 0;
    virtual void setAutoUpload(bool) = 0;
    virtual void setOpenEditorAfterRecording(bool) = 0;
    virtual void setBubbleSize(BubbleSize) = 0;
    virtual void setBubbleShape(BubbleShape) = 0;
    virtual void setCameraBackground(CameraBackground) = 0;
    virtual void setMirrorCamera(bool) = 0;
    virtual void setBubbleOutline(const std::string&) = 0;
    virtual void setCameraResolution(CameraResolution) = 0;
    virtual void setCameraFraming(CameraFraming) = 0;

    // Operations; each returns at once.
    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    virtual void togglePause() = 0;
    virtual void panelDidOpen() = 0;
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
    void modeChanged();
    void sourceKindChanged();
    void displayIDChanged();
    void windowIDChanged();
    void areaChanged();
    void useMicrophoneChanged();
    void microphoneIDChanged();
    void useSystemAudioChanged();
    void cameraIDChanged();
    void countdownChanged();
    void qualityChanged();
    void clickHighlightsChanged();
    void autoUploadChanged();
    void openEditorAfterRecordingChanged();
    void bubbleSizeChanged();
    void bubbleShapeChanged();
    void cameraBackgroundChanged();
    void mirrorCameraChanged();
    void bubbleOutlineChanged();
    void cameraResolutionChanged();
    void cameraFramingChanged();
    void accountChanged();

protected:
    Phase phase_ = Phase::idle();
    std::vector<DisplayInfo> displays_;
    std::vector<WindowInfo> windows_;
    std::vector<DeviceInfo> cameras_;
    std::vector<DeviceInfo> microphones_;
    std::optional<std::string> lastError_;
    bool needsScreenPermission_ = false;
    bool isDrawing_ = false;
    DrawTool drawTool_ = DrawTool::pen;
    RecordMode mode_ = RecordMode::screenAndCam;
    SourceKind sourceKind_ = SourceKind::display;
    std::optional<uint32_t> displayID_;
    std::optional<uint32_t> windowID_;
    std::optional<AreaSelection> area_;
    bool useMicrophone_ = true;
    std::string microphoneID_;
    bool useSystemAudio_ = true;
    std::string cameraID_;
    bool countdown_ = true;
    Quality quality_ = Quality::uhd4k;
    bool clickHighlights_ = true;
    bool autoUpload_ = true;
    bool openEditorAfterRecording_ = true;
    BubbleSize bubbleSize_ = BubbleSize::medium;
    BubbleShape bubbleShape_ = BubbleShape::circle;
    CameraBackground cameraBackground_ = CameraBackground::normal;
    bool mirrorCamera_ = true;
    std::string bubbleOutline_ = "#FACC15";
    CameraResolution cameraResolution_ = CameraResolution::hd1080;
    CameraFraming cameraFraming_ = CameraFraming::original;
};

}  // namespace kivo
