#include "render/EditorCompositor.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "render/FrameRenderer.h"
#include "render/RenderAssets.h"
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

}  // namespace
}  // namespace kivo
