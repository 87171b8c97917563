/*
 * Runs a synthetic camera to check its frame sizes and times, then checks the sentences a user
 * gets for devices that are missing or give no usable picture. Frames arrive through the callback
 * handed to start(), which shares a vector with the polling test under one mutex.
 */
#include <mutex>

#include <gtest/gtest.h>

#include "doubles/FakeDesktop.h"
#include "platform/CameraSource.h"
#include "platform/CaptureError.h"
#include "platform/HostClock.h"

using namespace kivo;

TEST(SyntheticCamera, DeliversMovingFramesOnTheHostClock) {
    auto camera = CameraSource::synthetic();
    std::mutex mutex;  // guards frames
    std::vector<VideoFrame> frames;
    double before = HostClock::now();
    // The odd 321 by 181 asked for becomes 320 by 180, so the real size has to be read from size()
    // after start().
    camera->start(QSize(321, 181), [&](const VideoFrame& f) {
        std::lock_guard lock(mutex);
        frames.push_back(f);
    });
    EXPECT_EQ(camera->size(), QSize(320, 180));
    // The lock is taken afresh for each poll; held across the wait, it would keep the callback
    // from adding frames.
    ASSERT_TRUE(test::spinUntil([&] {
        std::lock_guard lock(mutex);
        return frames.size() >= 10;
    }));
    camera->stop();
    double after = HostClock::now();
    std::lock_guard lock(mutex);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].time, frames[i - 1].time);
    // The first frame may be stamped up to 10 ms before start() was called, but the last may not
    // lie after stop() returned.
    EXPECT_GE(frames.front().time.seconds(), before - 0.01);
    EXPECT_LE(frames.back().time.seconds(), after);
    EXPECT_EQ(frames.front().width, 320);
    const VideoFrame &a = frames[0], &b = frames.back();
    bool differs = false;
    // Goes through row(y) at 4 bytes a pixel, so padding at the end of a row is never compared.
    for (int y = 0; y < a.height && !differs; ++y) differs = memcmp(a.row(y), b.row(y), size_t(a.width) * 4) != 0;
    EXPECT_TRUE(differs) << "the pattern should move";
}

TEST(CameraSource, MissingOrUnusableDevicesGiveASentence) {
    EXPECT_NO_THROW(CameraSource::devices());
    try {
        CameraSource::open("usb-No_Such_Camera-video-index0");
        FAIL();
    } catch (const CaptureError& e) {
        EXPECT_STREQ(e.what(), "The camera isn't connected.");
    }
    struct Row {
        std::string path;
        std::string sentence;
    };
    for (const Row& r : {Row{"/dev/video-gone", "The camera isn't connected."},
                         Row{"/dev/null", "The camera gives no picture format this application can read."}}) {
        // Opening by path succeeds even with no device there, and the error comes from start();
        // the unknown id above already fails in open().
        auto camera = CameraSource::open(r.path);
        try {
            camera->start(QSize(640, 480), [](const VideoFrame&) {});
            FAIL() << r.path;
        } catch (const CaptureError& e) {
            EXPECT_EQ(e.what(), r.sentence);
        }
    }
}
