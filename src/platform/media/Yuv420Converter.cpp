#include "platform/media/Yuv420Converter.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/Avx2.h"

namespace kivo {

namespace {

// BT.709 into limited range in 15-bit fixed point: luma 16...235, chroma
// 16...240 around 128. Each chroma row sums to zero, so greys keep 128; the
// luma row sums to 219/255, so white lands on 235.
constexpr int kYR = 5983, kYG = 20127, kYB = 2032;
constexpr int kUR = -3298, kUG = -11094, kUB = 14392;
constexpr int kVR = 14392, kVG = -13073, kVB = -1319;
constexpr int kLumaBias = (16 << 15) + (1 << 14);

using Chroma = Yuv420Converter::Chroma;

// Chroma sums weigh 2 pixels across times the filter's rows down: 2 (a
// shift of 2 more bits) or 1 + 3 + 3 + 1 (4 more).
constexpr int chromaShift(Chroma c) {
    return c == Chroma::mean2x2 ? 15 + 2 : 15 + 4;
}
constexpr int chromaBias(Chroma c) {
    return (128 << chromaShift(c)) + (1 << (chromaShift(c) - 1));
}

inline uint8_t clampByte(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

void lumaTail(const uint8_t* row, int from, int width, uint8_t* y) {
    for (int x = from; x < width; ++x) {
        const uint8_t* p = row + size_t(x) * 4;
        y[x] = clampByte((kYB * p[0] + kYG * p[1] + kYR * p[2] + kLumaBias) >> 15);
    }
}

// Chroma samples [from, (width + 1) / 2) of one chroma row from its four
// rows (above, its two, below), weighted by the filter.
template <Chroma filter>
void chromaTail(const uint8_t* const rows[4], int from, int width, uint8_t* u, uint8_t* v) {
    static constexpr int weights[4] = {filter == Chroma::rows1331 ? 1 : 0, filter == Chroma::rows1331 ? 3 : 1,
                                       filter == Chroma::rows1331 ? 3 : 1, filter == Chroma::rows1331 ? 1 : 0};
    for (int cx = from; 2 * cx < width; ++cx) {
        const int x0 = 2 * cx, x1 = std::min(2 * cx + 1, width - 1);
        int b = 0, g = 0, r = 0;
        for (int i = 0; i < 4; ++i) {
            if (!weights[i]) continue;
            const uint8_t* p0 = rows[i] + size_t(x0) * 4;
            const uint8_t* p1 = rows[i] + size_t(x1) * 4;
            b += weights[i] * (p0[0] + p1[0]);
            g += weights[i] * (p0[1] + p1[1]);
            r += weights[i] * (p0[2] + p1[2]);
        }
        u[cx] = clampByte((kUB * b + kUG * g + kUR * r + chromaBias(filter)) >> chromaShift(filter));
        v[cx] = clampByte((kVB * b + kVG * g + kVR * r + chromaBias(filter)) >> chromaShift(filter));
    }
}

KIVO_AVX2 inline __m256i lumaOf8(__m256i px, __m256i coefficients, __m256i bias) {
    const __m256i zero = _mm256_setzero_si256();
    // Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7 as 16-bit B G R A; each multiply-add
    // gives B*cb + G*cg and R*cr per pixel, and the pairwise add puts the
    // eight sums back in pixel order.
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(px, zero), coefficients);
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(px, zero), coefficients);
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(lo, hi), bias), 15);
}

// The channel sums of four horizontal pixel pairs, as 16-bit B G R A per
// pair: pairs (0,1) (2,3) | (4,5) (6,7).
KIVO_AVX2 inline __m256i pairSums(__m256i px) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i lo = _mm256_unpacklo_epi8(px, zero);
    __m256i hi = _mm256_unpackhi_epi8(px, zero);
    lo = _mm256_add_epi16(lo, _mm256_srli_si256(lo, 8));
    hi = _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8));
    return _mm256_unpacklo_epi64(lo, hi);
}

