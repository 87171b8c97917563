#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "panels/RecordingChoices.h"

namespace kivo {

// Where the application state gets its capture sources and devices. The real
// catalog reads the X server, PulseAudio and V4L2; tests hand in a fake.
// Called from the main thread.
class SourceCatalog {
public:
    struct Devices {
        std::vector<DeviceInfo> cameras;
        std::vector<DeviceInfo> microphones;
    };

    virtual ~SourceCatalog() = default;
    // Nothing when the screen's content cannot be read (no usable display).
    virtual QCoro::Task<std::optional<ShareableContent>> readScreen() = 0;
    // Both device lists. The desktop reads them on a worker (device queries
    // and a sound server round trip can hang); by default, cameras() and
    // microphones() on the caller's thread.
    virtual QCoro::Task<Devices> readDevices();
    // Blocking reads of one list each.
    virtual std::vector<DeviceInfo> cameras() = 0;
    virtual std::vector<DeviceInfo> microphones() = 0;
};

// The windows a take may record: ordinary windows (layer 0) larger than
// 120 x 80 points with a non-empty title that do not belong to the process
// ownPid (an unknown process is not ours), sorted by application name (byte
// order, capitals first; no name counts as "").
std::vector<WindowInfo> offeredWindows(std::vector<WindowInfo> all, int64_t ownPid);

}  // namespace kivo
