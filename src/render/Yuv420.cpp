#include "render/Yuv420.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kivo::Yuv420 {

namespace {

// BT.709 into limited range in 14-bit fixed point: luma 16...235, chroma
// 16...240 around 128. Each chroma row sums to zero, so greys keep 128; the
// luma row sums to 219/255, so white lands on 235.
constexpr int kShift = 14;
constexpr int kYr = 2991, kYg = 10064, kYb = 1016;
constexpr int kUr = -1649, kUg = -5547, kUb = 7196;
constexpr int kVr = 7196, kVg = -6536, kVb = -660;
constexpr int kLumaBias = (16 << kShift) + (1 << (kShift - 1));
// Chroma is taken from the sum of four pixels: two more bits to shift.
constexpr int kChromaBias = (128 << (kShift + 2)) + (1 << (kShift + 1));

inline uint8_t luma(uint32_t p) {
    const int b = int(p & 0xff), g = int((p >> 8) & 0xff), r = int((p >> 16) & 0xff);
    return uint8_t((kYr * r + kYg * g + kYb * b + kLumaBias) >> kShift);
}

// r, g, b: sums over four pixels.
inline uint8_t chroma(int cr, int cg, int cb, int r, int g, int b) {
    return uint8_t(std::clamp((cr * r + cg * g + cb * b + kChromaBias) >> (kShift + 2), 0, 255));
}

struct Channels {
    __m128i b, g, r;  // eight pixels, 16 bits each
};

inline Channels channels(const uint8_t* row) {
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16));
    const __m128i m = _mm_set1_epi32(0xff);
    return {_mm_packs_epi32(_mm_and_si128(p0, m), _mm_and_si128(p1, m)),
            _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), m), _mm_and_si128(_mm_srli_epi32(p1, 8), m)),
            _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), m), _mm_and_si128(_mm_srli_epi32(p1, 16), m))};
}

// Eight luma values, as 16-bit lanes.
inline __m128i lumaOf(const Channels& c) {
    const __m128i rg = _mm_set_epi16(kYg, kYr, kYg, kYr, kYg, kYr, kYg, kYr);
    const __m128i b0 = _mm_set_epi16(0, kYb, 0, kYb, 0, kYb, 0, kYb);
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi32(kLumaBias);
    const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c.r, c.g), rg),
                                                   _mm_madd_epi16(_mm_unpacklo_epi16(c.b, zero), b0)),
                                     bias);
    const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c.r, c.g), rg),
                                                   _mm_madd_epi16(_mm_unpackhi_epi16(c.b, zero), b0)),
                                     bias);
    return _mm_packs_epi32(_mm_srai_epi32(lo, kShift), _mm_srai_epi32(hi, kShift));
}

// Four chroma values (in the low four 16-bit lanes) from the four pixel sums
// given as 16-bit lanes 0...3 of r4, g4, b4.
inline __m128i chromaOf(__m128i r4, __m128i g4, __m128i b4, int16_t cr, int16_t cg, int16_t cb) {
    const __m128i rg = _mm_set_epi16(cg, cr, cg, cr, cg, cr, cg, cr);
    const __m128i b0 = _mm_set_epi16(0, cb, 0, cb, 0, cb, 0, cb);
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r4, g4), rg),
                                                    _mm_madd_epi16(_mm_unpacklo_epi16(b4, _mm_setzero_si128()), b0)),
                                      _mm_set1_epi32(kChromaBias));
    const __m128i v = _mm_srai_epi32(sum, kShift + 2);
    return _mm_packs_epi32(v, v);
}

// Sums of horizontal pairs of two rows' eight values: four 16-bit lanes.
inline __m128i blockSums(__m128i row0, __m128i row1) {
    const __m128i pairs = _mm_madd_epi16(_mm_add_epi16(row0, row1), _mm_set1_epi16(1));
    return _mm_packs_epi32(pairs, pairs);
}

