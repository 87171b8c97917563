#include "platform/media/FramePool.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(FramePool, MemoryComesBackForTheNextFrameOfTheSameSize) {
    auto pool = FramePool::make(2);
    VideoFrame first = pool->take(64, 32);
    EXPECT_EQ(first.bytesPerRow, 256);
    uint8_t* memory = first.pixels.get();
    first.pixels[5] = 7;
    first = {};
    VideoFrame again = pool->take(64, 32);
    EXPECT_EQ(again.pixels.get(), memory);
    EXPECT_EQ(again.pixels[5], 0);  // zeroed by default
    again.pixels[5] = 9;
    again = {};
    EXPECT_EQ(pool->take(64, 32, false).pixels.get(), memory);

    // Another size is fresh memory of that size.
    VideoFrame other = pool->take(30, 20);
    EXPECT_EQ(other.width, 30);
    EXPECT_EQ(other.bytesPerRow, 128);
}

TEST(FramePool, FramesMayOutliveThePool) {
    VideoFrame kept;
    {
        auto pool = FramePool::make();
        kept = pool->take(16, 16);
    }
    kept.pixels[0] = 1;
    kept = {};  // freed, not returned
    SUCCEED();
}

}  // namespace
}  // namespace kivo
