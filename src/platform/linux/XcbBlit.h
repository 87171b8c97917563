#pragma once

#include <cstdint>
#include <vector>

#include <QRect>

// The pixel loops of the capture: blocks of 32-bit pixels as the X server
// grabs them (BGRA byte order; the alpha byte of a depth-24 drawable means
// nothing) into a frame.
namespace kivo::blit {

// Copies a w x h block. Opaque sources get alpha 255; sources with an alpha
// channel (depth 32) are blended over what is there.
void copy(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, bool blend);

// Copies the parts of a grabbed block that lie inside a window's shape. The
// block covers `grabbed`; the shape's rectangles and the destination `area`
// (whose rows are `stride` bytes apart) are in the same coordinate space.
// A window's pixmap still holds whatever was there before the window took
// its shape (often an old picture of the screen), and the screen never shows
// it: neither may the frames.
void copyShaped(const uint8_t* px, QRect grabbed, const std::vector<QRect>& shape, uint8_t* dst, int stride, QRect area,
                bool blend);

// Fills area.size() pixels at dst with opaque black.
void fillBlack(QRect area, uint8_t* dst, int stride);

}  // namespace kivo::blit
