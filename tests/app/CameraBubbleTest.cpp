// The camera bubble on the offscreen platform: its frame rules, the shape
// that takes clicks, look changes and the camera session it drives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <fstream>
#include <iterator>

#include <qcoro/qcorotask.h>

#include "app/CameraBubbleWindow.h"
#include "capture/CameraBubble.h"
#include "doubles/FakeCameraSource.h"
#include "doubles/Wait.h"
#include "platform/Log.h"

using namespace kivo;

namespace {

// A bubble over a fake camera the test can look into.
struct Rig {
    std::shared_ptr<test::FakeCameraSource::Record> camera = std::make_shared<test::FakeCameraSource::Record>();
    std::unique_ptr<CameraBubble> bubble;

    explicit Rig(test::FakeCameraSource::Options options = {},
                 CameraProcessor::SegmenterFactory segmenter = &PersonSegmenter::make) {
        bubble = std::make_unique<CameraBubble>(test::FakeCameraSource::opener(options, camera), std::move(segmenter));
        bubble->setViewFactory(&CameraBubbleWindow::make);
    }
    // The bubble's window, once it exists.
    CameraBubbleWindow* window() const { return static_cast<CameraBubbleWindow*>(bubble->window()); }
    bool show(const CameraLook& look, std::optional<std::string> device = std::nullopt) {
        return QCoro::waitFor(bubble->show(look, std::move(device)));
    }
};

// The log's text so far.
std::string logText() {
    Log::flush();
    std::ifstream in(Log::url());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Finds no person anywhere: the whole picture is background.
struct EmptyRoomSegmenter : PersonSegmenter {
    PersonMask segment(const QImage&) override { return {4, 4, std::vector<float>(16, 0.0f)}; }
};

QRect visible() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

CameraLook lookOf(BubbleShape shape, BubbleSize size) {
    CameraLook look;
    look.shape = shape;
    look.size = size;
    return look;
}

}  // namespace

// --- Frame rules ------------------------------------------------------------------

TEST(CameraBubbleFrames, FirstFrameSitsFortyPointsInFromTheLowerLeftCorner) {
    struct Row {
        std::optional<QRect> visible;
        QRect expected;
    };
    const Row rows[] = {
        {QRect(0, 0, 1920, 1080), QRect(40, 840, 200, 200)},
        {QRect(0, 28, 1440, 844), QRect(40, 632, 200, 200)},       // a top panel takes 28 rows
        {QRect(1920, 0, 1280, 1024), QRect(1960, 784, 200, 200)},  // a main screen right of another
        {std::nullopt, QRect(40, 660, 200, 200)},                  // no screen: 1440 x 900
    };
    for (const auto& row : rows) EXPECT_EQ(CameraBubble::firstFrame(row.visible), row.expected);
}

TEST(CameraBubbleFrames, LookChangesKeepTheTopLeftAndCameraOnlyReturnsToTheLowerLeft) {
    const QRect screen(0, 0, 1440, 900);
    const QRect medium(40, 660, 200, 200);

    // Growing to large keeps the top-left corner: down and to the right.
    auto large = CameraBubble::nextFrame(medium, QSize(300, 300), false, false, std::nullopt, screen);
    EXPECT_EQ(large.frame, QRect(40, 660, 300, 300));
    EXPECT_FALSE(large.keptBottomLeft);

    // Entering the camera-only mode centres on the screen and keeps the lower-left corner.
    auto camOnly = CameraBubble::nextFrame(medium, QSize(1152, 648), false, true, std::nullopt, screen);
    EXPECT_EQ(camOnly.frame, QRect(144, 126, 1152, 648));
    EXPECT_EQ(camOnly.keptBottomLeft, QPoint(40, 860));

    // A second camera-only look (another framing) re-centres and keeps the first place.
    auto square = CameraBubble::nextFrame(camOnly.frame, QSize(720, 720), true, true, camOnly.keptBottomLeft, screen);
    EXPECT_EQ(square.frame, QRect(360, 90, 720, 720));
    EXPECT_EQ(square.keptBottomLeft, QPoint(40, 860));

    // Leaving puts the lower-left corner back, whatever the new size.
    auto back = CameraBubble::nextFrame(square.frame, QSize(300, 300), true, false, square.keptBottomLeft, screen);
    EXPECT_EQ(back.frame, QRect(40, 560, 300, 300));

    // Without a screen the camera-only picture centres on the bubble itself.
    auto noScreen = CameraBubble::nextFrame(medium, QSize(400, 300), false, true, std::nullopt, std::nullopt);
    EXPECT_EQ(noScreen.frame, QRect(-60, 610, 400, 300));
}

TEST(CameraBubbleFrames, CameraIsAskedForTheSizeOfTheResolution) {
    EXPECT_EQ(CameraBubble::preferredSize(CameraResolution::uhd4k), QSize(3840, 2160));
    EXPECT_EQ(CameraBubble::preferredSize(CameraResolution::hd1080), QSize(1920, 1080));
    EXPECT_EQ(CameraBubble::preferredSize(CameraResolution::hd720), QSize(1280, 720));
}

TEST(CameraBubbleFrames, AspectFillCutsTheOverflowEvenly) {
    // Left third blue, middle third green, right third red.
    QImage wide(300, 100, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 100; ++y) wide.setPixel(x, y, x < 100 ? 0xFF0000FF : x < 200 ? 0xFF00FF00 : 0xFFFF0000);
    const QImage square = CameraBubble::aspectFill(wide, QSize(50, 50));
    ASSERT_EQ(square.size(), QSize(50, 50));
    EXPECT_EQ(square.pixel(2, 25), 0xFF00FF00u);
    EXPECT_EQ(square.pixel(47, 25), 0xFF00FF00u);

    // A portrait window keeps the middle columns of a wide picture at full height.
    const QImage tall = CameraBubble::aspectFill(wide, QSize(20, 60));
    ASSERT_EQ(tall.size(), QSize(20, 60));
    EXPECT_EQ(tall.pixel(10, 0), 0xFF00FF00u);
    EXPECT_TRUE(CameraBubble::aspectFill(QImage(), QSize(10, 10)).isNull());
}

// --- Window sizes, shapes and looks -------------------------------------------------

TEST(CameraBubbleWindowTest, WindowTakesTheSizeOfTheLook) {
    Rig rig;
    struct Row {
        CameraLook look;
        QSize size;
    };
    CameraLook cutout = lookOf(BubbleShape::heart, BubbleSize::medium);
    cutout.background = CameraBackground::remove;
    CameraLook camOnly;
    camOnly.camOnly = true;
    camOnly.framing = CameraFraming::square;
    const QRect v = visible();
    const int side = int(std::lround(std::min({0.8 * v.height(), 0.8 * v.width(), 1280.0})));
    const Row rows[] = {
        {lookOf(BubbleShape::circle, BubbleSize::medium), {200, 200}},
        {lookOf(BubbleShape::roundedRect, BubbleSize::medium), {267, 200}},
        {lookOf(BubbleShape::wide, BubbleSize::medium), {356, 200}},
        {lookOf(BubbleShape::portrait, BubbleSize::small), {110, 196}},
        {lookOf(BubbleShape::hexagon, BubbleSize::medium), {180, 200}},
        {lookOf(BubbleShape::wide, BubbleSize::extraLarge), {747, 420}},
        {cutout, {444, 250}},  // the synthetic camera is 16:9
        {camOnly, {side, side}},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(rig.show(row.look));
        EXPECT_EQ(rig.window()->size(), row.size) << toString(row.look.shape);
        EXPECT_EQ(rig.bubble->frameTopLeft()->size(), row.size);
    }
}

TEST(CameraBubbleWindowTest, FirstShowPlacesTheBubbleAndGrowingKeepsItsTopLeft) {
    Rig rig;
    ASSERT_TRUE(rig.show(CameraLook{}));
    const QRect first = CameraBubble::firstFrame(visible());
    EXPECT_EQ(rig.window()->geometry(), first);
    ASSERT_TRUE(rig.show(lookOf(BubbleShape::circle, BubbleSize::large)));
    EXPECT_EQ(rig.window()->geometry(), QRect(first.topLeft(), QSize(300, 300)));

    // The camera-only picture is centred on the screen; leaving puts the
    // lower-left corner back.
    CameraLook camOnly = lookOf(BubbleShape::circle, BubbleSize::large);
    camOnly.camOnly = true;
    ASSERT_TRUE(rig.show(camOnly));
    EXPECT_EQ(rig.window()->geometry().center(), visible().center());
    EXPECT_EQ(rig.window()->level(), 0);
    ASSERT_TRUE(rig.show(lookOf(BubbleShape::circle, BubbleSize::medium)));
    EXPECT_EQ(rig.window()->geometry(), QRect(first.x(), first.y() + 100, 200, 200));
    ASSERT_TRUE(rig.show(lookOf(BubbleShape::circle, BubbleSize::large)));

    // Dragged elsewhere, hidden and shown again: it comes back where it was left.
    rig.window()->move(100, 120);
    rig.bubble->hide();
    EXPECT_FALSE(rig.bubble->frameTopLeft());
    ASSERT_TRUE(rig.show(lookOf(BubbleShape::circle, BubbleSize::large)));
    EXPECT_EQ(rig.window()->geometry(), QRect(100, 120, 300, 300));
}

TEST(CameraBubbleWindowTest, OnlyTheShapeTakesClicks) {
    Rig rig;
    struct Row {
        CameraLook look;
        QPoint inside, outside;
    };
    CameraLook cutout;
    cutout.background = CameraBackground::remove;
    CameraLook camOnly;
    camOnly.camOnly = true;
    const Row rows[] = {
        {lookOf(BubbleShape::circle, BubbleSize::medium), {100, 100}, {3, 3}},
        {lookOf(BubbleShape::circle, BubbleSize::medium), {100, 5}, {196, 196}},
        {lookOf(BubbleShape::heart, BubbleSize::medium), {100, 185}, {100, 10}},  // point down, cleft up
        {lookOf(BubbleShape::heart, BubbleSize::medium), {100, 150}, {10, 190}},  // beside the point
        {lookOf(BubbleShape::hexagon, BubbleSize::medium), {90, 100}, {2, 2}},
        {lookOf(BubbleShape::squircle, BubbleSize::large), {150, 150}, {1, 298}},
        {cutout, {1, 1}, {-1, -1}},   // a plain rectangle: its corners belong to it
        {camOnly, {20, 20}, {1, 1}},  // rounded corners of radius 16
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(rig.show(row.look));
        const CameraBubbleWindow* w = rig.window();
        const std::string name(toString(row.look.shape));
        EXPECT_TRUE(w->acceptsPoint(row.inside)) << name;
        EXPECT_TRUE(w->mask().contains(row.inside)) << name;
        EXPECT_FALSE(w->acceptsPoint(row.outside)) << name;
        EXPECT_FALSE(w->mask().contains(row.outside)) << name;
    }
}

TEST(CameraBubbleWindowTest, LookSetsOutlineBackgroundShadowAndLevel) {
    Rig rig;
    const QColor deepBlue(11, 31, 77);
    struct Row {
        std::string outline;
        CameraBackground background;
        bool camOnly;
        double stroke;
        std::optional<QColor> strokeColor;
        std::optional<QColor> fill;
        bool shadow;
        int level;
    };
    const Row rows[] = {
        {"#FACC15", CameraBackground::normal, false, 6, QColor(250, 204, 21), deepBlue, true, 25},
        {"#1D4ED8", CameraBackground::blur, false, 6, QColor(29, 78, 216), deepBlue, true, 25},
        {"none", CameraBackground::normal, false, 0, std::nullopt, deepBlue, true, 25},
        {"", CameraBackground::normal, false, 0, std::nullopt, deepBlue, true, 25},
        // The cut-out: no shape, no background, no shadow, no ring.
        {"#FACC15", CameraBackground::remove, false, 0, QColor(250, 204, 21), std::nullopt, false, 25},
        // Camera-only: the recorded picture sits among ordinary windows, blue behind, no ring.
        {"#FACC15", CameraBackground::remove, true, 0, QColor(250, 204, 21), deepBlue, true, 0},
        {"#FACC15", CameraBackground::normal, true, 0, QColor(250, 204, 21), deepBlue, true, 0},
    };
    for (const auto& row : rows) {
        CameraLook look;
        look.outline = row.outline;
        look.background = row.background;
        look.camOnly = row.camOnly;
        ASSERT_TRUE(rig.show(look));
        const CameraBubbleWindow* w = rig.window();
        const std::string name = row.outline + " " + std::string(toString(row.background));
        EXPECT_EQ(w->strokeWidth(), row.stroke) << name;
        EXPECT_EQ(w->strokeColor(), row.strokeColor) << name;
        EXPECT_EQ(w->backgroundColor(), row.fill) << name;
        EXPECT_EQ(w->hasShadow(), row.shadow) << name;
        EXPECT_EQ(w->level(), row.level) << name;
        EXPECT_EQ(bool(w->windowFlags() & Qt::WindowStaysOnTopHint), row.level > 0) << name;
        EXPECT_EQ(rig.bubble->look().background, row.background) << "the look is kept as given";
    }
}

TEST(CameraBubbleWindowTest, RingIsTheInnerHalfOfTheStroke) {
    // Whether a camera picture has arrived when the window is grabbed is
    // decided by the camera's thread: each row fixes it one way.
    const QColor yellow(250, 204, 21), deepBlue(11, 31, 77), grey(0x80, 0x80, 0x80);
    test::FakeCameraSource::Options noCamera;
    noCamera.noneConnected = true;
    test::FakeCameraSource::Options greyCamera;
    greyCamera.left = greyCamera.right = 0xFF808080;
    struct Row {
        const char* name;
        test::FakeCameraSource::Options camera;
        QColor inside;
    };
    const Row rows[] = {
        {"no camera picture: the blue background", noCamera, deepBlue},
        {"over the camera picture", greyCamera, grey},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.camera);
        ASSERT_TRUE(rig.show(CameraLook{}));
        CameraBubbleWindow* w = rig.window();
        ASSERT_TRUE(w);
        if (!row.camera.noneConnected) {
            ASSERT_TRUE(test::spinUntil([&] { return !w->picture().isNull(); }));
        }
        const QImage shot = w->grab().toImage();
        EXPECT_EQ(QColor(shot.pixel(100, 1)), yellow);       // inside, at the edge
        EXPECT_EQ(QColor(shot.pixel(100, 10)), row.inside);  // past the ring's 3 pixels
        EXPECT_EQ(qAlpha(shot.pixel(2, 2)), 0);              // outside the circle
    }
}

