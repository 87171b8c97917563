#include "platform/VideoFrame.h"

#include <cstring>

namespace kivo {

VideoFrame VideoFrame::allocate(int width, int height) {
    VideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.bytesPerRow = ((width * 4) + 63) & ~63;
    size_t size = size_t(frame.bytesPerRow) * size_t(height);
    frame.pixels = std::shared_ptr<uint8_t[]>(new uint8_t[size]);
    std::memset(frame.pixels.get(), 0, size);
    return frame;
}

}  // namespace kivo
