#pragma once

#include <cstdint>

#include "platform/VideoFrame.h"

namespace kivo {

// Converts packed 4:2:2 YUYV (limited range, BT.601) into the frame's BGRA
// rows, opaque. src holds frame.height rows of srcStride bytes; a pair of
// pixels shares its U and V.
void yuyvToBgra(const uint8_t* src, int srcStride, VideoFrame& frame);

}  // namespace kivo
