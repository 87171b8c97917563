#include "render/YuvLayer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <immintrin.h>

#include "platform/Avx2.h"
#include "platform/media/Yuv420Converter.h"

namespace kivo::YuvLayer {

namespace {

// x * k / 255, rounded, for x and k in 0...255 (the painter's own
// rounding); in 16 bits, so the loops below run many samples a step.
inline uint16_t times(uint16_t x, uint16_t k) {
    const auto t = uint16_t(x * k + 128);
    return uint16_t((t + (t >> 8)) >> 8);
}

inline uint8_t toByte(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// times() on sixteen 16-bit lanes.
KIVO_AVX2 inline __m256i timesAvx2(__m256i x, __m256i k, __m256i half) {
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, k), half);
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// The unfaded blend thirty-two samples a step, with the same rounding. Most
// of a camera's layer is opaque picture or nothing at all: such steps only
// copy or skip (a transparent sample's premultiplied value is 0).
KIVO_AVX2 int blendOpaqueAvx2(const uint8_t* premultiplied, const uint8_t* alphas, int count, uint8_t* out) {
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi8(char(0xff));
    const __m256i max = _mm256_set1_epi16(255), half = _mm256_set1_epi16(128);
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alphas + i));
        if (_mm256_testz_si256(a, a)) continue;
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(premultiplied + i));
        auto* to = reinterpret_cast<__m256i*>(out + i);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, full)) == -1) {
            _mm256_storeu_si256(to, p);
            continue;
        }
        const __m256i f = _mm256_loadu_si256(to);
        const __m256i rest = _mm256_xor_si256(a, full);  // 255 - alpha
        const __m256i lo = _mm256_min_epu16(
            _mm256_add_epi16(_mm256_unpacklo_epi8(p, zero),
                             timesAvx2(_mm256_unpacklo_epi8(f, zero), _mm256_unpacklo_epi8(rest, zero), half)),
            max);
        const __m256i hi = _mm256_min_epu16(
            _mm256_add_epi16(_mm256_unpackhi_epi8(p, zero),
                             timesAvx2(_mm256_unpackhi_epi8(f, zero), _mm256_unpackhi_epi8(rest, zero), half)),
            max);
        _mm256_storeu_si256(to, _mm256_packus_epi16(lo, hi));
    }
    return i;
}

// One row: each sample becomes the layer's plus what its alpha lets through.
void blendRow(const uint8_t* premultiplied, const uint8_t* alphas, uint16_t opacity, int count, uint8_t* out) {
    if (opacity == 255) {
        for (int i = haveAvx2() ? blendOpaqueAvx2(premultiplied, alphas, count, out) : 0; i < count; ++i) {
            const auto v = uint16_t(premultiplied[i] + times(out[i], uint16_t(255 - alphas[i])));
            out[i] = uint8_t(std::min<uint16_t>(v, 255));
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const auto v =
            uint16_t(times(premultiplied[i], opacity) + times(out[i], uint16_t(255 - times(alphas[i], opacity))));
        out[i] = uint8_t(std::min<uint16_t>(v, 255));
    }
}

// One row of the layer: each pixel's alpha, and its luma (converted as if
// opaque) less the black offset its transparent part gives back.
void alphaAndLumaPlain(const uint32_t* pixels, int from, int count, uint8_t* alpha, uint8_t* luma) {
    for (int x = from; x < count; ++x) {
        const auto a = uint16_t(pixels[x] >> 24);
        alpha[x] = uint8_t(a);
        luma[x] = toByte(luma[x] - times(16, uint16_t(255 - a)));
    }
}

// times(k, 255 - a) for 32 alphas, k below 256: 16-bit products, packed back.
KIVO_AVX2 inline __m256i offsetGivenBack(__m256i a, __m256i k) {
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128);
    const __m256i rest = _mm256_xor_si256(a, _mm256_set1_epi8(char(0xff)));
    return _mm256_packus_epi16(timesAvx2(_mm256_unpacklo_epi8(rest, zero), k, half),
                               timesAvx2(_mm256_unpackhi_epi8(rest, zero), k, half));
}

