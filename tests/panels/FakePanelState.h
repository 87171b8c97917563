/*
 * Gives the panel tests a state they control: the setters store a value in the inherited fields,
 * and most of them then emit the matching signal, as a panel listening to the state expects. The
 * operations just append their name to calls, in order. None of them moves the phase on, so a test
 * that needs the next phase has to set it itself.
 */
#pragma once

#include <string>
#include <vector>

#include "panels/PanelState.h"

namespace kivo::test {

// A panel state that keeps what it is given and counts the operations.
class FakePanelState : public PanelState {
public:
    // Plain fields that send no signal; set them before building the panel.
    std::optional<std::string> userID, email;
    std::vector<std::string> calls;
    bool startable = true;

    std::optional<std::string> accountUserID() const override { return userID; }
    std::optional<std::string> accountEmail() const override { return email; }
    // startable can only forbid a start: outside the idle phase the answer is false either way.
    bool canStart() const override { return startable && phase_.is(Phase::Kind::idle); }

    void setPhase(Phase p) {
        // Stored before the signal, so a slot that reads the state sees the new phase.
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

    // Keeps the choices; an equal value, as in the application, changes nothing.
    void setChoices(const PanelChoices& c) override {
        // This also ends loops: a slot that writes the same choices back gets no second signal.
        if (c == choices_) return;
        choices_ = c;
        emit choicesChanged();
    }

    void startRecording() override { calls.push_back("start"); }
    void stopRecording() override { calls.push_back("stop"); }
    void togglePause() override { calls.push_back("pause"); }
    void panelDidOpen() override { calls.push_back("panelDidOpen"); }
    void refreshWindows() override { calls.push_back("refreshWindows"); }
    // Sends no signal, so a panel that already exists isn't told.
    void setWaylandSession(bool v) { waylandSession_ = v; }
    void selectArea() override { calls.push_back("selectArea"); }
};

}  // namespace kivo::test