// One row's luma (when y is given) and pair sums, for its columns in whole
// blocks of sixteen; the source is read once for both.
KIVO_AVX2 void lumaAndPairsAvx2(const uint8_t* row, int blocks, uint8_t* y, __m256i* pairs) {
    const __m256i yc = _mm256_setr_epi16(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
    const __m256i bias = _mm256_set1_epi32(kLumaBias);
    for (int i = 0; i < blocks; ++i) {
        const auto* s = reinterpret_cast<const __m256i*>(row + size_t(i) * 64);
        const __m256i p0 = _mm256_loadu_si256(s), p1 = _mm256_loadu_si256(s + 1);
        _mm256_store_si256(pairs + 2 * i, pairSums(p0));
        _mm256_store_si256(pairs + 2 * i + 1, pairSums(p1));
        if (!y) continue;
        const __m256i a = lumaOf8(p0, yc, bias), b = lumaOf8(p1, yc, bias);
        // Sixteen bytes in pixel order: the packs interleave the lanes.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + size_t(i) * 16),
                         _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    }
}

// One chroma row, for whole blocks of sixteen columns, from the pair sums of
// its four rows (the outer two unread by the 2 x 2 mean).
template <Chroma filter>
KIVO_AVX2 void chromaFromPairsAvx2(const __m256i* const rows[4], int blocks, uint8_t* u, uint8_t* v) {
    const __m256i uc = _mm256_setr_epi16(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
    const __m256i vc = _mm256_setr_epi16(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
    const __m256i bias = _mm256_set1_epi32(chromaBias(filter));
    // Chroma comes out as u0 u1 u4 u5 v0 v1 v4 v5 | u2 u3 u6 u7 v2 v3 v6 v7:
    // the dwords gathered, then the bytes put in order.
    const __m256i gather = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    const __m128i order = _mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
    for (int i = 0; i < 2 * blocks; i += 2) {
        __m256i weighed[2];
        for (int k = 0; k < 2; ++k) {
            const __m256i middle =
                _mm256_add_epi16(_mm256_load_si256(rows[1] + i + k), _mm256_load_si256(rows[2] + i + k));
            if constexpr (filter == Chroma::rows1331)
                weighed[k] = _mm256_add_epi16(
                    _mm256_add_epi16(_mm256_load_si256(rows[0] + i + k), _mm256_load_si256(rows[3] + i + k)),
                    _mm256_add_epi16(middle, _mm256_add_epi16(middle, middle)));
            else
                weighed[k] = middle;
        }
        __m256i us = _mm256_hadd_epi32(_mm256_madd_epi16(weighed[0], uc), _mm256_madd_epi16(weighed[1], uc));
        __m256i vs = _mm256_hadd_epi32(_mm256_madd_epi16(weighed[0], vc), _mm256_madd_epi16(weighed[1], vc));
        us = _mm256_srai_epi32(_mm256_add_epi32(us, bias), chromaShift(filter));
        vs = _mm256_srai_epi32(_mm256_add_epi32(vs, bias), chromaShift(filter));
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(us, vs), _mm256_setzero_si256());
        const __m128i uv = _mm_shuffle_epi8(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, gather)), order);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + size_t(i) * 4), uv);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + size_t(i) * 4), _mm_unpackhi_epi64(uv, uv));
    }
}

// One pass over the band's rows: each is read once for its luma and its
// pair sums (kept in a ring of four rows); a chroma row is made as soon as
// the last row it needs is in.
template <Chroma filter>
void convertBand(const uint8_t* bgra, int bytesPerRow, int width, int height, int top, int rows,
                 uint8_t* const planes[3], const int strides[3], std::vector<Yuv420Converter::PairSums>& scratch) {
    constexpr bool four = filter == Chroma::rows1331;
    auto clampRow = [&](int y) { return std::clamp(y, 0, height - 1); };
    auto source = [&](int y) { return bgra + size_t(clampRow(y)) * size_t(bytesPerRow); };
    auto luma = [&](int y) { return planes[0] + size_t(y - top) * size_t(strides[0]); };
    const int end = std::min(top + rows, height);
    const int blocks = haveAvx2() ? width / 16 : 0;
    const size_t perRow = size_t(blocks) * 2;
    if (scratch.size() < 4 * perRow) scratch.resize(4 * perRow);
    auto pairs = [&](int y) { return reinterpret_cast<__m256i*>(scratch.data() + size_t(clampRow(y) % 4) * perRow); };
    auto read = [&](int y, bool withLuma) {
        uint8_t* l = withLuma ? luma(y) : nullptr;
        if (blocks) lumaAndPairsAvx2(source(y), blocks, l, pairs(y));
        if (l) lumaTail(source(y), blocks * 16, width, l);
    };
    auto chroma = [&](int j) {
        uint8_t* u = planes[1] + size_t(j - top / 2) * size_t(strides[1]);
        uint8_t* v = planes[2] + size_t(j - top / 2) * size_t(strides[2]);
        if (blocks) {
            const __m256i* const sums[4] = {pairs(2 * j - 1), pairs(2 * j), pairs(2 * j + 1), pairs(2 * j + 2)};
            chromaFromPairsAvx2<filter>(sums, blocks, u, v);
        }
        const uint8_t* const sourceRows[4] = {source(2 * j - 1), source(2 * j), source(2 * j + 1), source(2 * j + 2)};
        chromaTail<filter>(sourceRows, blocks * 8, width, u, v);
    };
    if (four && top > 0) read(top - 1, false);
    int next = top / 2;
    for (int y = top; y < end; ++y) {
        read(y, true);
        // The last row a chroma row needs is in: that chroma row is due.
        if (four ? y % 2 == 0 && y >= top + 2 : y % 2 == 1) chroma(next++);
    }
    for (; 2 * next < end; ++next) {
        const int last = 2 * next + (four ? 2 : 1);
        if (last < height && last >= end) read(last, false);
        chroma(next);
    }
}

}  // namespace

