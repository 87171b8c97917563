#include "capture/CameraProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Log.h"

// The per-pixel loops get a second build for AVX2 with FMA, picked at load
// time where the processor has them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KIVO_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KIVO_VECTOR_CLONES
#endif

namespace kivo {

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
struct Taps {
    std::vector<int> lower, upper;
    std::vector<float> weight;  // of upper
};

void tapsFor(int n, int m, Taps& t) {
    t.lower.resize(size_t(n));
    t.upper.resize(size_t(n));
    t.weight.resize(size_t(n));
    const float scale = float(m) / float(n);
    for (int i = 0; i < n; ++i) {
        float f = std::clamp((float(i) + 0.5f) * scale - 0.5f, 0.0f, float(m - 1));
        t.lower[size_t(i)] = int(f);
        t.upper[size_t(i)] = std::min(int(f) + 1, m - 1);
        t.weight[size_t(i)] = f - float(int(f));
    }
}

// One row of `channels` interleaved floats stretched along it.
KIVO_VECTOR_CLONES
void stretchRow(const float* __restrict in, const Taps& across, int channels, float* __restrict out) {
    const size_t n = across.lower.size();
    for (size_t x = 0; x < n; ++x) {
        const float* lo = in + size_t(across.lower[x]) * channels;
        const float* hi = in + size_t(across.upper[x]) * channels;
        const float f = across.weight[x];
        for (int c = 0; c < channels; ++c) out[x * channels + c] = lo[c] + (hi[c] - lo[c]) * f;
    }
}

// Between two rows of floats, rounded to whole values.
KIVO_VECTOR_CLONES
void lerpRow(const float* __restrict a, const float* __restrict b, float f, uint16_t* __restrict out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = uint16_t(a[i] + (b[i] - a[i]) * f + 0.5f);
}

// Adds a row of 8-bit values to running sums.
KIVO_VECTOR_CLONES
void addRow(const uchar* __restrict row, uint32_t* __restrict sums, size_t n) {
    for (size_t i = 0; i < n; ++i) sums[i] += row[i];
}

// Picture over backdrop, each channel weighted out of 255.
KIVO_VECTOR_CLONES
void blendRow(const uchar* __restrict picture, const uint16_t* __restrict backdrop, const uint16_t* __restrict weights,
              uchar* __restrict out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned m = weights[i];
        out[i] = uchar((picture[i] * m + backdrop[i] * (255 - m) + 127) / 255);
    }
}