// --- Camera session ---------------------------------------------------------------

TEST(CameraBubbleSession, CameraIsPickedAgainOnlyForAnotherCameraOrResolution) {
    Rig rig;
    CameraLook look;
    ASSERT_TRUE(rig.show(look));
    EXPECT_EQ(rig.camera->opens, 1);
    EXPECT_EQ(rig.camera->lastPreferred, QSize(1920, 1080));
    EXPECT_NE(logText().find("camera: camera at 1280x720"), std::string::npos);
    look.shape = BubbleShape::hexagon;
    ASSERT_TRUE(rig.show(look));
    EXPECT_EQ(rig.camera->opens, 1);
    EXPECT_EQ(rig.camera->starts, 1);
    look.resolution = CameraResolution::uhd4k;
    ASSERT_TRUE(rig.show(look));
    EXPECT_EQ(rig.camera->opens, 2);
    EXPECT_EQ(rig.camera->lastPreferred, QSize(3840, 2160));
    ASSERT_TRUE(rig.show(look, "usb-0000:00:14.0-1:Other Camera"));
    EXPECT_EQ(rig.camera->opens, 3);
    EXPECT_EQ(rig.camera->lastID, "usb-0000:00:14.0-1:Other Camera");

    // Hidden and shown again: the same camera starts again.
    rig.bubble->hide();
    ASSERT_TRUE(rig.show(look, "usb-0000:00:14.0-1:Other Camera"));
    EXPECT_EQ(rig.camera->opens, 3);
    EXPECT_EQ(rig.camera->starts, 4);
}

