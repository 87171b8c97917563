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

    std::vector<float> tmp(data.size());
    const size_t row = size_t(w) * channels;
    for (int y = 0; y < h; ++y) {
        const float* src = data.data() + y * row;
        float* dst = tmp.data() + y * row;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                float s = 0;
                for (int k = -radius; k <= radius; ++k)
                    s += kernel[size_t(k + radius)] * src[size_t(std::clamp(x + k, 0, w - 1)) * channels + c];
                dst[size_t(x) * channels + c] = s;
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

// The softened, sharpened mask as 8-bit coverage at the picture's size. The
// softening runs on at most 480 rows (the mask has 256) and is stretched up.
QImage refinedMask(const PersonMask& mask, int width, int height) {
    const double scale = std::min(1.0, 480.0 / height);
    const int w = std::max(1, int(std::lround(width * scale)));
    const int h = std::max(1, int(std::lround(height * scale)));
    std::vector<float> m = stretchMask(mask, w, h);
    gaussianBlur(m, w, h, 1, CameraProcessor::maskBlurSigma(height) * double(h) / height);
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* row = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            row[x] = uchar(std::lround(CameraProcessor::refineMaskValue(m[size_t(y) * w + x]) * 255.0f));
    }
    if (w == width && h == height) return out;
    return out.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The picture blurred with sigma 20 and clamped edges. The blur runs on a
// copy reduced about five times (a sigma of about 4 there) and is stretched
// back: the same look at a fraction of the work.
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
    return small.scaled(picture.width(), picture.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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

void CameraProcessor::setOnFrame(FrameHandler onFrame) {
    onFrame_ = std::move(onFrame);
}

void CameraProcessor::deliver(VideoFrame frame) {
    if (!frame.isValid()) return;
    {
        std::lock_guard guard(lock_);
        if (pending_ > 0) return;
        ++pending_;
    }
    queue_.post([this, frame = std::move(frame)] {
        process(frame);
        std::lock_guard guard(lock_);
        --pending_;
    });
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
    {
        std::lock_guard guard(lock_);
        background = background_;
        mirror = mirror_;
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
    if (onFrame_) onFrame_(processed, frame.time.seconds());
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
        QImage alpha = refinedMask(*mask, w, h);
        QImage backdrop = background == CameraBackground::blur ? blurredBackdrop(source) : QImage();
        result = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y) {
            const uchar* s = source.constScanLine(y);
            const uchar* a = alpha.constScanLine(y);
            const uchar* b = backdrop.isNull() ? nullptr : backdrop.constScanLine(y);
            uchar* d = result.scanLine(y);
            for (int x = 0; x < w; ++x) {
                const unsigned m = a[x];
                for (int c = 0; c < 4; ++c) {
                    const unsigned back = b ? b[x * 4 + c] : 0;
                    d[x * 4 + c] = uchar((s[x * 4 + c] * m + back * (255 - m) + 127) / 255);
                }
            }
        }
    }
    if (mirror) result = result.mirrored(true, false);
    return result;
}

}  // namespace kivo
