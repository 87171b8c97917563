#pragma once

#include <atomic>
#include <thread>

#include "platform/CameraSource.h"

namespace kivo {

// A V4L2 camera through libv4l2, which converts whatever the device sends
// (YUYV, MJPEG …) to BGR24; frames are widened to BGRA on the capture thread.
class V4l2CameraSource : public CameraSource {
public:
    V4l2CameraSource() = default;
    ~V4l2CameraSource() override;

    CameraFormat open(const std::optional<std::string>& deviceID,
                      const std::vector<std::pair<int, int>>& sizes) override;
    void start(FrameHandler onFrame) override;
    void stop() override;

private:
    struct Buffer {
        void* start = nullptr;
        size_t length = 0;
    };
    void close();
    void loop(FrameHandler onFrame);

    // Touched by the caller's thread while no capture thread runs; the
    // capture thread only reads them between start() and stop().
    int fd_ = -1;
    int width_ = 0, height_ = 0, bytesPerLine_ = 0;
    std::vector<Buffer> buffers_;

    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kivo
