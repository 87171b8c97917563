#pragma once

#include <cstdint>
#include <memory>

#include "platform/MediaTime.h"

namespace kivo {

// One picture in BGRA (premultiplied alpha, QImage::Format_ARGB32_Premultiplied
// byte order), shared between threads without copying: capture, camera,
// encoder and compositor all pass frames in this form. A movie's pictures on
// their way to a writer that only scales them may instead stay as decoded:
// 8-bit 4:2:0, BT.709 limited range (only readers asked for it give these).
struct VideoFrame {
    enum class Format { bgra, yuv420 };

    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::shared_ptr<uint8_t[]> pixels;  // bytesPerRow * height bytes; may come from a pool
    MediaTime time;                     // presentation time (host clock for capture, movie time after)

    // yuv420: `pixels` and `bytesPerRow` are the luma plane; the two chroma
    // planes (half the width and height, rounded up) live as long as `pixels`.
    Format format = Format::bgra;
    uint8_t* chroma[2] = {nullptr, nullptr};
    int chromaBytesPerRow[2] = {0, 0};

    // Pictures as decoded: the decoder's frame behind the pixels, and a test
    // of whether the decoder may still read them to decode others. Null for
    // pixels of the frame's own.
    const void* decoded = nullptr;
    bool (*decoderReads)(const void* decoded) = nullptr;

    bool isValid() const { return width > 0 && height > 0 && pixels != nullptr; }
    // Whether this holder may write the pixels: no other frame shares them
    // (none can start to: copies come from holders) and no decoder reads them.
    bool soleHolder() const { return pixels.use_count() == 1 && !(decoderReads && decoderReads(decoded)); }
    // A row of the BGRA picture, or of the luma plane.
    uint8_t* row(int y) const { return pixels.get() + size_t(y) * size_t(bytesPerRow); }

    // The longest side a frame may have (16K and a margin).
    static constexpr int kMaxSide = 16384;

    // A new frame with its own zeroed pixels, rows 64-byte aligned. Throws
    // std::invalid_argument for a side below 1 or above kMaxSide.
    static VideoFrame allocate(int width, int height);
};

}  // namespace kivo
