#include "render/EditorCompositor.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/FramePool.h"
#include "platform/media/Yuv420Converter.h"
#include "platform/media/YuvToBgra.h"
#include "render/FrameRenderer.h"
#include "render/RenderAssets.h"
#include "render/RenderFixtures.h"
#include "render/RenderSettings.h"

namespace kivo {
namespace {

// A snapshot of a plain project whose backdrop is replaced by `background`
// (canvas-sized).
std::shared_ptr<const RenderSnapshot> snapshotWith(QSizeF canvas, QImage background) {
    EditProject project = EditProject::make(10);
    project.canvas.backdrop = CanvasStyle::BackdropKind::solid;
    auto made = RenderSnapshot::make(project, nullptr, std::min(canvas.width(), canvas.height()), canvas, 10,
                                     RenderAssets::empty());
    RenderSnapshot copy = *made;
    copy.canvas = canvas;
    copy.background = std::move(background);
    return std::make_shared<const RenderSnapshot>(std::move(copy));
}

// Left half one colour, right half another.
QImage halves(QSize size, QColor left, QColor right) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.fillRect(0, 0, size.width() / 2, size.height(), left);
    p.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), right);
    return image;
}

QColor at(const VideoFrame& frame, int x, int y) {
    const uint8_t* p = frame.row(y) + 4 * x;
    return QColor(p[2], p[1], p[0], p[3]);
}

CompositionRequest requestFor(std::shared_ptr<const VideoCompositionInstruction> instruction, int width, int height) {
    CompositionRequest request;
    request.compositionTime = MediaTime{1, 1};
    request.instruction = std::move(instruction);
    request.renderWidth = width;
    request.renderHeight = height;
    return request;
}

TEST(EditorCompositor, InstructionNamesTheScreenAndTheCameraWhenThereIsOne) {
    auto settings = std::make_shared<RenderSettings>(snapshotWith({64, 36}, halves({64, 36}, Qt::red, Qt::blue)));
    EditorInstruction withCamera(TimeRange(MediaTime::zero(), MediaTime{5, 1}), 1, 2, settings);
    EXPECT_EQ(withCamera.requiredSourceTrackIDs, (std::vector<int>{1, 2}));
    EXPECT_TRUE(withCamera.containsTweening);
    EXPECT_FALSE(withCamera.enablePostProcessing);
    EXPECT_EQ(withCamera.passthroughTrackID, 0);
    EditorInstruction screenOnly(TimeRange(MediaTime::zero(), MediaTime{5, 1}), 1, std::nullopt, settings);
    EXPECT_EQ(screenOnly.requiredSourceTrackIDs, (std::vector<int>{1}));
}

TEST(EditorCompositor, RequestsItCannotServeFailWithNoRenderBuffer) {
    auto settings = std::make_shared<RenderSettings>(snapshotWith({64, 36}, halves({64, 36}, Qt::red, Qt::blue)));
    EditorCompositor compositor;
    auto foreign = std::make_shared<VideoCompositionInstruction>();
    auto ours =
        std::make_shared<EditorInstruction>(TimeRange(MediaTime::zero(), MediaTime{5, 1}), 1, std::nullopt, settings);
    struct Case {
        const char* what;
        CompositionRequest request;
    };
    const Case cases[] = {{"an instruction of another kind", requestFor(foreign, 64, 36)},
                          {"no buffer to draw into", requestFor(ours, 0, 0)}};
    for (const Case& c : cases) {
        try {
            compositor.startRequest(c.request);
            ADD_FAILURE() << c.what << ": drew a frame";
        } catch (const MediaError& e) {
            EXPECT_STREQ(e.what(), "no render buffer") << c.what;
        }
    }
}

