#include "render/Resample.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Avx2.h"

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

// Per column the weights of its two source pixels as 16-bit lanes: the first
// pixel's four channels, then the second's.
using Lanes = std::array<int16_t, 8>;

// One source row scaled across, two output pixels a register (the tail one
// at a time): each 16-bit lane holds a channel of one of a pair of source
// pixels times its weight.
void scaleRowSse2(const uint32_t* line, const int* index, const Lanes* lanes, int width, uint32_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const auto* weights = reinterpret_cast<const __m128i*>(lanes);
    auto* quads = reinterpret_cast<__m128i*>(out);
    int i = 0;
    for (; i + 4 <= width; i += 4) {
        __m128i sums[2];
        for (int h = 0; h < 2; ++h) {
            const int k = i + 2 * h;
            const __m128i both =
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + index[k])),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + index[k + 1])));
            const __m128i first = _mm_mullo_epi16(_mm_unpacklo_epi8(both, zero), _mm_loadu_si128(weights + k));
            const __m128i second = _mm_mullo_epi16(_mm_unpackhi_epi8(both, zero), _mm_loadu_si128(weights + k + 1));
            sums[h] =
                _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second)), 8);
        }
        _mm_storeu_si128(quads + i / 4, _mm_packus_epi16(sums[0], sums[1]));
    }
    for (; i < width; ++i) {
        const __m128i pair =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + index[i])), zero);
        const __m128i products = _mm_mullo_epi16(pair, _mm_loadu_si128(weights + i));
        const __m128i sum = _mm_srli_epi16(_mm_add_epi16(products, _mm_srli_si128(products, 8)), 8);
        out[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
    }
}

// Two rows blended into one, byte by byte with 16-bit products, which the
// compiler vectorizes on any x86-64.
void blendRowsPlain(const uint8_t* a, const uint8_t* b, uint16_t w, size_t bytes, uint8_t* out) {
    const auto v = uint16_t(256 - w);
    for (size_t k = 0; k < bytes; ++k) out[k] = uint8_t((uint16_t(a[k] * v) + uint16_t(b[k] * w)) >> 8);
}

// Per block of eight output columns, what the AVX2 row scale needs: when the
// block's first source pixels lie within 8 (or 16) of `base`, the permute
// offsets of them and its weights in the unpacked lanes' order (columns
// 0 1 4 5, then 2 3 6 7, each weight over its four channels).
struct WideBlock {
    int base = -1;     // -1: the pixels lie further apart, fetched one pair at a time
    bool two = false;  // offsets up to 15: the pixels come from two registers
    std::array<int32_t, 8> offsets{};
    std::array<int16_t, 16> low{}, high{};
};

struct WidePlan {
    std::vector<WideBlock> blocks;
    std::vector<Lanes> grouped;  // the lanes per group of four as k, k+2, k+1, k+3
};

WidePlan widePlan(const Axis& cols, const std::vector<Lanes>& lanes, int sourceWidth) {
    WidePlan plan;
    const int width = int(cols.index.size());
    plan.blocks.resize(size_t(width / 8));
    for (int n = 0; n < width / 8; ++n) {
        WideBlock& block = plan.blocks[size_t(n)];
        const int* index = cols.index.data() + 8 * n;
        const int base = index[0];
        int span = 0;
        for (int k = 0; k < 8; ++k) span = std::max(span, index[k] < base ? 99 : index[k] - base);
        // Eight pixels are read from base and eight from base + 1, and for a
        // wider span eight more from base + 8 and base + 9.
        const bool two = span > 7;
        if (span > 15 || base + (two ? 17 : 9) > sourceWidth) continue;
        block.base = base;
        block.two = two;
        for (int k = 0; k < 8; ++k) {
            block.offsets[size_t(k)] = index[k] - base;
            // Unpacking the low bytes takes columns 0 1 | 4 5, the high ones 2 3 | 6 7.
            auto& half = k % 4 < 2 ? block.low : block.high;
            for (int c = 0; c < 4; ++c)
                half[size_t((k / 4) * 8 + (k % 2) * 4 + c)] = int16_t(cols.weight[size_t(8 * n + k)]);
        }
    }
    plan.grouped.resize(lanes.size());
    size_t i = 0;
    for (; i + 4 <= lanes.size(); i += 4) {
        plan.grouped[i] = lanes[i];
        plan.grouped[i + 1] = lanes[i + 2];
        plan.grouped[i + 2] = lanes[i + 1];
        plan.grouped[i + 3] = lanes[i + 3];
    }
    for (; i < lanes.size(); ++i) plan.grouped[i] = lanes[i];
    return plan;
}