TEST(CameraBubbleSession, CameraThatIsGoneFallsBackToTheFirst) {
    test::FakeCameraSource::Options options;
    options.knownID = "usb-1:Desk Camera";
    Rig rig(options);
    EXPECT_TRUE(rig.show(CameraLook{}, "usb-2:Unplugged Camera"));
    EXPECT_EQ(rig.camera->lastID, "");
    EXPECT_EQ(rig.camera->starts, 1);
}

TEST(CameraBubbleSession, CameraThatCannotBeOpenedShowsNothingAndSaysFalse) {
    test::FakeCameraSource::Options refusing;
    refusing.refuse = true;
    Rig rig(refusing);
    EXPECT_FALSE(rig.show(CameraLook{}));
    EXPECT_EQ(rig.window(), nullptr);
    EXPECT_FALSE(rig.bubble->windowID());
    EXPECT_FALSE(rig.bubble->frameTopLeft());
    EXPECT_NE(logText().find("camera: couldn't open the default camera: The camera can't be opened. Check that "
                             "your user is in the video group."),
              std::string::npos);
    // Asked again, it tries again.
    EXPECT_FALSE(rig.show(CameraLook{}));
    EXPECT_EQ(rig.camera->opens, 2);
}

TEST(CameraBubbleSession, WithoutAnyCameraTheBubbleShowsItsBackgroundAndSaysTrue) {
    // Nothing was refused, so the panel shows no access error.
    test::FakeCameraSource::Options none;
    none.noneConnected = true;
    Rig rig(none);
    EXPECT_TRUE(rig.show(CameraLook{}));
    ASSERT_NE(rig.window(), nullptr);
    EXPECT_TRUE(rig.window()->isVisible());
    EXPECT_NE(logText().find("camera: none connected"), std::string::npos);
}

