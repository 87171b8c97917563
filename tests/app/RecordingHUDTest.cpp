/*
 * Checks the recording control bar at two levels. The HUDLayout tests take a phase, mode and flags
 * and compare the resulting items, texts and positions without any window. The RecordingHUD tests
 * build a full AppState on fakes and a temporary folder, set its choices and phase, call show, and
 * then inspect the real panels by their geometry, grabbed pixels or button clicks. Pixel positions
 * are given in logical units and scaled by the image's device pixel ratio.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>

#include "AppFakes.h"
#include "app/AppState.h"
#include "app/PresenterOverlay.h"
#include "app/RecordingHUD.h"
#include "app/SpeakerNotes.h"
#include "doubles/TempDir.h"
#include "platform/SettingsStore.h"
#include "ui/ButtonStyles.h"

using namespace kivo;
using Kind = HUDLayout::Item::Kind;

namespace {
// Keeps the buttons only, so a position in this list differs from one in the items: pause.fill is
// first here but is items[2] on the recording bar.
std::vector<QString> symbols(const std::vector<HUDLayout::Item>& items) {
    std::vector<QString> out;
    for (const auto& i : items)
        if (i.kind == Kind::button) out.push_back(i.symbol);
    return out;
}
}  // namespace

TEST(ControlBar, ContentFollowsThePhase) {
    EXPECT_TRUE(HUDLayout::barItems(Phase::idle(), RecordMode::screen, false).empty());
    // The bar reads the same at 3 and at 0; the count changes only the large number, which is
    // checked with the placement below.
    for (int n : {3, 0}) {
        const auto items = HUDLayout::barItems(Phase::countdown(n), RecordMode::screen, false);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].text, QString::fromUtf8("Get ready…"));
        EXPECT_EQ(items[1].kind, Kind::cancel);
    }
    const auto saving = HUDLayout::barItems(Phase::finishing(), RecordMode::screen, false);
    EXPECT_EQ(saving[0].kind, Kind::spinner);
    EXPECT_EQ(saving[1].text, QString::fromUtf8("Saving…"));
}

TEST(ControlBar, RecordingControlsByModeAndPause) {
    const auto rec = HUDLayout::barItems(Phase::recording(), RecordMode::screenAndCam, true);
    EXPECT_EQ(symbols(rec),
              (std::vector<QString>{"pause.fill", "arrow.counterclockwise", "pencil.tip", "note.text", "trash"}));
    // Two items come before the buttons, so pause is at 2, drawing at 4 and delete at 6; the
    // paused bar below keeps these places.
    EXPECT_EQ(rec[2].help, "Pause (Alt+Shift+P)");
    EXPECT_TRUE(rec[4].active) << "the drawing button is active while drawing";
    EXPECT_TRUE(rec[6].destructive);
    EXPECT_EQ(rec.back().kind, Kind::stop);
    EXPECT_EQ(rec.back().help, "Stop and share (Alt+Shift+L)");

    // Camera-only recording has no pencil.tip button, while the other controls keep their order.
    const auto cam = HUDLayout::barItems(Phase::recording(), RecordMode::cam, false);
    EXPECT_EQ(symbols(cam), (std::vector<QString>{"pause.fill", "arrow.counterclockwise", "note.text", "trash"}));

    const auto paused = HUDLayout::barItems(Phase::paused(), RecordMode::screen, false);
    EXPECT_EQ(paused[2].symbol, "play.fill");
    EXPECT_EQ(paused[2].help, "Resume (Alt+Shift+P)");
    EXPECT_TRUE(paused[2].active);
    EXPECT_FALSE(paused[4].enabled) << "drawing is disabled while paused";
    EXPECT_TRUE(paused[0].active) << "the dot shows paused";
}

TEST(ControlBar, DrawingToolsMarkTheCurrentTool) {
    const auto tools = HUDLayout::drawingTools(DrawTool::highlighter);
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_FALSE(tools[0].active);
    EXPECT_TRUE(tools[1].active);
    EXPECT_EQ(tools[3].help, "Stop drawing (Esc)");
}

TEST(ControlBar, ElapsedTimeReadsMinutesAndSeconds) {
    EXPECT_EQ(HUDLayout::formatElapsed(0), "0:00");
    // Part seconds are dropped, not rounded. Minutes run on past an hour: 3725 is 62 * 60 + 5, so
    // 62:05. Negative time reads as zero.
    EXPECT_EQ(HUDLayout::formatElapsed(59.9), "0:59");
    EXPECT_EQ(HUDLayout::formatElapsed(3725), "62:05");
    EXPECT_EQ(HUDLayout::formatElapsed(-3), "0:00");
}

TEST(ControlBar, PlacementOfBarAndToast) {
    const QRect available(0, 0, 1920, 1050);
    // The bar is 520 by 120 and centred: (1920 - 520) / 2 = 700, with 16 left free below it.
    EXPECT_EQ(HUDLayout::barOrigin(available), QPoint(700, 1050 - 16 - 120));
    // 100.2 rounds up to 101, plus 36: 137 wide; 960 - 68.5 = 891.5 rounds away from zero.
    EXPECT_EQ(HUDLayout::toastFrame(available, 100.2), QRect(892, 1050 - 84 - 38, 137, 38));
    // The width is 100 + 36 = 136, so the left edge is 500.5 - 68 = 432.5, which rounds up to 433.
    EXPECT_EQ(HUDLayout::toastFrame(QRect(0, 0, 1001, 800), 100).x(), 433);
    // At zero the bar still says to get ready, but the large number is already gone.
    EXPECT_TRUE(HUDLayout::showsCountdownNumber(Phase::countdown(1)));
    EXPECT_FALSE(HUDLayout::showsCountdownNumber(Phase::countdown(0)));
    EXPECT_FALSE(HUDLayout::showsCountdownNumber(Phase::recording()));
}

TEST(RecordingHUD, WindowIDsListMadePanelsInOrder) {
    test::TempDir dir;
    test::FileQueueDrain drain;
    SettingsStore settings(dir / "KIVO.conf");
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    // The state is declared after everything it is given, so it is destroyed first and its helpers
    // are still there while it goes.
    AppState state(settings, sources, bubble, dir / "KIVO");
    state.editChoices([&](PanelChoices& c) { c.countdown = false; });
    RecordingHUD& hud = state.hud();
    EXPECT_TRUE(hud.windowIDs().empty());
    hud.show(nullptr);
    ASSERT_EQ(hud.windowIDs().size(), 1u) << "countdown off: the bar only";
    EXPECT_FALSE(hud.countdownPanel());
    hud.toast("Saved");
    const auto ids = hud.windowIDs();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(hud.toastText(), "Saved");
    // Hiding keeps the panel and its window, so its ID stays in the list.
    hud.panel()->hide();
    EXPECT_EQ(hud.windowIDs().size(), 2u) << "hidden panels are still listed";
}

TEST(RecordingHUD, BarSnapshotShowsTheCapsuleAtTheBottom) {
    test::TempDir dir;
    test::FileQueueDrain drain;
    SettingsStore settings(dir / "KIVO.conf");
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    AppState state(settings, sources, bubble, dir / "KIVO");
    state.editChoices([&](PanelChoices& c) { c.countdown = false; });
    // The phase decides what the bar holds, so it is set before the panel is shown and grabbed.
    state.setPhase(Phase::recording());
    state.hud().show(nullptr);
    QWidget* bar = state.hud().panel();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->size(), QSize(520, 120));
    // Plain ARGB gives colours that are not multiplied by alpha, so the tests below can look at
    // colour and opacity separately.
    const QImage shot = bar->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (const char* out = std::getenv("KIVO_SNAPSHOT_DIR")) shot.save(QString(out) + "/bar.png");
    const double dpr = shot.devicePixelRatio();
    EXPECT_EQ(shot.pixelColor(260 * dpr, 20 * dpr).alpha(), 0) << "nothing above the bar while not drawing";
    // Counts the pixels within 6 of (29, 78, 216) along one row, 22 above the bottom edge. The
    // threshold scales with the pixel ratio because a denser image has more pixels across the same
    // capsule.
    int blue = 0;
    for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, (120 - 22) * dpr);
        if (std::abs(c.red() - 29) < 6 && std::abs(c.green() - 78) < 6 && std::abs(c.blue() - 216) < 6) ++blue;
    }
    EXPECT_GT(blue, 25 * dpr) << "the blue Stop capsule in the bar's row";
    EXPECT_GT(shot.pixelColor(260 * dpr, (120 - 22) * dpr).alpha(), 200) << "the glass capsule behind the controls";

    state.setPhase(Phase::recording());
    state.setDrawing(true);
    // Lets queued updates run first, so the grab sees the bar as it is while drawing.
    QApplication::processEvents();
    const QImage drawing = bar->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // This is 48 from the top of the 120 high panel, above the bar's own row; the same column at
    // 20 was clear before drawing began.
    EXPECT_GT(drawing.pixelColor(260 * dpr, (120 - 44 - 8 - 20) * dpr).alpha(), 200) << "the tools capsule above it";
}

TEST(RecordingHUD, CountdownCoversTheWholeScreenAndTheBarGoesBackToTheBottom) {
    test::TempDir dir;
    test::FileQueueDrain drain;
    SettingsStore settings(dir / "KIVO.conf");
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    AppState state(settings, sources, bubble, dir / "KIVO");
    state.setPhase(Phase::countdown(3));
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    RecordingHUD& hud = state.hud();
    hud.show(screen);
    ASSERT_TRUE(hud.countdownPanel());
    EXPECT_EQ(hud.countdownPanel()->geometry(), screen->geometry());
    {
        // The circle is 440 wide and the number casts a soft shadow.
        QWidget* panel = hud.countdownPanel();
        const QImage shot = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const double dpr = shot.devicePixelRatio();
        const QPoint c(qRound(panel->width() / 2.0 * dpr), qRound(panel->height() / 2.0 * dpr));
        auto alphaAt = [&](double dx, double dy) {
            return shot.pixelColor(c + QPoint(qRound(dx * dpr), qRound(dy * dpr))).alpha();
        };
        // 300 above the centre lies outside the circle's radius of 220, so this pixel has the
        // dimming alone, about 56 of 255. It serves as the base for the comparisons below, and the
        // panel must be over 600 high for it to exist.
        const int dim = alphaAt(0, -300);
        EXPECT_NEAR(dim, 0.22 * 255, 2) << "the dimming";
        // The line, 6 wide, is centred on the 440 circle: 217 to 223 from the centre.
        EXPECT_GT(alphaAt(-222, 0), dim + 8) << "line at the 440 circle";
        // An exact match, because the circle is an outline: its inside must add nothing to the
        // dimming.
        EXPECT_EQ(alphaAt(-215, 0), dim) << "nothing inside the line";
        // The number's shadow fades out over about 30 around the glyph.
        int left = -1;
        // Starts 200 left of the centre, inside the line at 217, so the first match is the number
        // and not the circle. Alpha is tested as well because a faint white pixel also reads as
        // red 240 or more once its alpha is divided out.
        for (int x = c.x() - 200 * dpr; x < c.x() && left < 0; ++x)
            if (shot.pixelColor(x, c.y()).red() > 240 && shot.pixelColor(x, c.y()).alpha() > 240) left = x;
        ASSERT_GT(left, 0) << "the white number on the centre row";
        // Both samples are taken outward from the glyph's left edge, where the shadow must weaken
        // with distance yet stay above the plain dimming.
        const int near = shot.pixelColor(left - qRound(6 * dpr), c.y()).alpha();
        const int far = shot.pixelColor(left - qRound(20 * dpr), c.y()).alpha();
        EXPECT_GT(near, far) << "darker close to the glyph";
        EXPECT_GT(far, dim) << "still some shadow 20 away";
    }
    EXPECT_EQ(hud.windowIDs().size(), 2u);
    hud.panel()->move(5, 5);  // dragged away
    // Showing again with the panels already made must put the bar back, not keep the place it was
    // dragged to.
    hud.show(screen);
    EXPECT_EQ(hud.panel()->pos(), HUDLayout::barOrigin(screen->availableGeometry()));
}

TEST(RecordingHUD, BarButtonsDriveNotesAndDrawing) {
    test::TempDir dir;
    test::FileQueueDrain drain;
    SettingsStore settings(dir / "KIVO.conf");
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    AppState state(settings, sources, bubble, dir / "KIVO");
    // The mode matters here: a camera-only bar has no drawing button, and the lookup below would
    // return null for it.
    state.editChoices([&](PanelChoices& c) {
        c.countdown = false;
        c.mode = RecordMode::screen;
    });
    state.setPhase(Phase::recording());
    state.hud().show(nullptr);
    QWidget* bar = state.hud().panel();
    // Searches afresh on each call, since the visible buttons change with the state. Hidden ones
    // are skipped, so null means the user could not see such a button; tests that go on to click
    // need it to be found.
    auto button = [&](const QString& symbol) -> BarButton* {
        for (auto* b : bar->findChildren<BarButton*>())
            if (b->symbol() == symbol && b->isVisibleTo(bar)) return b;
        return nullptr;
    };
    ASSERT_TRUE(button("note.text"));
    button("note.text")->click();
    EXPECT_TRUE(state.notes().isVisible());
    button("note.text")->click();
    EXPECT_FALSE(state.notes().isVisible());

    button("pencil.tip")->click();
    EXPECT_TRUE(state.isDrawing());
    QApplication::processEvents();
    ASSERT_TRUE(button("highlighter")) << "the tools capsule appears while drawing";
    button("highlighter")->click();
    // One click has to reach both the state and the overlay, or the bar would mark one tool while
    // the overlay draws with another.
    EXPECT_EQ(state.drawTool(), DrawTool::highlighter);
    EXPECT_EQ(state.overlay().tool(), DrawTool::highlighter);
    QApplication::processEvents();
    EXPECT_TRUE(button("highlighter")->active());
    // Stopping from the tools capsule ends drawing in the state and the overlay, and after the
    // pending events the tools are no longer visible.
    button("xmark")->click();
    EXPECT_FALSE(state.isDrawing());
    EXPECT_FALSE(state.overlay().isDrawing());
    QApplication::processEvents();
    EXPECT_FALSE(button("highlighter"));
}