// Eight pixels from `from` on, picked by the offsets' low three bits.
KIVO_AVX2 inline __m256i eightAt(const uint32_t* from, __m256i offsets) {
    return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), offsets);
}

// The SSE2 row scale eight pixels a step, with the same products and sums,
// so the same bytes. Near blocks take their first and second pixels with
// two permutes of neighbouring source pixels; others gather pairs, four a
// register: lanes hold pixels k, k+2 in one half and k+1, k+3 in the other
// (the order of WidePlan::grouped).
KIVO_AVX2 void scaleRowAvx2(const uint32_t* line, const int* index, const Lanes* lanes, const WidePlan& plan, int width,
                            uint32_t* out) {
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(256);
    const auto* weights = reinterpret_cast<const __m256i*>(plan.grouped.data());
    auto pairAt = [&](int k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + index[k])); };
    int i = 0;
    for (; i + 8 <= width; i += 8) {
        const WideBlock& block = plan.blocks[size_t(i / 8)];
        if (block.base >= 0) {
            const __m256i offsets = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.offsets.data()));
            __m256i first = eightAt(line + block.base, offsets), second = eightAt(line + block.base + 1, offsets);
            if (block.two) {
                const __m256i further = _mm256_cmpgt_epi32(offsets, _mm256_set1_epi32(7));
                first = _mm256_blendv_epi8(first, eightAt(line + block.base + 8, offsets), further);
                second = _mm256_blendv_epi8(second, eightAt(line + block.base + 9, offsets), further);
            }
            const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.low.data()));
            const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.high.data()));
            const __m256i sumLow = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(first, zero), _mm256_sub_epi16(full, low)),
                                 _mm256_mullo_epi16(_mm256_unpacklo_epi8(second, zero), low)),
                8);
            const __m256i sumHigh = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(first, zero), _mm256_sub_epi16(full, high)),
                                 _mm256_mullo_epi16(_mm256_unpackhi_epi8(second, zero), high)),
                8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(sumLow, sumHigh));
            continue;
        }
        __m256i sums[2];
        for (int h = 0; h < 2; ++h) {
            const int k = i + 4 * h;
            const __m128i low = _mm_unpacklo_epi64(pairAt(k), pairAt(k + 1));
            const __m128i high = _mm_unpacklo_epi64(pairAt(k + 2), pairAt(k + 3));
            const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
            const __m256i first =
                _mm256_mullo_epi16(_mm256_unpacklo_epi8(both, zero), _mm256_loadu_si256(weights + k / 2));
            const __m256i second =
                _mm256_mullo_epi16(_mm256_unpackhi_epi8(both, zero), _mm256_loadu_si256(weights + k / 2 + 1));
            sums[h] = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_unpacklo_epi64(first, second), _mm256_unpackhi_epi64(first, second)), 8);
        }
        // Packing works per half: pixels 0 1 4 5 | 2 3 6 7, put back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(sums[0], sums[1]), 0xd8));
    }
    if (i < width) scaleRowSse2(line, index + i, lanes + i, width - i, out + i);
}

KIVO_AVX2 void blendRowsAvx2(const uint8_t* a, const uint8_t* b, uint16_t w, size_t bytes, uint8_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wv = _mm256_set1_epi16(int16_t(256 - w)), ww = _mm256_set1_epi16(int16_t(w));
    size_t k = 0;
    for (; k + 32 <= bytes; k += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
        const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, zero), wv),
                                                              _mm256_mullo_epi16(_mm256_unpacklo_epi8(y, zero), ww)),
                                             8);
        const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, zero), wv),
                                                              _mm256_mullo_epi16(_mm256_unpackhi_epi8(y, zero), ww)),
                                             8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_packus_epi16(lo, hi));
    }
    if (k < bytes) blendRowsPlain(a + k, b + k, w, bytes - k, out + k);
}

// One source row of 8-bit samples scaled across.
void scalePlaneRowPlain(const uint8_t* line, const int* index, const uint32_t* weight, int width, uint8_t* out) {
    for (int i = 0; i < width; ++i) {
        const uint8_t* p = line + index[i];
        out[i] = uint8_t((p[0] * (256 - weight[i]) + p[1] * weight[i]) >> 8);
    }
}

