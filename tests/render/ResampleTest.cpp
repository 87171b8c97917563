#include "render/Resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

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

// A source picture's size, the window of it scaled, and where it goes.
struct ResampleCase {
    QSize source;
    QRectF window;
    QRect target;
};

TEST(Resample, BilinearMatchesTheSamplingInFloatingPoint) {
    // Targets inside a 40 x 30 picture, or partly outside it.
    const ResampleCase cases[] = {
        {{16, 12}, {0, 0, 16, 12}, {0, 0, 37, 29}},        // enlarged, a width that leaves a tail
        {{64, 48}, {0, 0, 64, 48}, {3, 2, 33, 25}},        // shrunk
        {{64, 48}, {10.5, 7.25, 20, 15}, {0, 0, 40, 30}},  // a zoomed window
        {{32, 24}, {0, 0, 32, 24}, {-5, -3, 30, 20}},      // cut at the picture's edges
        {{1, 5}, {0, 0, 1, 5}, {0, 0, 9, 9}},              // one column
        {{2, 2}, {0, 0, 2, 2}, {4, 4, 4, 4}},
    };
    for (const ResampleCase& c : cases) {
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

// The wide kernel against the SSE2 one, byte for byte, on noise (every
// channel, alpha included, independent): sizes that leave every tail length,
// windows that enlarge, reduce, sit on fractions and cross the edges.
TEST(Resample, WideKernelGivesTheSameBytesAsTheBaseline) {
    // Targets inside a 61 x 47 picture, or partly outside it.
    const ResampleCase cases[] = {
        {{1920, 1080}, {0, 0, 1920, 1080}, {0, 0, 61, 47}},   // a large reduction
        {{61, 47}, {0, 0, 61, 47}, {0, 0, 61, 47}},           // one to one
        {{17, 13}, {0, 0, 17, 13}, {1, 2, 59, 43}},           // enlarged, odd widths
        {{97, 71}, {3.3, 2.7, 50.1, 40.9}, {0, 0, 53, 41}},   // a fractional window, slightly enlarged
        {{97, 71}, {0, 0, 97, 71}, {2, 1, 57, 45}},           // reduced by an uneven factor
        {{67, 50}, {0.5, 0, 66, 50}, {0, 0, 61, 47}},         // reduced a little: near and far columns mixed
        {{64, 47}, {0, 0, 64, 47}, {0, 0, 61, 47}},           // the last columns at the source's right edge
        {{40, 30}, {-4.5, -3.25, 48, 36}, {-7, -5, 70, 55}},  // beyond the source and the picture
        {{9, 9}, {0, 0, 9, 9}, {5, 5, 7, 3}},                 // narrower than one wide step
        {{2, 3}, {0, 0, 2, 3}, {0, 0, 61, 47}},               // two columns
        {{1, 4}, {0, 0, 1, 4}, {0, 0, 33, 20}},               // one column
        {{5, 1}, {0, 0, 5, 1}, {0, 0, 40, 9}},                // one row
    };
    std::mt19937 random(7);
    for (const ResampleCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.source.width()) + "x" + std::to_string(c.source.height()) + " into " +
                     std::to_string(c.target.width()) + "x" + std::to_string(c.target.height()));
        QImage source(c.source, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < source.height(); ++y) {
            auto* line = reinterpret_cast<uint32_t*>(source.scanLine(y));
            for (int x = 0; x < source.width(); ++x) line[x] = uint32_t(random());
        }
        QImage wide(61, 47, QImage::Format_ARGB32_Premultiplied), baseline(wide.size(), wide.format());
        wide.fill(0x80402010u);
        baseline.fill(0x80402010u);
        Resample::bilinear(source, c.window, wide, c.target, Resample::Kernel::widest);
        Resample::bilinear(source, c.window, baseline, c.target, Resample::Kernel::sse2);
        int wrong = 0;
        for (int y = 0; y < wide.height(); ++y)
            for (int x = 0; x < wide.width(); ++x) {
                const uint32_t got = reinterpret_cast<const uint32_t*>(wide.constScanLine(y))[x];
                const uint32_t want = reinterpret_cast<const uint32_t*>(baseline.constScanLine(y))[x];
                if (got != want && ++wrong < 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " for " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A window of whole source pixels at the target's own size (the screen at
// its recorded size) is the source's pixels exactly, also where the target
// leaves the picture; a window scaled only down the rows still blends them.
TEST(Resample, WholePixelWindowsAreCopiesOfTheSource) {
    struct Copy {
        QRect window;  // in the 50 x 40 source
        QRect target;  // in a 45 x 35 picture
    };
    const Copy cases[] = {
        {{0, 0, 45, 35}, {0, 0, 45, 35}},
        {{5, 3, 21, 17}, {7, 9, 21, 17}},
        {{10, 10, 30, 20}, {-6, 20, 30, 20}},  // cut at the picture's left and bottom
        {{0, 0, 50, 40}, {-2, -3, 50, 40}},
    };
    const QImage source = pattern({50, 40});
    for (const Copy& c : cases) {
        for (Resample::Kernel kernel : {Resample::Kernel::widest, Resample::Kernel::sse2}) {
            QImage into(45, 35, QImage::Format_ARGB32_Premultiplied);
            into.fill(0xff123456u);
            Resample::bilinear(source, QRectF(c.window), into, c.target, kernel);
            int wrong = 0;
            for (int y = 0; y < into.height(); ++y)
                for (int x = 0; x < into.width(); ++x) {
                    const uint32_t got = into.pixel(x, y);
                    const uint32_t want = c.target.contains(x, y) ? source.pixel(x - c.target.x() + c.window.x(),
                                                                                 y - c.target.y() + c.window.y())
                                                                  : 0xff123456u;
                    if (got != want && ++wrong < 5)
                        ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " for " << want;
                }
            EXPECT_EQ(wrong, 0) << "window " << c.window.x() << "," << c.window.y() << " into " << c.target.x() << ","
                                << c.target.y();
        }
    }
}

// A plane (luma or chroma) scales as each channel of a picture with those
// samples would, byte for byte, with either kernel: the same weights and
// rounding. The plane's last row ends its memory, so a read past a row's
// end shows under the address checker.
TEST(Resample, PlanesScaleAsThePicturesChannelsDo) {
    struct PlaneCase {
        QSize source;
        int stride;
        QRectF window;
        QSize size;
    };
    const PlaneCase cases[] = {
        {{96, 54}, 128, {20.4, 11.3, 53.3, 30}, {96, 54}},  // zoomed in 1.8 times, rows with padding
        {{96, 54}, 96, {0, 0, 96, 54}, {58, 32}},           // shrunk, rows end to end
        {{96, 54}, 96, {0, 0, 96, 54}, {88, 50}},           // shrunk a little, as into a padded canvas
        {{96, 54}, 100, {0, 0, 96, 54}, {96, 54}},          // one to one: rows copied
        {{96, 54}, 96, {40, 20, 56, 34}, {77, 49}},         // the window against the right and bottom edges
        {{48, 27}, 64, {10.2, 5.7, 26.6, 15}, {48, 27}},    // a chroma plane's size
        {{7, 5}, 7, {0, 0, 7, 5}, {13, 9}},                 // narrower than one wide step
        {{1, 6}, 1, {0, 0, 1, 6}, {9, 11}},                 // one column
        {{6, 1}, 6, {0, 0, 6, 1}, {17, 3}},                 // one row
    };
    std::mt19937 random(11);
    for (const PlaneCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.source.width()) + "x" + std::to_string(c.source.height()) + " into " +
                     std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        std::vector<uint8_t> samples(size_t(c.stride) * size_t(c.source.height() - 1) + size_t(c.source.width()));
        for (uint8_t& v : samples) v = uint8_t(random());
        QImage gray(c.source, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < c.source.height(); ++y)
            for (int x = 0; x < c.source.width(); ++x) {
                const uint32_t v = samples[size_t(y) * size_t(c.stride) + size_t(x)];
                reinterpret_cast<uint32_t*>(gray.scanLine(y))[x] = 0xff000000u | v << 16 | v << 8 | v;
            }
        QImage picture(c.size, QImage::Format_ARGB32_Premultiplied);
        Resample::bilinear(gray, c.window, picture, QRect(QPoint(0, 0), c.size));
        for (Resample::Kernel kernel : {Resample::Kernel::widest, Resample::Kernel::sse2}) {
            const int outStride = c.size.width() + 3;
            std::vector<uint8_t> out(size_t(outStride) * size_t(c.size.height()), 0x5a);
            Resample::plane({samples.data(), c.stride, c.source}, c.window, out.data(), outStride, c.size, kernel);
            int wrong = 0;
            for (int y = 0; y < c.size.height(); ++y)
                for (int x = 0; x < outStride; ++x) {
                    const int got = out[size_t(y) * size_t(outStride) + size_t(x)];
                    const int want = x < c.size.width() ? int(picture.pixel(x, y) & 0xff) : 0x5a;
                    if (got != want && ++wrong < 5)
                        ADD_FAILURE() << "kernel " << int(kernel) << " at " << x << "," << y << ": " << got << " for "
                                      << want;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace
}  // namespace kivo
