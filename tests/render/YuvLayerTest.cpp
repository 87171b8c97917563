/*
 * Blends a partly transparent picture straight into the planes of a 4:2:0 frame and compares the
 * result with the same picture painted in BGRA and converted back. A formula builds the starting
 * frame, so it can be made twice: one copy is blended into while the other stays as the original.
 * Inside the layer's rectangle, widened to whole chroma blocks, samples are held against the
 * painted result; outside it they must equal the original exactly. The inner comparison allows
 * small differences, because the two ways round at different steps.
 */
#include "render/YuvLayer.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/media/Yuv420Converter.h"
#include "platform/media/YuvToBgra.h"

namespace kivo {
namespace {

// A frame in 4:2:0 with detail in every plane, made from colours a BGRA
// round trip keeps.
VideoFrame frameOf(int width, int height) {
    VideoFrame frame = VideoFrame::allocate(width, height);
    // The image wraps the frame's own memory, so setting a pixel writes into the frame; it must
    // not be used once the frame has been moved on for conversion.
    QImage bgra(frame.pixels.get(), width, height, frame.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
    // Red follows x, blue follows y and green waves along both, for example red 40 + 170 * 120 /
    // 240 = 125 in the middle of a row 240 wide. The channels stay between 30 and 210, away from
    // the ends where clamping would hide an error.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bgra.setPixelColor(
                x, y, QColor(40 + 170 * x / width, int(120 + 90 * std::sin(x / 5.0 + y / 9.0)), 40 + 170 * y / height));
    return Yuv420Converter::fromBgraInPlace(std::move(frame));
}

// A camera-like layer of odd size: a coloured disc over a soft, partly
// transparent black shadow, transparent in the corners. Wide enough that
// rows of pixels and of chroma blocks take whole wide steps and a tail.
QImage layerPicture() {
    QImage image(141, 47, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the corners are transparent only because of this
    // fill.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawEllipse(QRectF(4, 6, 135, 40));
    QLinearGradient gradient(0, 0, 141, 47);
    gradient.setColorAt(0, QColor(230, 40, 60));
    gradient.setColorAt(1, QColor(30, 200, 240));
    p.setBrush(gradient);
    p.drawEllipse(QRectF(2.5, 1.5, 130, 38));
    return image;
}

// Plane 0 is luma, 1 and 2 are the chroma planes. The position counts samples of that plane, so a
// chroma caller passes halved pixel coordinates.
int sampleOf(const VideoFrame& f, int plane, int x, int y) {
    if (plane == 0) return f.row(y)[x];
    return f.chroma[plane - 1][size_t(y) * size_t(f.chromaBytesPerRow[plane - 1]) + size_t(x)];
}

// The layer drawn the general way: the frame into BGRA, the picture drawn
// over it with the painter, the frame back into 4:2:0.
VideoFrame drawnInBgra(const VideoFrame& frame, const QImage& picture, QPoint at, double alpha) {
    const int room = YuvToBgra::roomFor(frame.width);
    std::vector<uint8_t> memory(size_t(room) * size_t(frame.height));
    EXPECT_TRUE(YuvToBgra::convert(frame, 0, 0, frame.width, frame.height, memory.data(), room));
    VideoFrame out = VideoFrame::allocate(frame.width, frame.height);
    QImage bgra(out.pixels.get(), out.width, out.height, out.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
    // The converted rows lie `room` bytes apart, the new frame's rows `bytesPerRow` apart, so they
    // are copied one by one, four bytes a pixel.
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(bgra.scanLine(y), memory.data() + size_t(y) * size_t(room), size_t(frame.width) * 4);
    {
        // The painter lives in its own block so that it has finished with the pixels before they
        // are converted.
        QPainter p(&bgra);
        p.setOpacity(alpha);
        p.drawImage(at, picture);
    }
    return Yuv420Converter::fromBgraInPlace(std::move(out));
}

TEST(YuvLayer, BlendedInThePlanesLooksAsDrawnInBgraAndLeavesTheRestAlone) {
    struct Case {
        const char* what;
        QPoint at;
        double alpha;
    };
    const QSize size(240, 80);
    const Case cases[] = {
        {"even origin", {20, 10}, 1},
        {"odd column", {21, 10}, 1},
        {"odd row", {20, 11}, 1},
        {"odd column and row, half faded", {21, 11}, 0.5},
        {"fading", {20, 10}, 0.3},
        {"invisible", {21, 11}, 0},
        {"over the left and top edges", {-15, -9}, 1},
        {"over the right and bottom edges", {size.width() - 31, size.height() - 21}, 0.8},
    };
    const QImage picture = layerPicture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VideoFrame original = frameOf(size.width(), size.height());
        const VideoFrame wanted = drawnInBgra(original, picture, c.at, c.alpha);
        VideoFrame out = frameOf(size.width(), size.height());
        // Clearing the lowest bit rounds down to an even number, for negative positions too: 21
        // becomes 20 and -15 becomes -16. The 0 or 1 left over goes into the layer as its offset
        // within the first chroma block.
        const QPoint even(c.at.x() & ~1, c.at.y() & ~1);
        YuvLayer::blend(YuvLayer::make(picture, c.at - even), even, c.alpha, out);

        // The layer's rectangle in whole chroma blocks; outside it, the frame as it was.
        const QRect area = QRect(even, QSize((c.at.x() - even.x() + picture.width() + 1) & ~1,
                                             (c.at.y() - even.y() + picture.height() + 1) & ~1));
        double squares = 0, count = 0;
        int worst = 0, changed = 0, outsideChanged = 0;
        for (int plane = 0; plane < 3; ++plane) {
            const int k = plane ? 2 : 1;
            for (int y = 0; y < size.height() / k; ++y)
                for (int x = 0; x < size.width() / k; ++x) {
                    const int got = sampleOf(out, plane, x, y), was = sampleOf(original, plane, x, y);
                    // A chroma sample stands for the 2 x 2 pixels starting at twice its position.
                    // As the area has an even origin and even sides, that first pixel decides for
                    // the whole block.
                    if (!area.contains(x * k, y * k)) {
                        outsideChanged += got != was;
                        continue;
                    }
                    const int d = got - sampleOf(wanted, plane, x, y);
                    worst = std::max(worst, std::abs(d));
                    squares += d * d;
                    count += 1;
                    changed += got != was;
                }
        }
        EXPECT_EQ(outsideChanged, 0);
        EXPECT_LE(worst, 3);
        // Equal planes would divide by zero, hence the fixed 99. The limit of 45 dB allows a mean
        // squared error of about 2.06, so a few samples may be 3 levels off but not all of them.
        const double psnr = squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (squares / count));
        EXPECT_GT(psnr, 45);
        // An invisible layer must not touch a single sample; the tolerances above would let small
        // changes through.
        if (c.alpha == 0) {
            EXPECT_EQ(changed, 0);
        } else {
            EXPECT_GT(changed, 0);
        }
    }
}

}  // namespace
}  // namespace kivo
