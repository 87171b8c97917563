#pragma once

#include <QSize>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/CameraSource.h"

namespace kivo::test {

// A camera with a known picture: its left half one colour, its right half
// another (so mirroring and cropping show in the pixels), at a steady rate
// stamped on the host clock. It can refuse to start as a busy or forbidden
// camera does. What happened to it is counted in a record shared with the
// test, which outlives the source.
class FakeCameraSource : public CameraSource {
public:
    struct Record {
        std::atomic<int> opens{0};   // sources made by opener()
        std::atomic<int> starts{0};  // successful starts
        std::atomic<bool> running{false};
        std::mutex mutex;  // guards lastID, lastPreferred
        std::string lastID;
        QSize lastPreferred;
    };
    struct Options {
        QSize size{1280, 720};
        uint32_t left = 0xFF20C040;   // ARGB: green
        uint32_t right = 0xFFE03030;  // ARGB: red
        bool refuse = false;          // start() throws CaptureError
        std::string knownID;          // non-empty: the opener throws for any other non-empty ID
        bool noneConnected = false;   // the opener throws NoCameraError
    };

    FakeCameraSource(Options options, std::shared_ptr<Record> record);
    ~FakeCameraSource() override;

    void start(QSize preferredSize, FrameHandler onFrame) override;
    void stop() override;
    QSize size() const override;

    // An opener for CameraBubble that makes fake sources and counts them.
    static std::function<std::unique_ptr<CameraSource>(const std::string&)> opener(Options options,
                                                                                   std::shared_ptr<Record> record);

private:
    Options options_;
    std::shared_ptr<Record> record_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> started_{false};
    std::thread thread_;
};

}  // namespace kivo::test
