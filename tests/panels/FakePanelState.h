#pragma once

#include <string>
#include <vector>

#include "panels/PanelState.h"

namespace kivo::test {

// A panel state that keeps what it is given and counts the operations.
class FakePanelState : public PanelState {
public:
    std::optional<std::string> userID, email;
    std::vector<std::string> calls;
    bool startable = true;

    std::optional<std::string> accountUserID() const override { return userID; }
    std::optional<std::string> accountEmail() const override { return email; }
    bool canStart() const override { return startable && phase_.is(Phase::Kind::idle); }

    void setPhase(Phase p) {
        phase_ = p;
        emit phaseChanged();
    }
    void setNeedsScreenPermission(bool v) {
        needsScreenPermission_ = v;
        emit needsScreenPermissionChanged();
    }
    void setLastError(std::optional<std::string> e) {
        lastError_ = e;
        emit lastErrorChanged();
    }
    void setDisplays(std::vector<DisplayInfo> d) {
        displays_ = d;
        emit displaysChanged();
    }
    void setWindows(std::vector<WindowInfo> w) {
        windows_ = w;
        emit windowsChanged();
    }
    void setCameras(std::vector<DeviceInfo> c) {
        cameras_ = c;
        emit camerasChanged();
    }
    void setMicrophones(std::vector<DeviceInfo> m) {
        microphones_ = m;
        emit microphonesChanged();
    }
    void setArea(std::optional<AreaSelection> a) {
        area_ = a;
        emit areaChanged();
    }

    void setMode(RecordMode v) override {
        mode_ = v;
        calls.push_back("mode");
        emit modeChanged();
    }
    void setSourceKind(SourceKind v) override {
        sourceKind_ = v;
        emit sourceKindChanged();
    }
    void setDisplayID(std::optional<uint32_t> v) override {
        displayID_ = v;
        emit displayIDChanged();
    }
    void setWindowID(std::optional<uint32_t> v) override {
        windowID_ = v;
        emit windowIDChanged();
    }
    void setUseMicrophone(bool v) override {
        useMicrophone_ = v;
        emit useMicrophoneChanged();
    }
    void setMicrophoneID(const std::string& v) override {
        microphoneID_ = v;
        calls.push_back("microphoneID=" + v);
        emit microphoneIDChanged();
    }
    void setUseSystemAudio(bool v) override {
        useSystemAudio_ = v;
        emit useSystemAudioChanged();
    }
    void setCameraID(const std::string& v) override {
        cameraID_ = v;
        calls.push_back("cameraID=" + v);
        emit cameraIDChanged();
    }
    void setCountdown(bool v) override {
        countdown_ = v;
        emit countdownChanged();
    }
    void setQuality(Quality v) override {
        quality_ = v;
        calls.push_back("quality=" + std::string(toString(v)));
        emit qualityChanged();
    }
    void setClickHighlights(bool v) override {
        clickHighlights_ = v;
        emit clickHighlightsChanged();
    }
    void setAutoUpload(bool v) override {
        autoUpload_ = v;
        emit autoUploadChanged();
    }
    void setOpenEditorAfterRecording(bool v) override {
        openEditorAfterRecording_ = v;
        emit openEditorAfterRecordingChanged();
    }
    void setBubbleSize(BubbleSize v) override {
        bubbleSize_ = v;
        emit bubbleSizeChanged();
    }
    void setBubbleShape(BubbleShape v) override {
        bubbleShape_ = v;
        calls.push_back("shape=" + std::string(toString(v)));
        emit bubbleShapeChanged();
    }
    void setCameraBackground(CameraBackground v) override {
        cameraBackground_ = v;
        emit cameraBackgroundChanged();
    }
    void setMirrorCamera(bool v) override {
        mirrorCamera_ = v;
        emit mirrorCameraChanged();
    }
    void setBubbleOutline(const std::string& v) override {
        bubbleOutline_ = v;
        calls.push_back("outline=" + v);
        emit bubbleOutlineChanged();
    }
    void setCameraResolution(CameraResolution v) override {
        cameraResolution_ = v;
        emit cameraResolutionChanged();
    }
    void setCameraFraming(CameraFraming v) override {
        cameraFraming_ = v;
        emit cameraFramingChanged();
    }

    void startRecording() override { calls.push_back("start"); }
    void stopRecording() override { calls.push_back("stop"); }
    void togglePause() override { calls.push_back("pause"); }
    void panelDidOpen() override { calls.push_back("panelDidOpen"); }
    void selectArea() override { calls.push_back("selectArea"); }
};

}  // namespace kivo::test
