#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/VideoFrame.h"

namespace kivo {

// A video capture device as the pickers list it.
struct CameraDevice {
    std::string uniqueID;  // stable across launches (the V4L2 bus info and card)
    std::string name;      // the device's own name

    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// What an opened camera delivers.
struct CameraFormat {
    int width = 0;
    int height = 0;
    std::string deviceName;  // "none" never occurs: an open camera has a name
    std::string sizeName;    // the capture size in use, e.g. "1920x1080"

    friend bool operator==(const CameraFormat&, const CameraFormat&) = default;
};

// A camera that cannot be opened: missing, busy or not accessible. what() is
// the log's reason, not a sentence for the user (the caller shows its own).
class CameraError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One camera session: open a device, deliver frames, stop. The calls block
// (device I/O) and belong on a worker queue, never on the main thread; one
// thread at a time.
class CameraSource {
public:
    using FrameHandler = std::function<void(VideoFrame frame)>;
    virtual ~CameraSource() = default;

    // Opens the camera with the given unique ID, or the first camera when the
    // ID is nothing or names no present camera. `sizes` is a ladder of wanted
    // capture sizes (width, height), best first; the first one the camera
    // offers is taken, otherwise its largest size. Closes what was open
    // before. Throws CameraError when no camera can be opened.
    virtual CameraFormat open(const std::optional<std::string>& deviceID,
                              const std::vector<std::pair<int, int>>& sizes) = 0;

    // Delivers BGRA frames stamped on the host clock, on the source's own
    // thread, until stop() returns. Without an open camera nothing arrives.
    virtual void start(FrameHandler onFrame) = 0;
    // Returns after the last callback; the camera stays open for start().
    virtual void stop() = 0;

    // The V4L2 cameras present now, in device-node order.
    static std::vector<CameraDevice> devices();
    // The V4L2 source.
    static std::unique_ptr<CameraSource> make();
};

}  // namespace kivo
