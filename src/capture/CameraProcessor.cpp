#include "capture/CameraProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Log.h"
#include "platform/ScopedLog.h"

// The per-pixel loops get a second build for AVX2 with FMA, picked at load
// time where the processor has them.
// Not under ThreadSanitizer: the clones' resolvers run while the program is
// loaded, before the sanitizer is set up, and crash there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KIVO_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KIVO_VECTOR_CLONES
#endif

namespace kivo {

namespace {
constexpr LogScope processorLog("camera");
}  // namespace

namespace {

// Separable Gaussian blur of interleaved float channels; pixels beyond the
// border repeat the edge pixel. `scratch` is reused from call to call.
KIVO_VECTOR_CLONES
void gaussianBlur(std::vector<float>& data, int w, int h, int channels, double sigma, std::vector<float>& scratch) {
    if (sigma <= 0.0 || w < 1 || h < 1) return;
    const int radius = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    double total = 0;
    for (int k = -radius; k <= radius; ++k)
        total += kernel[size_t(k + radius)] = float(std::exp(-0.5 * k * k / (sigma * sigma)));
    for (auto& k : kernel) k = float(k / total);

    const size_t row = size_t(w) * channels;
    const size_t paddedRow = row + size_t(2 * radius) * channels;
    // The horizontal pass's result, then one padded row.
    scratch.resize(data.size() + paddedRow);
    float* tmp = scratch.data();
    float* padded = tmp + data.size();
    // Horizontal pass over a copy of the row padded with its edge pixels, one
    // kernel tap at a time so the inner loop runs along memory.
    for (int y = 0; y < h; ++y) {
        const float* src = data.data() + y * row;
        for (int x = 0; x < radius; ++x)
            for (int c = 0; c < channels; ++c) {
                padded[size_t(x) * channels + c] = src[c];
                padded[size_t(radius + w + x) * channels + c] = src[row - size_t(channels) + size_t(c)];
            }
        std::memcpy(padded + size_t(radius) * channels, src, row * sizeof(float));
        float* __restrict dst = tmp + y * row;
        const float first = kernel[0];
        for (size_t i = 0; i < row; ++i) dst[i] = first * padded[i];
        for (int k = 1; k <= 2 * radius; ++k) {
            const float weight = kernel[size_t(k)];
            const float* __restrict from = padded + size_t(k) * channels;
            for (size_t i = 0; i < row; ++i) dst[i] += weight * from[i];
        }
    }
    // Vertical pass row by row, so the inner loop runs along memory.
    for (int y = 0; y < h; ++y) {
        float* __restrict dst = data.data() + y * row;
        for (int k = -radius; k <= radius; ++k) {
            const float* __restrict src = tmp + size_t(std::clamp(y + k, 0, h - 1)) * row;
            const float weight = kernel[size_t(k + radius)];
            if (k == -radius)
                for (size_t i = 0; i < row; ++i) dst[i] = weight * src[i];
            else
                for (size_t i = 0; i < row; ++i) dst[i] += weight * src[i];
        }
    }
}

// Where each of n pixels samples a grid of m cells (pixel centres aligned).
// A grid with a border of one cell on each side holds m + 2 cells, the
// border ones centred half a cell beyond the picture's edges.
struct Taps {
    std::vector<int> lower, upper;
    std::vector<float> weight;      // of upper
    std::vector<uint16_t> weight8;  // the same out of 256
};

void tapsFor(int n, int m, Taps& t, int border = 0) {
    t.lower.resize(size_t(n));
    t.upper.resize(size_t(n));
    t.weight.resize(size_t(n));
    t.weight8.resize(size_t(n));
    const float scale = float(m) / float(n);
    const int last = m - 1 + 2 * border;
    for (int i = 0; i < n; ++i) {
        float f = std::clamp((float(i) + 0.5f) * scale - 0.5f + float(border), 0.0f, float(last));
        t.lower[size_t(i)] = int(f);
        t.upper[size_t(i)] = std::min(int(f) + 1, last);
        t.weight[size_t(i)] = f - float(int(f));
        t.weight8[size_t(i)] = uint16_t(std::lround(t.weight[size_t(i)] * 256.0f));
    }
}

// One row of floats stretched along it.
KIVO_VECTOR_CLONES
void stretchRow(const float* __restrict in, const Taps& across, float* __restrict out) {
    const size_t n = across.lower.size();
    const int* __restrict lower = across.lower.data();
    const int* __restrict upper = across.upper.data();
    const float* __restrict weight = across.weight.data();
    for (size_t x = 0; x < n; ++x) {
        const float lo = in[lower[x]], hi = in[upper[x]];
        out[x] = lo + (hi - lo) * weight[x];
    }
}

// One row of mask coverage stretched along the picture, as a weight out of
// 255 repeated for each of a pixel's four channels.
KIVO_VECTOR_CLONES
void stretchCoverage(const float* __restrict in, const Taps& across, uint16_t* __restrict out) {
    const size_t n = across.lower.size();
    for (size_t x = 0; x < n; ++x) {
        const float lo = in[across.lower[x]], hi = in[across.upper[x]];
        const auto m = uint16_t((lo + (hi - lo) * across.weight[x]) * 255.0f + 0.5f);
        for (size_t c = 0; c < 4; ++c) out[x * 4 + c] = m;
    }
}

// One row of the small blurred backdrop (four floats a cell) stretched along
// the picture, rounded to 8-bit values.
KIVO_VECTOR_CLONES
void stretchBackdrop(const float* __restrict in, const Taps& across, uint16_t* __restrict out) {
    const size_t n = across.lower.size();
    for (size_t x = 0; x < n; ++x) {
        const float* lo = in + size_t(across.lower[x]) * 4;
        const float* hi = in + size_t(across.upper[x]) * 4;
        const float f = across.weight[x];
        for (size_t c = 0; c < 4; ++c)
            out[x * 4 + c] = uint16_t(std::clamp(lo[c] + (hi[c] - lo[c]) * f, 0.0f, 255.0f) + 0.5f);
    }
}

// Adds a row of 8-bit values to running sums.
KIVO_VECTOR_CLONES
void addRow(const uchar* __restrict row, uint32_t* __restrict sums, size_t n) {
    for (size_t i = 0; i < n; ++i) sums[i] += row[i];
}

// v / 255 rounded to nearest, exact for v up to 255 * 255, in 16-bit lanes.
inline uint16_t divide255(uint16_t v) {
    const auto t = uint16_t(v + 128);
    return uint16_t((t + (t >> 8)) >> 8);
}

// a and b mixed with f of b out of 256, all 8-bit values in 16-bit lanes.
// The sum stays within 16 bits (at most 255 * 256 + 128).
inline uint16_t mix256(uint16_t a, uint16_t b, uint16_t f) {
    const auto sum = uint16_t(uint16_t(a * uint16_t(256 - f)) + uint16_t(b * f) + 128);
    return uint16_t(sum >> 8);
}

// One picture row over its backdrop: the coverage and the backdrop each
// between their two nearest stretched rows (weights out of 256); without a
// backdrop it is transparent black. Everything in 16-bit lanes.
KIVO_VECTOR_CLONES
void blendRow(const uchar* __restrict picture, const uint16_t* __restrict cover0, const uint16_t* __restrict cover1,
              uint16_t coverWeight, const uint16_t* __restrict back0, const uint16_t* __restrict back1,
              uint16_t backWeight, uchar* __restrict out, size_t n) {
    if (back0) {
        for (size_t i = 0; i < n; ++i) {
            const uint16_t m = mix256(cover0[i], cover1[i], coverWeight);
            const uint16_t back = mix256(back0[i], back1[i], backWeight);
            out[i] = uchar(divide255(uint16_t(picture[i] * m + back * uint16_t(255 - m))));
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            const uint16_t m = mix256(cover0[i], cover1[i], coverWeight);
            out[i] = uchar(divide255(uint16_t(picture[i] * m)));
        }
    }
}

// Rows of a small grid stretched along the picture as the blend comes down to
// them; the two most recent are kept, which is all a row between two needs.
struct StretchedRows {
    std::vector<uint16_t> kept;
    size_t length = 0;
    int held[2] = {-1, -1};

