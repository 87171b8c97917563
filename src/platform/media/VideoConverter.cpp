#include "platform/media/VideoConverter.h"

#include <immintrin.h>

#include <algorithm>
#include <latch>
#include <vector>

#include "platform/SerialQueue.h"
#include "platform/media/Ffmpeg.h"

namespace kivo {

namespace {

// BGRA to 8-bit 4:2:0, BT.709 limited range, in 15-bit fixed point, as
// swscale's bilinear path makes it for a picture of the same size: chroma
// from pairs of pixels across, and over four rows weighted 1 3 3 1 down
// (edge rows repeated). One pass over the source, no intermediate rows. A
// take's whole display goes through here every frame.
constexpr int kYR = 5983, kYG = 20127, kYB = 2032;     // 0.2126, 0.7152, 0.0722 times 219/255
constexpr int kUR = -3298, kUG = -11094, kUB = 14392;  // sum to 0: greys stay at 128
constexpr int kVR = 14392, kVG = -13073, kVB = -1319;
// Chroma sums weigh 2 pixels across times 8 down.
constexpr int kChromaShift = 15 + 4;

inline uint8_t clampByte(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

inline uint8_t lumaOf(const uint8_t* p) {
    return clampByte((kYB * p[0] + kYG * p[1] + kYR * p[2] + (16 << 15) + (1 << 14)) >> 15);
}

// The rows a chroma row is made of: above, its two, below (within the picture).
struct ChromaRows {
    const uint8_t* rows[4];
};

ChromaRows chromaRows(const uint8_t* bgra, int bytesPerRow, int height, int y) {
    ChromaRows r;
    for (int i = 0; i < 4; ++i) r.rows[i] = bgra + size_t(std::clamp(y - 1 + i, 0, height - 1)) * bytesPerRow;
    return r;
}

// Chroma samples [from, chromaWidth) of one chroma row.
void chromaTail(const ChromaRows& r, int from, int width, uint8_t* u, uint8_t* v) {
    static constexpr int weights[4] = {1, 3, 3, 1};
    for (int cx = from; 2 * cx < width; ++cx) {
        const int x0 = 2 * cx, x1 = std::min(2 * cx + 1, width - 1);
        int b = 0, g = 0, red = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t* p0 = r.rows[i] + x0 * 4;
            const uint8_t* p1 = r.rows[i] + x1 * 4;
            b += weights[i] * (p0[0] + p1[0]);
            g += weights[i] * (p0[1] + p1[1]);
            red += weights[i] * (p0[2] + p1[2]);
        }
        const int bias = (128 << kChromaShift) + (1 << (kChromaShift - 1));
        u[cx] = clampByte((kUB * b + kUG * g + kUR * red + bias) >> kChromaShift);
        v[cx] = clampByte((kVB * b + kVG * g + kVR * red + bias) >> kChromaShift);
    }
}

void lumaTail(const uint8_t* row, int from, int width, uint8_t* y) {
    for (int x = from; x < width; ++x) y[x] = lumaOf(row + x * 4);
}

__attribute__((target("avx2"))) inline __m256i lumaOf8(__m256i px, __m256i coefficients, __m256i bias) {
    const __m256i zero = _mm256_setzero_si256();
    // Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7 as 16-bit B G R A; each multiply-add
    // gives B*cb + G*cg and R*cr per pixel, and the pairwise add puts the
    // eight sums back in pixel order.
    __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(px, zero), coefficients);
    __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(px, zero), coefficients);
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(lo, hi), bias), 15);
}

// The channel sums of four horizontal pixel pairs, as 16-bit B G R A per
// pair: pairs (0,1) (2,3) | (4,5) (6,7).
__attribute__((target("avx2"))) inline __m256i pairSums(__m256i px) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i lo = _mm256_unpacklo_epi8(px, zero);
    __m256i hi = _mm256_unpackhi_epi8(px, zero);
    lo = _mm256_add_epi16(lo, _mm256_srli_si256(lo, 8));
    hi = _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8));
    return _mm256_unpacklo_epi64(lo, hi);
}

