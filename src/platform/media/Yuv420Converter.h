#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/VideoFrame.h"

namespace kivo {

// BGRA pictures (alpha ignored: they are opaque) into 8-bit 4:2:0, BT.709
// limited range, the matrix and range movies are tagged with. Luma per
// pixel; each chroma sample from a pair of pixels across and, down, either
// its own two rows (the mean of its 2 x 2 block: composed exports) or four
// rows weighted 1 3 3 1 (what swscale's bilinear path gives: a take). Edge
// pixels and rows stand in for those past an odd side. AVX2 where the
// processor has it, the same sums otherwise. One caller at a time: an object
// keeps the rows it has read for the chroma rows still to come.
class Yuv420Converter {
public:
    enum class Chroma { mean2x2, rows1331 };

    explicit Yuv420Converter(Chroma chroma) : chroma_(chroma) {}

    // Rows [top, top + rows) of a width x height picture (top even). planes
    // and strides: luma, Cb, Cr; each plane points at the band's first row
    // (luma row top, chroma row top / 2). Only the rows a band needs are
    // read: with rows1331, one above and one below it.
    void convert(const uint8_t* bgra, int bytesPerRow, int width, int height, int top, int rows,
                 uint8_t* const planes[3], const int strides[3]);

    // Turns a BGRA frame into a yuv420 frame over the same memory, 2 x 2
    // mean chroma (luma rows interleaved with chroma rows, so nothing is
    // allocated and nothing read is overwritten first). Keeps the size and
    // time. A frame that is not BGRA or not valid comes back as it was.
    static VideoFrame fromBgraInPlace(VideoFrame frame);
    // The same frame retagged as the yuv420 frame fromBgraInPlace makes of
    // it, its planes not written: for a caller that fills them itself. A
    // frame that is not BGRA or not valid comes back as it was.
    static VideoFrame planesInPlace(VideoFrame frame);

    // Sixteen 16-bit sums, aligned for vector loads.
    struct alignas(32) PairSums {
        int16_t values[16];
    };

private:
    // Bytes between luma rows in that layout: each luma row is followed by a
    // chroma row (Cb after even rows, Cr after odd ones).
    static size_t pairStride(int width, int bgraBytesPerRow);

    Chroma chroma_;
    std::vector<PairSums> scratch_;  // four rows of pair sums
};

}  // namespace kivo
