#include "render/Resample.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kivo::Resample {

namespace {

// Per output column or row: the first source index and the weight (0...256)
// of the next one, pixel centres mapped onto pixel centres.
struct Axis {
    std::vector<int> index;
    std::vector<uint32_t> weight;
};

Axis axis(double start, double length, int outputs, int limit) {
    Axis a;
    a.index.resize(size_t(outputs));
    a.weight.resize(size_t(outputs));
    const double step = length / outputs;
    for (int i = 0; i < outputs; ++i) {
        const double s = std::clamp(start + (i + 0.5) * step - 0.5, 0.0, double(limit - 1));
        const int i0 = std::min(int(s), std::max(limit - 2, 0));
        a.index[size_t(i)] = i0;
        a.weight[size_t(i)] = limit > 1 ? uint32_t(std::lround((s - i0) * 256)) : 0;
    }
    return a;
}

}  // namespace

void bilinear(const QImage& source, const QRectF& window, QImage& into, const QRect& wanted) {
    const QRect target = wanted.intersected(into.rect());
    if (target.isEmpty() || source.isNull() || window.width() <= 0 || window.height() <= 0) return;
    // Columns and rows of the part of `wanted` that lies inside the picture.
    const double sx = window.width() / wanted.width(), sy = window.height() / wanted.height();
    const Axis cols =
        axis(window.x() + (target.x() - wanted.x()) * sx, target.width() * sx, target.width(), source.width());
    const Axis rows =
        axis(window.y() + (target.y() - wanted.y()) * sy, target.height() * sy, target.height(), source.height());
    const int width = target.width();
    const bool single = source.width() < 2;
    // The two source rows of the current output row, scaled across; when
    // enlarging, neighbouring output rows reuse them.
    std::vector<uint32_t> upper(static_cast<size_t>(width)), lower(static_cast<size_t>(width));
    int upperRow = -1, lowerRow = -1;
    // Per column the weights of its two source pixels, as SSE2 lanes
    // (first pixel's four channels, then the second's).
    std::vector<std::array<int16_t, 8>> lanes(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) {
        const auto w = int16_t(cols.weight[size_t(i)]), v = int16_t(256 - w);
        lanes[size_t(i)] = {v, v, v, v, w, w, w, w};
    }
    auto scaleRow = [&](int r, std::vector<uint32_t>& out) {
        const auto* line = reinterpret_cast<const uint32_t*>(source.constScanLine(r));
        if (single) {
            std::fill(out.begin(), out.end(), line[0]);
            return;
        }
        const __m128i zero = _mm_setzero_si128();
        const int* index = cols.index.data();
        const auto* weights = reinterpret_cast<const __m128i*>(lanes.data());
        auto* quads = reinterpret_cast<__m128i*>(out.data());
        int i = 0;
        // Two output pixels per register: each 16-bit lane holds a channel of
        // one of the pair of source pixels times its weight.
        for (; i + 4 <= width; i += 4) {
            __m128i sums[2];
            for (int h = 0; h < 2; ++h) {
                const int k = i + 2 * h;
                const __m128i both =
                    _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + index[k])),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + index[k + 1])));
                const __m128i first = _mm_mullo_epi16(_mm_unpacklo_epi8(both, zero), _mm_loadu_si128(weights + k));
                const __m128i second = _mm_mullo_epi16(_mm_unpackhi_epi8(both, zero), _mm_loadu_si128(weights + k + 1));
                sums[h] = _mm_srli_epi16(
                    _mm_add_epi16(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second)), 8);
            }
            _mm_storeu_si128(quads + i / 4, _mm_packus_epi16(sums[0], sums[1]));
        }
        for (; i < width; ++i) {
            const __m128i pair =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + index[i])), zero);
            const __m128i products = _mm_mullo_epi16(pair, _mm_loadu_si128(weights + i));
            const __m128i sum = _mm_srli_epi16(_mm_add_epi16(products, _mm_srli_si128(products, 8)), 8);
            out[size_t(i)] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
        }
    };
    const int lastRow = source.height() - 1;
    for (int j = 0; j < target.height(); ++j) {
        const int r0 = rows.index[size_t(j)], r1 = std::min(r0 + 1, lastRow);
        if (r0 != upperRow) {
            if (r0 == lowerRow) {
                std::swap(upper, lower);
                upperRow = r0;
                lowerRow = -1;
            } else {
                scaleRow(r0, upper);
                upperRow = r0;
            }
        }
        if (r1 != lowerRow) {
            scaleRow(r1, lower);
            lowerRow = r1;
        }
        // Byte by byte with 16-bit products, which vectorizes on any x86-64.
        uint8_t* out = into.scanLine(target.y() + j) + size_t(target.x()) * 4;
        const uint16_t w = uint16_t(rows.weight[size_t(j)]), v = uint16_t(256 - w);
        const auto* a = reinterpret_cast<const uint8_t*>(upper.data());
        const auto* b = reinterpret_cast<const uint8_t*>(lower.data());
        const size_t bytes = size_t(width) * 4;
        for (size_t k = 0; k < bytes; ++k) out[k] = uint8_t((uint16_t(a[k] * v) + uint16_t(b[k] * w)) >> 8);
    }
}

}  // namespace kivo::Resample
