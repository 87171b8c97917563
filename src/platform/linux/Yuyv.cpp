/*
 * Turns each four-byte group Y U Y V into two BGRA pixels, using integer arithmetic scaled by 256.
 */
#include "platform/linux/Yuyv.h"

#include <cstddef>

namespace kivo {

void yuyvToBgra(const uint8_t* src, int srcStride, VideoFrame& frame) {
    auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t* s = src + size_t(y) * size_t(srcStride);
        uint8_t* d = frame.row(y);
        for (int x = 0; x + 1 < frame.width; x += 2, s += 4, d += 8) {
            int u = s[1] - 128, v = s[3] - 128;
            for (int i = 0; i < 2; ++i) {
                // Luma 16 is black and 235 white: with neutral chroma, 235 gives (219 * 298 + 128)
                // >> 8 = 255. Adding 128 rounds to nearest.
                int c = (s[i * 2] - 16) * 298;
                d[i * 4 + 0] = clamp((c + 516 * u + 128) >> 8);
                d[i * 4 + 1] = clamp((c - 100 * u - 208 * v + 128) >> 8);
                d[i * 4 + 2] = clamp((c + 409 * v + 128) >> 8);
                d[i * 4 + 3] = 255;
            }
        }
    }
}

}  // namespace kivo
