#include "platform/FramePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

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
    // Not zeroed: the old picture is still there, and the pool says so.
    bool recycled = false;
    VideoFrame kept = pool->take(64, 32, false, &recycled);
    EXPECT_EQ(kept.pixels.get(), memory);
    EXPECT_TRUE(recycled);
    EXPECT_EQ(kept.pixels[5], 9);

    // While it is held, the next is new memory; so is another size.
    pool->take(64, 32, false, &recycled);
    EXPECT_FALSE(recycled);
    VideoFrame other = pool->take(30, 20, true, &recycled);
    EXPECT_FALSE(recycled);
    EXPECT_EQ(other.width, 30);
    EXPECT_EQ(other.bytesPerRow, 128);
}

TEST(FramePool, FramesMayOutliveThePool) {
    auto pool = FramePool::make();
    std::weak_ptr<FramePool> watch = pool;
    VideoFrame kept = pool->take(16, 16);
    pool.reset();
    // A frame in flight doesn't keep the pool (and its idle buffers) alive.
    EXPECT_TRUE(watch.expired());
    const size_t bytes = size_t(kept.bytesPerRow) * size_t(kept.height);
    std::fill_n(kept.pixels.get(), bytes, uint8_t(0xAB));
    EXPECT_EQ(kept.pixels[bytes - 1], 0xAB);
    kept = {};  // freed, not returned
}

}  // namespace
}  // namespace kivo
