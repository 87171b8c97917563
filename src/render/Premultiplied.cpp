/*
 * Masks and blends premultiplied 32-bit pictures in place with integer arithmetic. Both entry
 * points leave a target of another format alone, convert the second picture and walk the rows the
 * two have in common. In each row the AVX2 helper, where available, takes blocks of eight pixels
 * and returns the index where it stopped; the plain loop goes on from there, or does the whole
 * row. Both routes use the same rounding, so valid premultiplied pixels come out alike from
 * either.
 */
#include "render/Premultiplied.h"

#include <algorithm>
#include <cstdint>

#include <immintrin.h>

#include "platform/Avx2.h"

namespace kivo::Premultiplied {

namespace {

// Every channel of c times a / 255, rounded as Qt rounds it.
inline uint32_t byteMul(uint32_t c, uint32_t a) {
    // Two channels share a word, 16 bits each. A product p is divided by 255 as (p + (p >> 8) +
    // 128) >> 8: 200 times 128 is 25600, plus 100 and 128 makes 25828, so 100. The largest sum,
    // 65025 + 254 + 128 = 65407, still fits 16 bits, so nothing carries into the neighbour.
    uint32_t rb = (c & 0x00ff00ffu) * a;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
    uint32_t ag = ((c >> 8) & 0x00ff00ffu) * a;
    // Not shifted back: these two channels belong in the high bytes, so masking off the low ones
    // is enough.
    ag = (ag + ((ag >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
    return ag | rb;
}

// byteMul on eight pixels, each by its own 16-bit factor in both halves of
// its lanes (`factors`: 0x00aa00aa per pixel).
KIVO_AVX2 inline __m256i byteMulAvx2(__m256i c, __m256i factors) {
    const __m256i low = _mm256_set1_epi32(0x00ff00ff), half = _mm256_set1_epi16(0x80);
    __m256i rb = _mm256_mullo_epi16(_mm256_and_si256(c, low), factors);
    __m256i ag = _mm256_mullo_epi16(_mm256_srli_epi16(c, 8), factors);
    rb = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(rb, _mm256_srli_epi16(rb, 8)), half), 8);
    ag = _mm256_add_epi16(_mm256_add_epi16(ag, _mm256_srli_epi16(ag, 8)), half);
    return _mm256_or_si256(rb, _mm256_andnot_si256(low, ag));
}

// Each pixel's alpha in both 16-bit halves of its lane.
KIVO_AVX2 inline __m256i alphasOf(__m256i pixels) {
    const __m256i a = _mm256_srli_epi32(pixels, 24);
    return _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
}

KIVO_AVX2 int keepInsideAvx2(uint32_t* p, const uint32_t* m, int count) {
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + x));
        const __m256i full = _mm256_cmpeq_epi32(_mm256_and_si256(mask, opaque), opaque);
        // A factor of 255 gives back the same bytes, so a block under a fully opaque mask needs no
        // write.
        if (_mm256_movemask_epi8(full) == -1) continue;
        auto* to = reinterpret_cast<__m256i*>(p + x);
        _mm256_storeu_si256(to, byteMulAvx2(_mm256_loadu_si256(to), alphasOf(mask)));
    }
    return x;
}

KIVO_AVX2 int overAvx2(uint32_t* d, const uint32_t* s, int count) {
    // Flipping every bit with `ones` turns an alpha into 255 - alpha: 64 (0x40) becomes 191
    // (0xbf).
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u)), ones = _mm256_set1_epi32(-1);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        if (_mm256_testz_si256(src, src)) continue;
        auto* to = reinterpret_cast<__m256i*>(d + x);
        const __m256i full = _mm256_cmpeq_epi32(_mm256_and_si256(src, opaque), opaque);
        if (_mm256_movemask_epi8(full) == -1) {
            _mm256_storeu_si256(to, src);
            continue;
        }
        // Premultiplied: the sum of a channel and its share of what lies beneath stays a byte.
        const __m256i under = byteMulAvx2(_mm256_loadu_si256(to), alphasOf(_mm256_xor_si256(src, ones)));
        _mm256_storeu_si256(to, _mm256_add_epi8(src, under));
    }
    return x;
}

}  // namespace

void keepInside(QImage& picture, const QImage& given) {
    if (picture.format() != QImage::Format_ARGB32_Premultiplied) return;
    const QImage mask = given.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // shared when it is already
    const int w = std::min(picture.width(), mask.width()), h = std::min(picture.height(), mask.height());
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<uint32_t*>(picture.scanLine(y));
        const auto* m = reinterpret_cast<const uint32_t*>(mask.constScanLine(y));
        // With w = 19 the helper does 16 pixels and returns 16, which leaves columns 16 to 18 to
        // this loop.
        for (int x = haveAvx2() ? keepInsideAvx2(p, m, w) : 0; x < w; ++x) {
            const uint32_t a = m[x] >> 24;
            if (a != 255) p[x] = byteMul(p[x], a);
        }
    }
}

void over(QImage& into, QPoint at, const QImage& given) {
    if (into.format() != QImage::Format_ARGB32_Premultiplied) return;
    const QImage layer = given.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The bounds are in the layer's coordinates. A layer 20 wide at x = -5 over a picture 10 wide
    // gives left 5 and right 15: ten pixels, the first landing in column 0.
    const int left = std::max(0, -at.x()), top = std::max(0, -at.y());
    const int right = std::min(layer.width(), into.width() - at.x());
    const int bottom = std::min(layer.height(), into.height() - at.y());
    if (left >= right || top >= bottom) return;
    const int count = right - left;
    for (int y = top; y < bottom; ++y) {
        auto* d = reinterpret_cast<uint32_t*>(into.scanLine(at.y() + y)) + at.x() + left;
        const auto* s = reinterpret_cast<const uint32_t*>(layer.constScanLine(y)) + left;
        for (int x = haveAvx2() ? overAvx2(d, s, count) : 0; x < count; ++x) {
            const uint32_t c = s[x];
            if (c >= 0xff000000u)
                d[x] = c;
            else if (c != 0)
                d[x] = c + byteMul(d[x], 255 - (c >> 24));
        }
    }
}

}  // namespace kivo::Premultiplied
