/*
 * Renders whole frames and probes single pixels, since screen, shadow, pointer, click ring, zoom,
 * camera and captions each leave a known colour at a known place. styled() gives the shared
 * project, snapshot() turns it into a RenderSnapshot with an optional event log and pictures, and
 * render draws one moment of it. On the 1000 x 500 canvas a log position becomes a pixel by adding
 * (100, 50), both counted from the top left; sourcePoint counts y from the bottom. Later tests
 * swap snapshots, share one between threads and draw into buffers supplied by the caller.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render/FrameRenderer.h"
#include "render/RenderFixtures.h"

using namespace kivo;
using namespace kivo::test;
using Kind = EventLog::Event::Kind;

namespace {

// An 800 x 400 recording on a 1000 x 500 canvas with 10 % padding: the
// screen lies at Qt pixels (100, 50) to (900, 450), corners of radius 40.
EditProject styled(double seconds) {
    EditProject p = bareProject(seconds);
    // 0.1 of 1000 x 500 leaves 100 pixels at the left and right and 50 at the top and bottom. The
    // 800 x 400 recording then fits at one pixel per capture point, which the pixel positions in
    // the tests rely on.
    p.canvas.padding = 0.1;
    p.canvas.cornerRadius = 0.1;
    p.canvas.shadow = 1;
    p.canvas.solid = "#0000FF";
    return p;
}

std::shared_ptr<const RenderSnapshot> snapshot(const EditProject& p, const EventLog* log,
                                               RenderAssets assets = RenderAssets::empty()) {
    // Without a log there is no recorded length to take, so 10 seconds stand in, longer than the
    // times drawn that way.
    return RenderSnapshot::make(p, log, 500, {800, 400}, log ? log->duration : 10, std::move(assets));
}

const QImage green = solid(800, 400, QColor(0, 255, 0));

bool isScreen(QColor c) {
    // The limits leave room for smoothing but reject the blue backdrop, the red camera and the
    // black pointer.
    return c.green() > 200 && c.red() < 40 && c.blue() < 40;
}

// The bounding box of pixels that differ between two frames.
QRect changed(const QImage& a, const QImage& b) {
    // The box starts out null, and uniting it with a pixel yields that pixel. Equal frames
    // therefore return an empty box, which callers test with isEmpty().
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

TEST(Composite, ScreenHasRoundedCornersAtTopAndBottom) {
    const QImage frame = FrameRenderer::render(green, nullptr, 1, *snapshot(styled(4), nullptr));
    ASSERT_EQ(frame.size(), QSize(1000, 500));
    // Each inside point lies at about the centre of its corner's arc. (101, 51) is 39 away from
    // (140, 90) on both axes, or 55 in a straight line, which is beyond the radius of 40 and so
    // must not show screen.
    const struct {
        QPoint corner, inside;
    } rows[] = {{{101, 51}, {140, 90}}, {{101, 448}, {140, 410}}, {{898, 51}, {860, 90}}, {{898, 448}, {860, 410}}};
    for (const auto& row : rows) {
        EXPECT_FALSE(isScreen(frame.pixelColor(row.corner))) << row.corner.x() << "," << row.corner.y();
        EXPECT_TRUE(isScreen(frame.pixelColor(row.inside))) << row.inside.x() << "," << row.inside.y();
    }
    EXPECT_TRUE(isScreen(frame.pixelColor(500, 50))) << "the straight top edge is screen";
    EXPECT_TRUE(isScreen(frame.pixelColor(500, 449))) << "and the bottom edge";
    EXPECT_EQ(frame.pixelColor(5, 5), QColor(0, 0, 255)) << "backdrop far from the shadow";
}

TEST(Composite, ShadowFallsBelowTheScreen) {
    const QImage frame = FrameRenderer::render(green, nullptr, 1, *snapshot(styled(4), nullptr));
    // The shadow is measured as the blue missing from a pure blue backdrop, about 6 pixels outside
    // the screen's edges at rows 450 and 50.
    const int below = 255 - frame.pixelColor(500, 456).blue();
    const int above = 255 - frame.pixelColor(500, 44).blue();
    EXPECT_GT(below, 20);
    EXPECT_GT(below, above + 10);

    EditProject flat = styled(4);
    flat.canvas.padding = 0;  // no padding: no shadow, whatever its strength
    const QImage unpadded = FrameRenderer::render(green, nullptr, 1, *snapshot(flat, nullptr));
    // The recording has the canvas's 2:1 shape, so without padding it reaches down to the last
    // row.
    EXPECT_TRUE(isScreen(unpadded.pixelColor(500, 499)));
}

TEST(Composite, PointerTipSitsOnItsHotSpotNearTopAndBottom) {
    const struct {
        QPointF at;  // capture points
        QPoint tip;  // expected Qt pixel of the hot spot
    } rows[] = {{{400, 40}, {500, 90}}, {{400, 380}, {500, 430}}};
    // One point lies near the top and one near the bottom so that a mirrored y is noticed: 40
    // counted from the wrong edge would put the tip at row 410 and not at 90.
    for (const auto& row : rows) {
        EventLog log = plainLog(4, 800, 400);
        log.events = {event(0.1, Kind::move, row.at.x(), row.at.y())};
        EditProject project = styled(4);
        project.cursor.size = 1;
        RenderAssets assets;
        // 10 x 10 points, hot spot 4 right and 3 down from its top-left corner.
        assets.arrow = blockCursor({10, 10}, {4, 3});
        const QImage frame = FrameRenderer::render(green, nullptr, 1.0, *snapshot(project, &log, assets));
        // With the hot spot at (4, 3) the 10 x 10 picture covers -4 to 5 across and -3 to 6 down
        // from the tip. So (5, 6) is its last pixel, while (-6, 0) and (0, -5) lie just outside.
        // The uneven hot spot would also reveal a picture hung from its lower edge.
        const QPoint tip = row.tip;
        EXPECT_EQ(frame.pixelColor(tip + QPoint(1, 1)), QColor(Qt::black)) << tip.y();
        EXPECT_EQ(frame.pixelColor(tip + QPoint(-3, -2)), QColor(Qt::black)) << "top-left of the picture";
        EXPECT_TRUE(isScreen(frame.pixelColor(tip + QPoint(-6, 0)))) << "left of the picture";
        EXPECT_TRUE(isScreen(frame.pixelColor(tip + QPoint(0, -5)))) << "above the picture";
        EXPECT_EQ(frame.pixelColor(tip + QPoint(5, 6)), QColor(Qt::black)) << "bottom-right of the picture";
        EXPECT_TRUE(isScreen(frame.pixelColor(tip + QPoint(8, 9))));
    }
}

TEST(Composite, PointerShapesSelectTheirPicturesAndFallBackToTheArrow) {
    EventLog log = plainLog(4, 800, 400);
    // This event changes the shape only and carries no position of its own. The red picture is
    // still expected at the place of the move, so a shape change must not shift the pointer.
    EventLog::Event change;
    change.t = 2;
    change.type = Kind::cursor;
    change.cursor = "c1";
    log.events = {event(0.1, Kind::move, 400, 200), change};
    EditProject project = styled(4);
    project.cursor.size = 1;
    RenderAssets assets;
    assets.arrow = blockCursor({10, 10}, {0, 0}, Qt::black);
    assets.cursors["c1"] = blockCursor({10, 10}, {0, 0}, Qt::red);
    auto snap = snapshot(project, &log, assets);
    // Before the change at 2 s no shape has been named and the arrow is drawn. (503, 253) lies 3
    // pixels inside a picture whose corner sits at 500, 250.
    EXPECT_EQ(FrameRenderer::render(green, nullptr, 1, *snap).pixelColor(503, 253), QColor(Qt::black));
    EXPECT_EQ(FrameRenderer::render(green, nullptr, 3, *snap).pixelColor(503, 253), QColor(Qt::red));
    // Without any picture the pointer is left out.
    auto bare = snapshot(project, &log);
    EXPECT_TRUE(isScreen(FrameRenderer::render(green, nullptr, 1, *bare).pixelColor(503, 253)));
}

TEST(Composite, IdlePointerFadesOut) {
    EventLog log = plainLog(6, 800, 400);
    log.events = {event(0.1, Kind::move, 400, 200)};
    EditProject project = styled(6);
    project.cursor.size = 1;
    project.cursor.hideWhenIdle = true;
    project.cursor.idleSeconds = 2;
    RenderAssets assets;
    assets.arrow = blockCursor({10, 10}, {0, 0});
    auto snap = snapshot(project, &log, assets);
    // The last event is at 0.1 and the pointer may rest for 2 seconds, so fading starts at 2.1. At
    // 2.0 it is still solid black, at 2.25 about half gone and at 2.5 invisible; the last column
    // is compared with the green channel.
    const struct {
        double t;
        int red;  // black pointer over green at opacity o: green scales by 1 - o
    } rows[] = {{2.0, 0}, {2.25, 128}, {2.5, 255}};
    for (const auto& row : rows)
        EXPECT_NEAR(FrameRenderer::render(green, nullptr, row.t, *snap).pixelColor(503, 253).green(), row.red, 4)
            << row.t;
}

TEST(Composite, ClickRingGrowsAndFadesWithinHalfASecond) {
    EventLog log = plainLog(4, 800, 400);
    log.events = {event(1.0, Kind::down, 400, 200, "left")};
    EditProject project = styled(4);
    // The ring must appear although the pointer is hidden, so the two are drawn independently of
    // each other.
    project.cursor.show = false;
    project.cursor.clickColor = "#FF0000";
    auto snap = snapshot(project, &log);
    // At 0.25 s the ring is 19 points wide at 1 pixel per point; its stroke
    // runs at 114/128 of that radius.
    const QImage young = FrameRenderer::render(green, nullptr, 1.25, *snap);
    // 19 x 114 / 128 = 16.9, hence the probes 17 pixels above and below the click. The green
    // screen has no red of its own, so whatever red is found belongs to the ring.
    EXPECT_GT(young.pixelColor(500, 250 - 17).red(), 60);
    EXPECT_GT(young.pixelColor(500, 250 + 17).red(), 60) << "below the click as well";
    EXPECT_EQ(young.pixelColor(500, 250 - 25).red(), 0) << "beyond the ring";
    // The times are just before the click, exactly at the end of the half second and well after
    // it.
    for (double t : {0.99, 1.5, 2.0})
        EXPECT_EQ(FrameRenderer::render(green, nullptr, t, *snap).pixelColor(500, 250 - 12).red(), 0) << t;
}

TEST(Composite, ZoomShowsItsWindowOfTheRecording) {
    // Quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
    QImage quads = solid(800, 400, Qt::red);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 800; ++x)
            quads.setPixelColor(x, y, y < 200 ? (x < 400 ? Qt::red : Qt::green) : (x < 400 ? Qt::blue : Qt::white));
    EditProject project = styled(4);
    // Square corners let the probes sit 5 pixels from the screen's edges; rounded ones would cut
    // those pixels off.
    project.canvas.cornerRadius = 0;
    EditProject::Zoom zoom;
    zoom.id = "Z";
    // Starting before 0 and ending after the project keeps the drawn time of 2 s away from both
    // ends of the zoom.
    zoom.start = -1;
    zoom.end = 10;
    zoom.scale = 2;
    zoom.focus = {{0, 0.9, 0.1}};  // clamps to the top-right quarter
    project.zooms = {zoom};
    auto snap = snapshot(project, nullptr);
    // At scale 2 the window is half as wide and high as the recording, so its centre must stay
    // within 0.25 to 0.75. The focus (0.9, 0.1) becomes (0.75, 0.25), and only the green quarter
    // from x 0.5 to 1 and y 0 to 0.5 is shown.
    const QImage frame = FrameRenderer::render(quads, nullptr, 2, *snap);
    for (QPoint p : {QPoint(105, 55), QPoint(895, 55), QPoint(105, 444), QPoint(895, 444), QPoint(500, 250)})
        EXPECT_EQ(frame.pixelColor(p), QColor(Qt::green)) << p.x() << "," << p.y();

    // The canvas point at the centre of the screen (y up) maps back to (0.75, 0.25).
    const auto centre = FrameRenderer::sourcePoint({500, 250}, 2, *snap);
    // The result is optional, so it is asserted before it is read. A point in the padding gives
    // none, as checked further down.
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x(), 0.75, 1e-9);
    EXPECT_NEAR(centre->y(), 0.25, 1e-9);
    // Near the screen's top edge (y up: 449) lies the recording's top.
    EXPECT_NEAR(FrameRenderer::sourcePoint({500, 449.9}, 2, *snap)->y(), 0.0, 0.001);
    EXPECT_FALSE(FrameRenderer::sourcePoint({50, 250}, 2, *snap));
    EXPECT_FALSE(FrameRenderer::sourcePoint({500, 450}, 2, *snap)) << "the maximum edge lies outside";
}

TEST(Composite, ZoomScaleOfZeroIsDrawnUnzoomed) {
    EditProject project = styled(4);
    EditProject::Zoom zoom;
    zoom.id = "Z";
    zoom.start = -1;
    zoom.end = 10;
    // A window sized by dividing by the scale has no meaning at 0; the frame must equal that of a
    // project without zooms.
    zoom.scale = 0;
    zoom.focus = {{0, 0.5, 0.5}};
    project.zooms = {zoom};
    const QImage zero = FrameRenderer::render(green, nullptr, 2, *snapshot(project, nullptr));
    project.zooms.clear();
    EXPECT_EQ(zero, FrameRenderer::render(green, nullptr, 2, *snapshot(project, nullptr)));
}

TEST(Composite, EmptyScreenGivesTheBackdropAlone) {
    EditProject project = styled(4);
    project.captions.show = true;
    auto snap = snapshot(project, nullptr);
    const QImage frame = FrameRenderer::render(QImage(), nullptr, 1, *snap);
    // The frame must match the snapshot's background pixel for pixel, so the shadow that styled()
    // asks for may not appear without a screen either.
    EXPECT_EQ(frame, snap->background);
}

TEST(Composite, CameraBubbleIsRoundAndPlacedTopOrBottom) {
    const QImage red = solid(640, 480, Qt::red);
    // The bubble is 100 px high (0.25 x 400), centred at x 0.2 of the screen.
    const struct {
        // The centre is found inside the screen, not the canvas: x is 100 + 0.2 x 800 = 260, and
        // the rows are 50 + 0.2 x 400 = 130 and 50 + 0.8 x 400 = 370.
        double y;       // fraction from the top
        int centreRow;  // Qt row of its centre
    } rows[] = {{0.2, 130}, {0.8, 370}};
    for (const auto& row : rows) {
        EditProject project = styled(4);
        project.camera.layout = CameraStyle::Layout::pip;
        project.camera.shape = "circle";
        project.camera.outline = "none";
        project.camera.size = 0.25;
        project.camera.x = 0.2;
        project.camera.y = row.y;
        const QImage frame = FrameRenderer::render(green, &red, 1, *snapshot(project, nullptr));
        EXPECT_EQ(frame.pixelColor(260, row.centreRow), QColor(Qt::red)) << row.y;
        // 47 pixels left and 47 up is still inside the 100 x 100 square around the bubble but 66
        // from its centre, beyond the radius of 50. A square bubble would show red here.
        EXPECT_TRUE(isScreen(frame.pixelColor(213, row.centreRow - 47))) << "outside the circle " << row.y;
        EXPECT_TRUE(isScreen(frame.pixelColor(260, row.centreRow - 56))) << "above the bubble " << row.y;
    }
    EditProject hidden = styled(4);
    hidden.camera.layout = CameraStyle::Layout::hidden;
    auto snap = snapshot(hidden, nullptr);
    // A hidden camera must give the same frame as no camera at all, even when a picture is passed
    // in.
    EXPECT_EQ(FrameRenderer::render(green, &red, 1, *snap), FrameRenderer::render(green, nullptr, 1, *snap));
}

TEST(Composite, CaptionCentresAtItsPosition) {
    EditProject project = styled(4);
    project.captions.show = true;
    project.captions.look = CaptionStyle::Look::box;
    project.captionLines = {{"L1", {{0.5, 1.0, "Hello"}, {1.0, 1.5, "there"}}}};
    const QImage plain = FrameRenderer::render(green, nullptr, 1.2, *snapshot(bareProject(4), nullptr));
    const struct {
        CaptionStyle::Position position;
        double centre;  // Qt row of the caption's centre on a 500-high canvas
    } rows[] = {{CaptionStyle::Position::bottom, 435},
                {CaptionStyle::Position::top, 70},
                {CaptionStyle::Position::middle, 250}};
    for (const auto& row : rows) {
        project.captions.position = row.position;
        auto snap = snapshot(project, nullptr);
        // The same project with captions off is the reference, so the changed box holds the
        // caption and nothing else.
        const QImage without = [&] {
            EditProject off = project;
            off.captions.show = false;
            return FrameRenderer::render(green, nullptr, 1.2, *snapshot(off, nullptr));
        }();
        const QRect box = changed(FrameRenderer::render(green, nullptr, 1.2, *snap), without);
        // An empty box has no useful centre, so the test stops here if no caption was drawn.
        ASSERT_FALSE(box.isEmpty());
        EXPECT_NEAR(box.center().y(), row.centre, 2) << int(row.position);
        EXPECT_NEAR(box.center().x(), 500, 2) << int(row.position);
        EXPECT_TRUE(changed(FrameRenderer::render(green, nullptr, 0.1, *snap), without).isEmpty())
            << "nothing before the first word";
    }
    (void)plain;
}

TEST(RenderSettings, ReplacedSnapshotReachesTheNextFrameOnly) {
    EditProject first = styled(4);
    EditProject second = styled(4);
    second.canvas.solid = "#FF0000";
    RenderSettings settings(snapshot(first, nullptr));
    // The shared pointer keeps the old snapshot alive and unchanged after replace(), so a frame
    // already begun ends with the settings it started with.
    auto held = settings.current();  // a frame in flight
    settings.replace(snapshot(second, nullptr));
    EXPECT_EQ(FrameRenderer::render(green, nullptr, 1, *held).pixelColor(2, 2), QColor(0, 0, 255));
    EXPECT_EQ(FrameRenderer::render(green, nullptr, 1, *settings.current()).pixelColor(2, 2), QColor(255, 0, 0));

    // Frames on several threads while the main thread keeps swapping.
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&] {
            QImage frame;
            while (!stop) {
                // The snapshot is fetched once for each frame and used for all of it. The corner
                // must then be exactly one of the two backdrop colours; a mixture would count as
                // wrong.
                auto snap = settings.current();
                FrameRenderer::render(frame, green, nullptr, 1, *snap);
                const QColor corner = frame.pixelColor(2, 2);
                if (corner != QColor(0, 0, 255) && corner != QColor(255, 0, 0)) ++wrong;
            }
        });
    for (int i = 0; i < 40; ++i) settings.replace(snapshot(i % 2 ? first : second, nullptr));
    // The workers loop until they see this flag, so it has to be set before they are joined.
    stop = true;
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong, 0);
}

TEST(Composite, ThreadsDrawTheSameFramesAsOne) {
    EventLog log = plainLog(4, 800, 400);
    // The pointer moves 5 points with each event and clicks on every twelfth, so pointer, motion
    // blur and rings differ from frame to frame over the 4 seconds.
    for (int i = 0; i < 120; ++i)
        log.events.push_back(event(i / 30.0, i % 12 ? Kind::move : Kind::down, 100 + 5 * i, 200, "left"));
    EditProject project = styled(4);
    project.cursor.motionBlur = 1;
    project.camera.layout = CameraStyle::Layout::pip;
    project.captions.show = true;
    project.captions.look = CaptionStyle::Look::bold;
    project.captionLines = {{"L", {{0, 0.5, "every"}, {0.5, 1, "word"}, {1, 1.5, "lights"}, {1.5, 2, "up"}}}};
    RenderAssets assets;
    assets.arrow = blockCursor({10, 16}, {1, 1});
    // A canvas of its own size, so the caption pictures are not cached yet.
    auto snap = RenderSnapshot::make(project, &log, 333, {800, 400}, log.duration, assets);
    const QImage camera = solid(320, 240, Qt::red);
    const int frames = 48;
    // All slots exist before the threads start. The vector never grows, so the workers can write
    // to different elements without a lock.
    std::vector<QImage> together(frames);
    std::vector<std::thread> workers;
    std::atomic<int> next{0};
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            // next++ hands out each index once, so neighbouring frames are drawn at about the same
            // time by different threads. The 48 frames at 24 per second stay below 2 s, within the
            // caption's four words.
            for (int i = next++; i < frames; i = next++)
                together[size_t(i)] = FrameRenderer::render(green, &camera, i / 24.0, *snap);
        });
    for (auto& w : workers) w.join();
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(together[size_t(i)], FrameRenderer::render(green, &camera, i / 24.0, *snap)) << i;
}

TEST(Composite, DrawsIntoTheCallersOwnPixels) {
    // A compositor hands its output buffer in; the frame must land there,
    // not in a copy.
    std::vector<uint32_t> pixels(1000 * 500 + 8, 0);
    // The image only wraps the vector's memory, so the vector must outlive it. A second QImage
    // sharing these pixels during the drawing would make Qt detach and write into a copy.
    QImage buffer(reinterpret_cast<uchar*>(pixels.data()), 1000, 500, 1000 * 4, QImage::Format_ARGB32_Premultiplied);
    auto snap = snapshot(styled(4), nullptr);
    FrameRenderer::render(buffer, green, nullptr, 1, *snap);
    // Row 250 times 1000 pixels per row plus column 500 is the middle; the value reads alpha, red,
    // green, blue, here opaque green.
    EXPECT_EQ(pixels[size_t(250) * 1000 + 500], 0xff00ff00u) << "the screen's middle";
    EXPECT_EQ(pixels[5], 0xff0000ffu) << "the backdrop's corner";
    FrameRenderer::render(buffer, QImage(), nullptr, 1, *snap);
    EXPECT_EQ(pixels[size_t(250) * 1000 + 500], 0xff0000ffu) << "no screen: the backdrop alone, in place";
}

TEST(Composite, ABufferThatHeldAnotherFrameIsDrawnWhole) {
    // Output buffers are recycled without clearing: nothing of what they held
    // may show through, whichever way the screen is drawn.
    EventLog log = plainLog(4, 800, 400);
    // The pointer runs along y 380, close to the bottom of the 400-high recording, with a click on
    // every seventh event, so its picture and the rings come near the screen's edge.
    for (int i = 0; i < 60; ++i)
        log.events.push_back(event(i / 15.0, i % 7 ? Kind::move : Kind::down, 60 + 11 * i, 380));
    RenderAssets assets;
    assets.arrow = blockCursor({10, 16}, {1, 1});
    const QImage camera = solid(320, 240, Qt::red);
    struct Case {
        const char* name;
        double zoomScale;  // 0: no zoom
        bool withScreen;
        CameraStyle::Layout layout;
    };
    // At scale 0.5 the window is larger than the recording, so part of the screen area has no
    // recording behind it and must still be painted over.
    for (const Case& c : {Case{"unzoomed with camera and caption", 0, true, CameraStyle::Layout::pip},
                          Case{"zoomed in", 2, true, CameraStyle::Layout::hidden},
                          Case{"zoomed out past the recording", 0.5, true, CameraStyle::Layout::pip},
                          Case{"side panel", 0, true, CameraStyle::Layout::side},
                          Case{"no screen frame", 0, false, CameraStyle::Layout::pip}}) {
        EditProject project = styled(4);
        project.camera.layout = c.layout;
        project.captions.show = true;
        project.captionLines = {{"L", {{0, 2, "stale"}, {2, 4, "pixels"}}}};
        // A zoomScale of 0 adds no zoom to the project at all, unlike a zoom whose scale is 0.
        if (c.zoomScale > 0) {
            EditProject::Zoom zoom;
            zoom.id = "Z";
            zoom.start = -1;
            zoom.end = 10;
            zoom.scale = c.zoomScale;
            zoom.focus = {{0, 0.3, 0.6}};
            project.zooms = {zoom};
        }
        auto snap = RenderSnapshot::make(project, &log, 500, {800, 400}, log.duration, assets);
        const QImage screen = c.withScreen ? green : QImage();
        for (double t : {0.5, 2.0}) {
            // Magenta is not a colour the project or its pictures use, so pixels left unpainted
            // differ from the reference, which render draws into an image of its own.
            QImage stale = solid(1000, 500, QColor(255, 0, 255));
            FrameRenderer::render(stale, screen, &camera, t, *snap);
            EXPECT_EQ(stale, FrameRenderer::render(screen, &camera, t, *snap)) << c.name << " at " << t;
        }
    }
}