// Per block of eight output columns of a plane: when their source samples
// (each column's two) lie within 16 bytes of the first, the byte shuffles
// that pick them out of one load as 16-bit lanes, and the columns' weights.
// Kept side by side, so two neighbouring blocks load as one AVX2 register.
struct PlaneBlocks {
    std::vector<int> base;  // -1: the samples lie further apart, or the load would leave the row
    std::vector<std::array<uint8_t, 16>> first, second;
    std::vector<std::array<int16_t, 8>> weight;
};

PlaneBlocks planeBlocks(const Axis& cols, int sourceWidth) {
    const int width = int(cols.index.size());
    const auto count = size_t(width / 8);
    PlaneBlocks blocks{std::vector<int>(count, -1), std::vector<std::array<uint8_t, 16>>(count),
                       std::vector<std::array<uint8_t, 16>>(count), std::vector<std::array<int16_t, 8>>(count)};
    for (size_t n = 0; n < count; ++n) {
        const int* index = cols.index.data() + 8 * n;
        const int base = index[0];
        bool near = base + 16 <= sourceWidth;
        for (int k = 0; near && k < 8; ++k) near = index[k] >= base && index[k] + 1 - base < 16;
        if (!near) continue;
        blocks.base[n] = base;
        for (size_t k = 0; k < 8; ++k) {
            // The sample in the low byte of its lane, zero above it.
            blocks.first[n][2 * k] = uint8_t(index[k] - base);
            blocks.second[n][2 * k] = uint8_t(index[k] + 1 - base);
            blocks.first[n][2 * k + 1] = blocks.second[n][2 * k + 1] = 0x80;
            blocks.weight[n][k] = int16_t(cols.weight[8 * n + k]);
        }
    }
    return blocks;
}

// a (256 - w) + b w as a 256 + (b - a) w: the sum lies in 0...65280, so the
// wrapping 16-bit arithmetic gives it exactly with one product.
KIVO_AVX2 inline __m128i mixed(__m128i a, __m128i b, __m128i w) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(a, 8), _mm_mullo_epi16(_mm_sub_epi16(b, a), w)), 8);
}

KIVO_AVX2 inline __m256i mixed(__m256i a, __m256i b, __m256i w) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(a, 8), _mm256_mullo_epi16(_mm256_sub_epi16(b, a), w)),
                             8);
}

// A block's 16 bytes, or those of it and the next.
template <typename Block>
KIVO_AVX2 inline __m128i one(const Block& block) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data()));
}

template <typename Block>
KIVO_AVX2 inline __m256i two(const Block& block) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.data()));
}

// The same samples sixteen a step (two blocks, one per half) or eight, with
// the same products and rounding.
KIVO_AVX2 void scalePlaneRowWide(const uint8_t* line, const int* index, const uint32_t* weight,
                                 const PlaneBlocks& blocks, int width, uint8_t* out) {
    int i = 0;
    while (i + 8 <= width) {
        const auto n = size_t(i / 8);
        const int base = blocks.base[n];
        if (i + 16 <= width && base >= 0 && blocks.base[n + 1] >= 0) {
            const __m256i samples = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + base))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + blocks.base[n + 1])), 1);
            const __m256i sum = mixed(_mm256_shuffle_epi8(samples, two(blocks.first[n])),
                                      _mm256_shuffle_epi8(samples, two(blocks.second[n])), two(blocks.weight[n]));
            // Packing works per half: the eight bytes of each half, then put side by side.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), 0x08)));
            i += 16;
            continue;
        }
        if (base < 0) {
            scalePlaneRowPlain(line, index + i, weight + i, 8, out + i);
        } else {
            const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + base));
            const __m128i sum = mixed(_mm_shuffle_epi8(samples, one(blocks.first[n])),
                                      _mm_shuffle_epi8(samples, one(blocks.second[n])), one(blocks.weight[n]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(sum, sum));
        }
        i += 8;
    }
    if (i < width) scalePlaneRowPlain(line, index + i, weight + i, width - i, out + i);
}

// Whether the columns fall on whole source pixels one after another (the
// screen at its own size): rows then need no scaling across, and are read
// in place.
bool wholeColumns(const Axis& cols, bool single) {
    bool whole = !single;
    for (size_t i = 0; whole && i < cols.index.size(); ++i)
        whole = cols.weight[i] == 0 && cols.index[i] == cols.index[0] + int(i);
    return whole;
}

