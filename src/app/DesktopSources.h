#pragma once

#include "app/CameraBubbleControl.h"
#include "app/SourceCatalog.h"

namespace kivo {

// The sources the desktop offers through Qt: its screens as displays (IDs in
// screen order, from 1). Windows, cameras and microphones come from the X11,
// PulseAudio and V4L2 lists of the capture layer once they are wired in;
// until then those lists are empty.
class DesktopSources : public SourceCatalog {
public:
    QCoro::Task<std::optional<ScreenContent>> readScreen() override;
    std::vector<DeviceInfo> cameras() override { return {}; }
    std::vector<DeviceInfo> microphones() override { return {}; }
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