// Buffers kept from frame to frame: a camera sends the same size over and over.
struct Scratch {
    std::vector<float> grid, blur, maskRows, backRows, backSource, row;
    std::vector<uint16_t> weights, back;
    std::vector<int> blockRows, blockColumns;
    std::vector<uint32_t> blockSums, columnSums;
    std::vector<uint32_t> mirrored;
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
        stretchRow(mask.values.data() + size_t(y) * mask.width, s.maskAcross, 1,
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
    for (float& v : s.grid) v = CameraProcessor::refineMaskValue(v);
}

// The picture blurred with sigma 20 and clamped edges, at a fifth of its
// size (a sigma of 4 there), stretched back along its rows into s.backRows
// (w * 4 floats per row); the blend stretches it between rows.
int blurredBackdrop(const QImage& picture, Scratch& s) {
    const int factor = std::max(1, int(CameraProcessor::backgroundBlurSigma / 4.0));
    const int w = std::max(1, picture.width() / factor);
    const int h = std::max(1, picture.height() / factor);
    // Each cell the average of its block of the picture: cell k of n over
    // m pixels starts at pixel ceil(k m / n).
    auto starts = [](std::vector<int>& start, int n, int m) {
        start.resize(size_t(n) + 1);
        for (int k = 0; k <= n; ++k) start[size_t(k)] = int((int64_t(k) * m + n - 1) / n);
    };
    starts(s.blockColumns, w, picture.width());
    starts(s.blockRows, h, picture.height());
    s.backSource.resize(size_t(w) * h * 4);
    s.blockSums.resize(size_t(w) * 4);
    const size_t channels = size_t(picture.width()) * 4;
    s.columnSums.resize(channels);
    for (int y = 0; y < h; ++y) {
        // The block's rows added up along memory, then each block's columns.
        const int top = s.blockRows[size_t(y)], bottom = s.blockRows[size_t(y) + 1];
        std::fill(s.columnSums.begin(), s.columnSums.end(), 0u);
        for (int row = top; row < bottom; ++row) addRow(picture.constScanLine(row), s.columnSums.data(), channels);
        std::fill(s.blockSums.begin(), s.blockSums.end(), 0u);
        for (int x = 0; x < w; ++x)
            for (int i = s.blockColumns[size_t(x)]; i < s.blockColumns[size_t(x) + 1]; ++i)
                for (int c = 0; c < 4; ++c) s.blockSums[size_t(x) * 4 + c] += s.columnSums[size_t(i) * 4 + c];
        float* cells = s.backSource.data() + size_t(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            const int count = (bottom - top) * (s.blockColumns[size_t(x) + 1] - s.blockColumns[size_t(x)]);
            const float scale = 1.0f / float(std::max(1, count));
            for (int c = 0; c < 4; ++c) cells[x * 4 + c] = float(s.blockSums[size_t(x) * 4 + c]) * scale;
        }
    }
    gaussianBlur(s.backSource, w, h, 4, CameraProcessor::backgroundBlurSigma * double(h) / picture.height(), s.blur);
    // The blurred values are kept as the old 8-bit backdrop rounded them.
    for (float& v : s.backSource) v = std::clamp(std::round(v), 0.0f, 255.0f);
    const int width = picture.width();
    tapsFor(width, w, s.backAcross);
    tapsFor(picture.height(), h, s.backDown);
    s.backRows.resize(size_t(width) * 4 * h);
    for (int y = 0; y < h; ++y)
        stretchRow(s.backSource.data() + size_t(y) * w * 4, s.backAcross, 4, s.backRows.data() + size_t(y) * width * 4);
    return h;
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
    return std::clamp(1.6f * m - 0.3f, 0.0f, 1.0f);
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

void CameraProcessor::segment(QImage picture) {
    std::shared_ptr<const PersonMask> mask;
    try {
        if (!segmenter_) segmenter_ = makeSegmenter_();
        mask = std::make_shared<const PersonMask>(segmenter_->segment(picture));
        reportedFailure_ = false;
    } catch (const std::exception& e) {
        // Frames go on unprocessed; the next one tries again. Logged once
        // per run of failures.
        if (!reportedFailure_) Log::write(std::string("camera: person segmentation failed: ") + e.what());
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
        const bool blur = background == CameraBackground::blur;
        if (blur) blurredBackdrop(source, s);
        tapsFor(w, gridWidth, s.coverageAcross);
        tapsFor(h, gridHeight, s.coverageDown);
        s.row.resize(size_t(gridWidth));
        s.weights.resize(channels);
        s.back.assign(channels, 0);  // a removed background is transparent black
        if (mirror) s.mirrored.resize(size_t(w));
        QImage& out = resultImage(s, w, h);
        for (int y = 0; y < h; ++y) {
            // The coverage row for this picture row, then along it per pixel,
            // as a weight out of 255 for each channel.
            const float* __restrict r0 = s.grid.data() + size_t(s.coverageDown.lower[size_t(y)]) * gridWidth;
            const float* __restrict r1 = s.grid.data() + size_t(s.coverageDown.upper[size_t(y)]) * gridWidth;
            const float fy = s.coverageDown.weight[size_t(y)];
            float* __restrict row = s.row.data();
            for (int x = 0; x < gridWidth; ++x) row[x] = r0[x] + (r1[x] - r0[x]) * fy;
            uint16_t* __restrict weights = s.weights.data();
            for (int x = 0; x < w; ++x) {
                const float lo = row[s.coverageAcross.lower[size_t(x)]], hi = row[s.coverageAcross.upper[size_t(x)]];
                const auto m = uint16_t((lo + (hi - lo) * s.coverageAcross.weight[size_t(x)]) * 255.0f + 0.5f);
                for (int c = 0; c < 4; ++c) weights[size_t(x) * 4 + c] = m;
            }
            uint16_t* __restrict back = s.back.data();
            if (blur) {
                // The blurred backdrop between its two nearest rows.
                const float* __restrict b0 = s.backRows.data() + size_t(s.backDown.lower[size_t(y)]) * channels;
                const float* __restrict b1 = s.backRows.data() + size_t(s.backDown.upper[size_t(y)]) * channels;
                const float by = s.backDown.weight[size_t(y)];
                lerpRow(b0, b1, by, back, channels);
            }
            const uchar* __restrict from = source.constScanLine(y);
            // Mirrored rows are blended aside and written back to front.
            uchar* __restrict to = mirror ? reinterpret_cast<uchar*>(s.mirrored.data()) : out.scanLine(y);
            blendRow(from, back, weights, to, channels);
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