// Writes each output row (`outRow(j)`) as the blend of its two source rows
// scaled across: `scaleRow(r, row)` scales source row r into `row` of
// `count` samples; with whole columns, `inPlace(r)` gives row r's first
// sample instead. When enlarging, neighbouring output rows reuse the two
// scaled rows.
template <typename Sample, typename ScaleRow, typename InPlace, typename OutRow>
void blendScaledRows(const Axis& rows, int sourceHeight, size_t count, bool whole, bool wide, ScaleRow scaleRow,
                     InPlace inPlace, OutRow outRow) {
    std::vector<Sample> upper(count), lower(count);
    int upperRow = -1, lowerRow = -1;
    const size_t bytes = count * sizeof(Sample);
    const int lastRow = sourceHeight - 1;
    for (size_t j = 0; j < rows.index.size(); ++j) {
        const int r0 = rows.index[j], r1 = std::min(r0 + 1, lastRow);
        const auto w = uint16_t(rows.weight[j]);
        uint8_t* out = outRow(int(j));
        const uint8_t *a = nullptr, *b = nullptr;
        if (whole) {
            a = inPlace(r0);
            b = inPlace(r1);
        } else {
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
            a = reinterpret_cast<const uint8_t*>(upper.data());
            if (w != 0 && r1 != lowerRow) {
                scaleRow(r1, lower);
                lowerRow = r1;
            }
            b = reinterpret_cast<const uint8_t*>(lower.data());
        }
        if (w == 0)
            // On a source row: the lower one has no weight.
            std::memcpy(out, a, bytes);
        else if (wide)
            blendRowsAvx2(a, b, w, bytes, out);
        else
            blendRowsPlain(a, b, w, bytes, out);
    }
}

}  // namespace

void plane(const Plane& source, const QRectF& window, uint8_t* into, int intoStride, QSize size, Kernel kernel) {
    const int width = size.width(), height = size.height();
    if (width <= 0 || height <= 0 || !source.samples || source.size.isEmpty() || window.width() <= 0 ||
        window.height() <= 0)
        return;
    const Axis cols = axis(window.x(), window.width(), width, source.size.width());
    const Axis rows = axis(window.y(), window.height(), height, source.size.height());
    const bool single = source.size.width() < 2;
    const bool wide = kernel == Kernel::widest && haveAvx2();
    const PlaneBlocks blocks = wide ? planeBlocks(cols, source.size.width()) : PlaneBlocks();
    auto lineOf = [&](int r) { return source.samples + ptrdiff_t(r) * source.stride; };
    auto scaleRow = [&](int r, std::vector<uint8_t>& out) {
        const uint8_t* line = lineOf(r);
        if (single)
            std::fill(out.begin(), out.end(), line[0]);
        else if (wide)
            scalePlaneRowWide(line, cols.index.data(), cols.weight.data(), blocks, width, out.data());
        else
            scalePlaneRowPlain(line, cols.index.data(), cols.weight.data(), width, out.data());
    };
    blendScaledRows<uint8_t>(
        rows, source.size.height(), size_t(width), wholeColumns(cols, single), wide, scaleRow,
        [&](int r) { return lineOf(r) + cols.index[0]; }, [&](int j) { return into + ptrdiff_t(j) * intoStride; });
}

void bilinear(const QImage& source, const QRectF& window, QImage& into, const QRect& wanted, Kernel kernel) {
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
    const bool wide = kernel == Kernel::widest && haveAvx2();
    std::vector<Lanes> lanes(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) {
        const auto w = int16_t(cols.weight[size_t(i)]), v = int16_t(256 - w);
        lanes[size_t(i)] = {v, v, v, v, w, w, w, w};
    }
    const WidePlan plan = wide ? widePlan(cols, lanes, source.width()) : WidePlan();
    auto lineOf = [&](int r) { return reinterpret_cast<const uint32_t*>(source.constScanLine(r)); };
    auto scaleRow = [&](int r, std::vector<uint32_t>& out) {
        const uint32_t* line = lineOf(r);
        if (single)
            std::fill(out.begin(), out.end(), line[0]);
        else if (wide)
            scaleRowAvx2(line, cols.index.data(), lanes.data(), plan, width, out.data());
        else
            scaleRowSse2(line, cols.index.data(), lanes.data(), width, out.data());
    };
    blendScaledRows<uint32_t>(
        rows, source.height(), size_t(width), wholeColumns(cols, single), wide, scaleRow,
        [&](int r) { return reinterpret_cast<const uint8_t*>(lineOf(r) + cols.index[0]); },
        [&](int j) { return into.scanLine(target.y() + j) + size_t(target.x()) * 4; });
}

}  // namespace kivo::Resample
