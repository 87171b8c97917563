/*
 * Lends out picture memory whose deleter brings it back: take() pops an idle buffer or allocates
 * one, and give() gets it when the last holder lets go. The lock covers only the idle list and its
 * size, so allocating and clearing happen outside it.
 */
#include "platform/FramePool.h"

#include <cstring>

namespace kivo {

std::shared_ptr<FramePool> FramePool::make(int kept) {
    return std::shared_ptr<FramePool>(new FramePool(kept));
}

VideoFrame FramePool::take(int width, int height, bool zeroed, bool* recycled) {
    VideoFrame frame;
    frame.width = width;
    frame.height = height;
    // Rounds the row up to a multiple of 64: a width of 100 gives 400, plus 63 is 463, masked to
    // 448.
    frame.bytesPerRow = ((width * 4) + 63) & ~63;
    const size_t bytes = size_t(frame.bytesPerRow) * size_t(height);
    std::unique_ptr<uint8_t[]> memory;
    {
        std::lock_guard lock(mutex_);
        if (bytes != bytes_) {
            idle_.clear();
            bytes_ = bytes;
        }
        if (!idle_.empty()) {
            memory = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (recycled) *recycled = memory != nullptr;
    if (!memory) memory.reset(new uint8_t[bytes]);
    if (zeroed) std::memset(memory.get(), 0, bytes);
    // Held weakly, so frames still in use don't keep the pool alive; one that outlives it frees
    // its own memory.
    std::weak_ptr<FramePool> pool = weak_from_this();
    frame.pixels = std::shared_ptr<uint8_t[]>(memory.release(), [pool, bytes](uint8_t* pixels) {
        if (auto owner = pool.lock())
            owner->give(pixels, bytes);
        else
            delete[] pixels;
    });
    return frame;
}

void FramePool::give(uint8_t* pixels, size_t bytes) {
    std::unique_ptr<uint8_t[]> memory(pixels);
    std::lock_guard lock(mutex_);
    // A buffer of an older size, or one too many, is freed by `memory`, after the lock declared
    // below it has been released.
    if (bytes == bytes_ && int(idle_.size()) < kept_) idle_.push_back(std::move(memory));
}

}  // namespace kivo
