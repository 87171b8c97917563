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
        memory.assign(size_t(w) * size_t(h), 0);
        padded = QImage(reinterpret_cast<uint8_t*>(memory.data()), w, h, w * 4, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < source.height(); ++y)
            std::memcpy(padded.scanLine(dy + y) + size_t(dx) * 4, source.constScanLine(y), size_t(source.width()) * 4);
    }

    // Converted as if opaque: luma and chroma of the premultiplied colour
    // with the full offsets of black (16, and 128 for chroma), which the
    // transparent part of each pixel then gives back.
    Yuv420Converter converter(Yuv420Converter::Chroma::mean2x2);
    const int stride = int(out.bytesPerLine());
    uint8_t* const planes[3] = {out.scanLine(0), out.scanLine(2 * h), out.scanLine(2 * h) + w / 2};
    const int strides[3] = {stride, stride, stride};
    converter.convert(padded.constBits(), int(padded.bytesPerLine()), w, h, 0, h, planes, strides);
    auto alphas = [&](int y) { return reinterpret_cast<const uint32_t*>(padded.constScanLine(y)); };
    for (int y = 0; y < h; ++y) {
        const uint32_t* pixels = alphas(y);
        uint8_t* luma = out.scanLine(y);
        uint8_t* alpha = out.scanLine(h + y);
        for (int x = 0; x < w; ++x) {
            const auto a = uint16_t(pixels[x] >> 24);
            alpha[x] = uint8_t(a);
            luma[x] = toByte(luma[x] - times(16, uint16_t(255 - a)));
        }
    }
    for (int j = 0; j < h / 2; ++j) {
        const uint8_t* upper = out.constScanLine(h + 2 * j);
        const uint8_t* lower = out.constScanLine(h + 2 * j + 1);
        uint8_t* chroma = out.scanLine(2 * h + j);
        uint8_t* alpha = out.scanLine(2 * h + h / 2 + j);
        for (int i = 0; i < w / 2; ++i) {
            const auto a = uint16_t((upper[2 * i] + upper[2 * i + 1] + lower[2 * i] + lower[2 * i + 1] + 2) / 4);
            alpha[i] = uint8_t(a);
            chroma[i] = toByte(chroma[i] - times(128, uint16_t(255 - a)));
            chroma[w / 2 + i] = toByte(chroma[w / 2 + i] - times(128, uint16_t(255 - a)));
        }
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
