// The V4L2 camera source on a machine without a camera: the list is empty and
// opening fails with a reason instead of hanging or delivering nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/CameraSource.h"

using namespace kivo;

namespace {
bool anyVideoNode() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev", ec))
        if (e.path().filename().string().rfind("video", 0) == 0) return true;
    return false;
}
}  // namespace

TEST(V4l2CameraSource, WithoutACameraOpeningFailsWithItsReason) {
    if (anyVideoNode()) GTEST_SKIP() << "this machine has a video device";
    EXPECT_TRUE(CameraSource::devices().empty());
    auto source = CameraSource::make();
    try {
        source->open(std::nullopt, {{1920, 1080}});
        FAIL() << "opened a camera that does not exist";
    } catch (const CameraError& e) {
        EXPECT_STREQ(e.what(), "no camera found");
    }
    // Nothing opened: starting and stopping do nothing and return.
    source->start([](VideoFrame) { ADD_FAILURE() << "a frame from no camera"; });
    source->stop();
}
