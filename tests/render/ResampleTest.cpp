#include "render/Resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace kivo {
namespace {

// Every channel its own pattern, so a pixel or channel taken from the wrong
// place shows.
QImage pattern(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const uint32_t b = (x * 37 + y * 11) & 0xff, g = (x * 5 + y * 53) & 0xff, r = (x * x + 3 * y) & 0xff;
            line[x] = 0xff000000u | (r << 16) | (g << 8) | b;
        }
    }
    return image;
}

// The same sampling in floating point: pixel centres onto pixel centres,
// edges repeated.
double sample(const QImage& source, double sx, double sy, int shift) {
    auto channel = [&](int x, int y) {
        x = std::clamp(x, 0, source.width() - 1), y = std::clamp(y, 0, source.height() - 1);
        return double((reinterpret_cast<const uint32_t*>(source.constScanLine(y))[x] >> shift) & 0xff);
    };
    sx = std::clamp(sx, 0.0, double(source.width() - 1));
    sy = std::clamp(sy, 0.0, double(source.height() - 1));
    const int x0 = int(sx), y0 = int(sy);
    const double fx = sx - x0, fy = sy - y0;
    return (channel(x0, y0) * (1 - fx) + channel(x0 + 1, y0) * fx) * (1 - fy) +
           (channel(x0, y0 + 1) * (1 - fx) + channel(x0 + 1, y0 + 1) * fx) * fy;
}

TEST(Resample, BilinearMatchesTheSamplingInFloatingPoint) {
    struct Case {
        QSize source;
        QRectF window;
        QRect target;  // inside a 40 x 30 picture, or partly outside it
    };
    const Case cases[] = {
        {{16, 12}, {0, 0, 16, 12}, {0, 0, 37, 29}},        // enlarged, a width that leaves a tail
        {{64, 48}, {0, 0, 64, 48}, {3, 2, 33, 25}},        // shrunk
        {{64, 48}, {10.5, 7.25, 20, 15}, {0, 0, 40, 30}},  // a zoomed window
        {{32, 24}, {0, 0, 32, 24}, {-5, -3, 30, 20}},      // cut at the picture's edges
        {{1, 5}, {0, 0, 1, 5}, {0, 0, 9, 9}},              // one column
        {{2, 2}, {0, 0, 2, 2}, {4, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source.width()) + "x" + std::to_string(c.source.height()) + " into " +
                     std::to_string(c.target.width()) + "x" + std::to_string(c.target.height()));
        const QImage source = pattern(c.source);
        QImage into(40, 30, QImage::Format_ARGB32_Premultiplied);
        into.fill(0xff123456u);
        Resample::bilinear(source, c.window, into, c.target);
        const double kx = c.window.width() / c.target.width(), ky = c.window.height() / c.target.height();
        int wrong = 0;
        for (int y = 0; y < into.height(); ++y)
            for (int x = 0; x < into.width(); ++x) {
                const uint32_t got = reinterpret_cast<const uint32_t*>(into.constScanLine(y))[x];
                if (!c.target.contains(x, y)) {
                    if (got != 0xff123456u && ++wrong < 5) ADD_FAILURE() << "outside drawn at " << x << "," << y;
                    continue;
                }
                const double sx = c.window.x() + (x - c.target.x() + 0.5) * kx - 0.5;
                const double sy = c.window.y() + (y - c.target.y() + 0.5) * ky - 0.5;
                for (int shift : {0, 8, 16}) {
                    const double want = sample(source, sx, sy, shift);
                    if (std::abs(double((got >> shift) & 0xff) - want) > 2.5 && ++wrong < 5)
                        ADD_FAILURE() << "at " << x << "," << y << " channel " << shift << ": "
                                      << ((got >> shift) & 0xff) << " for " << want;
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace kivo
