/*
 * Converts an even-aligned rectangle of a 4:2:0 frame to BGRA by pointing swscale straight at the
 * rectangle inside the frame's planes, so no plane is cropped or copied first. Each thread keeps
 * twelve conversion contexts keyed by size, and a thirteenth size replaces the one used longest
 * ago. A refused frame or rectangle returns false before any pixel is written.
 */
#include "platform/media/YuvToBgra.h"

#include <array>

#include "platform/media/Ffmpeg.h"

namespace kivo::YuvToBgra {

namespace {

// The rectangles of a frame come in a few sizes (the pointer, the corners,
// the camera, a caption): a context each, so none is made again per frame.
struct Contexts {
    struct Entry {
        int width = 0, height = 0;
        ffmpeg::Sws sws;
        // Clock value of the last use; an unfilled slot stays at 0 and so is taken before any
        // filled one.
        uint64_t used = 0;
    };
    std::array<Entry, 12> entries;
    uint64_t clock = 0;

    SwsContext* get(int width, int height) {
        Entry* oldest = &entries[0];
        for (Entry& e : entries) {
            if (e.sws && e.width == width && e.height == height) {
                e.used = ++clock;
                return e.sws.get();
            }
            if (e.used < oldest->used) oldest = &e;
        }
        // Frees the replaced context. If none can be made, the slot keeps its old size, which is
        // why the lookup tests sws first.
        oldest->sws.reset(sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!oldest->sws) return nullptr;
        sws_setColorspaceDetails(oldest->sws.get(), sws_getCoefficients(SWS_CS_ITU709), 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        oldest->width = width;
        oldest->height = height;
        oldest->used = ++clock;
        return oldest->sws.get();
    }
};

}  // namespace

bool convert(const VideoFrame& yuv, int x, int y, int width, int height, uint8_t* bgra, int bytesPerRow) {
    if (!yuv.isValid() || yuv.format != VideoFrame::Format::yuv420 || !yuv.chroma[0] || !yuv.chroma[1]) return false;
    // Each chroma sample covers 2 x 2 pixels, so an odd x or y would start in the middle of one.
    if (x < 0 || y < 0 || (x | y) & 1 || width <= 0 || height <= 0 || x + width > yuv.width ||
        y + height > yuv.height || bytesPerRow < roomFor(width))
        return false;
    thread_local Contexts contexts;
    SwsContext* sws = contexts.get(width, height);
    if (!sws) return false;
    // For x = 6, y = 4 luma starts at row 4, byte 6, and chroma at row 2, byte 3.
    const uint8_t* planes[3] = {yuv.row(y) + x,
                                yuv.chroma[0] + size_t(y / 2) * size_t(yuv.chromaBytesPerRow[0]) + x / 2,
                                yuv.chroma[1] + size_t(y / 2) * size_t(yuv.chromaBytesPerRow[1]) + x / 2};
    const int strides[3] = {yuv.bytesPerRow, yuv.chromaBytesPerRow[0], yuv.chromaBytesPerRow[1]};
    uint8_t* out[1] = {bgra};
    const int outStrides[1] = {bytesPerRow};
    return sws_scale(sws, planes, strides, 0, height, out, outStrides) == height;
}

}  // namespace kivo::YuvToBgra