// One row's luma (when y is given) and pair sums, for its columns in whole
// blocks of sixteen; the source is read once for both.
__attribute__((target("avx2"))) void lumaAndPairsAvx2(const uint8_t* row, int blocks, uint8_t* y, __m256i* pairs) {
    const __m256i yc = _mm256_setr_epi16(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
    const __m256i bias = _mm256_set1_epi32((16 << 15) + (1 << 14));
    for (int i = 0; i < blocks; ++i) {
        const auto* s = reinterpret_cast<const __m256i*>(row + size_t(i) * 64);
        const __m256i p0 = _mm256_loadu_si256(s), p1 = _mm256_loadu_si256(s + 1);
        _mm256_store_si256(pairs + 2 * i, pairSums(p0));
        _mm256_store_si256(pairs + 2 * i + 1, pairSums(p1));
        if (!y) continue;
        const __m256i a = lumaOf8(p0, yc, bias), b = lumaOf8(p1, yc, bias);
        // Sixteen bytes in pixel order: the packs interleave the lanes.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i * 16),
                         _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    }
}

// One chroma row, for whole blocks of sixteen columns, from the pair sums of
// its four rows.
__attribute__((target("avx2"))) void chromaFromPairsAvx2(const __m256i* const rows[4], int blocks, uint8_t* u,
                                                         uint8_t* v) {
    const __m256i uc = _mm256_setr_epi16(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
    const __m256i vc = _mm256_setr_epi16(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
    const __m256i bias = _mm256_set1_epi32((128 << kChromaShift) + (1 << (kChromaShift - 1)));
    // Chroma comes out as u0 u1 u4 u5 v0 v1 v4 v5 | u2 u3 u6 u7 v2 v3 v6 v7:
    // the dwords gathered, then the bytes put in order.
    const __m256i gather = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    const __m128i order = _mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
    for (int i = 0; i < 2 * blocks; i += 2) {
        __m256i weighed[2];
        for (int k = 0; k < 2; ++k) {
            const __m256i middle =
                _mm256_add_epi16(_mm256_load_si256(rows[1] + i + k), _mm256_load_si256(rows[2] + i + k));
            weighed[k] = _mm256_add_epi16(
                _mm256_add_epi16(_mm256_load_si256(rows[0] + i + k), _mm256_load_si256(rows[3] + i + k)),
                _mm256_add_epi16(middle, _mm256_add_epi16(middle, middle)));
        }
        __m256i us = _mm256_hadd_epi32(_mm256_madd_epi16(weighed[0], uc), _mm256_madd_epi16(weighed[1], uc));
        __m256i vs = _mm256_hadd_epi32(_mm256_madd_epi16(weighed[0], vc), _mm256_madd_epi16(weighed[1], vc));
        us = _mm256_srai_epi32(_mm256_add_epi32(us, bias), kChromaShift);
        vs = _mm256_srai_epi32(_mm256_add_epi32(vs, bias), kChromaShift);
        __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(us, vs), _mm256_setzero_si256());
        __m128i uv = _mm_shuffle_epi8(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, gather)), order);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + i * 4), uv);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + i * 4), _mm_unpackhi_epi64(uv, uv));
    }
}

// Sixteen 16-bit sums, aligned for vector loads.
struct alignas(32) PairSums {
    int16_t values[16];
};

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// A band of a BGRA picture `height` rows high: rows [top, top + rows), top
// even; planes point at the band's first rows. `scratch` holds four rows of
// pair sums, so each source row is read once for its luma and its part in
// the chroma rows around it.
void convertBgraToYuv420(const uint8_t* bgra, int bytesPerRow, int width, int height, int top, int rows,
                         uint8_t* const planes[3], const int strides[3], std::vector<PairSums>& scratch) {
    auto source = [&](int y) { return bgra + size_t(std::clamp(y, 0, height - 1)) * bytesPerRow; };
    auto luma = [&](int y) { return planes[0] + size_t(y - top) * strides[0]; };
    auto chromaRow = [&](int j, int blocks, auto&& vectorPart) {
        uint8_t* u = planes[1] + size_t(j - top / 2) * strides[1];
        uint8_t* v = planes[2] + size_t(j - top / 2) * strides[2];
        vectorPart(u, v);
        chromaTail(chromaRows(bgra, bytesPerRow, height, 2 * j), blocks * 8, width, u, v);
    };
    const int end = top + rows;
    if (!haveAvx2()) {
        for (int y = top; y < end; ++y) lumaTail(source(y), 0, width, luma(y));
        for (int j = top / 2; 2 * j < end; ++j) chromaRow(j, 0, [](uint8_t*, uint8_t*) {});
        return;
    }
    const int blocks = width / 16;
    const size_t perRow = size_t(blocks) * 2;
    if (scratch.size() < 4 * perRow) scratch.resize(4 * perRow);
    auto pairs = [&](int y) {
        return reinterpret_cast<__m256i*>(scratch.data() + size_t(std::clamp(y, 0, height - 1) % 4) * perRow);
    };
    auto chroma = [&](int j) {
        const __m256i* const four[4] = {pairs(2 * j - 1), pairs(2 * j), pairs(2 * j + 1), pairs(2 * j + 2)};
        chromaRow(j, blocks, [&](uint8_t* u, uint8_t* v) { chromaFromPairsAvx2(four, blocks, u, v); });
    };
    if (top > 0) lumaAndPairsAvx2(source(top - 1), blocks, nullptr, pairs(top - 1));
    int nextChroma = top / 2;
    for (int y = top; y < end; ++y) {
        lumaAndPairsAvx2(source(y), blocks, luma(y), pairs(y));
        lumaTail(source(y), blocks * 16, width, luma(y));
        // The row below a chroma row's two is in: that chroma row is due.
        if (y % 2 == 0 && y >= top + 2) chroma(nextChroma++);
    }
    for (; 2 * nextChroma < end; ++nextChroma) {
        const int below = 2 * nextChroma + 2;
        if (below < height && below >= end) lumaAndPairsAvx2(source(below), blocks, nullptr, pairs(below));
        chroma(nextChroma);
    }
}

}  // namespace

