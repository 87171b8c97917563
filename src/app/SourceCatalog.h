#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "panels/RecordingChoices.h"

namespace kivo {

// The displays and windows the screen offers right now.
struct ScreenContent {
    std::vector<DisplayInfo> displays;
    std::vector<WindowInfo> windows;  // all top-level windows, unfiltered
};

// Where the application state gets its capture sources and devices. The real
// catalog reads the X server, PulseAudio and V4L2; tests hand in a fake.
// Main thread only.
class SourceCatalog {
public:
    virtual ~SourceCatalog() = default;
    // Nothing when the screen's content cannot be read (no usable display).
    virtual QCoro::Task<std::optional<ScreenContent>> readScreen() = 0;
    virtual std::vector<DeviceInfo> cameras() = 0;
    virtual std::vector<DeviceInfo> microphones() = 0;
};

// The windows a take may record: ordinary windows larger than 120 x 80
// points with a non-empty title that do not belong to the process ownPid,
// sorted by owner name (byte order, capitals first; no owner counts as "").
std::vector<WindowInfo> offeredWindows(std::vector<WindowInfo> all, int64_t ownPid);

}  // namespace kivo