// The same, thirty-two pixels a step: the offset taken off is at most the
// luma's own, so a saturating subtraction is the clamp.
KIVO_AVX2 void alphaAndLumaAvx2(const uint32_t* pixels, int count, uint8_t* alpha, uint8_t* luma) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7), sixteen = _mm256_set1_epi16(16);
    int x = 0;
    for (; x + 32 <= count; x += 32) {
        __m256i quarters[4];
        for (int q = 0; q < 4; ++q)
            quarters[q] =
                _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x + 8 * q)), 24);
        // Packing works per half: put the four-byte groups back in order.
        const __m256i a =
            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(_mm256_packus_epi32(quarters[0], quarters[1]),
                                                            _mm256_packus_epi32(quarters[2], quarters[3])),
                                        order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(alpha + x), a);
        auto* y = reinterpret_cast<__m256i*>(luma + x);
        _mm256_storeu_si256(y, _mm256_subs_epu8(_mm256_loadu_si256(y), offsetGivenBack(a, sixteen)));
    }
    alphaAndLumaPlain(pixels, x, count, alpha, luma);
}

// One row of blocks: their mean alpha from the two rows of pixel alphas, and
// their chroma less the offset their transparent part gives back.
void blockAlphaAndChromaPlain(const uint8_t* upper, const uint8_t* lower, int from, int count, uint8_t* alpha,
                              uint8_t* cb, uint8_t* cr) {
    for (int i = from; i < count; ++i) {
        const auto a = uint16_t((upper[2 * i] + upper[2 * i + 1] + lower[2 * i] + lower[2 * i + 1] + 2) / 4);
        alpha[i] = uint8_t(a);
        cb[i] = toByte(cb[i] - times(128, uint16_t(255 - a)));
        cr[i] = toByte(cr[i] - times(128, uint16_t(255 - a)));
    }
}

// The sums of sixteen neighbouring pairs of bytes.
KIVO_AVX2 inline __m256i pairSums(const uint8_t* at, __m256i ones) {
    return _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), ones);
}

// The same, thirty-two blocks a step.
KIVO_AVX2 void blockAlphaAndChromaAvx2(const uint8_t* upper, const uint8_t* lower, int count, uint8_t* alpha,
                                       uint8_t* cb, uint8_t* cr) {
    const __m256i ones = _mm256_set1_epi8(1), two = _mm256_set1_epi16(2), k = _mm256_set1_epi16(128);
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i means[2];
        for (int h = 0; h < 2; ++h) {
            means[h] = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(pairSums(upper + 2 * i + 32 * h, ones),
                                                                           pairSums(lower + 2 * i + 32 * h, ones)),
                                                          two),
                                         2);
        }
        const __m256i a = _mm256_permute4x64_epi64(_mm256_packus_epi16(means[0], means[1]), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(alpha + i), a);
        const __m256i back = offsetGivenBack(a, k);
        for (uint8_t* plane : {cb, cr}) {
            auto* c = reinterpret_cast<__m256i*>(plane + i);
            _mm256_storeu_si256(c, _mm256_subs_epu8(_mm256_loadu_si256(c), back));
        }
    }
    blockAlphaAndChromaPlain(upper, lower, i, count, alpha, cb, cr);
}

}  // namespace

