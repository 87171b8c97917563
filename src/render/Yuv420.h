#pragma once

#include <cstdint>

#include "platform/VideoFrame.h"

// Composed BGRA pictures turned into the encoder's 8-bit 4:2:0 (BT.709,
// limited range: the matrix and range the movie is tagged with) on the
// compositor's own threads, so the writer only copies planes.
namespace kivo::Yuv420 {

// One pair of BGRA rows (alpha ignored: composed frames are opaque) into two
// luma rows and one row of each chroma plane, every chroma sample the mean of
// its 2 x 2 block. For the last row of an odd height, pass the same row twice
// and the same luma row twice. An odd width's last chroma sample covers one
// column. Rows may not overlap the outputs.
void convertRows(const uint8_t* bgra0, const uint8_t* bgra1, int width, uint8_t* luma0, uint8_t* luma1, uint8_t* cb,
                 uint8_t* cr);

// Turns a BGRA frame into a yuv420 frame over the same memory (luma rows
// interleaved with chroma rows, so nothing is allocated and nothing read is
// overwritten first). Keeps the size and time. A frame that is not BGRA or
// not valid comes back as it was.
VideoFrame fromBgraInPlace(VideoFrame frame);

}  // namespace kivo::Yuv420
