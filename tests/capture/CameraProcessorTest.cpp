/*
 * Checks how camera pictures are given their look, first as a plain function and then as a
 * pipeline. The compose tests call CameraProcessor::compose() directly on small synthetic pictures
 * and masks, and compare the result with exact pixels or with a slow floating-point reference. The
 * pipeline tests deliver frames to a processor whose segmenter is a double that can be held
 * mid-call, and collect the output through a handler that runs off the test's thread. They drain
 * the processor before reading the collected list, since those reads take no lock.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/CameraProcessor.h"
#include "doubles/TempDir.h"

using namespace kivo;

namespace {

// Left half red, right half a black-and-white checkerboard.
QImage testPicture(int w = 64, int h = 48) {
    // The checkerboard changes at each pixel, so a wide blur turns it into an even grey near 127,
    // which is easy to tell from the original.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, x < w / 2 ? qRgb(200, 0, 0) : ((x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0)));
    return image;
}

// Person on the left half, background on the right.
PersonMask leftHalfMask() {
    // Values go in row by row, as compose() and the reference read them. The edge between columns
    // 7 and 8 falls at x = 32 in a picture 64 wide.
    PersonMask m;
    m.width = 16;
    m.height = 16;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) m.values.push_back(x < 8 ? 1.0f : 0.0f);
    return m;
}

// Copies row by row because the two buffers may pad their rows differently. The picture must have
// four bytes a pixel.
VideoFrame frameOf(const QImage& picture, double hostSeconds) {
    VideoFrame f = VideoFrame::allocate(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(f.row(y), picture.constScanLine(y), size_t(picture.width()) * 4);
    f.time = MediaTime::fromSeconds(hostSeconds);
    return f;
}

// Segmenter double: answers with a fixed mask, counts its calls, and can be
// held inside a call until released.
struct FakeSegmenter : PersonSegmenter {
    // Shared by the test and the segmenter, which belongs to the processor and is out of the
    // test's reach. The mutex guards all the fields below it.
    struct Control {
        std::mutex mutex;
        std::condition_variable changed;
        int calls = 0;
        bool hold = false;
        bool inside = false;
    };
    explicit FakeSegmenter(std::shared_ptr<Control> c) : control(std::move(c)) {}
    // Announces that it is inside and then waits while hold is set. A test can so keep a
    // segmentation running for as long as it likes, and let it go by clearing hold and notifying.
    PersonMask segment(const QImage&) override {
        std::unique_lock lock(control->mutex);
        ++control->calls;
        control->inside = true;
        control->changed.notify_all();
        // Waiting gives up the mutex, so the test can read calls and inside while the segmenter is
        // held.
        control->changed.wait(lock, [&] { return !control->hold; });
        control->inside = false;
        return leftHalfMask();
    }
    std::shared_ptr<Control> control;
};

// Collects the processed pictures.
struct Frames {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<QImage, double>> list;

    // The handler keeps a pointer to this object, so no frame may still be under way when the
    // object goes. The tests drain the processor before they end.
    CameraProcessor::FrameHandler handler() {
        return [this](const QImage& picture, double t) {
            std::lock_guard lock(mutex);
            // A deep copy, so that the kept picture doesn't depend on a buffer the processor may
            // use again.
            list.emplace_back(picture.copy(), t);
            arrived.notify_all();
        };
    }
    // Here n is the total since the start, not the number of new pictures, and there is no time
    // limit.
    void waitFor(size_t n) {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return list.size() >= n; });
    }
};

// Separable Gaussian over float planes, edges extended by repeating the edge
// pixels, with a kernel wide enough to be exact for the comparison.
void referenceBlur(std::vector<float>& plane, int w, int h, double sigma) {
    // At four sigmas the weight has fallen to exp(-8), about 0.0003, so cutting the kernel there
    // hardly matters. Sigma 20 gives a radius of 80, sigma 0.45 a radius of 2.
    const int radius = int(std::ceil(4 * sigma));
    std::vector<double> kernel;
    double total = 0;
    // The weights are not normalised here; the sums below are divided by their total, which keeps
    // an even area at its value.
    for (int k = -radius; k <= radius; ++k) total += kernel.emplace_back(std::exp(-0.5 * k * k / (sigma * sigma)));
    // The rows are blurred into a second buffer, and the columns from there back into the plane.
    // Working in place would feed blurred values into the neighbours' sums.
    std::vector<float> pass(plane.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += kernel[size_t(k + radius)] * plane[size_t(y) * w + size_t(std::clamp(x + k, 0, w - 1))];
            pass[size_t(y) * w + x] = float(sum / total);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += kernel[size_t(k + radius)] * pass[size_t(std::clamp(y + k, 0, h - 1)) * w + x];
            plane[size_t(y) * w + x] = float(sum / total);
        }
}

// The look worked out directly at full size in floats: the mask stretched
// over the picture, softened with sigma height / 400 and sharpened; the
// backdrop the picture blurred with sigma 20 (blur) or transparent (remove).
// The coverage is returned too, before mirroring.
QImage referenceCompose(const QImage& picture, const PersonMask& mask, CameraBackground background, bool mirror,
                        std::vector<float>& coverage) {
    const int w = picture.width(), h = picture.height();
    coverage.assign(size_t(w) * h, 0.0f);
    // Maps the centre of a pixel to mask coordinates. With 320 pixels over 32 columns, pixel 100
    // gives 100.5 / 10 - 0.5 = 9.55, a mix of 45% of column 9 and 55% of column 10. Pixel 0 gives
    // -0.45 and is clamped to 0.
    auto source = [](int i, int n, int m) { return std::clamp((i + 0.5) * m / n - 0.5, 0.0, double(m - 1)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = source(x, w, mask.width), fy = source(y, h, mask.height);
            const int x0 = int(fx), y0 = int(fy);
            // In the last column or row the neighbour is the cell itself, which keeps the lookup
            // inside the mask.
            const int x1 = std::min(x0 + 1, mask.width - 1), y1 = std::min(y0 + 1, mask.height - 1);
            auto at = [&](int mx, int my) { return double(mask.values[size_t(my) * mask.width + mx]); };
            const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * (fx - x0);
            const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * (fx - x0);
            coverage[size_t(y) * w + x] = float(top + (bottom - top) * (fy - y0));
        }
    referenceBlur(coverage, w, h, h / 400.0);
    // Stretches the middle of the range: 0.1875 and below become exactly 0, 0.8125 and above
    // exactly 1, and 0.5 stays. The test below relies on these exact ends to tell person and
    // background from the edge.
    for (float& m : coverage) m = std::clamp(1.6f * m - 0.3f, 0.0f, 1.0f);
    // One plane for each byte of a pixel. For removal they stay zero, which is full transparency
    // in a premultiplied picture.
    std::vector<std::vector<float>> backdrop(4, std::vector<float>(size_t(w) * h, 0.0f));
    if (background == CameraBackground::blur) {
        for (int c = 0; c < 4; ++c) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    backdrop[size_t(c)][size_t(y) * w + x] = picture.constScanLine(y)[x * 4 + c];
            referenceBlur(backdrop[size_t(c)], w, h, 20.0);
        }
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float m = coverage[size_t(y) * w + x];
            for (int c = 0; c < 4; ++c) {
                // Alpha is mixed like the colours, which is right because the colours are
                // premultiplied. On removal with m = 0.5, a red of 200 with alpha 255 becomes 100
                // with alpha 128.
                const float v =
                    picture.constScanLine(y)[x * 4 + c] * m + backdrop[size_t(c)][size_t(y) * w + x] * (1 - m);
                out.scanLine(y)[x * 4 + c] = uchar(std::lround(v));
            }
        }
    // Only the picture is mirrored. The coverage stays in source order, so a caller must turn x
    // round before looking it up.
    return mirror ? out.mirrored(true, false) : out;
}

// A sharp pattern: a checkerboard of 2-pixel squares, white and dark blue,
// with a red line along the left and top edges.
QImage sharpPattern(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(
                x, y,
                x == 0 || y == 0 ? qRgb(220, 0, 0) : ((x / 2 + y / 2) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 64)));
    return image;
}

// A person as a coarse mask: a disc around the middle, slightly left.
PersonMask discMask() {
    // Distances are taken from cell centres to (13, 12), with a radius of 7 cells. At 320x180 a
    // cell is 10 by 7.5 pixels, so the disc becomes an ellipse there.
    PersonMask m;
    m.width = 32;
    m.height = 24;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) m.values.push_back(std::hypot(x + 0.5 - 13, y + 0.5 - 12) < 7 ? 1.0f : 0.0f);
    return m;
}

// QImage's == also compares the pixel format, so both pictures are brought to the same one first.
bool sameImage(const QImage& a, const QImage& b) {
    return a.convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
           b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

TEST(CameraProcessorCompose, NormalOrNoMaskLeavesThePictureAsCaptured) {
    QImage picture = testPicture();
    PersonMask mask = leftHalfMask();
    // A mask is given on purpose: the normal background must ignore it.
    EXPECT_TRUE(sameImage(CameraProcessor::compose(picture, &mask, CameraBackground::normal, false), picture));
    // Without a mask, blur and removal have no person to keep and must leave the whole picture
    // alone, but mirroring still applies.
    for (auto background : {CameraBackground::blur, CameraBackground::remove}) {
        EXPECT_TRUE(sameImage(CameraProcessor::compose(picture, nullptr, background, false), picture));
        EXPECT_TRUE(
            sameImage(CameraProcessor::compose(picture, nullptr, background, true), picture.mirrored(true, false)));
    }
}

TEST(CameraProcessorCompose, MirroringSendsTheLeftEdgeToTheRight) {
    QImage picture(1920, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    for (int y = 0; y < 4; ++y) picture.setPixel(0, y, qRgb(255, 0, 0));
    QImage mirrored = CameraProcessor::compose(picture, nullptr, CameraBackground::normal, true);
    ASSERT_EQ(mirrored.size(), picture.size());
    EXPECT_EQ(mirrored.pixel(1919, 2), qRgb(255, 0, 0));
    EXPECT_EQ(mirrored.pixel(0, 2), qRgb(0, 0, 0));
}

TEST(CameraProcessorCompose, RemovalClearsTheBackgroundAndKeepsThePerson) {
    QImage picture = testPicture();
    PersonMask mask = leftHalfMask();
    QImage out = CameraProcessor::compose(picture, &mask, CameraBackground::remove, false);
    ASSERT_EQ(out.size(), picture.size());
    for (int y = 0; y < out.height(); ++y) {
        // Columns 4 and 60 lie far from the mask's edge at 32, beyond the reach of its softening,
        // so exact values can be expected.
        EXPECT_EQ(out.pixel(4, y), picture.pixel(4, y));
        EXPECT_EQ(qAlpha(out.pixel(60, y)), 0);
    }
    // Mirrored, the person is on the right.
    QImage mirrored = CameraProcessor::compose(picture, &mask, CameraBackground::remove, true);
    // In a picture 64 wide, mirrored column x comes from 63 - x: column 3 from 60 in the
    // background, column 60 from 3 in the person.
    EXPECT_EQ(qAlpha(mirrored.pixel(3, 10)), 0);
    EXPECT_EQ(mirrored.pixel(60, 10), picture.pixel(3, 10));
}

TEST(CameraProcessorCompose, BlurSoftensOnlyTheBackgroundAndStaysOpaque) {
    QImage picture = testPicture(128, 96);
    PersonMask mask = leftHalfMask();
    QImage out = CameraProcessor::compose(picture, &mask, CameraBackground::blur, false);
    int minGrey = 255, maxGrey = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            ASSERT_EQ(qAlpha(out.pixel(x, y)), 255);
            // Starts 36 pixels to the right of the mask's edge at 64, past the soft edge. Green is
            // measured because the red half has none, so red bleeding in could only darken the
            // grey. The limits leave room around the mean of 127.5.
            if (x >= 100) {
                minGrey = std::min(minGrey, qGreen(out.pixel(x, y)));
                maxGrey = std::max(maxGrey, qGreen(out.pixel(x, y)));
            }
        }
    // The checkerboard became an even grey; the person is untouched.
    EXPECT_GT(minGrey, 90);
    EXPECT_LT(maxGrey, 165);
    EXPECT_EQ(out.pixel(10, 40), picture.pixel(10, 40));
}

// The fast compose against the look worked out at full size, on pictures of
// several shapes: wider and taller than the mask's grid, sizes that blocks
// don't divide, one smaller than a block.
TEST(CameraProcessorCompose, LookMatchesTheFullSizeReference) {
    struct Case {
        int w, h;
        CameraBackground background;
        bool mirror;
    };
    const Case cases[] = {
        {320, 180, CameraBackground::blur, false},   {320, 180, CameraBackground::remove, true},
        {203, 97, CameraBackground::blur, true},     {160, 600, CameraBackground::blur, false},
        {160, 600, CameraBackground::remove, false}, {7, 5, CameraBackground::blur, false},
    };
    const PersonMask mask = discMask();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << toString(c.background)
                                        << (c.mirror ? " mirrored" : ""));
        const QImage picture = sharpPattern(c.w, c.h);
        std::vector<float> coverage;
        const QImage expected = referenceCompose(picture, mask, c.background, c.mirror, coverage);
        const QImage out = CameraProcessor::compose(picture, &mask, c.background, c.mirror);
        ASSERT_EQ(out.size(), picture.size());
        ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
        // Deep in the person or the background: the same coverage all
        // around, 3 pixels each way; the rest is the edge.
        auto deep = [&](int x, int y, float m) {
            // The 7 by 7 window is clamped at the picture's border, as the blur repeats its edge
            // pixels. Comparing floats with != works because the sharpening clamps to exactly 0
            // and 1.
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    const int nx = std::clamp(x + dx, 0, c.w - 1), ny = std::clamp(y + dy, 0, c.h - 1);
                    if (coverage[size_t(ny) * c.w + nx] != m) return false;
                }
            return true;
        };
        // The worst values are the largest byte differences from the reference, kept apart by
        // region because the regions have different tolerances. roughest is the largest step
        // between horizontal neighbours in the background of the output, which shows whether the
        // pattern survived whatever the reference says.
        int worstPerson = 0, worstBackground = 0, worstEdge = 0, roughest = 0, softExpected = 0, softMade = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // The coverage is in source order while both pictures are already mirrored: at 320
                // wide, output column 0 looks up column 319.
                const int sx = c.mirror ? c.w - 1 - x : x;  // where the pixel came from
                const float m = coverage[size_t(y) * c.w + sx];
                const bool person = deep(sx, y, 1.0f), background = deep(sx, y, 0.0f);
                // A reference to the counter of this pixel's region, so the loop over the channels
                // updates the right one.
                int& worst = person ? worstPerson : background ? worstBackground : worstEdge;
                // Counts partly covered pixels in the reference and partly transparent ones in the
                // output; each comparison adds 0 or 1.
                softExpected += m > 0.0f && m < 1.0f;
                softMade += qAlpha(out.pixel(x, y)) > 0 && qAlpha(out.pixel(x, y)) < 255;
                for (int ch = 0; ch < 4; ++ch) {
                    const int got = out.constScanLine(y)[x * 4 + ch];
                    worst = std::max(worst, std::abs(got - expected.constScanLine(y)[x * 4 + ch]));
                    // The checkerboard's neighbours differ by up to 255.
                    if (background && x + 1 < c.w)
                        roughest = std::max(roughest, std::abs(got - out.constScanLine(y)[(x + 1) * 4 + ch]));
                }
            }
        EXPECT_EQ(worstPerson, 0);  // the person as captured
        EXPECT_LE(worstBackground, 4);
        EXPECT_LE(worstEdge, 24);
        EXPECT_LE(roughest, 6);  // the fine pattern is gone
        // A removed background leaves a soft edge about as wide as the
        // reference's, neither cut hard nor smeared.
        if (c.background == CameraBackground::remove) {
            // The two bounds can't both hold when softExpected is 0, so the pair also proves that
            // the reference has a soft edge.
            EXPECT_GT(softMade, softExpected / 2);
            EXPECT_LT(softMade, softExpected * 2);
        }
    }
}

TEST(CameraProcessorCompose, MaskRefinementAndSoftening) {
    struct Case {
        float in, out;
    };
    // The curve is 1.6 * m - 0.3, clamped: 0.1875 gives 0.3 - 0.3 = 0 and 0.8125 gives 1.3 - 0.3 =
    // 1.
    for (auto c : {Case{0.0f, 0.0f}, Case{0.1875f, 0.0f}, Case{0.5f, 0.5f}, Case{0.8125f, 1.0f}, Case{1.0f, 1.0f}})
        EXPECT_NEAR(CameraProcessor::refineMaskValue(c.in), c.out, 1e-6) << c.in;
    // Just past the lower corner the value rises gently, to 0.004, rather than jumping.
    EXPECT_LT(CameraProcessor::refineMaskValue(0.19f), 0.01f);
    // Sigma is the height divided by 400, so the edge has the same relative softness at any size.
    EXPECT_DOUBLE_EQ(CameraProcessor::maskBlurSigma(1080), 2.7);
    EXPECT_DOUBLE_EQ(CameraProcessor::maskBlurSigma(720), 1.8);
}

TEST(CameraProcessor, NormalBackgroundNeverRunsTheSegmenter) {
    auto control = std::make_shared<FakeSegmenter::Control>();
    CameraProcessor processor([control] { return std::make_unique<FakeSegmenter>(control); });
    Frames frames;
    processor.setOnFrame(frames.handler());
    // Mirroring is on unless switched off, and would turn round the picture compared below.
    processor.setMirror(false);
    QImage picture = testPicture();
    for (int i = 0; i < 3; ++i) {
        processor.deliver(frameOf(picture, 10.0 + i));
        // Draining after each delivery keeps a frame from being refused because the one before it
        // is still in the processor.
        processor.drain();
    }
    ASSERT_EQ(frames.list.size(), 3u);
    EXPECT_TRUE(sameImage(frames.list[0].first, picture));
    EXPECT_DOUBLE_EQ(frames.list[2].second, 12.0);
    EXPECT_EQ(control->calls, 0);
}

TEST(CameraProcessor, MaskArrivesOffThePathAndIsUsedByLaterFrames) {
    auto control = std::make_shared<FakeSegmenter::Control>();
    CameraProcessor processor([control] { return std::make_unique<FakeSegmenter>(control); });
    Frames frames;
    processor.setOnFrame(frames.handler());
    processor.setMirror(false);
    processor.setBackground(CameraBackground::remove);
    QImage picture = testPicture();
    processor.deliver(frameOf(picture, 1.0));
    // Waits for the segmentation too, not just for the frame, so the mask is ready when the second
    // frame is delivered.
    processor.drain();
    processor.deliver(frameOf(picture, 2.0));
    processor.drain();
    ASSERT_EQ(frames.list.size(), 2u);
    // The first frame did not wait for the person: shown as captured.
    EXPECT_TRUE(sameImage(frames.list[0].first, picture));
    EXPECT_EQ(qAlpha(frames.list[1].first.pixel(60, 10)), 0);
    EXPECT_EQ(frames.list[1].first.pixel(4, 10), picture.pixel(4, 10));
}

TEST(CameraProcessor, BusySegmenterDoesNotHoldFramesBack) {
    auto control = std::make_shared<FakeSegmenter::Control>();
    CameraProcessor processor([control] { return std::make_unique<FakeSegmenter>(control); });
    Frames frames;
    processor.setOnFrame(frames.handler());
    processor.setMirror(false);
    processor.setBackground(CameraBackground::remove);
    QImage picture = testPicture();
    processor.deliver(frameOf(picture, 1.0));
    processor.drain();  // first mask done
    {
        std::lock_guard lock(control->mutex);
        // Set while no segmentation is running, so the call that the next frame starts is the one
        // to be held.
        control->hold = true;
    }
    processor.deliver(frameOf(picture, 2.0));  // starts the second, held segmentation
    // Waits for the picture alone. drain() would wait for the held segmentation, which is released
    // further down.
    frames.waitFor(2);
    {
        std::unique_lock lock(control->mutex);
        // Makes sure that the second segmentation has really begun, so that the frames below are
        // delivered while it runs.
        control->changed.wait(lock, [&] { return control->inside; });
    }
    for (int i = 0; i < 3; ++i) {
        // Taken once the previous frame has left the processor.
        while (!processor.deliver(frameOf(picture, 3.0 + i))) std::this_thread::yield();
        frames.waitFor(size_t(3 + i));
    }
    {
        std::lock_guard lock(control->mutex);
        EXPECT_EQ(control->calls, 2);  // no new request while one is running
        control->hold = false;
        // Wakes the held segmenter. This must come before the drain, which would otherwise never
        // return.
        control->changed.notify_all();
    }
    processor.drain();
    ASSERT_EQ(frames.list.size(), 5u);
    // These frames all use the mask made from the first one. Frame 0 is left out because it went
    // through before there was any mask.
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(qAlpha(frames.list[i].first.pixel(60, 10)), 0) << i;
}

TEST(CameraProcessor, DropsAFrameThatArrivesWhileOneIsWaiting) {
    auto control = std::make_shared<FakeSegmenter::Control>();
    CameraProcessor processor([control] { return std::make_unique<FakeSegmenter>(control); });
    QImage picture = testPicture();
    // Hold the camera queue: the handler of the first frame waits.
    std::mutex gate;
    // The test's thread keeps the gate locked, so the handler blocks in the processor and the
    // first frame stays under way.
    std::unique_lock closed(gate);
    processor.setOnFrame([&](const QImage&, double) { std::lock_guard wait(gate); });
    EXPECT_TRUE(processor.deliver(frameOf(picture, 1.0)));
    // The refusal comes back at once: deliver() neither waits nor queues the frame.
    EXPECT_FALSE(processor.deliver(frameOf(picture, 2.0)));
    EXPECT_FALSE(processor.deliver(VideoFrame{}));
    closed.unlock();
    processor.drain();
    EXPECT_TRUE(processor.deliver(frameOf(picture, 3.0)));
    // The handler uses the gate, which is destroyed before the processor, so no frame may be left
    // in progress here.
    processor.drain();
}

TEST(CameraProcessor, MissingModelPassesFramesThroughUnprocessed) {
    test::TempDir dir;
    // Set before the processor is made, so that the real factory finds a path with no model behind
    // it.
    setenv("KIVO_SEGMENTATION_MODEL", (dir / "absent.tflite").c_str(), 1);
    CameraProcessor processor;  // the real factory
    Frames frames;
    processor.setOnFrame(frames.handler());
    processor.setBackground(CameraBackground::blur);
    QImage picture = testPicture();
    for (int i = 0; i < 3; ++i) {
        processor.deliver(frameOf(picture, double(i)));
        processor.drain();
    }
    // The environment belongs to the whole process, so the variable must not stay behind for other
    // tests.
    unsetenv("KIVO_SEGMENTATION_MODEL");
    ASSERT_EQ(frames.list.size(), 3u);
    // Mirrored because this test leaves the default on. The blur has no effect, as no mask ever
    // comes.
    for (auto& [image, t] : frames.list) EXPECT_TRUE(sameImage(image, picture.mirrored(true, false)));
}
