#include "render/Yuv420.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "doubles/Ffmpeg.h"
#include "doubles/TempDir.h"

namespace kivo {
namespace {

// BT.709, limited range, as the movie is tagged: luma and chroma of a colour.
struct Ycc {
    double y, cb, cr;
};

Ycc reference(double r, double g, double b) {
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double y = kr * r + kg * g + kb * b;
    return {16 + 219 * y / 255, 128 + 224 * (b - y) / (2 * (1 - kb)) / 255, 128 + 224 * (r - y) / (2 * (1 - kr)) / 255};
}

VideoFrame bgraFrame(const QImage& image) {
    VideoFrame frame = VideoFrame::allocate(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.row(y), image.constScanLine(y), size_t(image.width()) * 4);
    return frame;
}

uint8_t lumaAt(const VideoFrame& f, int x, int y) {
    return f.pixels[size_t(y) * size_t(f.bytesPerRow) + size_t(x)];
}
uint8_t chromaAt(const VideoFrame& f, int plane, int x, int y) {
    return f.chroma[plane][size_t(y) * size_t(f.chromaBytesPerRow[plane]) + size_t(x)];
}

uint32_t pixel(const QImage& image, int x, int y) {
    return reinterpret_cast<const uint32_t*>(
        image.constScanLine(std::min(y, image.height() - 1)))[std::min(x, image.width() - 1)];
}

// Every sample of a converted frame against the formula: luma per pixel,
// chroma the mean of its 2 x 2 block (edge pixels standing in for the
// missing ones of an odd side). Within half a level plus fixed-point noise.
void expectConverted(const QImage& image, const VideoFrame& out) {
    ASSERT_EQ(out.format, VideoFrame::Format::yuv420);
    ASSERT_EQ(out.width, image.width());
    ASSERT_EQ(out.height, image.height());
    auto channel = [](uint32_t p, int shift) { return double((p >> shift) & 0xff); };
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t p = pixel(image, x, y);
            const Ycc want = reference(channel(p, 16), channel(p, 8), channel(p, 0));
            if (std::abs(lumaAt(out, x, y) - want.y) > 0.6 && ++wrong < 5)
                ADD_FAILURE() << "luma at " << x << "," << y << ": " << int(lumaAt(out, x, y)) << " for " << want.y;
        }
    for (int y = 0; y < (image.height() + 1) / 2; ++y)
        for (int x = 0; x < (image.width() + 1) / 2; ++x) {
            double r = 0, g = 0, b = 0;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const uint32_t p = pixel(image, 2 * x + i, 2 * y + j);
                    r += channel(p, 16) / 4, g += channel(p, 8) / 4, b += channel(p, 0) / 4;
                }
            const Ycc want = reference(r, g, b);
            for (int plane = 0; plane < 2; ++plane) {
                const double expected = plane == 0 ? want.cb : want.cr;
                if (std::abs(chromaAt(out, plane, x, y) - expected) > 0.6 && ++wrong < 5)
                    ADD_FAILURE() << (plane ? "Cr" : "Cb") << " at " << x << "," << y << ": "
                                  << int(chromaAt(out, plane, x, y)) << " for " << expected;
            }
        }
    EXPECT_EQ(wrong, 0);
}

// Colours from a fixed sequence, so every channel takes many values.
QImage noise(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    uint32_t state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    return image;
}

TEST(Yuv420, PrimariesLandOnTheTaggedLevels) {
    struct Case {
        QColor colour;
        int y, cb, cr;
    };
    // The BT.709 limited-range values of the primaries, black, white and grey.
    const Case cases[] = {{Qt::black, 16, 128, 128}, {Qt::white, 235, 128, 128}, {QColor(128, 128, 128), 126, 128, 128},
                          {Qt::red, 63, 102, 240},   {Qt::green, 173, 42, 26},   {Qt::blue, 32, 240, 118}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour.name().toStdString());
        QImage image(16, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(c.colour);
        VideoFrame out = Yuv420::fromBgraInPlace(bgraFrame(image));
        ASSERT_EQ(out.format, VideoFrame::Format::yuv420);
        EXPECT_EQ(lumaAt(out, 15, 3), c.y);
        EXPECT_EQ(chromaAt(out, 0, 7, 1), c.cb);
        EXPECT_EQ(chromaAt(out, 1, 7, 1), c.cr);
    }
}

// Sizes that take the vector path, its tail, odd sides and the smallest
// frames; the conversion reuses the frame's memory, so a mistake in the
// layout overwrites rows not yet read.
TEST(Yuv420, EverySampleOfAnySizeMatchesTheFormula) {
    for (QSize size : {QSize(1, 1), QSize(2, 2), QSize(3, 3), QSize(7, 5), QSize(8, 2), QSize(17, 9), QSize(64, 36),
                       QSize(250, 141), QSize(1920, 8)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const QImage image = noise(size);
        expectConverted(image, Yuv420::fromBgraInPlace(bgraFrame(image)));
    }
}

TEST(Yuv420, AFrameThatIsNotBgraIsLeftAlone) {
    VideoFrame frame = VideoFrame::allocate(8, 8);
    frame.format = VideoFrame::Format::yuv420;
    VideoFrame out = Yuv420::fromBgraInPlace(frame);
    EXPECT_EQ(out.bytesPerRow, frame.bytesPerRow);
    EXPECT_EQ(out.chroma[0], nullptr);
    EXPECT_FALSE(Yuv420::fromBgraInPlace(VideoFrame{}).isValid());
}

// The same picture through ffmpeg's own BGRA conversion, which the writer
// used for composed frames before: no sample more than a level apart where
// the picture is flat over each chroma block's neighbourhood.
TEST(Yuv420, AgreesWithTheWritersBgraConversion) {
    const QSize size(64, 32);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const QColor colours[] = {
        Qt::black,           Qt::white,           Qt::red, Qt::green, Qt::blue, QColor(255, 204, 0),
        QColor(30, 60, 200), QColor(250, 250, 10)};
    {
        QPainter p(&image);
        for (int i = 0; i < 8; ++i) p.fillRect((i % 4) * 16, (i / 4) * 16, 16, 16, colours[i]);
    }
    test::TempDir dir;
    const auto raw = dir / "in.bgra", converted = dir / "out.yuv";
    {
        std::ofstream file(raw, std::ios::binary);
        for (int y = 0; y < size.height(); ++y)
            file.write(reinterpret_cast<const char*>(image.constScanLine(y)), size.width() * 4);
    }
    ASSERT_EQ(test::runFfmpeg({"-f", "rawvideo", "-pix_fmt", "bgra", "-s", "64x32", "-i",
                               QString::fromStdString(raw.string()), "-vf", "scale=out_color_matrix=bt709:out_range=tv",
                               "-pix_fmt", "yuv420p", "-f", "rawvideo", QString::fromStdString(converted.string())}),
              "");
    std::ifstream in(converted, std::ios::binary);
    std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(theirs.size(), size_t(64 * 32 * 3 / 2));
    const VideoFrame ours = Yuv420::fromBgraInPlace(bgraFrame(image));
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(colours[i].name().toStdString());
        const int x = (i % 4) * 16 + 8, y = (i / 4) * 16 + 8;
        EXPECT_NEAR(lumaAt(ours, x, y), theirs[size_t(y * 64 + x)], 1);
        for (int plane = 0; plane < 2; ++plane)
            EXPECT_NEAR(chromaAt(ours, plane, x / 2, y / 2),
                        theirs[size_t(64 * 32 + plane * 32 * 16 + (y / 2) * 32 + x / 2)], 1);
    }
}

}  // namespace
}  // namespace kivo
