#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/CameraSource.h"

namespace kivo {

// A camera for machines without one (tests, the self-test): a known picture
// at a steady rate, stamped on the host clock. The picture is a vertical
// split, left half `left`, right half `right` (BGRA bytes), so mirroring and
// cropping can be seen in the pixels.
class SyntheticCameraSource : public CameraSource {
public:
    struct Options {
        int width = 1280;
        int height = 720;
        double framesPerSecond = 30;
        uint32_t left = 0xFF20C040;   // ARGB: green
        uint32_t right = 0xFFE03030;  // ARGB: red
        bool refuse = false;          // open() fails as a busy or forbidden camera does
    };

    SyntheticCameraSource();
    explicit SyntheticCameraSource(Options options);
    ~SyntheticCameraSource() override;

    CameraFormat open(const std::optional<std::string>& deviceID,
                      const std::vector<std::pair<int, int>>& sizes) override;
    void start(FrameHandler onFrame) override;
    void stop() override;

    // Any thread: how often open() was called, and the last ladder it got.
    int openCount() const;
    std::vector<std::pair<int, int>> lastSizes() const;
    bool running() const;

    static constexpr const char* deviceName = "Synthetic Camera";

private:
    Options options_;
    mutable std::mutex mutex_;  // guards opens_, lastSizes_, opened_
    int opens_ = 0;
    std::vector<std::pair<int, int>> lastSizes_;
    bool opened_ = false;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace kivo