struct VideoConverter::State {
    struct Band {
        int top = 0, rows = 0;
        ffmpeg::Sws sws;                // null when the band is converted by hand
        std::vector<PairSums> scratch;  // rows of pair sums for the hand-written path
    };

    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool bt709 = true;
    std::vector<Band> bands;
    int bandsFor[2] = {0, 0};  // the source size the bands were made for
    VideoFrame::Format bandsFormat = VideoFrame::Format::bgra;

    // Declared last: joined first, while the bands they convert live.
    std::vector<std::unique_ptr<SerialQueue>> converters;

    bool makeBands(const VideoFrame& frame);
    void convertBand(Band& band, const VideoFrame& frame, AVFrame* picture);
};

VideoConverter::VideoConverter(int width, int height, int format, bool bt709, int bandThreads)
    : state_(std::make_unique<State>()) {
    state_->width = width;
    state_->height = height;
    state_->format = AVPixelFormat(format);
    state_->bt709 = bt709;
    for (int i = 0; i < bandThreads; ++i)
        state_->converters.push_back(std::make_unique<SerialQueue>("kivo.encode.band"));
}

VideoConverter::~VideoConverter() = default;

bool VideoConverter::State::makeBands(const VideoFrame& frame) {
    bands.clear();
    const bool sameSize = frame.width == width && frame.height == height;
    // A BGRA picture of the encoder's size bound for BT.709 4:2:0 is
    // converted by hand; anything scaled or in another format by swscale.
    const bool byHand = sameSize && bt709 && format == AV_PIX_FMT_YUV420P && frame.format == VideoFrame::Format::bgra;
    // Bands only when the size stays: scaling needs rows across band edges.
    int count = sameSize ? int(converters.size()) + 1 : 1;
    int rowsPerBand = (height / count) & ~1;
    for (int i = 0; i < count; ++i) {
        Band band;
        band.top = i * rowsPerBand;
        band.rows = i == count - 1 ? height - band.top : rowsPerBand;
        if (!byHand) {
            int sourceRows = count == 1 ? frame.height : band.rows;
            const bool yuv = frame.format == VideoFrame::Format::yuv420;
            band.sws.reset(sws_getContext(frame.width, sourceRows, yuv ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA, width,
                                          band.rows, format, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!band.sws) return false;
            // 4:2:0 pictures come in BT.709 limited range.
            sws_setColorspaceDetails(band.sws.get(), sws_getCoefficients(yuv ? SWS_CS_ITU709 : SWS_CS_DEFAULT),
                                     yuv ? 0 : 1, sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT), 0, 0,
                                     1 << 16, 1 << 16);
        }
        bands.push_back(std::move(band));
    }
    bandsFor[0] = frame.width;
    bandsFor[1] = frame.height;
    bandsFormat = frame.format;
    return true;
}

void VideoConverter::State::convertBand(Band& band, const VideoFrame& frame, AVFrame* picture) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    uint8_t* planes[4] = {};
    for (int p = 0; p < 4 && picture->data[p]; ++p) {
        bool chroma = p == 1 || p == 2;
        int top = chroma ? band.top >> described->log2_chroma_h : band.top;
        planes[p] = picture->data[p] + ptrdiff_t(top) * picture->linesize[p];
    }
    if (!band.sws) {
        convertBgraToYuv420(frame.pixels.get(), frame.bytesPerRow, width, height, band.top, band.rows, planes,
                            picture->linesize, band.scratch);
        return;
    }
    const uint8_t* source[3] = {bands.size() == 1 ? frame.pixels.get() : frame.row(band.top), nullptr, nullptr};
    int stride[3] = {frame.bytesPerRow, 0, 0};
    if (frame.format == VideoFrame::Format::yuv420) {
        const ptrdiff_t chromaTop = bands.size() == 1 ? 0 : band.top / 2;  // band tops are even
        for (int p = 0; p < 2; ++p) {
            source[p + 1] = frame.chroma[p] + chromaTop * frame.chromaBytesPerRow[p];
            stride[p + 1] = frame.chromaBytesPerRow[p];
        }
    }
    int sourceRows = bands.size() == 1 ? frame.height : band.rows;
    sws_scale(band.sws.get(), source, stride, 0, sourceRows, planes, picture->linesize);
}

bool VideoConverter::convert(const VideoFrame& frame, AVFrame* picture) {
    State& s = *state_;
    if ((s.bands.empty() || s.bandsFor[0] != frame.width || s.bandsFor[1] != frame.height ||
         s.bandsFormat != frame.format) &&
        !s.makeBands(frame))
        return false;
    if (s.bands.size() == 1) {
        s.convertBand(s.bands[0], frame, picture);
        return true;
    }
    std::latch done(ptrdiff_t(s.bands.size() - 1));
    for (size_t i = 1; i < s.bands.size(); ++i)
        s.converters[i - 1]->post([&s, i, &frame, picture, &done] {
            s.convertBand(s.bands[i], frame, picture);
            done.count_down();
        });
    s.convertBand(s.bands[0], frame, picture);
    done.wait();
    return true;
}

}  // namespace kivo
