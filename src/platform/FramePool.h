#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/VideoFrame.h"

namespace kivo {

// Recycles the memory of pictures of one size: a frame handed out gives its
// memory back when its last holder lets go, so a steady stream of frames
// costs no allocations and no fresh pages. Any thread.
class FramePool : public std::enable_shared_from_this<FramePool> {
public:
    // Keeps at most `kept` idle buffers.
    static std::shared_ptr<FramePool> make(int kept = 16);

    // A frame of that size (rows 64-byte aligned like VideoFrame::allocate),
    // zeroed when asked. A new size drops the idle buffers of the old one.
    // recycled, when given, tells whether the memory is a buffer this pool
    // handed out before, which holds the picture last drawn in it unless
    // zeroed, rather than new memory.
    VideoFrame take(int width, int height, bool zeroed = true, bool* recycled = nullptr);

private:
    explicit FramePool(int kept) : kept_(kept) {}
    void give(uint8_t* pixels, size_t bytes);

    const int kept_;
    std::mutex mutex_;  // guards the fields below
    size_t bytes_ = 0;  // size of the buffers kept
    std::vector<std::unique_ptr<uint8_t[]>> idle_;
};

}  // namespace kivo
