#include "capture/CameraProcessor.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/Log.h"

namespace kivo {

namespace {

// Separable Gaussian blur of interleaved float channels; pixels beyond the
// border repeat the edge pixel.
void gaussianBlur(std::vector<float>& data, int w, int h, int channels, double sigma) {
    if (sigma <= 0.0 || w < 1 || h < 1) return;
    const int radius = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    double total = 0;
    for (int k = -radius; k <= radius; ++k)
        total += kernel[size_t(k + radius)] = float(std::exp(-0.5 * k * k / (sigma * sigma)));
    for (auto& k : kernel) k = float(k / total);

    std::vector<float> tmp(data.size(), 0.0f);
    const size_t row = size_t(w) * channels;
    // Horizontal pass over a copy of the row padded with its edge pixels, one
    // kernel tap at a time so the inner loop runs along memory.
    std::vector<float> padded(row + size_t(2 * radius) * channels);
    for (int y = 0; y < h; ++y) {
        const float* src = data.data() + y * row;
        for (int x = -radius; x < w + radius; ++x)
            for (int c = 0; c < channels; ++c)
                padded[size_t(x + radius) * channels + c] = src[size_t(std::clamp(x, 0, w - 1)) * channels + c];
        float* dst = tmp.data() + y * row;
        for (int k = 0; k <= 2 * radius; ++k) {
            const float weight = kernel[size_t(k)];
            const float* from = padded.data() + size_t(k) * channels;
            for (size_t i = 0; i < row; ++i) dst[i] += weight * from[i];
        }
    }
    // Vertical pass row by row, so the inner loop runs along memory.
    std::fill(data.begin(), data.end(), 0.0f);
    for (int y = 0; y < h; ++y) {
        float* dst = data.data() + y * row;
        for (int k = -radius; k <= radius; ++k) {
            const float* src = tmp.data() + size_t(std::clamp(y + k, 0, h - 1)) * row;
            const float weight = kernel[size_t(k + radius)];
            for (size_t i = 0; i < row; ++i) dst[i] += weight * src[i];
        }
    }
}

// The mask stretched over w x h pixels (bilinear, pixel centres aligned).
std::vector<float> stretchMask(const PersonMask& mask, int w, int h) {
    std::vector<float> out(size_t(w) * size_t(h));
    const float sx = float(mask.width) / float(w), sy = float(mask.height) / float(h);
    for (int y = 0; y < h; ++y) {
        float fy = std::clamp((float(y) + 0.5f) * sy - 0.5f, 0.0f, float(mask.height - 1));
        int y0 = int(fy), y1 = std::min(y0 + 1, mask.height - 1);
        float dy = fy - float(y0);
        for (int x = 0; x < w; ++x) {
            float fx = std::clamp((float(x) + 0.5f) * sx - 0.5f, 0.0f, float(mask.width - 1));
            int x0 = int(fx), x1 = std::min(x0 + 1, mask.width - 1);
            float dx = fx - float(x0);
            out[size_t(y) * w + x] = (mask.at(x0, y0) * (1 - dx) + mask.at(x1, y0) * dx) * (1 - dy) +
                                     (mask.at(x0, y1) * (1 - dx) + mask.at(x1, y1) * dx) * dy;
        }
    }
    return out;
}

// The softened, sharpened mask on a grid of at most 480 rows (the mask has
// 256), with the picture's aspect; the blend stretches it over the picture.
struct Coverage {
    int width = 0;
    int height = 0;
    std::vector<float> values;
};

Coverage refinedMask(const PersonMask& mask, int width, int height) {
    const double scale = std::min(1.0, 480.0 / height);
    Coverage c;
    c.width = std::max(1, int(std::lround(width * scale)));
    c.height = std::max(1, int(std::lround(height * scale)));
    c.values = stretchMask(mask, c.width, c.height);
    gaussianBlur(c.values, c.width, c.height, 1, CameraProcessor::maskBlurSigma(height) * double(c.height) / height);
    for (float& v : c.values) v = CameraProcessor::refineMaskValue(v);
    return c;
}

// Where each of n pixels samples a grid of m cells (pixel centres aligned).
struct Taps {
    std::vector<int> lower, upper;
    std::vector<float> weight;  // of upper
};

Taps tapsFor(int n, int m) {
    Taps t;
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
    return t;
}

// The picture blurred with sigma 20 and clamped edges, at a fifth of its
// size (a sigma of 4 there); the blend stretches it back. The same look at a
// fraction of the work.
QImage blurredBackdrop(const QImage& picture) {
    const int factor = std::max(1, int(CameraProcessor::backgroundBlurSigma / 4.0));
    const int w = std::max(1, picture.width() / factor);
    const int h = std::max(1, picture.height() / factor);
    QImage small = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<float> values(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const uchar* row = small.constScanLine(y);
        for (int i = 0; i < w * 4; ++i) values[size_t(y) * w * 4 + i] = row[i];
    }
    gaussianBlur(values, w, h, 4, CameraProcessor::backgroundBlurSigma * double(h) / picture.height());
    for (int y = 0; y < h; ++y) {
        uchar* row = small.scanLine(y);
        for (int i = 0; i < w * 4; ++i)
            row[i] = uchar(std::clamp(std::lround(values[size_t(y) * w * 4 + i]), 0L, 255L));
    }
    return small;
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
        const Coverage coverage = refinedMask(*mask, w, h);
        QImage backdrop = background == CameraBackground::blur ? blurredBackdrop(source) : QImage();
        const Taps across = tapsFor(w, coverage.width), down = tapsFor(h, coverage.height);
        Taps backAcross, backDown;
        if (!backdrop.isNull()) {
            backAcross = tapsFor(w, backdrop.width());
            backDown = tapsFor(h, backdrop.height());
        }
        std::vector<float> row(size_t(coverage.width));
        std::vector<float> backRow(size_t(backdrop.width()) * 4);
        std::vector<unsigned> back(size_t(w) * 4, 0);
        result = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y) {
            // The coverage row for this picture row, then along it per pixel.
            const float* r0 = coverage.values.data() + size_t(down.lower[size_t(y)]) * coverage.width;
            const float* r1 = coverage.values.data() + size_t(down.upper[size_t(y)]) * coverage.width;
            const float fy = down.weight[size_t(y)];
            for (int x = 0; x < coverage.width; ++x) row[size_t(x)] = r0[x] + (r1[x] - r0[x]) * fy;
            if (!backdrop.isNull()) {
                // The same for the blurred backdrop, four channels.
                const uchar* b0 = backdrop.constScanLine(backDown.lower[size_t(y)]);
                const uchar* b1 = backdrop.constScanLine(backDown.upper[size_t(y)]);
                const float by = backDown.weight[size_t(y)];
                for (size_t i = 0; i < backRow.size(); ++i)
                    backRow[i] = float(b0[i]) + float(int(b1[i]) - int(b0[i])) * by;
                for (int x = 0; x < w; ++x) {
                    const float* lo = backRow.data() + size_t(backAcross.lower[size_t(x)]) * 4;
                    const float* hi = backRow.data() + size_t(backAcross.upper[size_t(x)]) * 4;
                    const float bx = backAcross.weight[size_t(x)];
                    for (int c = 0; c < 4; ++c) back[size_t(x) * 4 + c] = unsigned(lo[c] + (hi[c] - lo[c]) * bx + 0.5f);
                }
            }
            const uchar* s = source.constScanLine(y);
            uchar* d = result.scanLine(y);
            for (int x = 0; x < w; ++x) {
                const float lo = row[size_t(across.lower[size_t(x)])], hi = row[size_t(across.upper[size_t(x)])];
                const unsigned m = unsigned((lo + (hi - lo) * across.weight[size_t(x)]) * 255.0f + 0.5f);
                // Mirroring happens here, while writing: one pass fewer.
                uchar* out = d + (mirror ? w - 1 - x : x) * 4;
                for (int c = 0; c < 4; ++c)
                    out[c] = uchar((s[x * 4 + c] * m + back[size_t(x) * 4 + c] * (255 - m) + 127) / 255);
            }
        }
        return result;
    }
    if (mirror) result = result.mirrored(true, false);
    return result;
}

}  // namespace kivo
