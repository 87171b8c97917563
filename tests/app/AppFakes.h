#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/CameraBubbleControl.h"
#include "app/SourceCatalog.h"
#include "platform/SerialQueue.h"

namespace kivo::test {

// Declared after a test's folder: waits for the settings written on the file
// queue before that folder goes, so none is written into a folder made anew.
struct FileQueueDrain {
    ~FileQueueDrain() { SerialQueue::io().drain(); }
};

// Screen content, cameras and microphones set by the test.
inline DisplayInfo display(uint32_t id, double x, double y, double w, double h) {
    DisplayInfo d;
    d.id = id;
    d.frame = QRectF(x, y, w, h);
    return d;
}
inline WindowInfo window(uint32_t id, double w, double h, std::string title, std::string app = "Owner",
                         int64_t pid = 100, int layer = 0) {
    WindowInfo info;
    info.id = id;
    info.frame = QRectF(0, 0, w, h);
    info.title = std::move(title);
    info.appName = std::move(app);
    info.pid = pid;
    info.layer = layer;
    return info;
}

class FakeSourceCatalog : public SourceCatalog {
public:
    std::optional<ShareableContent> screen = ShareableContent{};
    std::vector<DeviceInfo> cameraList, microphoneList;
    int deviceReads = 0;  // of the microphone list
    QCoro::Task<std::optional<ShareableContent>> readScreen() override { co_return screen; }
    std::vector<DeviceInfo> cameras() override { return cameraList; }
    std::vector<DeviceInfo> microphones() override {
        ++deviceReads;
        return microphoneList;
    }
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
