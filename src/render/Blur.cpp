/*
 * Softens pictures in two ways, evenly around each pixel or along one direction, and keeps no
 * state between calls. The even blur is separable: one pass blurs the rows and turns the picture,
 * and a second does the same and turns it back. Wide blurs take that path on a smaller copy that
 * is enlarged afterwards. The directional blur instead averages shifted copies in padded float
 * buffers. Both compute on premultiplied ARGB, so clear pixels add no colour of their own.
 */
#include "render/Blur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kivo::Blur {

namespace {

// Above this sigma the blur runs on a copy reduced so that its own sigma is
// about this size: the result differs by less than a step of 8-bit colour.
constexpr double directSigmaLimit = 4.0;
constexpr double reducedSigma = 2.5;

// Gaussian weights in 16-bit fixed point, cut off at three sigma: a sigma of 2.5 gives radius 8
// and 17 weights. The radius is at least 1, and the middle weight sits at index radius.
std::vector<uint32_t> weights(double sigma) {
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<double> w(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += w[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
    std::vector<uint32_t> fixed(w.size());
    uint32_t total = 0;
    for (size_t i = 0; i < w.size(); ++i) total += fixed[i] = uint32_t(std::lround(w[i] / sum * 65536));
    // The difference may be negative; unsigned wrap-around still gives the right sum.
    fixed[radius] += 65536 - total;  // exact unity so flat areas stay flat
    return fixed;
}

// Blurs each row and writes it as a column of `out` (so two calls blur both
// ways and restore the orientation). Indexes past a row's ends clamp.
void rowsToColumns(const QImage& in, QImage& out, const std::vector<uint32_t>& w) {
    const int width = in.width(), height = in.height();
    const int radius = int(w.size() / 2);
    std::vector<uint32_t> padded(size_t(width + 2 * radius));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(in.constScanLine(y));
        for (int i = 0; i < width + 2 * radius; ++i) padded[size_t(i)] = row[std::clamp(i - radius, 0, width - 1)];
        for (int x = 0; x < width; ++x) {
            uint64_t a = 0, r = 0, g = 0, b = 0;
            // The padding shifts indexes by the radius, so p[radius] is pixel x itself and the
            // inner loop needs no edge test.
            const uint32_t* p = padded.data() + x;
            for (size_t k = 0; k < w.size(); ++k) {
                const uint32_t px = p[k], wk = w[k];
                a += (px >> 24) * wk;
                r += ((px >> 16) & 0xff) * wk;
                g += ((px >> 8) & 0xff) * wk;
                b += (px & 0xff) * wk;
            }
            // Adds one half before dropping the 16 fraction bits, so values round to nearest.
            auto c = [](uint64_t v) { return uint32_t(std::min<uint64_t>((v + 32768) >> 16, 255)); };
            reinterpret_cast<uint32_t*>(out.scanLine(x))[y] = c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
        }
    }
}

QImage direct(const QImage& image, double sigma) {
    const auto w = weights(sigma);
    QImage turned(image.height(), image.width(), QImage::Format_ARGB32_Premultiplied);
    QImage result(image.width(), image.height(), QImage::Format_ARGB32_Premultiplied);
    // Without memory for either picture the blur is skipped and the input returned.
    if (turned.isNull() || result.isNull()) return image;
    rowsToColumns(image, turned, w);
    rowsToColumns(turned, result, w);
    return result;
}

}  // namespace

QImage gaussian(const QImage& given, double sigma) {
    // Written as a negation so that NaN also returns the picture unchanged, in its own format.
    if (!(sigma > 0) || given.isNull()) return given;
    QImage image = given.format() == QImage::Format_ARGB32_Premultiplied
                       ? given
                       : given.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sigma <= directSigmaLimit) return direct(image, sigma);
    // A sigma of 10 gives factor 4, so 1920 x 1080 is blurred at 480 x 270.
    const double factor = sigma / reducedSigma;
    const int w = std::max(1, int(std::ceil(image.width() / factor)));
    const int h = std::max(1, int(std::ceil(image.height() / factor)));
    QImage small = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Reducing and enlarging blur a little by themselves.
    const double rest = std::sqrt(std::max(sigma * sigma - factor * factor / 4, 0.25)) / factor;
    QImage blurred = direct(small.convertToFormat(QImage::Format_ARGB32_Premultiplied), rest);
    return blurred.scaled(image.width(), image.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage motion(const QImage& given, double radius, QPointF direction) {
    const double length = std::hypot(direction.x(), direction.y());
    // Also keeps a zero direction from being divided by its length below.
    if (!(radius > 0) || !(length > 0) || given.isNull()) return given;
    QImage image = given.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double ux = direction.x() / length, uy = direction.y() / length;

    // A box over 2 x radius built by n averaging passes, each doubling the
    // taps (spacing about a pixel): cheap for any radius. Every pass shifts
    // by the same amount everywhere, so its bilinear weights are constants.
    const int passes = std::max(1, int(std::ceil(std::log2(std::max(2.0, 2 * radius / 1.5)))));
    // Radius 12 gives 4 passes and spacing 1.5. The steps 1.5, 3, 6 and 12 shift by half to each
    // side, which adds up to 16 evenly spaced taps from -11.25 to 11.25.
    const double spacing = 2 * radius / std::pow(2.0, passes);
    // Zeros around the picture so no tap reads outside the buffers.
    const int pad = int(std::ceil(radius / 2)) + 3;
    const int width = image.width() + 2 * pad, height = image.height() + 2 * pad;
    // Counted in floats, four per pixel in the order alpha, red, green, blue. Floats keep rounding
    // errors from building up over the passes.
    const size_t stride = size_t(width) * 4;
    std::vector<float> a(stride * size_t(height), 0.0f), b(a.size(), 0.0f);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        float* o = &a[size_t(y + pad) * stride + size_t(pad) * 4];
        for (int x = 0; x < image.width(); ++x, o += 4) {
            o[0] = float(row[x] >> 24), o[1] = float((row[x] >> 16) & 0xff);
            o[2] = float((row[x] >> 8) & 0xff), o[3] = float(row[x] & 0xff);
        }
    }
    struct Tap {
        std::ptrdiff_t offset;
        float weight;
    };
    double step = spacing;
    for (int pass = 0; pass < passes; ++pass, step *= 2) {
        Tap taps[8];
        int n = 0;
        for (double sign : {-1.0, 1.0}) {
            const double sx = sign * ux * step / 2, sy = sign * uy * step / 2;
            // floor, not truncation, keeps the fractions within 0 to 1 for negative shifts: -0.75
            // becomes cell -1 with fraction 0.25. The four weights of each sign add up to one
            // half, so a pass keeps the brightness.
            const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
            const float fx = float(sx - x0), fy = float(sy - y0);
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                    taps[n++] = {std::ptrdiff_t(y0 + j) * std::ptrdiff_t(stride) + (x0 + i) * 4,
                                 0.5f * (i ? fx : 1 - fx) * (j ? fy : 1 - fy)};
        }
        // The last step equals the radius, so the widest reach is ceil(radius / 2) + 1, two less
        // than pad.
        const int reach = int(std::ceil(step / 2)) + 1;  // < pad
        const float* src = a.data();
        float* dst = b.data();
        for (int y = reach; y < height - reach; ++y) {
            const size_t begin = size_t(y) * stride + size_t(reach) * 4;
            const size_t end = size_t(y) * stride + size_t(width - reach) * 4;
            // Runs over single channels; tap offsets are multiples of four floats, so each channel
            // reads only its own kind.
            for (size_t k = begin; k < end; ++k) {
                float sum = 0;
                for (const Tap& t : taps) sum += src[std::ptrdiff_t(k) + t.offset] * t.weight;
                dst[k] = sum;
            }
        }
        // The newest result is thus in `a`, both for the next pass and for the copy after the
        // loop.
        std::swap(a, b);
    }
    QImage result(image.width(), image.height(), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) return image;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(result.scanLine(y));
        // Skips the padding, so whatever was smeared beyond the picture's edges is cut off.
        const float* p = &a[size_t(y + pad) * stride + size_t(pad) * 4];
        for (int x = 0; x < image.width(); ++x, p += 4) {
            auto c = [](float v) { return uint32_t(std::clamp(int(v + 0.5f), 0, 255)); };
            const uint32_t alpha = c(p[0]);
            auto channel = [&](float v) { return std::min(c(v), alpha); };  // stays premultiplied
            row[x] = alpha << 24 | channel(p[1]) << 16 | channel(p[2]) << 8 | channel(p[3]);
        }
    }
    return result;
}

}  // namespace kivo::Blur
