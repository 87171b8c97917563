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

// Writes the rectangle [x, x + width) x [y, y + height) of `yuv` (x and y
// even) to `bgra`, its first row at `bgra`. False when the frame is not
// 4:2:0, the rectangle leaves the picture or swscale refuses it.
bool convert(const VideoFrame& yuv, int x, int y, int width, int height, uint8_t* bgra, int bytesPerRow);

}  // namespace YuvToBgra
}  // namespace kivo