void store4(uint8_t* to, __m128i lanes16) {
    const int v = _mm_cvtsi128_si32(_mm_packus_epi16(lanes16, lanes16));
    std::memcpy(to, &v, 4);
}

#define KIVO_AVX2 __attribute__((target("avx2")))

// b, g, r of sixteen pixels as 16-bit lanes, in the order 0-3 8-11 | 4-7
// 12-15: packing works within each 128-bit half, so pixels come out of
// order and are put back with permutes where they are stored.
struct Channels16 {
    __m256i b, g, r;
};

KIVO_AVX2 inline Channels16 split16(const uint8_t* row) {
    const __m256i m = _mm256_set1_epi32(0xff);
    const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32));
    return {_mm256_packs_epi32(_mm256_and_si256(p0, m), _mm256_and_si256(p1, m)),
            _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(p0, 8), m),
                               _mm256_and_si256(_mm256_srli_epi32(p1, 8), m)),
            _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(p0, 16), m),
                               _mm256_and_si256(_mm256_srli_epi32(p1, 16), m))};
}

KIVO_AVX2 inline __m256i pairWeights(int first, int second) {
    return _mm256_set1_epi32(int((uint32_t(uint16_t(second)) << 16) | uint16_t(first)));
}

KIVO_AVX2 inline void luma16(const Channels16& c, uint8_t* to) {
    const __m256i zero = _mm256_setzero_si256(), bias = _mm256_set1_epi32(kLumaBias);
    const __m256i rg = pairWeights(kYr, kYg), b0 = pairWeights(kYb, 0);
    // unpacklo takes pixels 0-7 in order, unpackhi 8-15.
    const __m256i lo =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(c.r, c.g), rg),
                                                            _mm256_madd_epi16(_mm256_unpacklo_epi16(c.b, zero), b0)),
                                           bias),
                          kShift);
    const __m256i hi =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(c.r, c.g), rg),
                                                            _mm256_madd_epi16(_mm256_unpackhi_epi16(c.b, zero), b0)),
                                           bias),
                          kShift);
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xd8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
}

// Horizontal pairs of two rows' sums as 16-bit lanes: chroma samples
// 0 1 4 5 | 2 3 6 7 (each twice).
KIVO_AVX2 inline __m256i blockSums16(__m256i a, __m256i b) {
    const __m256i pairs = _mm256_madd_epi16(_mm256_add_epi16(a, b), _mm256_set1_epi16(1));
    return _mm256_packs_epi32(pairs, pairs);
}

// Eight chroma values from the block sums, stored in order.
KIVO_AVX2 inline void chroma8(__m256i r4, __m256i g4, __m256i b4, int cr, int cg, int cb, uint8_t* to) {
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r4, g4), pairWeights(cr, cg)),
                         _mm256_madd_epi16(_mm256_unpacklo_epi16(b4, _mm256_setzero_si256()), pairWeights(cb, 0))),
        _mm256_set1_epi32(kChromaBias));
    const __m256i v =
        _mm256_permutevar8x32_epi32(_mm256_srai_epi32(sum, kShift + 2), _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(words, words));
}

// Sixteen pixels of both rows at a time; returns how many columns it did.
KIVO_AVX2 int convertAvx2(const uint8_t* bgra0, const uint8_t* bgra1, int width, uint8_t* luma0, uint8_t* luma1,
                          uint8_t* cb, uint8_t* cr) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const Channels16 a = split16(bgra0 + 4 * x), b = split16(bgra1 + 4 * x);
        luma16(a, luma0 + x);
        luma16(b, luma1 + x);
        const __m256i r4 = blockSums16(a.r, b.r), g4 = blockSums16(a.g, b.g), b4 = blockSums16(a.b, b.b);
        chroma8(r4, g4, b4, kUr, kUg, kUb, cb + x / 2);
        chroma8(r4, g4, b4, kVr, kVg, kVb, cr + x / 2);
    }
    return x;
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace

void convertRows(const uint8_t* bgra0, const uint8_t* bgra1, int width, uint8_t* luma0, uint8_t* luma1, uint8_t* cb,
                 uint8_t* cr) {
    int x = hasAvx2() ? convertAvx2(bgra0, bgra1, width, luma0, luma1, cb, cr) : 0;
    for (; x + 8 <= width; x += 8) {
        const Channels a = channels(bgra0 + 4 * x), b = channels(bgra1 + 4 * x);
        const __m128i ya = lumaOf(a), yb = lumaOf(b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(luma0 + x), _mm_packus_epi16(ya, ya));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(luma1 + x), _mm_packus_epi16(yb, yb));
        const __m128i r4 = blockSums(a.r, b.r), g4 = blockSums(a.g, b.g), b4 = blockSums(a.b, b.b);
        store4(cb + x / 2, chromaOf(r4, g4, b4, kUr, kUg, kUb));
        store4(cr + x / 2, chromaOf(r4, g4, b4, kVr, kVg, kVb));
    }
    for (; x < width; x += 2) {
        const uint32_t* a = reinterpret_cast<const uint32_t*>(bgra0) + x;
        const uint32_t* b = reinterpret_cast<const uint32_t*>(bgra1) + x;
        const bool pair = x + 1 < width;
        const uint32_t a1 = pair ? a[1] : a[0], b1 = pair ? b[1] : b[0];
        luma0[x] = luma(a[0]);
        luma1[x] = luma(b[0]);
        if (pair) {
            luma0[x + 1] = luma(a1);
            luma1[x + 1] = luma(b1);
        }
        int r = 0, g = 0, bl = 0;
        for (uint32_t p : {a[0], a1, b[0], b1}) {
            bl += int(p & 0xff);
            g += int((p >> 8) & 0xff);
            r += int((p >> 16) & 0xff);
        }
        cb[x / 2] = chroma(kUr, kUg, kUb, r, g, bl);
        cr[x / 2] = chroma(kVr, kVg, kVb, r, g, bl);
    }
}

VideoFrame fromBgraInPlace(VideoFrame frame) {
    if (!frame.isValid() || frame.format != VideoFrame::Format::bgra) return frame;
    const int w = frame.width, h = frame.height, chromaWidth = (w + 1) / 2;
    const size_t in = size_t(frame.bytesPerRow);
    // Each luma row is followed by a chroma row (Cb after even rows, Cr after
    // odd ones), so the pair of rows k writes [2k * stride, (2k + 2) * stride):
    // at most half the bytes the BGRA pair it comes from starts at. Only the
    // first pairs can overlap their own input; they are copied aside first.
    size_t stride = (size_t(w + chromaWidth) + 15) & ~size_t(15);
    if (2 * stride > in) stride = size_t(w + chromaWidth);
    uint8_t* base = frame.pixels.get();
    std::vector<uint8_t> aside;
    for (int y = 0; y < h; y += 2) {
        const size_t k = size_t(y / 2);
        const bool two = y + 1 < h;
        const uint8_t* row0 = base + size_t(y) * in;
        const uint8_t* row1 = two ? row0 + in : row0;
        uint8_t* out = base + 2 * k * stride;
        if (out + 2 * stride > row0) {
            aside.assign(row0, row0 + (two ? 2 : 1) * in);
            row0 = aside.data();
            row1 = two ? row0 + in : row0;
        }
        uint8_t* luma1 = two ? out + stride : out;
        convertRows(row0, row1, w, out, luma1, out + w, out + stride + w);
    }
    frame.format = VideoFrame::Format::yuv420;
    frame.bytesPerRow = int(stride);
    frame.chroma[0] = base + w;
    frame.chroma[1] = base + stride + w;
    frame.chromaBytesPerRow[0] = frame.chromaBytesPerRow[1] = int(2 * stride);
    return frame;
}

}  // namespace kivo::Yuv420
