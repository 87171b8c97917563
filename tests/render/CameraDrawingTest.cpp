/*
 * Draws synthetic camera pictures into a 1920 x 1080 frame and compares the results: exactly where
 * a FrameCache is involved, by signal to noise where the scaling is held against Qt's. drawn() is
 * the common path: without a cache it gives the reference, with a cache and a camera time the
 * drawing under test. Each cache test owns its cache, and the order of the step table matters,
 * because a step meets whatever the steps before it left there. Camera rectangles count y up from
 * the bottom of the frame, pixel rows count down from the top.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "render/FrameCache.h"
#include "render/FrameRenderer.h"
#include "render/RenderFixtures.h"

using namespace kivo;
using namespace kivo::test;
using FrameRenderer::Placement;

namespace {

// A camera picture with smooth shading and some detail, different for
// every `seed`.
QImage cameraPicture(int seed, int width = 640, int height = 480) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            // The waves keep each channel inside a byte without clamping: red and green stay
            // within 7 to 247, blue within 27 to 227.
            const int r = int(127 + 120 * std::sin(6 * u + seed));
            const int g = int(127 + 120 * std::cos(5 * v - 0.7 * seed));
            const int b = int(127 + 100 * std::sin(9 * (u + v) + 2 * seed));
            // With alpha 255 the premultiplied and the plain value are the same, so the channels
            // are stored unscaled.
            row[x] = qRgba(r, g, b, 255);
        }
    }
    return image;
}

// Placement is filled by position: a rectangle of the whole frame, the camera's rectangle, its
// opacity, the corner radius and the flag that tells a bubble from a panel. Keep the order in step
// with panelAt, which differs only in the last two.
Placement bubbleAt(QRectF rect, double alpha = 1) {
    return {QRectF(0, 0, 1920, 1080), rect, alpha, 0, true};
}

Placement panelAt(QRectF rect, double radius, double alpha = 1) {
    return {QRectF(0, 0, 1920, 1080), rect, alpha, radius, false};
}

CameraStyle looking(const std::string& shape, const std::string& outline) {
    CameraStyle style;
    style.shape = shape;
    style.outline = outline;
    return style;
}

QImage drawn(const QImage& camera, const Placement& placement, const CameraStyle& style, FrameCache* cache = nullptr,
             MediaTime time = MediaTime::invalid()) {
    // Each call starts from a new frame, so no result depends on pixels of an earlier drawing.
    QImage frame = solid(1920, 1080, QColor(20, 40, 200));
    FrameRenderer::drawCamera(frame, camera, placement, style, cache, time);
    return frame;
}

// Peak signal to noise of the colour channels inside `box`, in dB.
double psnr(const QImage& a, const QImage& b, QRect box) {
    double sum = 0;
    long count = 0;
    // QRect's bottom() and right() are the last row and column inside the box, hence <= in both
    // loops.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += d * d;
            count += 3;
        }
    // Equal pictures would divide by zero below; 99 lies above both limits used in this file.
    if (sum == 0) return 99;
    // With every channel off by 1 this gives 48.1 dB, off by 2 gives 42.1 and off by 3 gives 38.6,
    // which would fail a limit of 40.
    return 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

}  // namespace

TEST(CameraPictureCache, ShowsEachCameraFrameAsItsOwnUncachedDrawing) {
    // The compositor threads draw successive output frames with one cache:
    // whatever changes between two calls (the camera frame, its size in the
    // frame, the look) must show, and a reused picture must equal a fresh one.
    const QImage first = cameraPicture(1), second = cameraPicture(2);
    // In the table t1 goes with the first picture and t2 with the second throughout. A new step
    // must keep to that, or one camera time would stand for two pictures.
    const MediaTime t1{1001, 30000}, t2{2002, 30000};
    struct Step {
        const char* name;
        const QImage* camera;
        MediaTime time;
        Placement placement;
        CameraStyle style;
    };
    const QRectF box(1500, 100, 302, 302);
    // The sides 251.4 and 250.6 both round to 251 pixels, so a cache that told sizes apart by
    // whole pixels alone could hand the later step a picture made for the earlier one. "back to
    // the first" asks again for a picture made three steps before, after another frame of the same
    // size.
    const Step steps[] = {
        {"first camera frame", &first, t1, bubbleAt(box), looking("circle", "#FACC15")},
        {"the same frame again", &first, t1, bubbleAt(box), looking("circle", "#FACC15")},
        {"the next camera frame, same size", &second, t2, bubbleAt(box), looking("circle", "#FACC15")},
        {"back to the first", &first, t1, bubbleAt(box), looking("circle", "#FACC15")},
        {"another outline colour", &first, t1, bubbleAt(box), looking("circle", "#FF0000")},
        {"no outline", &first, t1, bubbleAt(box), looking("circle", "none")},
        {"another shape", &first, t1, bubbleAt(box), looking("squircle", "#FACC15")},
        {"a bubble shrunk by a zoom", &first, t1, bubbleAt(QRectF(1500, 100, 251.4, 251.4)),
         looking("circle", "#FACC15")},
        {"a shrinking bubble a fraction smaller", &first, t1, bubbleAt(QRectF(1500, 100, 250.6, 250.6)),
         looking("circle", "#FACC15")},
        {"faded in a layout change", &second, t2, bubbleAt(box, 0.4), looking("circle", "#FACC15")},
        {"cut out", &second, t2, bubbleAt(QRectF(1400, 100, 400, 300)), looking("cutout", "#FACC15")},
        {"a side panel", &second, t2, panelAt(QRectF(1344, 86, 490, 907), 24.5), looking("circle", "#FACC15")},
        {"the panel with another radius", &second, t2, panelAt(QRectF(1344, 86, 490, 907), 60),
         looking("circle", "#FACC15")},
        {"the panel while it fades", &first, t1, panelAt(QRectF(1344, 86, 490, 907), 24.5, 0.5),
         looking("circle", "#FACC15")},
    };
    // One cache serves the whole table; a new one for each step would never be asked for a picture
    // it already holds.
    FrameCache cache;
    for (const Step& step : steps) {
        const QImage fresh = drawn(*step.camera, step.placement, step.style);
        EXPECT_EQ(drawn(*step.camera, step.placement, step.style, &cache, step.time), fresh) << step.name;
    }
}

TEST(CameraPictureCache, TwoCameraFramesInARowGiveTwoBubbles) {
    FrameCache cache;
    const Placement placement = bubbleAt(QRectF(1500, 100, 302, 302));
    const CameraStyle style = looking("circle", "#FACC15");
    // Size, place and look are the same in both calls, so a cache that went by these alone would
    // give the first bubble twice.
    const QImage a = drawn(cameraPicture(1), placement, style, &cache, MediaTime{0, 30});
    const QImage b = drawn(cameraPicture(2), placement, style, &cache, MediaTime{1, 30});
    EXPECT_NE(a, b);
    // This is the middle of the bubble: x is 1500 + 302 / 2 = 1651, and 100 + 151 = 251 from the
    // bottom is row 1080 - 251.
    EXPECT_EQ(a.pixel(1651, 1080 - 251), drawn(cameraPicture(1), placement, style).pixel(1651, 1080 - 251));
    EXPECT_EQ(b.pixel(1651, 1080 - 251), drawn(cameraPicture(2), placement, style).pixel(1651, 1080 - 251));
}

TEST(CameraDrawing, ScalesTheCameraLikeQtsSmoothPainter) {
    // The camera is scaled by our own bilinear pass; the bubble must look as
    // it did when Qt's painter scaled it. The reference hands drawCamera a
    // picture Qt already scaled and cropped to the box, which it then only
    // masks and outlines.
    for (double side : {302.0, 251.4, 180.0}) {
        const QImage camera = cameraPicture(3);
        const int n = int(std::lround(side));
        QImage byQt(n, n, QImage::Format_ARGB32_Premultiplied);
        byQt.fill(Qt::transparent);
        {
            // The larger ratio covers the box and the overhang is cut off evenly. For 302 it is
            // 302 / 480 = 0.629, which makes the picture 402.7 x 302 and its left edge (302 -
            // 402.7) / 2 = -50.3.
            const double s = std::max(double(n) / camera.width(), double(n) / camera.height());
            const QSizeF scaled(camera.width() * s, camera.height() * s);
            // The inner block ends the painter's life before byQt is read, so the painting is
            // finished by then.
            QPainter p(&byQt);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(QPointF((n - scaled.width()) / 2, (n - scaled.height()) / 2), scaled), camera);
        }
        const Placement placement = bubbleAt(QRectF(1500, 100, side, side));
        const CameraStyle style = looking("circle", "#FACC15");
        const QImage ours = drawn(camera, placement, style), reference = drawn(byQt, placement, style);
        const QRect bubble(1500, 1080 - 100 - n, n, n);
        EXPECT_GE(psnr(ours, reference, bubble), 40) << side;
        // The whole frame gets the stricter limit because pixels outside the bubble should add no
        // error. A bubble of side 302 fills 1/22.7 of the frame, so 40 dB inside it alone would
        // come to about 53.6 here; falling under 45 also points to drawing outside the box.
        EXPECT_GE(psnr(ours, reference, ours.rect()), 45) << side;
    }
}

TEST(CameraPictureCache, ThreadsWantingOnePictureMakeItOnce) {
    // Compositor threads drawing neighbouring output frames ask for the same
    // camera picture at the same moment: one makes it, the others get it.
    FrameCache cache;
    constexpr int keys = 8, threads = 4;  // all kept at once
    std::array<std::atomic<int>, keys> makes{};
    std::atomic<int> wrong{0}, ready{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w)
        workers.emplace_back([&] {
            // Each thread reports in and spins until all four have, so they reach key 0 together.
            // Without this the first thread could be through all keys before the last one starts,
            // and nobody would compete for a picture.
            ++ready;
            while (ready < threads) std::this_thread::yield();
            for (int k = 0; k < keys; ++k) {
                const QImage picture = cache.camera(std::to_string(k), [&] {
                    // The count for a key must end at 1, so the other three threads have to get
                    // the picture without their own maker being run.
                    ++makes[size_t(k)];
                    return solid(160, 120, QColor(k, 0, 0));
                });
                // The key is the red value of its picture, so a picture belonging to another key
                // is noticed. Workers only count; the checks follow after the join.
                if (picture.pixelColor(5, 5) != QColor(k, 0, 0)) ++wrong;
            }
        });
    // The workers hold references to this test's locals, so they must end before the counters are
    // read and before the test returns.
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong, 0);
    for (int k = 0; k < keys; ++k) EXPECT_EQ(makes[size_t(k)], 1) << k;
}
