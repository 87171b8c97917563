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

    // A new frame with its own zeroed pixels, rows 64-byte aligned.
    static VideoFrame allocate(int width, int height);
};

}  // namespace kivo
