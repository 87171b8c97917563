#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/CameraBubbleControl.h"
#include "app/SourceCatalog.h"

namespace kivo::test {

// Screen content, cameras and microphones set by the test.
class FakeSourceCatalog : public SourceCatalog {
public:
    std::optional<ScreenContent> screen = ScreenContent{};
    std::vector<DeviceInfo> cameraList, microphoneList;
    QCoro::Task<std::optional<ScreenContent>> readScreen() override { co_return screen; }
    std::vector<DeviceInfo> cameras() override { return cameraList; }
    std::vector<DeviceInfo> microphones() override { return microphoneList; }
};

// Records what the state asked of the bubble.
class FakeBubble : public CameraBubbleControl {
public:
    bool allowed = true;
    std::vector<std::string> calls;  // "show", "hide"
    std::optional<CameraLook> lastLook;
    std::optional<std::string> lastDevice;
    std::optional<uint32_t> id;
    QCoro::Task<bool> show(CameraLook look, std::optional<std::string> device) override {
        calls.push_back("show");
        lastLook = look;
        lastDevice = device;
        co_return allowed;
    }
    void hide() override { calls.push_back("hide"); }
    std::optional<uint32_t> windowID() const override { return id; }
};

}  // namespace kivo::test
