/*
 * Moves 32-bit pixels from grabbed blocks into a frame, row by row, with strides in bytes.
 * copyShaped() cuts each shape rectangle to the block and the destination, then leaves the pixels
 * to copy().
 */
#include "platform/linux/XcbBlit.h"

#include <algorithm>
#include <cstring>

namespace kivo::blit {

void copy(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, bool blend) {
    // Four pixels at a time for the opaque copy: a whole display passes
    // through here every tick.
    using Pixels4 = uint32_t __attribute__((vector_size(16)));
    const Pixels4 opaque = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    for (int y = 0; y < h; ++y) {
        auto* s = reinterpret_cast<const uint32_t*>(src + size_t(y) * srcStride);
        auto* d = reinterpret_cast<uint32_t*>(dst + size_t(y) * dstStride);
        if (!blend) {
            int x = 0;
            // A width of 10 takes two rounds of four, then two single pixels. memcpy is used
            // because rows needn't be 16-byte aligned.
            for (; x + 4 <= w; x += 4) {
                Pixels4 v;
                std::memcpy(&v, s + x, sizeof v);
                v |= opaque;
                std::memcpy(d + x, &v, sizeof v);
            }
            for (; x < w; ++x) d[x] = s[x] | 0xFF000000u;
            continue;
        }
        for (int x = 0; x < w; ++x) {
            uint32_t sp = s[x];
            uint32_t a = sp >> 24;
            if (a == 255) {
                d[x] = sp;
            } else if (a != 0) {
                uint32_t dp = d[x];
                uint32_t inv = 255 - a;
                // Premultiplied source over destination, red and blue in one multiplication.
                // Source 0x80800000 on 0xFF0000FF has inv 127: blue is (255 * 127 + 128) >> 8 =
                // 127, giving 0xFF80007F.
                uint32_t rb = (((dp & 0x00FF00FFu) * inv + 0x00800080u) >> 8) & 0x00FF00FFu;
                uint32_t g = (((dp & 0x0000FF00u) * inv + 0x00008000u) >> 8) & 0x0000FF00u;
                d[x] = (sp + rb + g) | 0xFF000000u;
            }
        }
    }
}

void copyShaped(const uint8_t* px, QRect grabbed, const std::vector<QRect>& shape, uint8_t* dst, int stride, QRect area,
                bool blend) {
    for (const QRect& part : shape) {
        QRect r = part.intersected(grabbed).intersected(area);
        if (r.isEmpty()) continue;
        // The block's rows are packed. With grabbed at (10, 20), 100 wide, and r at (12, 21), the
        // source starts at (1 * 100 + 2) * 4 = 408 bytes.
        copy(px + (size_t(r.y() - grabbed.y()) * grabbed.width() + (r.x() - grabbed.x())) * 4, grabbed.width() * 4,
             dst + size_t(r.y() - area.y()) * stride + size_t(r.x() - area.x()) * 4, stride, r.width(), r.height(),
             blend);
    }
}

void fillBlack(QRect area, uint8_t* dst, int stride) {
    for (int y = 0; y < area.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * stride);
        std::fill(row, row + area.width(), 0xFF000000u);
    }
}

}  // namespace kivo::blit