TEST(CameraBubbleSession, CameraPicturesFillTheBubbleMirroredWhenAsked) {
    // Green on the camera's left, red on its right.
    Rig rig;
    CameraLook look = lookOf(BubbleShape::wide, BubbleSize::medium);
    look.mirror = true;
    ASSERT_TRUE(rig.show(look));
    auto* w = rig.window();
    ASSERT_TRUE(test::spinUntil([&] { return !w->picture().isNull(); }));
    const QImage shot = w->grab().toImage();
    // Mirrored: the camera's right (red) shows on the left.
    EXPECT_GT(qRed(shot.pixel(40, 100)), 200);
    EXPECT_LT(qGreen(shot.pixel(40, 100)), 100);
    EXPECT_GT(qGreen(shot.pixel(316, 100)), 150);

    look.mirror = false;
    ASSERT_TRUE(rig.show(look));
    ASSERT_TRUE(test::spinUntil([&] {
        const QImage p = w->picture();
        return !p.isNull() && qGreen(p.pixel(10, p.height() / 2)) > 150;
    }));
    EXPECT_TRUE(rig.camera->running);
    rig.bubble->hide();
    EXPECT_TRUE(test::spinUntil([&] { return !rig.camera->running; }));
}

TEST(CameraBubbleSession, HideDuringTheOpeningWins) {
    Rig rig;
    auto pending = rig.bubble->show(CameraLook{}, std::nullopt);
    rig.bubble->hide();
    EXPECT_TRUE(QCoro::waitFor(std::move(pending)));
    EXPECT_EQ(rig.window(), nullptr) << "a show that was overtaken puts nothing on screen";
    EXPECT_TRUE(test::spinUntil([&] { return !rig.camera->running; })) << "the hide stops the camera it started";
    // The camera stays picked: the next show starts it without picking again.
    ASSERT_TRUE(rig.show(CameraLook{}));
    EXPECT_EQ(rig.camera->opens, 1);
    EXPECT_EQ(rig.camera->starts, 2);
    EXPECT_TRUE(rig.bubble->isVisible());
}

TEST(CameraBubbleSession, CameraOnlyBlursWhatTheBubbleWouldCutOut) {
    Rig rig({}, [] { return std::make_unique<EmptyRoomSegmenter>(); });
    CameraLook cutout;
    cutout.background = CameraBackground::remove;
    ASSERT_TRUE(rig.show(cutout));
    auto* w = rig.window();
    // Outside the camera-only mode the empty room is cleared away...
    ASSERT_TRUE(test::spinUntil([&] {
        const QImage p = w->picture();
        return !p.isNull() && qAlpha(p.pixel(p.width() / 4, p.height() / 2)) == 0;
    }));
    // ...in it, the recorded picture keeps the room, blurred.
    cutout.camOnly = true;
    ASSERT_TRUE(rig.show(cutout));
    EXPECT_TRUE(test::spinUntil([&] {
        const QImage p = w->picture();
        return !p.isNull() && p.size() == w->size() && qAlpha(p.pixel(p.width() / 4, p.height() / 2)) == 255;
    }));
}
