/*
 * Allocates a zeroed BGRA picture whose pixels are shared by copies of the frame and freed with
 * the last holder.
 */
#include "platform/VideoFrame.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace kivo {

VideoFrame VideoFrame::allocate(int width, int height) {
    // Sizes come from devices and files: checked before any arithmetic.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        throw std::invalid_argument("A picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                    " pixels can't be held.");
    VideoFrame frame;
    frame.width = width;
    frame.height = height;
    // Rounds up to a multiple of 64: width 100 needs 400 bytes and gets 448. The largest side
    // gives 65536, which fits bytesPerRow.
    const int64_t rowBytes = (int64_t(width) * 4 + 63) & ~int64_t(63);
    frame.bytesPerRow = int(rowBytes);
    const size_t size = size_t(rowBytes) * size_t(height);
    frame.pixels = std::shared_ptr<uint8_t[]>(new uint8_t[size]);
    std::memset(frame.pixels.get(), 0, size);
    return frame;
}

}  // namespace kivo
