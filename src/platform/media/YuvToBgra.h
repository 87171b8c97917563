#pragma once

#include <cstdint>

#include "platform/VideoFrame.h"

namespace kivo {

// A rectangle of a decoded 4:2:0 picture (BT.709, limited range) as BGRA,
// converted as TrackReader converts whole pictures (swscale, chroma shared
// by each 2 x 2 block). A rectangle on even coordinates gives the very pixels
// the whole picture's conversion has there. Any thread: each keeps its own
// conversion contexts.
namespace YuvToBgra {

// swscale's vector loops write whole groups of pixels: a row of `width`
// pixels may be written up to the width rounded up to this many.
constexpr int kRowGroup = 64;

// Room a row needs for a width: the bytes past the width are scratch.
constexpr int roomFor(int width) {
    return (width + kRowGroup - 1) / kRowGroup * kRowGroup * 4;
}

// Writes the rectangle [x, x + width) x [y, y + height) of `yuv` (x and y
// even) to `bgra`, its first row at `bgra`, each row with roomFor(width)
// bytes. False when the frame is not 4:2:0, the rectangle leaves the
// picture, the rows have less room or swscale refuses it.
bool convert(const VideoFrame& yuv, int x, int y, int width, int height, uint8_t* bgra, int bytesPerRow);

}  // namespace YuvToBgra
}  // namespace kivo
