#pragma once

#include "app/CameraBubbleControl.h"
#include "app/SourceCatalog.h"

namespace kivo {

// The desktop's sources: displays and windows read from the X server (off
// the main thread), microphones from the sound server. Cameras join when the
// camera device list is wired in; until then that list is empty.
class DesktopSources : public SourceCatalog {
public:
    QCoro::Task<std::optional<ShareableContent>> readScreen() override;
    std::vector<DeviceInfo> cameras() override { return {}; }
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
