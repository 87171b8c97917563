#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QSize>

#include "platform/VideoFrame.h"

namespace kivo {

struct CameraFormat {
    std::string pixelFormat;  // the driver's four-character code, e.g. "YUYV", "MJPG"
    QSize size;
    friend bool operator==(const CameraFormat&, const CameraFormat&) = default;
};

struct CameraDevice {
    std::string id;                     // stable across restarts: the /dev/v4l/by-id name, else bus info
    std::string name;                   // shown to the user
    std::string path;                   // /dev/videoN
    std::vector<CameraFormat> formats;  // the ones we can decode
    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// A running camera delivering BGRA frames stamped on the host clock.
class CameraSource {
public:
    // Called on the camera's own thread for every frame.
    using FrameHandler = std::function<void(const VideoFrame&)>;

    virtual ~CameraSource() = default;
    // Picks the format nearest to preferredSize. Throws CaptureError with the
    // user's sentence when the camera is missing, refused or busy.
    virtual void start(QSize preferredSize, FrameHandler onFrame) = 0;
    virtual void stop() = 0;         // returns after the last callback
    virtual QSize size() const = 0;  // the running size; empty before start

    // Video capture devices present now; empty when there are none.
    static std::vector<CameraDevice> devices();
    // The camera with this ID (a device path works too); empty: the first one.
    static std::unique_ptr<CameraSource> open(const std::string& deviceID);
    // A moving test pattern at 30 frames a second, for checks and tests.
    static std::unique_ptr<CameraSource> synthetic();
};

}  // namespace kivo
