/*
 * Drives the editor's toolbar, top bar, export sheet, inspector, timeline and preview as a user
 * would, then reads the result back from the widgets and the session. A fixture test calls open()
 * first, which supplies the session, and builds a widget over it. Clicks go into the widget, edits
 * and selection show up in the session, and exports end up in the backend's records. The fixture's
 * backend, player and clock let a test hold a job midway at a gate and set the playhead and the
 * time. Work that finishes later is awaited with spinUntil before it is checked.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "EditorFixture.h"
#include "editor/EditNames.h"
#include "editor_ui/ClipView.h"
#include "editor_ui/EditorInspector.h"
#include "editor_ui/EditorPreview.h"
#include "editor_ui/EditorTimeline.h"
#include "editor_ui/EditorView.h"
#include "editor_ui/ExportSheet.h"
#include "editor_ui/InspectorControls.h"
#include "editor_ui/MenuButton.h"
#include "editor_ui/ShareAccess.h"
#include "editor_ui/TimelineToolbar.h"
#include "editor_ui/TopBar.h"
#include "editor_ui/ZoomChip.h"
#include "ui/ButtonStyles.h"
#include "ui/ElidedLabel.h"
#include "ui/SegmentedControl.h"

namespace kivo {
namespace {

using test::spinUntil;

// Signed-in state and share calls are plain members, so a test can set the one and read the other.
// The class declares no signal of its own; signIn() emits the one from ShareAccess.
class FakeShare : public ShareAccess {
public:
    bool signedIn() const override { return user; }
    void shareProject(const std::filesystem::path& recording) override { shared.push_back(recording); }
    void signIn() {
        // Set before the signal, because a slot that runs during the emit reads signedIn() and has
        // to find the new value.
        user = true;
        emit signedInChanged();
    }
    bool user = false;
    std::vector<std::filesystem::path> shared;
};

using EditorWidgets = test::EditorFixture;

// One toolbar lives through the whole test, so each step also proves that it follows changes made
// after it was built. The steps build on each other: the split at 20 s supplies the second clip
// for the speed, selection and delete checks.
TEST_F(EditorWidgets, ToolbarFollowsUndoStateSelectionAndPlayhead) {
    open();
    TimelineToolbar bar(*session);
    EXPECT_FALSE(bar.undoButton()->isEnabled());
    EXPECT_FALSE(bar.redoButton()->isEnabled());
    EXPECT_EQ(bar.timeReadout()->text(), "0:00.0 / 1:00.0");

    // Split at the very start changes nothing, so undo stays off.
    bar.splitButton()->click();
    EXPECT_FALSE(bar.undoButton()->isEnabled());

    player->advanceTo(20);
    bar.splitButton()->click();
    EXPECT_EQ(session->project().segments.size(), 2u);
    EXPECT_TRUE(bar.undoButton()->isEnabled());
    EXPECT_EQ(bar.timeReadout()->text(), "0:20.0 / 1:00.0");

    // The speed menu acts on the clip under the playhead and its label follows.
    QAction* twice = nullptr;
    // The menu is searched by label rather than by position; a missing entry stops the test before
    // the null action is triggered.
    for (QAction* action : bar.speedMenu()->popupMenu()->actions()) {
        if (action->text() == "2×") twice = action;
    }
    ASSERT_NE(twice, nullptr);
    twice->trigger();
    EXPECT_EQ(session->project().segments[1].speed, 2);
    EXPECT_EQ(bar.speedMenu()->text(), "2×");
    // The first clip still takes 20 s and the other 40 s play in 20 s at 2×, so the total falls
    // from 60 to 40 s while the playhead stays at 20.
    EXPECT_EQ(bar.timeReadout()->text(), "0:20.0 / 0:40.0");
    player->advanceTo(5);
    EXPECT_EQ(bar.speedMenu()->text(), "1×");
    // A selected clip takes precedence over the one under the playhead, which is still at 5 s in
    // the 1× clip.
    session->setSelectedSegment(session->project().segments[1].id);
    EXPECT_EQ(bar.speedMenu()->text(), "2×");

    bar.undoButton()->click();
    EXPECT_TRUE(bar.redoButton()->isEnabled());
    bar.redoButton()->click();
    EXPECT_FALSE(bar.redoButton()->isEnabled());

    // Delete never removes the last clip.
    session->setSelectedSegment(std::nullopt);
    // With no selection the button still has to find a clip itself. The first click takes the
    // count from two to one and the second must leave it there.
    bar.deleteButton()->click();
    bar.deleteButton()->click();
    EXPECT_EQ(session->project().segments.size(), 1u);

    bar.zoomButton()->click();
    EXPECT_TRUE(session->selectedZoom().has_value());

    // The bar is never shown, so isVisible() would be false for its children; isVisibleTo() asks
    // whether the button would appear if the bar did.
    EXPECT_FALSE(bar.pauseButton()->isVisibleTo(&bar));
    bar.playButton()->click();
    EXPECT_TRUE(session->isPlaying());
    EXPECT_TRUE(bar.pauseButton()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.playButton()->isVisibleTo(&bar));
}

TEST_F(EditorWidgets, ToolbarTooltipsUseLinuxKeyNames) {
    open();
    TimelineToolbar bar(*session);
    EXPECT_EQ(bar.undoButton()->toolTip(), "Undo (Ctrl+Z)");
    EXPECT_EQ(bar.redoButton()->toolTip(), "Redo (Ctrl+Shift+Z)");
    EXPECT_EQ(bar.splitButton()->toolTip(), "Split at the playhead (S)");
    EXPECT_TRUE(bar.deleteButton()->destructive());
    EXPECT_FALSE(bar.splitButton()->destructive());
}

TEST_F(EditorWidgets, TopBarShowsExportProgressThenOutcome) {
    open();
    // Declared before the bar, so it is destroyed after the bar that was given a pointer to it.
    FakeShare share;
    TopBar bar(*session, &share);
    bar.show();
    EXPECT_FALSE(bar.shareButton()->isEnabled());
    EXPECT_EQ(bar.shareButton()->toolTip(), "Sign in to share");
    share.signIn();
    EXPECT_TRUE(bar.shareButton()->isEnabled());
    EXPECT_EQ(bar.shareButton()->toolTip(), "Export and upload; copies the link");

    // The gate is closed before the export starts; an open one could let it finish before the
    // in-progress state is checked.
    backend->exportGate.close();
    session->exportMovie({});
    ASSERT_TRUE(spinUntil([&] { return session->exportProgress().has_value(); }));
    EXPECT_FALSE(bar.exportButton()->isEnabled());
    EXPECT_FALSE(bar.shareButton()->isEnabled());
    // A running export disables the button too, but the sign-in text must not come back, since
    // signing in is not what is missing.
    EXPECT_EQ(bar.shareButton()->toolTip(), "Export and upload; copies the link");
    EXPECT_TRUE(bar.progressBar()->isVisible());
    EXPECT_EQ(bar.percentLabel()->text(), "0%");
    EXPECT_FALSE(bar.statusLabel()->isVisible());  // "Exporting…" waits behind the progress
    backend->exportGate.open();
    ASSERT_TRUE(spinUntil([&] { return !session->exportProgress().has_value(); }));

    EXPECT_TRUE(bar.exportButton()->isEnabled());
    EXPECT_EQ(bar.statusLabel()->text(), "Exported");
    EXPECT_TRUE(bar.revealButton()->isVisible());
    EXPECT_EQ(bar.revealButton()->text(), "Show in Folder");

    bar.shareButton()->click();
    EXPECT_EQ(share.shared, (std::vector<std::filesystem::path>{movie}));
    EXPECT_EQ(bar.statusLabel()->text(), "Uploading — link copied");
    EXPECT_FALSE(bar.revealButton()->isVisible());
    // The project file may already be on disk or may be written a little later; both count.
    EXPECT_TRUE(std::filesystem::exists(EditProject::fileFor(movie)) ||
                spinUntil([&] { return std::filesystem::exists(EditProject::fileFor(movie)); }));
}

TEST_F(EditorWidgets, TopBarShowsFailureWithoutLinkAndNoShareWithoutState) {
    open();
    TopBar bar(*session, nullptr);
    bar.show();
    backend->failExport = true;
    session->exportMovie({});
    // Empty progress alone could also mean that the export has not begun, so the wait asks for a
    // status as well.
    ASSERT_TRUE(spinUntil([&] { return !session->exportProgress().has_value() && session->exportStatus(); }));
    EXPECT_TRUE(bar.statusLabel()->text().startsWith("Export failed: "));
    EXPECT_FALSE(bar.revealButton()->isVisible());
    EXPECT_FALSE(bar.shareButton()->isEnabled());
    bar.shareButton()->click();  // nothing to share with
    EXPECT_TRUE(bar.statusLabel()->text().startsWith("Export failed: "));
}

// The name gives way to the controls: a 300-character one is elided and the
// editor's minimum width stays as set.
TEST_F(EditorWidgets, ALongNameIsElidedAndNeverWidensTheEditor) {
    // Set before open(), so the session is made for this path. The name shown leaves out the
    // extension: 300 letters, not 304 characters.
    movie = dir / (std::string(300, 'N') + ".mp4");
    open();
    EditorView view(*session, nullptr, settings, presets);
    view.resize(980, 640);
    view.show();
    QCoreApplication::processEvents();  // the layout requests the showing posted
    EXPECT_LE(view.minimumSizeHint().width(), 980);
    // A layout enlarges a window whose minimum outgrows it, so an unchanged width shows that the
    // label did not push.
    EXPECT_EQ(view.width(), 980);
    auto* name = view.topBar()->findChild<ElidedLabel*>();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->fullText(), QString(300, 'N'));
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("…"))) << name->text().toStdString();
}

TEST_F(EditorWidgets, ExportSheetDefaultsAndChoices) {
    open();
    ExportSheet sheet(*session, settings);
    EXPECT_EQ(sheet.resolution()->currentText(), "1080p");
    EXPECT_EQ(sheet.frameRate()->selected(), 1);
    EXPECT_EQ(sheet.format()->currentText(), "H.264 (most compatible)");
    EXPECT_EQ(sheet.sizeLabel()->text(), "1920 × 1080, 1:00.0");

    sheet.resolution()->setCurrentIndex(3);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a user's choice, so the
    // test emits it to reach the handler that stores the value.
    emit sheet.resolution()->activated(3);
    EXPECT_EQ(settings.number("exportShortSide"), 2160);
    // The short side is 2160, and at 16:9 the long one is 2160 × 16 / 9 = 3840.
    EXPECT_EQ(sheet.sizeLabel()->text(), "3840 × 2160, 1:00.0");
    emit sheet.frameRate()->picked(0);
    EXPECT_EQ(settings.integer("exportFPS"), 30);
    emit sheet.format()->activated(1);
    EXPECT_EQ(settings.string("exportCodec"), "hevc");

    // A vertical canvas at 4K, shown as the export will make it.
    session->apply("aspect", [](EditProject& p) { p.canvas.aspect = CanvasStyle::Aspect::vertical; });
    EXPECT_EQ(sheet.sizeLabel()->text(), "2160 × 3840, 1:00.0");

    // Return starts the export and closes the sheet.
    sheet.show();
    QTest::keyClick(&sheet, Qt::Key_Return);
    // The count rises while the export is still running, so the wait also asks for the progress to
    // be gone.
    ASSERT_TRUE(spinUntil([&] { return backend->exports == 1 && !session->exportProgress(); }));
    EXPECT_FALSE(sheet.isVisible());
    // The backend guards its export records with this mutex; the lock is held to the end of the
    // test because options refers into them.
    std::lock_guard lock(backend->mutex);
    const auto& options = backend->exported.at(0).options;
    EXPECT_EQ(options.shortSide, 2160);
    EXPECT_EQ(options.fps, 30);
    EXPECT_EQ(options.codec, EditorExport::Codec::hevc);
    EXPECT_FALSE(options.bitrate);
    EXPECT_FALSE(options.maxLongSide);
    EXPECT_EQ(backend->exported.at(0).output.filename(), "Demo (edited).mp4");
}

TEST_F(EditorWidgets, ExportSheetNeverExportsAStoredValueOutsideTheTable) {
    open();
    // 0 and -5 are not in the tables, and "HEVC" differs from "hevc" in case. The values are
    // stored before the sheet is built, so both what it shows and what it exports are covered.
    settings.setInteger("exportFPS", 0);
    settings.setNumber("exportShortSide", -5);
    settings.setString("exportCodec", "HEVC");
    ExportSheet sheet(*session, settings);
    EXPECT_EQ(sheet.resolution()->currentText(), "1080p");
    EXPECT_EQ(sheet.format()->currentText(), "H.264 (most compatible)");
    sheet.exportButton()->click();
    ASSERT_TRUE(spinUntil([&] { return backend->exports == 1 && !session->exportProgress(); }));
    std::lock_guard lock(backend->mutex);
    EXPECT_EQ(backend->exported.at(0).options.fps, 60);
    EXPECT_EQ(backend->exported.at(0).options.shortSide, 1080);
    EXPECT_EQ(backend->exported.at(0).options.codec, EditorExport::Codec::h264);
}

TEST_F(EditorWidgets, ExportWhileExportingStartsNothingAndCloses) {
    open();
    backend->exportGate.close();
    session->exportMovie({});
    // By now the backend has taken the first export and is held at the gate, so the sheet's
    // request certainly arrives while one is running.
    ASSERT_TRUE(spinUntil([&] { return backend->exports == 1; }));
    ExportSheet sheet(*session, settings);
    sheet.show();
    sheet.exportButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    backend->exportGate.open();
    ASSERT_TRUE(spinUntil([&] { return !session->exportProgress(); }));
    // A second export might still be waiting for a worker, so the count is read only after the
    // workers are idle.
    ASSERT_TRUE(test::workersIdle());
    EXPECT_EQ(backend->exports, 1);
}

// A tab's number is its identity and the picker's selection is a position, and the two differ:
// position 0 is tab 4, position 1 is tab 0. Code that crosses between them has to go by the order
// of tabs().
TEST_F(EditorWidgets, InspectorOpensOnCanvasAndFallsBackToAudio) {
    open();
    EditorInspector inspector(*session, presets);
    EXPECT_EQ(inspector.tab(), 0);
    EXPECT_EQ(inspector.picker()->selected(), 1);  // Style presets shows first
    EXPECT_EQ(inspector.content()->objectName(), "inspector-Canvas");
    emit inspector.picker()->picked(0);
    EXPECT_EQ(inspector.tab(), 4);
    EXPECT_EQ(inspector.content()->objectName(), "inspector-Style presets");
    inspector.setTab(9);
    EXPECT_EQ(inspector.content()->objectName(), "inspector-Audio");
    std::vector<int> numbers;
    for (const auto& tab : EditorInspector::tabs()) numbers.push_back(tab.number);
    EXPECT_EQ(numbers, (std::vector<int>{4, 0, 1, 2, 5, 7, 6, 3}));
}

TEST_F(EditorWidgets, ValueSliderEditsOnEveryMovementAndFoldsIntoOneStep) {
    open();
    ValueSlider slider("Padding", 0, 0, 0.2, [&](double v) {
        // Each movement applies an edit under the same name, which lets the session fold edits
        // that follow closely into one step.
        session->apply(EditNames::padding, [v](EditProject& p) { p.canvas.padding = v; });
    });
    EXPECT_EQ(slider.valueText(), "0%");
    // Positions up to 1000 span the range 0 to 0.2, so 500 stands for 0.1 and the last one for
    // 0.2. The clock moves 50 ms a step, as in a steady drag.
    for (int position = 100; position <= 1000; position += 100) {
        slider.slider()->setValue(position);
        clock += 0.05;
    }
    EXPECT_DOUBLE_EQ(session->project().canvas.padding, 0.2);
    EXPECT_EQ(slider.valueText(), "20%");
    session->undo();
    EXPECT_FALSE(session->canUndo());  // one step for the whole drag
    // 0.5% goes to the nearest whole percent, with the half going up.
    EXPECT_EQ(ValueSlider::percent(0.005), "1%");
    EXPECT_EQ(ValueSlider::percent(1), "100%");
}

TEST(HexBinding, ReadsBadTextAsBlackAndWritesSixDigits) {
    struct Row {
        const char* stored;
        QColor shown;
    };
    // Too few digits and non-hex letters both fall back to black, while surrounding spaces are
    // accepted: 1D, 4E and D8 are 29, 78 and 216.
    for (const Row& row : std::vector<Row>{
             {"", Qt::black}, {"#12345", Qt::black}, {"zzzzzz", Qt::black}, {" #1D4ED8 ", QColor(29, 78, 216)}}) {
        EXPECT_EQ(hexBinding(row.stored, [](std::string) {}).get().rgb(), row.shown.rgb()) << row.stored;
    }
    std::string written;
    auto binding = hexBinding("", [&](std::string text) { written = std::move(text); });
    binding.set(QColor(255, 0, 0, 40));  // opacity is not stored
    EXPECT_EQ(written, "#FF0000");
}

TEST_F(EditorWidgets, TimelineClicksSelectAndMovePlayhead) {
    EditProject project = EditProject::make(60);
    project.split(30);
    // The last two flags are followCursor and isAuto, so this is an automatic zoom from 10 to 14
    // s.
    project.zooms = {{"Z1", 10, 14, 2, {}, false, true}};
    open(project);
    EditorTimeline timeline(*session);
    timeline.resize(600, 150);
    timeline.show();
    ASSERT_EQ(timeline.clips().size(), 2u);
    ASSERT_EQ(timeline.chips().size(), 1u);
    ZoomChip* chip = timeline.chips().at("Z1");
    EXPECT_EQ(chip->geometry(), QRect(100, 27, 40, 22));  // 10 px per second
    EXPECT_EQ(chip->toolTip(), "Auto-zoom from a click");

    // A clip click selects and a second one deselects; the playhead stays.
    ClipView* first = timeline.clips().at(session->project().segments[0].id);
    // 30 s are 300 px, of which 2 are left as the gap to the next clip.
    EXPECT_EQ(first->geometry(), QRect(0, 62, 298, 56));
    const std::size_t seeks = player->seeks.size();
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(150, 20));
    EXPECT_EQ(session->selectedSegment(), session->project().segments[0].id);
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(150, 20));
    EXPECT_FALSE(session->selectedSegment());
    EXPECT_EQ(player->seeks.size(), seeks);

    // A chip click selects it, clears the clip, puts the playhead 0.5 s in.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(150, 20));
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(session->selectedZoom(), "Z1");
    EXPECT_FALSE(session->selectedSegment());
    EXPECT_DOUBLE_EQ(session->currentTime(), 10.5);

    // The ruler scrubs and pauses.
    session->togglePlay();
    QTest::mouseClick(&timeline, Qt::LeftButton, {}, QPoint(450, 10));
    EXPECT_FALSE(session->isPlaying());
    EXPECT_DOUBLE_EQ(session->currentTime(), 45);
    EXPECT_EQ(timeline.playhead()->geometry().left(), 449);
    // Below the ruler a press does nothing.
    QTest::mouseClick(&timeline, Qt::LeftButton, {}, QPoint(300, 55));
    EXPECT_DOUBLE_EQ(session->currentTime(), 45);
}

TEST_F(EditorWidgets, OverlappingChipsStackInProjectOrderWithTheSelectedOneOnTop) {
    EditProject project = EditProject::make(60);
    // A manual zoom first, then an automatic one over its right end; a zoom
    // added later (Z0) comes before both in the project.
    project.zooms = {{"Z1", 10, 20, 2, {}, false, false}, {"Z2", 16, 26, 1.8, {}, false, true}};
    open(project);
    EditorTimeline timeline(*session);
    timeline.resize(600, 150);
    timeline.show();
    // The chip for Z0 is created last, and Qt puts a new sibling on top, so the timeline has to
    // restack it below the older chips.
    session->apply("add", [](EditProject& p) { p.zooms.insert(p.zooms.begin(), {"Z0", 12, 24, 2, {}, false, false}); });
    auto chipAt = [&](double seconds) {
        // childAt() returns the topmost child at that point. At 10 px per second 18 s is x 180,
        // and y 38 is the middle of the chip row.
        return qobject_cast<ZoomChip*>(timeline.childAt(QPoint(static_cast<int>(seconds * 10), 38)));
    };
    // 18 s is covered by all three zooms, 13 s by Z0 and Z1, and 11 s by Z1 alone.
    ASSERT_NE(chipAt(18), nullptr);
    EXPECT_EQ(chipAt(18)->zoom().id, "Z2");  // the last in the project lies on top
    EXPECT_EQ(chipAt(13)->zoom().id, "Z1") << "made after Z1, but before it in the project";
    // Selected, a covered chip and both its handles come to the top...
    QTest::mouseClick(chipAt(11), Qt::LeftButton, {}, QPoint(5, 10));
    ASSERT_EQ(session->selectedZoom(), "Z1");
    EXPECT_EQ(chipAt(18)->zoom().id, "Z1");
    // 19.9 s is at the right end of Z1, where its trailing handle lies under Z2 until Z1 is
    // raised.
    EXPECT_EQ(chipAt(19.9)->zoom().id, "Z1");
    // ...and go back to their place when another is selected.
    session->setSelectedZoom("Z0");
    EXPECT_EQ(chipAt(18)->zoom().id, "Z0");
    EXPECT_EQ(chipAt(13)->zoom().id, "Z0");
    session->setSelectedZoom(std::nullopt);
    EXPECT_EQ(chipAt(18)->zoom().id, "Z2");
}

TEST_F(EditorWidgets, DraggingHandlesTrimsClipsAndMovesZoomEdges) {
    EditProject project = EditProject::make(60);
    project.segments[0].speed = 2;  // 30 s of output over 600 px: 20 px per second
    project.zooms = {{"Z1", 10, 20, 2, {}, false, true}};
    open(project);
    EditorTimeline timeline(*session);
    timeline.resize(600, 150);
    timeline.show();
    const std::string clipID = session->project().segments[0].id;
    session->setSelectedSegment(clipID);
    ClipView* clip = timeline.clips().at(clipID);

    // Trailing edge 100 px left: 5 s of output is 10 s of recording at 2×.
    const QPoint edge(clip->width() - 3, 20);
    QTest::mousePress(clip, Qt::LeftButton, {}, edge);
    QTest::mouseMove(clip, edge - QPoint(100, 0));
    QTest::mouseRelease(clip, Qt::LeftButton, {}, edge - QPoint(100, 0));
    EXPECT_NEAR(session->project().segments[0].end, 50, 1e-9);
    EXPECT_EQ(session->selectedSegment(), clipID);  // a drag is not a click

    // The leading edge of a zoom cannot pass its end minus 0.5 s.
    session->setSelectedZoom("Z1");
    ZoomChip* chip = timeline.chips().at("Z1");
    QTest::mousePress(chip, Qt::LeftButton, {}, QPoint(3, 10));
    // 400 px is far beyond the chip, so the limit decides: 20 - 0.5 = 19.5.
    QTest::mouseMove(chip, QPoint(400, 10));
    QTest::mouseRelease(chip, Qt::LeftButton, {}, QPoint(400, 10));
    const auto& zoom = session->project().zooms.at(0);
    EXPECT_NEAR(zoom.start, 19.5, 1e-9);
    // Moving an edge by hand turns an automatic zoom into a manual one, and its tool tip changes
    // with it.
    EXPECT_FALSE(zoom.isAuto);
    EXPECT_EQ(timeline.chips().at("Z1")->toolTip(), "Zoom");
    session->undo();
    session->undo();
    EXPECT_FALSE(session->canUndo());  // one step per drag
}

TEST_F(EditorWidgets, PreviewClicksPointTheSelectedZoomOnly) {
    EditProject project = EditProject::make(60);
    project.zooms = {{"Z1", 0, 10, 2, {}, true, false}};
    open(project);
    EditorPreview preview(*session);
    preview.resize(800, 600);
    preview.show();
    // A 16:9 picture 800 wide is 450 high, and the 150 px left over are shared above and below.
    EXPECT_EQ(preview.pictureRect(), QRect(0, 75, 800, 450));
    auto* picture = preview.pictureView();
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(400, 225));
    EXPECT_FALSE(session->canUndo());
    EXPECT_TRUE(picture->toolTip().isEmpty());

    session->setSelectedZoom("Z1");
    EXPECT_EQ(picture->toolTip(), "Click to choose where this zoom points");
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(200, 225));
    const auto& zoom = session->project().zooms.at(0);
    EXPECT_FALSE(zoom.followCursor);
    ASSERT_EQ(zoom.focus.size(), 1u);
    // 200 / 800 = 0.25 and 225 / 450 = 0.5, as fractions of the picture rather than of the whole
    // widget.
    EXPECT_NEAR(zoom.focus[0].x, 0.25, 1e-3);
    EXPECT_NEAR(zoom.focus[0].y, 0.5, 1e-3);
}

// The preview tells the session the size its picture is shown at once it is
// on screen, and again once a resize settles (not at every step of a drag);
// the session then has the item drawn at that size, where it was.
TEST_F(EditorWidgets, PreviewTellsTheSessionItsPictureSizeOnceShownAndAfterAResize) {
    backend->drawsAtPreviewSize = true;
    open(EditProject::make(60));
    session->seek(12);
    EditorPreview preview(*session);
    preview.resize(800, 600);
    EXPECT_TRUE(backend->previewPixels.empty()) << "told while hidden";
    const int resizesBefore = backend->resizes;
    preview.show();
    ASSERT_EQ(backend->previewPixels.size(), 1u);
    // The session is told device pixels: the widget's size times the screen's pixel ratio.
    EXPECT_EQ(backend->previewPixels.back(), preview.pictureView()->size() * preview.devicePixelRatioF());
    EXPECT_EQ(preview.pictureView()->size(), QSize(800, 450));
    EXPECT_EQ(backend->resizes, resizesBefore + 1);
    EXPECT_NEAR(player->currentTime(), 12, 1e-6);

    // Five sizes from 700 down to 500 are set without running the event loop, so no timer can fire
    // between them.
    for (int width = 700; width >= 500; width -= 50) preview.resize(width, 600);
    EXPECT_EQ(backend->previewPixels.size(), 1u) << "told during the drag";
    ASSERT_TRUE(spinUntil([&] { return backend->previewPixels.size() == 2; }));
    EXPECT_EQ(backend->previewPixels.back(), preview.pictureView()->size() * preview.devicePixelRatioF());
    EXPECT_EQ(preview.pictureView()->width(), 500);
    // One for the first showing and one for the settled size, none for the sizes in between.
    EXPECT_EQ(backend->resizes, resizesBefore + 2);
    EXPECT_NEAR(player->currentTime(), 12, 1e-6);
}

TEST_F(EditorWidgets, ViewLaysOutTheColumnAndInspector) {
    open(EditProject::make(60), std::nullopt, true);
    EditorView view(*session, nullptr, settings, presets);
    view.resize(1320, 840);
    view.show();
    EXPECT_EQ(view.inspector()->width(), 300);
    EXPECT_EQ(view.timeline()->height(), 176);
    EXPECT_EQ(view.topBar()->height(), 44);
    EXPECT_EQ(view.toolbar()->height(), 36);
    EXPECT_EQ(view.minimumSize(), QSize(980, 640));
    view.topBar()->exportButton()->click();
    ASSERT_NE(view.exportSheet(), nullptr);
    EXPECT_TRUE(view.showExport());
    view.exportSheet()->cancelButton()->click();
    EXPECT_TRUE(spinUntil([&] { return !view.showExport(); }));
    // Escape closes the sheet as Cancel does.
    view.topBar()->exportButton()->click();
    ASSERT_NE(view.exportSheet(), nullptr);
    QTest::keyClick(view.exportSheet(), Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return !view.showExport(); }));
}

}  // namespace
}  // namespace kivo