TEST(EditorCompositor, WithoutAScreenFrameTheFrameIsTheBackdropStretchedPerAxis) {
    struct Case {
        QSize canvas, buffer;
    };
    // Same size; 1920 x 1080 canvas into 1280 x 720 buffers; a square canvas stretched 16/9 wide.
    for (Case c : {Case{{160, 90}, {160, 90}}, Case{{192, 108}, {128, 72}}, Case{{108, 108}, {192, 108}}}) {
        SCOPED_TRACE(std::to_string(c.canvas.width()) + " into " + std::to_string(c.buffer.width()));
        auto settings = std::make_shared<RenderSettings>(snapshotWith(c.canvas, halves(c.canvas, Qt::red, Qt::blue)));
        auto instruction = std::make_shared<EditorInstruction>(TimeRange(MediaTime::zero(), MediaTime{5, 1}), 1,
                                                               std::nullopt, settings);
        VideoFrame out = EditorCompositor().startRequest(requestFor(instruction, c.buffer.width(), c.buffer.height()));
        ASSERT_EQ(out.width, c.buffer.width());
        ASSERT_EQ(out.height, c.buffer.height());
        int w = c.buffer.width(), h = c.buffer.height();
        // The edge between the halves lands in the buffer's middle, whatever the shape.
        EXPECT_EQ(at(out, w / 2 - 3, h / 2), QColor(Qt::red));
        EXPECT_EQ(at(out, w / 2 + 3, h / 2), QColor(Qt::blue));
        EXPECT_EQ(at(out, 0, 0), QColor(Qt::red));
        EXPECT_EQ(at(out, w - 1, h - 1), QColor(Qt::blue));
    }
}

