#pragma once

#include "app/CameraBubbleControl.h"
#include "app/SourceCatalog.h"

namespace kivo {

// The desktop's sources: displays and windows read from the X server (off
// the main thread), microphones from the sound server, cameras from V4L2.
class DesktopSources : public SourceCatalog {
public:
    QCoro::Task<std::optional<ShareableContent>> readScreen() override;
    QCoro::Task<Devices> readDevices() override;
    std::vector<DeviceInfo> cameras() override;
    std::vector<DeviceInfo> microphones() override;
};

// Stands in for the camera bubble until the capture layer's bubble is wired
// in: shows nothing and reports access granted.
class NoCameraBubble : public CameraBubbleControl {
public:
    QCoro::Task<bool> show(CameraLook, std::optional<std::string>) override { co_return true; }
    void hide() override {}
    std::optional<uint32_t> windowID() const override { return std::nullopt; }
};

}  // namespace kivo