QImage make(const QImage& picture, QPoint offset) {
    if (picture.isNull()) return {};
    const int dx = offset.x() & 1, dy = offset.y() & 1;
    const int w = (dx + picture.width() + 1) & ~1, h = (dy + picture.height() + 1) & ~1;
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(w, 3 * h, QImage::Format_Grayscale8);
    if (source.isNull() || out.isNull()) return {};
    // The picture on the frame's grid, transparent around it: the picture
    // itself when it lies there already, else a copy in memory this thread
    // keeps (a new picture would cost its pages once per camera frame).
    thread_local std::vector<uint32_t> memory;
    QImage padded = source;
    if (dx || dy || w != source.width() || h != source.height()) {
        memory.resize(size_t(w) * size_t(h));
        padded = QImage(reinterpret_cast<uint8_t*>(memory.data()), w, h, w * 4, QImage::Format_ARGB32_Premultiplied);
        // Only what the picture leaves uncovered is cleared: a row above, a
        // column either side, a row below.
        const int right = w - dx - source.width();
        for (int y = 0; y < h; ++y) {
            uint32_t* row = memory.data() + size_t(y) * size_t(w);
            if (y < dy || y >= dy + source.height()) {
                std::memset(row, 0, size_t(w) * 4);
                continue;
            }
            if (dx) row[0] = 0;
            std::memcpy(row + dx, source.constScanLine(y - dy), size_t(source.width()) * 4);
            if (right > 0) std::memset(row + dx + source.width(), 0, size_t(right) * 4);
        }
    }

    // Converted as if opaque: luma and chroma of the premultiplied colour
    // with the full offsets of black (16, and 128 for chroma), which the
    // transparent part of each pixel then gives back.
    Yuv420Converter converter(Yuv420Converter::Chroma::mean2x2);
    const int stride = int(out.bytesPerLine());
    uint8_t* const planes[3] = {out.scanLine(0), out.scanLine(2 * h), out.scanLine(2 * h) + w / 2};
    const int strides[3] = {stride, stride, stride};
    converter.convert(padded.constBits(), int(padded.bytesPerLine()), w, h, 0, h, planes, strides);
    const bool wide = haveAvx2();
    for (int y = 0; y < h; ++y) {
        const auto* pixels = reinterpret_cast<const uint32_t*>(padded.constScanLine(y));
        if (wide)
            alphaAndLumaAvx2(pixels, w, out.scanLine(h + y), out.scanLine(y));
        else
            alphaAndLumaPlain(pixels, 0, w, out.scanLine(h + y), out.scanLine(y));
    }
    for (int j = 0; j < h / 2; ++j) {
        const uint8_t* upper = out.constScanLine(h + 2 * j);
        const uint8_t* lower = out.constScanLine(h + 2 * j + 1);
        uint8_t* chroma = out.scanLine(2 * h + j);
        uint8_t* alpha = out.scanLine(2 * h + h / 2 + j);
        if (wide)
            blockAlphaAndChromaAvx2(upper, lower, w / 2, alpha, chroma, chroma + w / 2);
        else
            blockAlphaAndChromaPlain(upper, lower, 0, w / 2, alpha, chroma, chroma + w / 2);
    }
    return out;
}

void blend(const QImage& layer, QPoint at, double alpha, VideoFrame& planes) {
    if (layer.isNull() || layer.format() != QImage::Format_Grayscale8 || layer.height() % 3 ||
        planes.format != VideoFrame::Format::yuv420 || !planes.isValid() || (at.x() | at.y()) & 1)
        return;
    const auto opacity = uint16_t(std::clamp(alpha, 0.0, 1.0) * 255 + 0.5);
    if (opacity == 0) return;
    const int w = layer.width(), h = layer.height() / 3;
    // The part of the layer on the frame, in whole chroma blocks (the frame's sides are even or end in a half block).
    const int left = std::max(0, -at.x()), top = std::max(0, -at.y());
    const int right = std::min(w, planes.width - at.x()), bottom = std::min(h, planes.height - at.y());
    if (left >= right || top >= bottom) return;
    for (int y = top; y < bottom; ++y)
        blendRow(layer.constScanLine(y) + left, layer.constScanLine(h + y) + left, opacity, right - left,
                 planes.row(at.y() + y) + at.x() + left);
    const int chromaWidth = (planes.width + 1) / 2, chromaHeight = (planes.height + 1) / 2;
    const int cl = left / 2, ct = top / 2;
    const int cr = std::min(w / 2, chromaWidth - at.x() / 2), cb = std::min(h / 2, chromaHeight - at.y() / 2);
    if (cl >= cr || ct >= cb) return;
    for (int j = ct; j < cb; ++j) {
        const uint8_t* chroma = layer.constScanLine(2 * h + j);
        const uint8_t* alphas = layer.constScanLine(2 * h + h / 2 + j) + cl;
        for (int p = 0; p < 2; ++p) {
            uint8_t* out =
                planes.chroma[p] + size_t(at.y() / 2 + j) * size_t(planes.chromaBytesPerRow[p]) + at.x() / 2 + cl;
            blendRow(chroma + p * (w / 2) + cl, alphas, opacity, cr - cl, out);
        }
    }
}

}  // namespace kivo::YuvLayer