TEST(EditorCompositor, DrawsTheScreenThroughTheFrameRendererAndFollowsANewSnapshot) {
    QSize canvas(160, 90);
    auto first = snapshotWith(canvas, halves(canvas, Qt::red, Qt::red));
    auto settings = std::make_shared<RenderSettings>(first);
    auto instruction =
        std::make_shared<EditorInstruction>(TimeRange(MediaTime::zero(), MediaTime{5, 1}), 1, std::nullopt, settings);
    VideoFrame screen = VideoFrame::allocate(64, 36);
    QImage screenImage(screen.pixels.get(), 64, 36, screen.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
    screenImage.fill(Qt::green);
    CompositionRequest request = requestFor(instruction, canvas.width(), canvas.height());
    request.sourceFrames.emplace(1, screen);

    VideoFrame out = EditorCompositor().startRequest(request);
    QImage expected = FrameRenderer::render(screenImage, nullptr, first->project.sourceTime(1.0), *first);
    QImage got(out.pixels.get(), out.width, out.height, out.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(got.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(at(out, 0, 0), QColor(Qt::red));
    EXPECT_EQ(at(out, 80, 45), QColor(Qt::green));

    settings->replace(snapshotWith(canvas, halves(canvas, Qt::blue, Qt::blue)));
    VideoFrame next = EditorCompositor().startRequest(request);
    EXPECT_EQ(at(next, 0, 0), QColor(Qt::blue));
    EXPECT_EQ(at(next, 80, 45), QColor(Qt::green));
}

TEST(EditorCompositor, ForTheEncoderTheFrameComesIn420AtTheTaggedLevels) {
    QSize canvas(160, 90);
    auto settings = std::make_shared<RenderSettings>(snapshotWith(canvas, halves(canvas, Qt::red, Qt::red)));
    auto instruction =
        std::make_shared<EditorInstruction>(TimeRange(MediaTime::zero(), MediaTime{5, 1}), 1, std::nullopt, settings);
    VideoFrame screen = VideoFrame::allocate(64, 36);
    QImage(screen.pixels.get(), 64, 36, screen.bytesPerRow, QImage::Format_ARGB32_Premultiplied).fill(Qt::green);
    CompositionRequest request = requestFor(instruction, canvas.width(), canvas.height());
    request.sourceFrames.emplace(1, screen);

    VideoFrame out = EditorCompositor(EditorCompositor::Output::yuv420).startRequest(request);
    ASSERT_EQ(out.format, VideoFrame::Format::yuv420);
    ASSERT_EQ(out.width, 160);
    ASSERT_EQ(out.height, 90);
    EXPECT_EQ(out.time, request.compositionTime);
    struct Sample {
        int x, y, luma, cb, cr;
    };
    // The red backdrop in a corner, the green screen in the middle.
    for (Sample s : {Sample{0, 0, 63, 102, 240}, Sample{80, 44, 173, 42, 26}}) {
        EXPECT_EQ(out.row(s.y)[s.x], s.luma) << s.x;
        EXPECT_EQ(out.chroma[0][(s.y / 2) * out.chromaBytesPerRow[0] + s.x / 2], s.cb) << s.x;
        EXPECT_EQ(out.chroma[1][(s.y / 2) * out.chromaBytesPerRow[1] + s.x / 2], s.cr) << s.x;
    }
}

// A decoded 4:2:0 picture with detail in every plane, in colours a BGRA
// round trip keeps (an encoder's pictures of a screen are such).
VideoFrame decodedPicture(int width, int height) {
    QImage bgra(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bgra.setPixelColor(
                x, y,
                QColor(40 + 160 * x / width, 40 + 160 * y / height, int(120 + 80 * std::sin(x / 7.0 + y / 11.0))));
    const int cw = width / 2, ch = height / 2;
    // With a decoder's padding after the planes: conversions read whole groups of pixels.
    std::shared_ptr<uint8_t[]> memory(new uint8_t[size_t(width) * height + 2 * size_t(cw) * ch + 256]());
    VideoFrame frame;
    frame.format = VideoFrame::Format::yuv420;
    frame.width = width;
    frame.height = height;
    frame.bytesPerRow = width;
    frame.pixels = memory;
    frame.chroma[0] = memory.get() + size_t(width) * height;
    frame.chroma[1] = frame.chroma[0] + size_t(cw) * ch;
    frame.chromaBytesPerRow[0] = frame.chromaBytesPerRow[1] = cw;
    uint8_t* const planes[3] = {frame.pixels.get(), frame.chroma[0], frame.chroma[1]};
    const int strides[3] = {width, cw, cw};
    Yuv420Converter(Yuv420Converter::Chroma::mean2x2)
        .convert(bgra.constBits(), int(bgra.bytesPerLine()), width, height, 0, height, planes, strides);
    return frame;
}

// The frame as the encoder got it before the screen could stay in 4:2:0: the
// picture turned into BGRA, drawn in full, and the whole frame turned back.
VideoFrame drawnInFull(const VideoFrame& screen, const QImage* camera, double t, const RenderSnapshot& snap) {
    std::vector<uint8_t> memory(size_t(YuvToBgra::roomFor(screen.width)) * size_t(screen.height));
    QImage bgra(memory.data(), screen.width, screen.height, YuvToBgra::roomFor(screen.width),
                QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(YuvToBgra::convert(screen, 0, 0, screen.width, screen.height, bgra.bits(), int(bgra.bytesPerLine())));
    VideoFrame out = VideoFrame::allocate(int(snap.canvas.width()), int(snap.canvas.height()));
    QImage into(out.pixels.get(), out.width, out.height, out.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
    FrameRenderer::render(into, bgra, camera, t, snap);
    return Yuv420Converter::fromBgraInPlace(std::move(out));
}

// Sample (x, y) of a plane: 0 luma, 1 Cb, 2 Cr.
int sample(const VideoFrame& f, int plane, int x, int y) {
    if (plane == 0) return f.row(y)[x];
    return f.chroma[plane - 1][size_t(y) * size_t(f.chromaBytesPerRow[plane - 1]) + size_t(x)];
}

double psnr(const VideoFrame& a, const VideoFrame& b) {
    double squares = 0, count = 0;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? a.width / 2 : a.width, h = plane ? a.height / 2 : a.height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double d = sample(a, plane, x, y) - sample(b, plane, x, y);
                squares += d * d;
                count += 1;
            }
    }
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (squares / count));
}

// An edit of OverlaidEdit's changed for one case, and the time to compose.
struct EditCase {
    const char* what;
    std::function<void(EditProject&)> change;
    double t;
};

// Whether (x, y) lies in any of the rectangles.
bool inAny(const std::vector<QRect>& rects, int x, int y) {
    return std::any_of(rects.begin(), rects.end(), [&](const QRect& r) { return r.contains(x, y); });
}

// An 800 x 400 recording 1:1 on a 1000 x 500 canvas (10 % padding: the
// screen at Qt pixels (100, 50) to (900, 450)) with rounded corners, a
// shadow, a pointer that moves and clicks, a camera bubble and a caption.
struct OverlaidEdit {
    EventLog log;
    EditProject project;
    std::shared_ptr<const RenderSnapshot> snap;
    VideoFrame screen = decodedPicture(800, 400);
    QImage camera = test::solid(320, 240, QColor(200, 40, 40));

    explicit OverlaidEdit(std::function<void(EditProject&)> change = {}) {
        using Kind = EventLog::Event::Kind;
        log = test::plainLog(4, 800, 400);
        for (int i = 0; i < 120; ++i)
            log.events.push_back(
                test::event(i / 30.0, i % 12 ? Kind::move : Kind::down, 60 + 6 * i, i < 60 ? 200 : 8, "left"));
        project = test::bareProject(4);
        project.canvas.padding = 0.1;
        project.canvas.cornerRadius = 0.1;
        project.canvas.shadow = 1;
        project.canvas.backdrop = CanvasStyle::BackdropKind::gradient;
        project.cursor.motionBlur = 1;
        project.camera.layout = CameraStyle::Layout::pip;
        project.captions.show = true;
        project.captions.look = CaptionStyle::Look::bold;
        project.captionLines = {{"L", {{0, 0.5, "every"}, {0.5, 1, "word"}, {1, 1.5, "lights"}, {1.5, 2, "up"}}}};
        if (change) change(project);
        RenderAssets assets;
        assets.arrow = test::blockCursor({10, 16}, {1, 1}, QColor(250, 250, 30));
        snap = RenderSnapshot::make(project, &log, 500, {800, 400}, log.duration, assets);
    }

    // The camera frame carries `cameraTime` (a decoder's frames do), or none.
    // By a new compositor into fresh memory, or by `compositor` into a buffer of `pool`'s.
    VideoFrame composed(double t, MediaTime cameraTime = MediaTime::invalid(), EditorCompositor* compositor = nullptr,
                        std::shared_ptr<FramePool> pool = nullptr) const {
        auto instruction = std::make_shared<EditorInstruction>(TimeRange(MediaTime::zero(), MediaTime{4, 1}), 1, 2,
                                                               std::make_shared<RenderSettings>(snap));
        CompositionRequest request = requestFor(instruction, 1000, 500);
        request.compositionTime = MediaTime{int64_t(std::lround(t * 600)), 600};
        request.sourceFrames.emplace(1, screen);
        VideoFrame cameraFrame = VideoFrame::allocate(camera.width(), camera.height());
        std::memcpy(cameraFrame.pixels.get(), camera.constBits(), size_t(camera.sizeInBytes()));
        cameraFrame.time = cameraTime;
        request.sourceFrames.emplace(2, cameraFrame);
        request.pool = std::move(pool);
        EditorCompositor own(EditorCompositor::Output::yuv420);
        if (!compositor) compositor = &own;
        EXPECT_TRUE(compositor->takesYuv(*instruction, 1));
        EXPECT_FALSE(compositor->takesYuv(*instruction, 2));
        return compositor->startRequest(request);
    }
};

TEST(EditorCompositor, AScreenShown1To1IsTakenAsDecodedAndLooksAsWhenDrawnInFull) {
    const OverlaidEdit edit;
    const QRect screenRect(100, 50, 800, 400);
    // Times with a click ring, the pointer near the screen's edge, the
    // caption's words changing, and the pointer moving fast.
    for (double t : {0.02, 0.4, 1.05, 1.9, 2.3, 3.5}) {
        SCOPED_TRACE(t);
        const auto straight = FrameRenderer::straight({800, 400}, &edit.camera, t, *edit.snap);
        ASSERT_TRUE(straight);
        EXPECT_EQ(straight->screen, screenRect);
        ASSERT_GE(straight->drawn.size(), 6u);  // four corners, the pointer, the camera
        const VideoFrame out = edit.composed(t);
        const VideoFrame full = drawnInFull(edit.screen, &edit.camera, t, *edit.snap);
        ASSERT_EQ(out.format, VideoFrame::Format::yuv420);
        EXPECT_GE(psnr(out, full), 45);
        // Outside what is drawn over, the picture's own samples, and the
        // backdrop as the full drawing converts it.
        auto drawnOver = [&](int x, int y) { return inAny(straight->drawn, x, y); };
        int mismatches = 0;
        for (int plane = 0; plane < 3; ++plane) {
            const int k = plane ? 2 : 1;
            for (int y = 0; y < 500 / k; ++y)
                for (int x = 0; x < 1000 / k; ++x) {
                    if (drawnOver(x * k, y * k)) continue;
                    const bool onScreen = screenRect.contains(x * k, y * k);
                    const int want =
                        onScreen ? sample(edit.screen, plane, x - 100 / k, y - 50 / k) : sample(full, plane, x, y);
                    // Drawn in full, such a sample is the picture's too, but for the round trip.
                    const bool same =
                        sample(out, plane, x, y) == want && std::abs(sample(full, plane, x, y) - want) <= 2;
                    if (!same && ++mismatches <= 5)
                        ADD_FAILURE() << "plane " << plane << " at " << x << "," << y << ": "
                                      << sample(out, plane, x, y) << " not " << want << ", in full "
                                      << sample(full, plane, x, y);
                }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// With its frame's time the camera's layer is kept per camera frame, and it
// is blended into the planes after the drawn rectangles instead of drawn
// with them, unless a caption lies over it; either way the frame looks as
// when drawn in full, and nothing else changes.
TEST(EditorCompositor, TheCameraIsBlendedInThePlanesUnlessACaptionLiesOverIt) {
    struct Case {
        EditCase edit;
        bool captionOver;
    };
    const Case cases[] = {
        {{"no caption", nullptr, 2.3}, false},
        {{"a caption elsewhere", nullptr, 0.4}, false},
        {{"on odd pixels",
          [](EditProject& p) {
              p.camera.size = 0.253;
              p.camera.x = 0.131;
          },
          3.5},
         false},
        {{"a caption over it", [](EditProject& p) { p.camera.x = 0.5; }, 0.4}, true},
    };
    for (const auto& [c, captionOver] : cases) {
        SCOPED_TRACE(c.what);
        const OverlaidEdit edit(c.change);
        const MediaTime cameraTime{int64_t(std::lround(c.t * 30)), 30};
        const auto straight = FrameRenderer::straight({800, 400}, &edit.camera, c.t, *edit.snap, cameraTime);
        ASSERT_TRUE(straight);
        EXPECT_EQ(straight->cameraArea.isEmpty(), captionOver);
        const VideoFrame out = edit.composed(c.t, cameraTime);
        const VideoFrame full = drawnInFull(edit.screen, &edit.camera, c.t, *edit.snap);
        ASSERT_EQ(out.format, VideoFrame::Format::yuv420);
        EXPECT_GE(psnr(out, full), 45);
        int mismatches = 0, cameraSamples = 0;
        for (int plane = 0; plane < 3; ++plane) {
            const int k = plane ? 2 : 1;
            for (int y = 0; y < 500 / k; ++y)
                for (int x = 0; x < 1000 / k; ++x) {
                    const int d = std::abs(sample(out, plane, x, y) - sample(full, plane, x, y));
                    if (straight->cameraArea.contains(x * k, y * k)) {
                        // The camera and its shadow, within rounding of the full drawing.
                        ++cameraSamples;
                        if (d > 4 && ++mismatches <= 5)
                            ADD_FAILURE() << "camera plane " << plane << " at " << x << "," << y << ": "
                                          << sample(out, plane, x, y) << " not " << sample(full, plane, x, y);
                    } else if (inAny(straight->drawn, x * k, y * k)) {
                        if (d > 4 && ++mismatches <= 5)
                            ADD_FAILURE() << "drawn plane " << plane << " at " << x << "," << y;
                    } else if (d > 2 && ++mismatches <= 5) {
                        ADD_FAILURE() << "plane " << plane << " at " << x << "," << y;
                    }
                }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(cameraSamples > 0, !captionOver);
    }
}

EditProject::Zoom zoomOf(double scale, QPointF focus) {
    EditProject::Zoom zoom;
    zoom.id = "Z";
    zoom.start = 1;
    zoom.end = 3;
    zoom.scale = scale;
    zoom.focus = {{0, focus.x(), focus.y()}};
    return zoom;
}

// Zoomed in, or shrunk to fit the padding, the picture is scaled in its own
// planes; it looks as the full drawing in RGB does, and the backdrop outside
// the screen and what is drawn over is the full drawing's exactly.
TEST(EditorCompositor, AZoomedOrShrunkScreenIsScaledInItsPlanesAndLooksAsWhenDrawnInFull) {
    const EditCase cases[] = {
        {"zoomed in",
         [](EditProject& p) {
             p.zooms = {zoomOf(2, {0.5, 0.5})};
         },
         2.0},
        {"zoomed in on a fraction",
         [](EditProject& p) {
             p.zooms = {zoomOf(1.37, {0.31, 0.62})};
         },
         2.0},
        {"zooming in",
         [](EditProject& p) {
             p.zooms = {zoomOf(2.5, {0.8, 0.2})};
         },
         1.1},
        {"shrunk by padding", [](EditProject& p) { p.canvas.padding = 0.16; }, 1.0},
        // Sides of odd length: the last chroma blocks are half picture, half backdrop.
        {"padding on fractions", [](EditProject& p) { p.canvas.padding = 0.1014; }, 1.0},
        {"padding on fractions, zoomed in",
         [](EditProject& p) {
             p.canvas.padding = 0.1014;
             p.canvas.cornerRadius = 0;
             p.zooms = {zoomOf(1.6, {0.4, 0.6})};
         },
         2.0},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        const OverlaidEdit edit(c.change);
        const auto straight = FrameRenderer::straight({800, 400}, &edit.camera, c.t, *edit.snap);
        ASSERT_TRUE(straight);
        EXPECT_FALSE(straight->asDecoded);
        const VideoFrame out = edit.composed(c.t);
        const VideoFrame full = drawnInFull(edit.screen, &edit.camera, c.t, *edit.snap);
        EXPECT_GE(psnr(out, full), 45);
        auto covered = [&](int x, int y) { return straight->screen.contains(x, y) || inAny(straight->drawn, x, y); };
        int mismatches = 0;
        for (int plane = 0; plane < 3; ++plane) {
            const int k = plane ? 2 : 1;
            for (int y = 0; y < 500 / k; ++y)
                for (int x = 0; x < 1000 / k; ++x)
                    if (!covered(x * k, y * k) && sample(out, plane, x, y) != sample(full, plane, x, y) &&
                        ++mismatches <= 5)
                        ADD_FAILURE() << "backdrop plane " << plane << " at " << x << "," << y;
        }
        EXPECT_EQ(mismatches, 0);
        // The chroma blocks an odd side shares with the backdrop, as the full
        // drawing averages them (within a few levels: the backdrop's part is
        // taken from its own block means).
        const QRect& r = straight->screen;
        int shared = 0;
        for (int plane = 1; plane < 3; ++plane)
            for (int y = r.top() / 2; y <= r.bottom() / 2; ++y)
                for (int x = r.left() / 2; x <= r.right() / 2; ++x) {
                    const bool edge = (r.width() % 2 && x == r.right() / 2) || (r.height() % 2 && y == r.bottom() / 2);
                    if (!edge || inAny(straight->drawn, 2 * x, 2 * y)) continue;
                    ++shared;
                    if (std::abs(sample(out, plane, x, y) - sample(full, plane, x, y)) > 4 && ++mismatches <= 5)
                        ADD_FAILURE() << "shared block, plane " << plane << " at " << x << "," << y << ": "
                                      << sample(out, plane, x, y) << " not " << sample(full, plane, x, y);
                }
        EXPECT_EQ(mismatches, 0);
        if (r.width() % 2 || r.height() % 2) {
            EXPECT_GT(shared, 0);
        }
    }
}

TEST(EditorCompositor, FramesThatCannotBeScaledInPlanesAreDrawnInFull) {
    const EditCase cases[] = {
        {"on fractional pixels", [](EditProject& p) { p.canvas.padding = 0.123; }, 1.0},
        {"shrunk to under half", [](EditProject& p) { p.canvas.padding = 0.4; }, 1.0},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        const OverlaidEdit edit(c.change);
        EXPECT_FALSE(FrameRenderer::straight({800, 400}, &edit.camera, c.t, *edit.snap));
        const VideoFrame out = edit.composed(c.t);
        const VideoFrame full = drawnInFull(edit.screen, &edit.camera, c.t, *edit.snap);
        EXPECT_EQ(psnr(out, full), 99);  // the very same frame
    }
}

// A picture filling the frame as decoded is drawn over in place, saving a
// copy, only where the request holds it alone and no decoder reads it;
// otherwise it is left untouched. Either way the frame is the same.
TEST(EditorCompositor, APictureFillingTheFrameIsDrawnIntoOnlyWhenNoOneElseHoldsIt) {
    OverlaidEdit edit([](EditProject& p) {
        p.canvas.padding = 0;
        p.camera.layout = CameraStyle::Layout::hidden;
        p.captions.show = false;
    });
    RenderAssets assets;
    assets.arrow = test::blockCursor({10, 16}, {1, 1}, QColor(250, 250, 30));
    edit.snap = RenderSnapshot::make(edit.project, &edit.log, 400, {800, 400}, edit.log.duration, assets);
    auto instruction = std::make_shared<EditorInstruction>(TimeRange(MediaTime::zero(), MediaTime{4, 1}), 1,
                                                           std::nullopt, std::make_shared<RenderSettings>(edit.snap));
    static bool decoderReads = false;
    struct Case {
        const char* what;
        bool reads;
        bool anotherHolder;
        bool drawnInto;
    };
    const Case cases[] = {
        {"held by the request alone", false, false, true},
        {"still read by the decoder", true, false, false},
        {"shown by another frame too", false, true, false},
    };
    std::optional<VideoFrame> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoFrame picture = decodedPicture(800, 400);
        const VideoFrame pristine = decodedPicture(800, 400);
        picture.decoded = &decoderReads;
        picture.decoderReads = [](const void* flag) { return *static_cast<const bool*>(flag); };
        decoderReads = c.reads;
        CompositionRequest request = requestFor(instruction, 800, 400);
        request.compositionTime = MediaTime{1200, 600};
        std::optional<VideoFrame> other = c.anotherHolder ? std::optional(picture) : std::nullopt;
        request.sourceFrames.emplace(1, std::move(picture));
        const uint8_t* pixels = request.sourceFrames.at(1).pixels.get();
        const VideoFrame out = EditorCompositor(EditorCompositor::Output::yuv420).startRequest(request);
        EXPECT_EQ(out.pixels.get() == pixels, c.drawnInto);
        const VideoFrame& held = request.sourceFrames.at(1);
        if (!c.drawnInto) {
            EXPECT_EQ(psnr(held, pristine), 99);  // not written
        }
        EXPECT_LT(psnr(out, pristine), 60);  // the pointer is there
        if (!first) first = out;
        EXPECT_EQ(psnr(out, *first), 99);
    }
}

// A buffer the pool hands back holds the frame last composed in it. Only
// where that frame was not the backdrop is the backdrop put back, and every
// frame comes out as it does in fresh memory: after frames whose pointer,
// click rings, caption and camera lay elsewhere, after a frame of another
// backdrop or one drawn in full, and after other code wrote the buffer.
TEST(EditorCompositor, AFrameInARecycledBufferIsTheFrameInFreshMemory) {
    const OverlaidEdit edit;
    const OverlaidEdit moreRoom([](EditProject& p) { p.canvas.padding = 0.16; });
    const OverlaidEdit drawnInFull([](EditProject& p) { p.canvas.padding = 0.4; });
    EditorCompositor compositor(EditorCompositor::Output::yuv420);
    const auto pool = FramePool::make(1);  // one buffer, recycled frame after frame
    struct Step {
        const OverlaidEdit* edit;
        double t;
        bool scribbled;  // other code writes the buffer first
    };
    const Step steps[] = {{&edit, 0.4, false},        {&edit, 0.45, false},    {&edit, 1.3, false}, {&edit, 3.2, false},
                          {&edit, 0.2, false},        {&moreRoom, 1.0, false}, {&edit, 1.6, false}, {&edit, 1.7, true},
                          {&drawnInFull, 1.0, false}, {&edit, 2.4, false},     {&edit, 0.9, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(&step - steps));
        if (step.scribbled) {
            const VideoFrame other = pool->take(1000, 500, false);
            std::memset(other.pixels.get(), 0x5a, size_t(other.bytesPerRow) * size_t(other.height));
        }
        const MediaTime cameraTime{int64_t(std::lround(step.t * 30)), 30};
        const VideoFrame recycled = step.edit->composed(step.t, cameraTime, &compositor, pool);
        const VideoFrame fresh = step.edit->composed(step.t, cameraTime);
        int mismatches = 0;
        for (int plane = 0; plane < 3; ++plane) {
            const int k = plane ? 2 : 1;
            for (int y = 0; y < 500 / k; ++y)
                for (int x = 0; x < 1000 / k; ++x)
                    if (sample(recycled, plane, x, y) != sample(fresh, plane, x, y) && ++mismatches <= 5)
                        ADD_FAILURE() << "plane " << plane << " at " << x << "," << y << ": "
                                      << sample(recycled, plane, x, y) << " not " << sample(fresh, plane, x, y);
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
}  // namespace kivo