void Yuv420Converter::convert(const uint8_t* bgra, int bytesPerRow, int width, int height, int top, int rows,
                              uint8_t* const planes[3], const int strides[3]) {
    if (width < 1 || height < 1 || rows < 1) return;
    if (chroma_ == Chroma::mean2x2)
        convertBand<Chroma::mean2x2>(bgra, bytesPerRow, width, height, top, rows, planes, strides, scratch_);
    else
        convertBand<Chroma::rows1331>(bgra, bytesPerRow, width, height, top, rows, planes, strides, scratch_);
}

VideoFrame Yuv420Converter::fromBgraInPlace(VideoFrame frame) {
    if (!frame.isValid() || frame.format != VideoFrame::Format::bgra) return frame;
    // Compositor threads call this for every frame: each keeps its rows.
    thread_local Yuv420Converter converter(Chroma::mean2x2);
    const int w = frame.width, h = frame.height;
    const size_t in = size_t(frame.bytesPerRow);
    // The pair of rows k writes [2k * stride, (2k + 2) * stride): at most
    // half the bytes the BGRA pair it comes from starts at. Only the first
    // pairs can overlap their own input; they are copied aside first.
    const size_t stride = pairStride(w, frame.bytesPerRow);
    uint8_t* base = frame.pixels.get();
    thread_local std::vector<uint8_t> aside;  // kept: no allocation per frame
    const int strides[3] = {int(stride), int(2 * stride), int(2 * stride)};
    for (int y = 0; y < h; y += 2) {
        const size_t k = size_t(y / 2);
        const int two = y + 1 < h ? 2 : 1;
        const uint8_t* rows = base + size_t(y) * in;
        uint8_t* out = base + 2 * k * stride;
        if (out + 2 * stride > rows) {
            aside.assign(rows, rows + size_t(two) * in);
            rows = aside.data();
        }
        // The pair is a picture of its own: 2 x 2 mean chroma needs no other rows.
        uint8_t* const planes[3] = {out, out + w, out + stride + w};
        converter.convert(rows, int(in), w, two, 0, two, planes, strides);
    }
    return planesInPlace(std::move(frame));
}

size_t Yuv420Converter::pairStride(int width, int bgraBytesPerRow) {
    const size_t chromaWidth = size_t(width + 1) / 2;
    const size_t stride = (size_t(width) + chromaWidth + 15) & ~size_t(15);
    return 2 * stride > size_t(bgraBytesPerRow) ? size_t(width) + chromaWidth : stride;
}

VideoFrame Yuv420Converter::planesInPlace(VideoFrame frame) {
    if (!frame.isValid() || frame.format != VideoFrame::Format::bgra) return frame;
    const size_t stride = pairStride(frame.width, frame.bytesPerRow);
    uint8_t* base = frame.pixels.get();
    frame.format = VideoFrame::Format::yuv420;
    frame.bytesPerRow = int(stride);
    frame.chroma[0] = base + frame.width;
    frame.chroma[1] = base + stride + size_t(frame.width);
    frame.chromaBytesPerRow[0] = frame.chromaBytesPerRow[1] = int(2 * stride);
    return frame;
}

}  // namespace kivo
