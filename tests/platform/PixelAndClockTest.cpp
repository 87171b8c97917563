// The camera's YUYV conversion and the sound input's time stamps: pure
// functions of the Linux layer, checked without a device.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/linux/SampleClock.h"
#include "platform/linux/Yuyv.h"

using namespace kivo;

namespace {

using Bgra = std::array<uint8_t, 4>;

Bgra pixelAt(const VideoFrame& f, int x, int y) {
    const uint8_t* p = f.row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(YuyvToBgra, ConvertsLimitedRangeBt601WithSharedChroma) {
    struct Row {
        const char* name;
        std::array<uint8_t, 4> yuyv;  // Y0 U Y1 V
        Bgra first, second;
    };
    const Row rows[] = {
        {"black", {16, 128, 16, 128}, {0, 0, 0, 255}, {0, 0, 0, 255}},
        {"white", {235, 128, 235, 128}, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"grey", {126, 128, 126, 128}, {128, 128, 128, 255}, {128, 128, 128, 255}},
        // U and V in their own places: swapping them would give blue.
        {"red", {81, 90, 81, 240}, {0, 0, 255, 255}, {0, 0, 255, 255}},
        // Each pixel its own luma, the pair one chroma.
        {"black then white", {16, 128, 235, 128}, {0, 0, 0, 255}, {255, 255, 255, 255}},
        // Out-of-range sums clamp instead of wrapping around.
        {"above the top", {200, 200, 200, 128}, {255, 186, 214, 255}, {255, 186, 214, 255}},
        {"below black", {0, 128, 0, 128}, {0, 0, 0, 255}, {0, 0, 0, 255}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VideoFrame frame = VideoFrame::allocate(2, 1);
        yuyvToBgra(r.yuyv.data(), 4, frame);
        EXPECT_EQ(pixelAt(frame, 0, 0), r.first);
        EXPECT_EQ(pixelAt(frame, 1, 0), r.second);
    }
}

TEST(YuyvToBgra, ReadsEachRowAtItsStride) {
    // Two rows of one pixel pair, each followed by four bytes of padding the
    // driver may add; the padding is never read as a picture.
    const uint8_t source[] = {16,  128, 16,  128, 235, 128, 235, 128,  //
                              235, 128, 235, 128, 16,  128, 16,  128};
    VideoFrame frame = VideoFrame::allocate(2, 2);
    yuyvToBgra(source, 8, frame);
    EXPECT_EQ(pixelAt(frame, 1, 0), (Bgra{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(frame, 0, 1), (Bgra{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(frame, 1, 1), (Bgra{255, 255, 255, 255}));
}

TEST(SampleClock, RunsOnEvenlyAndReanchorsOnlyBeyondTheTolerance) {
    struct Step {
        double measured;
        int64_t frames;
        double stamp;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    // 480 samples at 48 kHz last 10 ms.
    const Row rows[] = {
        {"the first chunk anchors on its measurement", {{10.0, 480, 10.0}}},
        {"jitter inside the tolerance is ignored",
         {{10.0, 480, 10.0}, {10.0101, 480, 10.01}, {10.035, 480, 10.02}, {10.0101, 480, 10.03}}},
        {"a late chunk past the tolerance re-anchors, later ones run on from there",
         {{10.0, 480, 10.0}, {10.0301, 480, 10.0301}, {10.04, 480, 10.0401}}},
        {"just inside and just outside the tolerance",
         {{10.0, 480, 10.0}, {10.0299, 480, 10.01}, {10.001, 480, 10.02}, {10.0501, 480, 10.0501}}},
        {"a clock that jumps back re-anchors", {{10.0, 480, 10.0}, {5.0, 480, 5.0}, {5.01, 480, 5.01}}},
        {"chunks of any length", {{1.0, 4800, 1.0}, {1.1, 960, 1.1}, {1.12, 1, 1.12}, {1.0, 1, 1.0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SampleClock clock(48000);
        for (size_t i = 0; i < r.steps.size(); ++i) {
            const Step& s = r.steps[i];
            EXPECT_NEAR(clock.stamp(s.measured, s.frames), s.stamp, 1e-9) << "step " << i;
        }
    }
}
