#pragma once

#include <cstdint>
#include <memory>

#include "platform/MediaTime.h"

namespace kivo {

// One picture in BGRA (premultiplied alpha, QImage::Format_ARGB32_Premultiplied
// byte order), shared between threads without copying: capture, camera,
// encoder and compositor all pass frames in this form.
struct VideoFrame {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::shared_ptr<uint8_t[]> pixels;  // bytesPerRow * height bytes; may come from a pool
    MediaTime time;                     // presentation time (host clock for capture, movie time after)

    bool isValid() const { return width > 0 && height > 0 && pixels != nullptr; }
    uint8_t* row(int y) const { return pixels.get() + size_t(y) * size_t(bytesPerRow); }

    // The longest side a frame may have (16K and a margin).
    static constexpr int kMaxSide = 16384;

    // A new frame with its own zeroed pixels, rows 64-byte aligned. Throws
    // std::invalid_argument for a side below 1 or above kMaxSide.
    static VideoFrame allocate(int width, int height);
};

}  // namespace kivo
