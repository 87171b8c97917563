/*
 * Runs the recording panel on a FakePanelState and checks the layout that panelLayout computes,
 * the widgets the panel builds from it, and the calls and choices that its controls send back to
 * the state. Widgets are looked up by object name, so renaming one in the panel breaks these
 * tests. State is usually set before the panel is built; where it changes later, the test runs the
 * event loop or calls rebuildNow before reading rebuilt widgets. The FixedPanel tests show a real
 * window and measure it after the event loop has run, and the picker tests compare text widths and
 * rendered images.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

#include "FakePanelState.h"
#include "panels/ControlPanel.h"
#include "panels/ControlPanelPicker.h"
#include "ui/Brand.h"
#include "ui/SegmentedControl.h"

using namespace kivo;
using test::FakePanelState;

namespace {
// Searches the whole tree below root and returns null when the name is missing or the widget is
// not a T. Tests that dereference the result at once rely on the widget being there.
template <class T = QWidget>
T* child(QWidget& root, const char* name) {
    return root.findChild<T*>(name);
}
// A widget that was not built and one that was built but hidden count the same. isHidden reads the
// widget's own flag, so this works on a panel that was not shown, where isVisible would be false
// for its children as well.
bool present(QWidget& root, const char* name) {
    auto* w = root.findChild<QWidget*>(name);
    return w && !w->isHidden();
}
}  // namespace

TEST(ControlPanel, CardsFollowTheModeAndPhase) {
    struct Row {
        RecordMode mode;
        Phase phase;
        // In the rows without a source card sourceEnabled is a filler value; the loop compares it
        // only when source is true.
        bool source, camera, sourceEnabled, audioEnabled, modeEnabled;
        PanelLayout::Record record;
    };
    using R = PanelLayout::Record;
    // The setup is locked from the countdown to the end of the take, and countdown(0) must already
    // lock it and show the spinner rather than Stop. The finishing phase shows the same spinner.
    const Row rows[] = {
        {RecordMode::screenAndCam, Phase::idle(), true, true, true, true, true, R::start},
        {RecordMode::screen, Phase::idle(), true, false, true, true, true, R::start},
        {RecordMode::cam, Phase::idle(), false, true, true, true, true, R::start},
        {RecordMode::screenAndCam, Phase::countdown(3), true, true, false, false, false, R::spinner},
        {RecordMode::screenAndCam, Phase::countdown(0), true, true, false, false, false, R::spinner},
        {RecordMode::screenAndCam, Phase::recording(), true, true, false, false, false, R::stopPause},
        {RecordMode::screen, Phase::paused(), true, false, false, false, false, R::stopPause},
        {RecordMode::cam, Phase::finishing(), false, true, true, false, false, R::spinner},
    };
    for (const auto& r : rows) {
        FakePanelState s;
        s.editChoices([&](PanelChoices& c) { c.mode = r.mode; });
        s.setPhase(r.phase);
        // The computed layout is checked first and the widgets built from the same state after it,
        // so a failure tells whether the rule or the building of the panel is wrong.
        const auto l = panelLayout(s);
        SCOPED_TRACE(std::string(toString(r.mode)) + " phase " + std::to_string(int(r.phase.kind())));
        EXPECT_EQ(l.sourceCard, r.source);
        EXPECT_EQ(l.cameraCard, r.camera);
        if (r.source) {
            EXPECT_EQ(l.sourceEnabled, r.sourceEnabled);
        }
        EXPECT_EQ(l.audioEnabled, r.audioEnabled);
        EXPECT_EQ(l.modeEnabled, r.modeEnabled);
        EXPECT_EQ(l.record, r.record);

        ControlPanel panel(s, {});
        EXPECT_EQ(present(panel, "sourceCard"), r.source);
        EXPECT_EQ(present(panel, "cameraCard"), r.camera);
        EXPECT_TRUE(present(panel, "audioCard"));
        if (r.source) {
            EXPECT_EQ(child(panel, "sourceCard")->isEnabled(), r.sourceEnabled);
        }
        if (r.camera) {
            EXPECT_TRUE(child(panel, "cameraCard")->isEnabled()) << "the look can change during a take";
        }
        EXPECT_EQ(child(panel, "audioCard")->isEnabled(), r.audioEnabled);
        EXPECT_EQ(present(panel, "startButton"), r.record == R::start);
        EXPECT_EQ(present(panel, "stopButton"), r.record == R::stopPause);
        EXPECT_EQ(present(panel, "spinner"), r.record == R::spinner);
    }
}

TEST(ControlPanel, BannerOnlyOutsideTheCameraMode) {
    for (RecordMode mode : allRecordModes()) {
        FakePanelState s;
        s.editChoices([&](PanelChoices& c) { c.mode = mode; });
        // The permission is missing in each mode here, so the mode alone decides whether the
        // banner shows.
        s.setNeedsScreenPermission(true);
        ControlPanel panel(s, {});
        EXPECT_EQ(present(panel, "banner"), mode != RecordMode::cam);
    }
    // The opposite case: a fresh state asks for no permission, and then no banner may show.
    FakePanelState s;
    ControlPanel panel(s, {});
    EXPECT_FALSE(present(panel, "banner"));
}

TEST(ControlPanel, CameraCardContentByMode) {
    FakePanelState s;
    s.editChoices([&](PanelChoices& c) { c.mode = RecordMode::screenAndCam; });
    // The layout is a value computed from the state at this moment, so it has to be computed again
    // after each edit below.
    auto l = panelLayout(s);
    EXPECT_FALSE(l.framing);
    EXPECT_EQ(l.backgrounds.size(), 3u);
    EXPECT_TRUE(l.backgroundTooltip);
    EXPECT_TRUE(l.shapeAndOutline);
    EXPECT_TRUE(l.sizePicker);

    s.editChoices([&](PanelChoices& c) { c.cameraBackground = CameraBackground::remove; });
    l = panelLayout(s);
    EXPECT_FALSE(l.shapeAndOutline) << "Remove hides the shape and outline pickers";
    EXPECT_TRUE(l.sizePicker) << "but keeps Size";

    // The background is still remove from the step above, and this mode's list does not contain
    // it. The checks on the picker further down depend on that leftover value.
    s.editChoices([&](PanelChoices& c) { c.mode = RecordMode::cam; });
    l = panelLayout(s);
    EXPECT_TRUE(l.framing);
    EXPECT_EQ(l.backgrounds, (std::vector<CameraBackground>{CameraBackground::normal, CameraBackground::blur}));
    EXPECT_FALSE(l.backgroundTooltip);
    EXPECT_FALSE(l.shapeAndOutline);
    EXPECT_FALSE(l.sizePicker);
    ControlPanel panel(s, {});
    auto* bg = child<SegmentedControl>(panel, "backgroundPicker");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->count(), 2);
    // The selection is -1, not the first segment: building the panel must neither pick a
    // replacement nor write one back to the state.
    EXPECT_EQ(bg->selected(), -1) << "a stored remove marks no segment in the camera mode";
    EXPECT_EQ(s.cameraBackground(), CameraBackground::remove) << "and keeps its value";
    EXPECT_TRUE(present(panel, "framingPicker"));
    EXPECT_FALSE(present(panel, "shapePicker"));
}

TEST(ControlPanel, WindowNoteOnlyWithTheCamera) {
    FakePanelState s;
    s.editChoices([&](PanelChoices& c) {
        c.sourceKind = SourceKind::window;
        c.mode = RecordMode::screenAndCam;
    });
    // The note needs both the window source and the camera; the source stays a window below and
    // only the mode changes.
    EXPECT_TRUE(panelLayout(s).windowNote);
    s.editChoices([&](PanelChoices& c) { c.mode = RecordMode::screen; });
    EXPECT_FALSE(panelLayout(s).windowNote);
}

TEST(ControlPanel, LabelsOfDisplaysWindowsAreasAndAccount) {
    DisplayInfo d;
    d.id = 7;
    d.frame = QRectF(1920, 0, 1920, 1080);
    // The label counts from one, so index 1 gives Display 2; the id 7 plays no part. The size
    // comes from the frame's width and height, not from its offset, which is also 1920 here.
    EXPECT_EQ(PanelText::displayLabel(1, d), QString::fromUtf8("Display 2 (1920×1080)"));
    WindowInfo w;
    w.title = "Notes";
    // With no app name set the label falls back to "App".
    EXPECT_EQ(PanelText::windowLabel(w), QString::fromUtf8("App – Notes"));
    w.title.clear();
    w.appName = "Editor";
    // An empty title has no such fallback: the dash and the space after it stay.
    EXPECT_EQ(PanelText::windowLabel(w), QString::fromUtf8("Editor – "));
    EXPECT_EQ(PanelText::areaLine(std::nullopt), "No area selected");
    // Only the last two numbers, the width and height, reach the text.
    EXPECT_EQ(PanelText::areaLine(AreaSelection{1, 0, 0, 800, 600}), QString::fromUtf8("Area 800×600"));
    EXPECT_EQ(PanelText::accountText(std::nullopt, std::nullopt), "Local only");
    EXPECT_EQ(PanelText::accountText(std::string("u1"), std::nullopt), "Signed in");
    // The email wins when there is one; a user ID alone gives "Signed in", and neither gives
    // "Local only".
    EXPECT_EQ(PanelText::accountText(std::string("u1"), std::string("a@b.c")), "a@b.c");
}

TEST(ControlPanel, AreaRowAndButtonFollowTheArea) {
    FakePanelState s;
    s.editChoices([&](PanelChoices& c) { c.sourceKind = SourceKind::area; });
    {
        // This panel lives only in the inner scope, before an area is set. The second one is built
        // from the changed state, so no rebuild has to be waited for.
        ControlPanel panel(s, {});
        EXPECT_EQ(child<QLabel>(panel, "areaLine")->text(), "No area selected");
        EXPECT_EQ(child<QAbstractButton>(panel, "areaButton")->text(), QString::fromUtf8("Select Area…"));
        child<QAbstractButton>(panel, "areaButton")->click();
        // The log is read from its end, so calls made while the panel was being built don't
        // matter.
        EXPECT_EQ(s.calls.back(), "selectArea");
    }
    s.setArea(AreaSelection{1, 10, 10, 800, 600});
    ControlPanel panel(s, {});
    EXPECT_EQ(child<QLabel>(panel, "areaLine")->text(), QString::fromUtf8("Area 800×600"));
    EXPECT_EQ(child<QAbstractButton>(panel, "areaButton")->text(), QString::fromUtf8("Change…"));
}

TEST(ControlPanel, DevicePickersStoreTheEmptyStringForTheDefault) {
    FakePanelState s;
    s.setCameras({{"cam-1", "Front"}, {"cam-2", "Desk"}});
    s.setMicrophones({{"mic-1", "Headset"}});
    s.editChoices([&](PanelChoices& c) {
        // An ID that matches neither camera, as after a device was unplugged.
        c.cameraID = "gone";
        c.useMicrophone = false;
    });
    ControlPanel panel(s, {});
    auto* cams = child<QComboBox>(panel, "cameraPicker");
    // Two cameras and the default row at index 0, so a device sits one row below its place in the
    // list: cam-1 is row 1.
    ASSERT_EQ(cams->count(), 3);
    EXPECT_EQ(cams->itemText(0), "Default camera");
    EXPECT_EQ(cams->currentIndex(), -1) << "an unknown stored ID marks no row";
    // QComboBox sends activated for a user's pick and not for setCurrentIndex, so emitting it by
    // hand stands for a click on the row. Row 0 must overwrite "gone" with the empty string, not
    // with the row's text.
    emit cams->activated(0);
    EXPECT_EQ(s.cameraID(), "");
    auto* mics = child<QComboBox>(panel, "micPicker");
    EXPECT_FALSE(mics->isEnabled()) << "the mic picker greys out with the toggle off";
    EXPECT_EQ(mics->itemText(0), "Default mic");
    // Emitting the signal directly works although the picker is disabled. Row 1 is the first
    // microphone, after the default row.
    emit mics->activated(1);
    EXPECT_EQ(s.microphoneID(), "mic-1");
}

TEST(ControlPanel, RecordControlsCallTheStateAndCloseOnlyOnStart) {
    FakePanelState s;
    int closed = 0;
    PanelHost host;
    host.closePanel.action = [&] { ++closed; };
    {
        ControlPanel panel(s, host);
        auto* start = child<QAbstractButton>(panel, "startButton");
        EXPECT_TRUE(start->isEnabled());
        start->click();
        EXPECT_EQ(s.calls.back(), "start");
        // The fake only logs the start and stays in the idle phase, so this one close comes from
        // the button itself and not from a phase change.
        EXPECT_EQ(closed, 1);
    }
    // The phase is still idle, so this flag alone makes canStart() false.
    s.startable = false;
    {
        ControlPanel panel(s, host);
        EXPECT_FALSE(child<QAbstractButton>(panel, "startButton")->isEnabled());
    }
    // No panel exists at this moment, so nobody sees the take leave the idle phase and closed
    // stays at 1 for the checks below.
    s.setPhase(Phase::paused());
    ControlPanel panel(s, host);
    auto* pause = child<QAbstractButton>(panel, "pauseButton");
    EXPECT_EQ(pause->text(), "Resume");
    pause->click();
    child<QAbstractButton>(panel, "stopButton")->click();
    // Pause was clicked before Stop, so it is the last entry but one. The fake keeps its phase on
    // both calls, which is why the same panel can take the two clicks.
    EXPECT_EQ(s.calls[s.calls.size() - 2], "pause");
    EXPECT_EQ(s.calls.back(), "stop");
    EXPECT_EQ(closed, 1) << "Stop and Pause leave the panel open";
    s.setPhase(Phase::recording());
    // Rebuilds on the spot, so the new label can be read without running the event loop. The old
    // pause button may be gone now, so it is looked up again by name.
    panel.rebuildNow();
    EXPECT_EQ(child<QAbstractButton>(panel, "pauseButton")->text(), "Pause");
}

// However a take starts (the button, the hot key, a restart), the panel
// closes when the take leaves the idle phase, as its own button closes it;
// later phases of the take leave it as it is.
TEST(ControlPanel, ATakeStartingAnyWayClosesThePanel) {
    struct Row {
        Phase from, to;
        int closes;
    };
    // Leaving idle is what counts, and a countdown of 0 leaves it as much as one of 3. The step
    // from countdown(3) to countdown(2) also sends phaseChanged, so closing on every change of
    // phase would fail here.
    const Row rows[] = {
        {Phase::idle(), Phase::countdown(3), 1},       {Phase::idle(), Phase::countdown(0), 1},
        {Phase::countdown(3), Phase::countdown(2), 0}, {Phase::countdown(0), Phase::recording(), 0},
        {Phase::recording(), Phase::paused(), 0},      {Phase::paused(), Phase::finishing(), 0},
        {Phase::finishing(), Phase::idle(), 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(int(r.from.kind())) + " to " + std::to_string(int(r.to.kind())));
        FakePanelState s;
        // Set before the panel is built, so the panel starts out in this phase and sees only the
        // one change below.
        s.setPhase(r.from);
        int closed = 0;
        PanelHost host;
        host.closePanel.action = [&] { ++closed; };
        ControlPanel panel(s, host);
        s.setPhase(r.to);
        // Read without running the event loop: the panel has to close while phaseChanged is being
        // delivered, not some time later.
        EXPECT_EQ(closed, r.closes);
    }
}

// A Wayland session: the panel says so in every mode, and the start button
// is off even when everything else would allow a take.
TEST(ControlPanel, AWaylandSessionShowsWhyAndOffersNoStart) {
    for (RecordMode mode : allRecordModes()) {
        SCOPED_TRACE(std::string(toString(mode)));
        FakePanelState s;
        s.editChoices([&](PanelChoices& c) { c.mode = mode; });
        // The permission is missing as well, so that both banners have a reason to show and the
        // Wayland one must win.
        s.setNeedsScreenPermission(true);
        // The fake sends no signal for this, so it has to be set before the panel is built.
        s.setWaylandSession(true);
        ControlPanel panel(s, {});
        EXPECT_TRUE(present(panel, "waylandBanner"));
        EXPECT_FALSE(present(panel, "banner")) << "what is missing isn't a permission";
        auto* title = child<QLabel>(panel, "waylandBannerTitle");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), "KIVO records X11 sessions only.");
        // The fake's canStart() is still true, as it looks only at startable and the phase, so the
        // panel itself has to take the session into account.
        EXPECT_FALSE(child<QAbstractButton>(panel, "startButton")->isEnabled());
    }
    // A plain X11 state for contrast, which shows that the button was off because of the session.
    FakePanelState s;
    ControlPanel panel(s, {});
    EXPECT_FALSE(present(panel, "waylandBanner"));
    EXPECT_TRUE(child<QAbstractButton>(panel, "startButton")->isEnabled());
}

TEST(ControlPanel, ErrorLineShowsTheSentence) {
    FakePanelState s;
    s.setLastError(std::string("Camera access is off."));
    ControlPanel panel(s, {});
    EXPECT_EQ(child<QLabel>(panel, "errorLine")->text(), "Camera access is off.");
}

TEST(ControlPanel, ModeSwitchWritesTheModeAndRebuildsLater) {
    FakePanelState s;
    ControlPanel panel(s, {});
    auto* modes = child<SegmentedControl>(panel, "modeSwitch");
    ASSERT_EQ(modes->count(), 3);
    EXPECT_EQ(modes->text(0), "Screen + Cam");
    // Segment 1 is Screen; the signal is emitted by hand in place of a click.
    emit modes->picked(1);
    // The mode must be stored at once, while the widgets may follow a turn of the event loop
    // later, so events are processed before the camera card is checked.
    EXPECT_EQ(s.mode(), RecordMode::screen);
    QApplication::processEvents();
    EXPECT_FALSE(present(panel, "cameraCard"));
}

TEST(ControlPanel, SnapshotKeepsItsWidthAndColours) {
    FakePanelState s;
    DisplayInfo d;
    d.id = 1;
    d.frame = QRectF(0, 0, 1920, 1080);
    s.setDisplays({d});
    s.editChoices([&](PanelChoices& c) { c.displayID = 1; });
    ControlPanel panel(s, {});
    // The panel is not shown, so nothing has given it a size yet: it gets the fixed width and the
    // height its own layout asks for.
    panel.resize(FixedPanel::width, panel.sizeHint().height());
    const QImage shot = panel.grab().toImage();
    EXPECT_EQ(shot.width(), 360 * shot.devicePixelRatio());
    auto* start = child<QWidget>(panel, "startButton");
    // Half way down, a capsule reaches its full width, so a point 8 in from the left edge is
    // already inside the fill and not in a rounded corner.
    const QPoint inStart = start->mapTo(&panel, QPoint(8, start->height() / 2));
    EXPECT_EQ(QColor(shot.pixel(inStart)), Brand::blue()) << "the start capsule is brand blue";
    // 16 is the panel's margin; 13 across and 4 down from there lies in the blue part of the mark,
    // above its yellow centre.
    const QPoint logo = QPoint(16 + 13, 16 + 4);
    EXPECT_EQ(QColor(shot.pixel(logo)), Brand::blue()) << "the logo mark";
}

TEST(FixedPanel, HostsThePanelAt360By660) {
    FakePanelState s;
    FixedPanel fixed(s, {});
    // The size must hold from construction on, before the window is shown or laid out.
    EXPECT_EQ(fixed.size(), QSize(360, 660));
    EXPECT_TRUE(fixed.panel());
}

TEST(FixedPanel, RowsKeepTheirGapsAndModeLabelsFit) {
    for (RecordMode mode : {RecordMode::screen, RecordMode::screenAndCam, RecordMode::cam}) {
        SCOPED_TRACE(std::string(toString(mode)));
        FakePanelState s;
        s.editChoices([&](PanelChoices& c) { c.mode = mode; });
        FixedPanel fixed(s, {});
        // Positions and heights are real only after the window is shown and its layout events have
        // run.
        fixed.show();
        QApplication::processEvents();
        // With the variable set, an image of each mode is saved for a look by eye; without it
        // nothing is written. The directory has to exist already, as saving doesn't create it.
        if (const char* out = std::getenv("KIVO_SNAPSHOT_DIR"))
            fixed.grab().save(QString(out) + "/panel-" + QString::fromUtf8(toString(mode).data()) + ".png");
        // The limit for the switch below, 16 + 30 + 12 = 58, is the top margin, the header and one
        // gap. Spare height pushed in above the switch would move it past that.
        auto* modes = child<SegmentedControl>(*fixed.panel(), "modeSwitch");
        ASSERT_TRUE(modes);
        auto* audio = child(*fixed.panel(), "audioCard");
        ASSERT_TRUE(audio);
        // However much room the panel has left, the rows keep their own
        // heights and 12 between them: the switch sits right under the header.
        EXPECT_LE(modes->mapTo(fixed.panel(), QPoint()).y(), 16 + 30 + 12);
        // Cards the mode hides are skipped, since they get no place in the layout.
        for (const char* name : {"sourceCard", "cameraCard", "audioCard"})
            if (auto* card = child(*fixed.panel(), name); card && !card->isHidden()) {
                // A smaller height would clip the card, and a larger one would mean that spare
                // room was stretched into it.
                EXPECT_EQ(card->height(), card->sizeHint().height()) << name;
            }
        // Every segment's label and symbol fit inside its third of the switch.
        EXPECT_TRUE(modes->labelsFit()) << "a mode label is clipped";
    }
}

// Every mode and source with nothing extra to say (no banner, no error)
// fits the panel: the rows show whole, with no scroll bar.
TEST(FixedPanel, TheRowsOfEveryModeAndSourceFitWithoutScrolling) {
    for (RecordMode mode : allRecordModes())
        for (SourceKind kind : allSourceKinds()) {
            SCOPED_TRACE(std::string(toString(mode)) + " " + std::string(toString(kind)));
            FakePanelState s;
            // The double braces give a list with one default window, not an empty list, so the
            // window source has something to offer.
            s.setWindows({{}});
            s.editChoices([&](PanelChoices& c) {
                c.mode = mode;
                c.sourceKind = kind;
            });
            FixedPanel fixed(s, {});
            fixed.show();
            QApplication::processEvents();
            // The panel's own inner scroll area, which holds the rows; the FixedPanel around it is
            // a second one.
            auto* rows = fixed.panel()->findChild<QScrollArea*>("rowsScroll");
            ASSERT_TRUE(rows);
            std::string heights;
            // The heights serve only the failure message, to show which row grew. Direct children
            // are enough, as they are the rows themselves.
            for (auto* w : rows->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (!w->isHidden()) heights += " " + w->objectName().toStdString() + "=" + std::to_string(w->height());
            EXPECT_FALSE(rows->verticalScrollBar()->isVisible())
                << "rows " << rows->widget()->sizeHint().height() << " in " << rows->viewport()->height() << ":"
                << heights;
        }
}

TEST(FixedPanel, RecordButtonAndBottomBarStayInViewWhenTheRowsAreTallerThanThePanel) {
    // Everything that adds height is switched on together, so that the rows need more than the 660
    // the panel has.
    FakePanelState s;
    s.editChoices([&](PanelChoices& c) { c.mode = RecordMode::screenAndCam; });
    s.editChoices([&](PanelChoices& c) { c.sourceKind = SourceKind::window; });  // the window picker and its note
    s.setLastError(std::string("A long error line that takes room in the panel, and then some more of it, and more."));
    s.setNeedsScreenPermission(true);  // and the permission banner
    FixedPanel fixed(s, {});
    fixed.show();
    // The first turn can post further layout events, and the second delivers them before anything
    // is measured.
    QApplication::processEvents();
    QApplication::processEvents();
    for (const char* name : {"startButton", "libraryButton", "settingsButton", "quitButton"}) {
        auto* button = child(*fixed.panel(), name);
        ASSERT_TRUE(button) << name;
        // The button's box is moved into the outer widget's coordinates, where contains() asks for
        // the whole button to be in view, not just a part.
        const QRect box(button->mapTo(&fixed, QPoint()), button->size());
        EXPECT_TRUE(QRect(QPoint(), fixed.size()).contains(box)) << name << " at y " << box.top();
    }
    auto* rows = fixed.panel()->findChild<QScrollArea*>("rowsScroll");
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->verticalScrollBar()->isVisible()) << "the rows scroll instead";
    // The inner area must take up the overflow. If the outer one scrolled, the record button and
    // the bottom bar would move with the rows.
    EXPECT_FALSE(fixed.verticalScrollBar()->isVisible());
}

TEST(ControlPanelPicker, FittedTextIsMeasuredWithFractionsRoundedUp) {
    QFont font = QApplication::font();
    // A fixed pixel size keeps the width independent of the application font's own size.
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    const QString text = "ffplay – Quarterly review of the numbers";
    const qreal width = metrics.horizontalAdvance(text);
    // A text 250.3 wide needs 251 whole pixels; cut down to 250 it would count as fitting while
    // its end is clipped.
    const int whole = int(std::ceil(width));
    EXPECT_EQ(ControlPanelPicker::fitted(text, font, whole), text);
    // One pixel too few must already shorten the text; half the width and 40 test stronger cuts.
    for (int room : {whole - 1, whole / 2, 40}) {
        const QString shown = ControlPanelPicker::fitted(text, font, room);
        EXPECT_TRUE(shown.endsWith(QString::fromUtf8("…"))) << room;
        EXPECT_LE(std::ceil(metrics.horizontalAdvance(shown)), room) << shown.toStdString();
    }
}

// A long row (a window's title of 240 characters) neither widens the open
// list across the screen nor is cut off at its edge: the list keeps the
// picker's width, under the picker, and the row is drawn shortened with "…"
// exactly as the combo box's own rows would draw that shorter text. Rows that
// fit are drawn whole.
TEST(ControlPanelPicker, TheOpenListKeepsThePickersWidthAndShortensLongRows) {
    // 9 characters and 7 times 33 make 240, the length checked below.
    const QString longRow =
        QString::fromUtf8("ffplay – ") + QStringLiteral("Quarterly review of the numbers, ").repeated(7);
    ASSERT_GE(longRow.size(), 240);
    const ControlPanelPicker::Rows rows{{"Display 1", 1}, {longRow, 2}, {"Files & Folders", 3}};
    // One window for both, so they draw with the same active state.
    QWidget host;
    host.resize(400, 120);
    auto* picker = new ControlPanelPicker(&host);
    // The 2 is the row's value, not its index: it marks the long row at index 1, as
    // setCurrentIndex(1) does for the plain box.
    picker->setRows(rows, 2);
    picker->setGeometry(20, 20, 260, 20);
    auto* plain = new QComboBox(&host);
    plain->setGeometry(20, 60, 260, 20);
    host.show();
    QApplication::processEvents();

    picker->showPopup();
    QApplication::processEvents();
    ASSERT_TRUE(picker->listOpen());
    // The open list is a window of its own, so its x is a screen position and the picker's corner
    // has to be mapped to global coordinates to compare them.
    QWidget* list = picker->view()->window();
    EXPECT_EQ(list->width(), picker->width());
    EXPECT_EQ(list->x(), picker->mapToGlobal(QPoint()).x());
    const QString shown = picker->shownRow(1);
    ASSERT_TRUE(shown.endsWith(QString::fromUtf8("…"))) << shown.toStdString();
    // Without the "…" at its end the shown text must be an unchanged beginning of the full row.
    EXPECT_TRUE(longRow.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_GT(shown.size(), 12) << "as much as fits is kept";
    EXPECT_EQ(picker->shownRow(0), "Display 1");
    // The "&" must stay as it is and not be taken for a shortcut mark.
    EXPECT_EQ(picker->shownRow(2), "Files & Folders");
    // Image comparison also looks at the pixel format, so both grabs are brought to the same one.
    const QImage drawn = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
    picker->hidePopup();

    // The combo box's own rows with the shortened text, in a list as wide.
    for (const QString& label : {QStringLiteral("Display 1"), shown, QStringLiteral("Files & Folders")})
        plain->addItem(label);
    plain->setCurrentIndex(1);
    // Limits the plain list to the picker's width, so the two images can be compared pixel by
    // pixel.
    plain->view()->window()->setMaximumWidth(picker->width());
    plain->showPopup();
    QApplication::processEvents();
    QWidget* plainList = plain->view()->window();
    // Lists of different size would make the images differ for a reason that has nothing to do
    // with how the text is drawn, so the test stops here first.
    ASSERT_EQ(plainList->size(), list->size());
    EXPECT_EQ(drawn, plainList->grab().toImage().convertToFormat(QImage::Format_RGB32))
        << "the long row is drawn cut, not shortened";
    plain->hidePopup();
}