    void reset(size_t rowLength) {
        length = rowLength;
        kept.resize(2 * rowLength);
        held[0] = held[1] = -1;
    }
    template <typename Make>
    const uint16_t* row(int index, Make&& make) {
        const int slot = index & 1;
        uint16_t* at = kept.data() + size_t(slot) * length;
        if (held[slot] != index) {
            make(index, at);
            held[slot] = index;
        }
        return at;
    }
};

// Buffers kept from frame to frame: a camera sends the same size over and over.
struct Scratch {
    std::vector<float> grid, blur, maskRows, backSource;
    std::vector<int> blockRows, blockColumns;
    std::vector<uint32_t> blockSums, columnSums;
    std::vector<uint32_t> mirrored;
    StretchedRows coverage, backdrop;
    // Results handed out; one the receivers have all let go of is written again.
    std::vector<QImage> results;
    QImage spare;  // when all kept ones are in use
    Taps coverageAcross, coverageDown, backAcross, backDown, maskAcross, maskDown;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// A picture of w x h to write the result into, not shared with anyone: a
// kept one when its receivers are done with it, else a new one.
QImage& resultImage(Scratch& s, int w, int h) {
    constexpr size_t kKept = 3;
    for (QImage& image : s.results)
        if (image.size() == QSize(w, h) && image.isDetached()) return image;
    QImage made(w, h, QImage::Format_ARGB32_Premultiplied);
    if (s.results.size() < kKept) return s.results.emplace_back(std::move(made));
    for (QImage& image : s.results)
        if (image.isDetached()) return image = std::move(made);
    s.spare = std::move(made);
    return s.spare;
}

inline float refined(float m) {
    return std::clamp(1.6f * m - 0.3f, 0.0f, 1.0f);
}

// The softened, sharpened mask on a grid of at most 480 rows (the mask has
// 256), with the picture's aspect; the blend stretches it over the picture.
// Left in s.grid, gridWidth x gridHeight.
void refinedMask(const PersonMask& mask, int width, int height, Scratch& s, int& gridWidth, int& gridHeight) {
    const double scale = std::min(1.0, 480.0 / height);
    gridWidth = std::max(1, int(std::lround(width * scale)));
    gridHeight = std::max(1, int(std::lround(height * scale)));
    // The mask stretched over the grid (bilinear, pixel centres aligned):
    // along the mask's rows first, then between them.
    tapsFor(gridWidth, mask.width, s.maskAcross);
    tapsFor(gridHeight, mask.height, s.maskDown);
    s.maskRows.resize(size_t(gridWidth) * mask.height);
    for (int y = 0; y < mask.height; ++y)
        stretchRow(mask.values.data() + size_t(y) * mask.width, s.maskAcross,
                   s.maskRows.data() + size_t(y) * gridWidth);
    s.grid.resize(size_t(gridWidth) * gridHeight);
    for (int y = 0; y < gridHeight; ++y) {
        const float* __restrict r0 = s.maskRows.data() + size_t(s.maskDown.lower[size_t(y)]) * gridWidth;
        const float* __restrict r1 = s.maskRows.data() + size_t(s.maskDown.upper[size_t(y)]) * gridWidth;
        const float f = s.maskDown.weight[size_t(y)];
        float* __restrict out = s.grid.data() + size_t(y) * gridWidth;
        for (int x = 0; x < gridWidth; ++x) out[x] = r0[x] + (r1[x] - r0[x]) * f;
    }
    gaussianBlur(s.grid, gridWidth, gridHeight, 1, CameraProcessor::maskBlurSigma(height) * double(gridHeight) / height,
                 s.blur);
    for (float& v : s.grid) v = refined(v);
}

// The picture blurred with sigma 20 and clamped edges, on a grid an eighth of
// its size: each cell the mean of its block, then a Gaussian over the cells
// whose spread adds up with the blocks' own to the full sigma. The grid has a
// border one cell wide holding the picture's edge pixels (their means along
// the edge), which the blur repeats outwards as the full-size picture's
// edges would be; the blend samples it too, between the edge and the first
// cells. Left in s.backSource, four floats a cell; returns the size of the
// grid inside its border.
QSize blurredBackdrop(const QImage& picture, Scratch& s) {
    constexpr int factor = 8;
    const int width = picture.width(), height = picture.height();
    const int w = std::max(1, width / factor);
    const int h = std::max(1, height / factor);
    // Cell k of n over m pixels starts at pixel ceil(k m / n).
    auto starts = [](std::vector<int>& start, int n, int m) {
        start.resize(size_t(n) + 1);
        for (int k = 0; k <= n; ++k) start[size_t(k)] = int((int64_t(k) * m + n - 1) / n);
    };
    starts(s.blockColumns, w, width);
    starts(s.blockRows, h, height);
    const size_t stride = size_t(w + 2) * 4;
    s.backSource.resize(stride * size_t(h + 2));
    s.blockSums.resize(size_t(w) * 4);
    const size_t channels = size_t(width) * 4;
    s.columnSums.resize(channels);
    // One row of cells from the picture rows top...bottom - 1: the rows added
    // up along memory, then each block's columns, and the edge columns alone.
    auto cellRow = [&](int top, int bottom, float* cells) {
        std::fill(s.columnSums.begin(), s.columnSums.end(), 0u);
        for (int row = top; row < bottom; ++row) addRow(picture.constScanLine(row), s.columnSums.data(), channels);
        std::fill(s.blockSums.begin(), s.blockSums.end(), 0u);
        for (int x = 0; x < w; ++x)
            for (int i = s.blockColumns[size_t(x)]; i < s.blockColumns[size_t(x) + 1]; ++i)
                for (int c = 0; c < 4; ++c) s.blockSums[size_t(x) * 4 + c] += s.columnSums[size_t(i) * 4 + c];
        const float perRow = 1.0f / float(bottom - top);
        for (int c = 0; c < 4; ++c) {
            cells[c] = float(s.columnSums[size_t(c)]) * perRow;
            cells[size_t(w + 1) * 4 + c] = float(s.columnSums[channels - 4 + size_t(c)]) * perRow;
        }
        for (int x = 0; x < w; ++x) {
            const int count = (bottom - top) * (s.blockColumns[size_t(x) + 1] - s.blockColumns[size_t(x)]);
            const float scale = 1.0f / float(std::max(1, count));
            for (int c = 0; c < 4; ++c) cells[size_t(x + 1) * 4 + c] = float(s.blockSums[size_t(x) * 4 + c]) * scale;
        }
    };
    cellRow(0, 1, s.backSource.data());
    for (int y = 0; y < h; ++y)
        cellRow(s.blockRows[size_t(y)], s.blockRows[size_t(y) + 1], s.backSource.data() + size_t(y + 1) * stride);
    cellRow(height - 1, height, s.backSource.data() + size_t(h + 1) * stride);
    // A block of b pixels spreads like a Gaussian of variance b^2 / 12.
    const double block = double(height) / h;
    const double sigma = CameraProcessor::backgroundBlurSigma;
    gaussianBlur(s.backSource, w + 2, h + 2, 4, std::sqrt(std::max(0.0, sigma * sigma - block * block / 12.0)) / block,
                 s.blur);
    return {w, h};
}

// Wraps the frame's pixels without copying; the image keeps them alive.
QImage imageOf(const VideoFrame& frame) {
    auto* keep = new std::shared_ptr<uint8_t[]>(frame.pixels);
    return QImage(
        frame.pixels.get(), frame.width, frame.height, frame.bytesPerRow, QImage::Format_ARGB32_Premultiplied,
        [](void* info) { delete static_cast<std::shared_ptr<uint8_t[]>*>(info); }, keep);
}

}  // namespace

CameraProcessor::CameraProcessor(SegmenterFactory makeSegmenter) : makeSegmenter_(std::move(makeSegmenter)) {}

CameraProcessor::~CameraProcessor() {
    queue_.drain();
    segmentationQueue_.drain();
}

void CameraProcessor::setBackground(CameraBackground background) {
    std::lock_guard guard(lock_);
    background_ = background;
}

void CameraProcessor::setMirror(bool mirror) {
    std::lock_guard guard(lock_);
    mirror_ = mirror;
}

void CameraProcessor::setTrack(std::shared_ptr<CameraTrackWriter> track) {
    std::lock_guard guard(lock_);
    track_ = std::move(track);
}

void CameraProcessor::setOnFrame(FrameHandler onFrame) {
    onFrame_ = std::move(onFrame);
}

bool CameraProcessor::deliver(VideoFrame frame) {
    if (!frame.isValid()) return false;
    {
        std::lock_guard guard(lock_);
        if (pending_ > 0) return false;
        ++pending_;
    }
    queue_.post([this, frame = std::move(frame)] {
        process(frame);
        std::lock_guard guard(lock_);
        --pending_;
    });
    return true;
}

void CameraProcessor::drain() {
    queue_.drain();
    segmentationQueue_.drain();
}

float CameraProcessor::refineMaskValue(float m) {
    return refined(m);
}

void CameraProcessor::process(const VideoFrame& frame) {
    CameraBackground background;
    bool mirror;
    std::shared_ptr<CameraTrackWriter> track;  // kept alive for the whole frame
    {
        std::lock_guard guard(lock_);
        background = background_;
        mirror = mirror_;
        track = track_;
    }
    QImage picture = imageOf(frame);
    std::shared_ptr<const PersonMask> mask;
    if (background == CameraBackground::normal) {
        // An old mask must not outline a later person when segmentation resumes.
        std::lock_guard guard(maskLock_);
        lastMask_.reset();
    } else {
        mask = maskFor(picture);
    }
    QImage processed = compose(picture, mask.get(), background, mirror);
    const double hostSeconds = frame.time.seconds();
    // The processor's lock is released here: the writer takes its own.
    if (track) track->append(processed, hostSeconds);
    if (onFrame_) onFrame_(processed, hostSeconds);
}

std::shared_ptr<const PersonMask> CameraProcessor::maskFor(const QImage& picture) {
    std::lock_guard guard(maskLock_);
    if (!segmenting_) {
        segmenting_ = true;
        segmentationQueue_.post([this, picture] { segment(picture); });
    }
    return lastMask_;
}

void CameraProcessor::segment(const QImage& picture) {
    std::shared_ptr<const PersonMask> mask;
    try {
        if (!segmenter_) segmenter_ = makeSegmenter_();
        mask = std::make_shared<const PersonMask>(segmenter_->segment(picture));
        reportedFailure_ = false;
    } catch (const std::exception& e) {
        // Frames go on unprocessed; the next one tries again. Logged once
        // per run of failures.
        if (!reportedFailure_) processorLog.error(std::string("person segmentation failed: ") + e.what());
        reportedFailure_ = true;
    }
    std::lock_guard guard(maskLock_);
    lastMask_ = std::move(mask);
    segmenting_ = false;
}

QImage CameraProcessor::compose(const QImage& picture, const PersonMask* mask, CameraBackground background,
                                bool mirror) {
    QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage result = source;
    const bool separate = background == CameraBackground::blur || background == CameraBackground::remove;
    if (separate && mask && mask->width > 0 && mask->height > 0 &&
        mask->values.size() == size_t(mask->width) * size_t(mask->height) && !source.isNull()) {
        const int w = source.width(), h = source.height();
        const size_t channels = size_t(w) * 4;
        Scratch& s = scratch();
        int gridWidth = 0, gridHeight = 0;
        refinedMask(*mask, w, h, s, gridWidth, gridHeight);
        tapsFor(w, gridWidth, s.coverageAcross);
        tapsFor(h, gridHeight, s.coverageDown);
        s.coverage.reset(channels);
        auto coverageRow = [&](int index, uint16_t* out) {
            stretchCoverage(s.grid.data() + size_t(index) * gridWidth, s.coverageAcross, out);
        };
        const bool blur = background == CameraBackground::blur;
        QSize cells;
        if (blur) {
            cells = blurredBackdrop(source, s);
            tapsFor(w, cells.width(), s.backAcross, 1);
            tapsFor(h, cells.height(), s.backDown, 1);
            s.backdrop.reset(channels);
        }
        auto backdropRow = [&](int index, uint16_t* out) {
            const size_t stride = size_t(cells.width() + 2) * 4;  // with the border
            stretchBackdrop(s.backSource.data() + size_t(index) * stride, s.backAcross, out);
        };
        if (mirror) s.mirrored.resize(size_t(w));
        QImage& out = resultImage(s, w, h);
        for (int y = 0; y < h; ++y) {
            // Coverage and backdrop between the two stretched rows nearest
            // this picture row.
            const auto row = size_t(y);
            const uint16_t* cover0 = s.coverage.row(s.coverageDown.lower[row], coverageRow);
            const uint16_t* cover1 = s.coverage.row(s.coverageDown.upper[row], coverageRow);
            const uint16_t* back0 = nullptr;  // a removed background is transparent black
            const uint16_t* back1 = nullptr;
            if (blur) {
                back0 = s.backdrop.row(s.backDown.lower[row], backdropRow);
                back1 = s.backdrop.row(s.backDown.upper[row], backdropRow);
            }
            // Mirrored rows are blended aside and written back to front.
            uchar* to = mirror ? reinterpret_cast<uchar*>(s.mirrored.data()) : out.scanLine(y);
            blendRow(source.constScanLine(y), cover0, cover1, s.coverageDown.weight8[row], back0, back1,
                     blur ? s.backDown.weight8[row] : uint16_t(0), to, channels);
            if (mirror) {
                std::reverse_copy(s.mirrored.begin(), s.mirrored.end(), reinterpret_cast<uint32_t*>(out.scanLine(y)));
            }
        }
        return out;
    }
    if (mirror) result = result.mirrored(true, false);
    return result;
}

}  // namespace kivo
