/*
 * Puts an EditorSession through user actions such as edits, undo, playback, captions, export and
 * closing, and checks what reaches the player, the backend and the disk. A fake player and a fake
 * backend count what is asked of them, and the backend's gates hold work back so that a test
 * decides when results may land. Slow work runs on worker threads and reports through the event
 * loop, so a test starts an action, spins the loop until the result shows and then checks it.
 * Before claiming that something did not happen, a test lets the workers or the pending saves
 * settle. Nothing may touch the session or the player before open() or openDocument().
 */
#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>

#include "FakeEditorBackend.h"
#include "doubles/FakePlayer.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "editor/EditNames.h"
#include "editor/EditorSession.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/MainThread.h"
#include "platform/UserText.h"
#include "platform/WorkerPool.h"
#include "render/EditorExport.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::spinUntil;

// A session on a 60 s recording whose movie is a stand-in file (saves need
// the recording in its place), with a scripted backend and player and a
// clock the test moves.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(movie) << "movie"; }
    // Not called by SetUp, so that a test can first prepare the edit, the event log or another
    // movie path.
    void open(EditProject project = EditProject::make(60), std::optional<EventLog> log = std::nullopt) {
        EditorDocument doc;
        doc.project = std::move(project);
        doc.log = std::move(log);
        openDocument(std::move(doc));
    }
    // The session takes the player over, and the raw pointer is kept only to script it; it is good
    // for as long as the session holds that player. A failed ASSERT in here returns from this
    // function alone, and the test body goes on.
    void openDocument(EditorDocument doc) {
        auto fakePlayer = std::make_unique<test::FakePlayer>();
        player = fakePlayer.get();
        // The clock goes in as a function that reads the member at each call, so changing clock in
        // a test moves the session's time.
        EditorSession::Setup setup{
            movie,           VideoInfo{60, 1920, 1080, 0}, std::move(doc), std::move(fakePlayer), backend,
            dir / "Exports", [this] { return clock; }};
        session = std::make_unique<EditorSession>(std::move(setup));
        // Tests take their starting counts after this, so the first item has to be in the player
        // before they begin.
        ASSERT_TRUE(spinUntil([&] { return player->currentItem() != nullptr; }));
    }
    // Nothing when there is no file to read, which is how tests see that no save took place.
    // Otherwise the bytes are decoded afresh, so comparing with the session's project covers
    // encoding and decoding as well.
    std::optional<EditProject> onDisk() const {
        auto bytes = AtomicFile::read(EditProject::fileFor(movie));
        if (!bytes) return std::nullopt;
        return EditProject::decode(*bytes);
    }
    // The handy small edit for tests about saving: it needs no new composition, so no build gets
    // in the way.
    void setPadding(double v) {
        session->apply(EditNames::padding, [v](EditProject& p) { p.canvas.padding = v; });
    }

    // Members are destroyed in reverse order, so the session goes before the backend it uses and
    // the folder it saves to.
    test::TempDir dir;
    fs::path movie = dir / "Demo.mp4";
    std::shared_ptr<test::FakeEditorBackend> backend = std::make_shared<test::FakeEditorBackend>();
    // Not owned; null until a document is opened.
    test::FakePlayer* player = nullptr;
    std::unique_ptr<EditorSession> session;
    double clock = 100;
};

// Runs the event loop until every save that could be pending has been written
// and reported. Qt fires due timers in the order they fall due, so a save
// delay started before this one has fired once this one does, however late
// the machine runs; the write then ends on the pool and reports by a post.
void settleSaves() {
    // The three waits have to stay in this order: before the delay has run out the write isn't on
    // the pool yet, and before the write has ended its report isn't in the main thread's queue.
    QTimer delay;
    delay.setSingleShot(true);
    // Qt's default timers may be off by some 5 percent, which on 900 ms is about 45 ms and would
    // eat into the 100 ms of margin.
    delay.setTimerType(Qt::PreciseTimer);
    delay.start(std::chrono::milliseconds(int(EditorSession::autosaveSeconds * 1000) + 100));
    ASSERT_TRUE(spinUntil([&] { return !delay.isActive(); }, 60000));
    ASSERT_TRUE(WorkerPool::waitForAll(60000));
    // Shared with the posted closure, because a timed-out ASSERT returns from here while the post
    // may still be queued; a reference to a local would dangle then.
    auto reported = std::make_shared<bool>(false);
    // Queued behind the report of a write that has already ended, so once this has run, that
    // report has been handled.
    MainThread::post([reported] { *reported = true; });
    ASSERT_TRUE(spinUntil([&] { return *reported; }, 60000));
}

TEST_F(SessionTest, OpeningBuildsThePreviewAndFollowsThePlayhead) {
    open();
    EXPECT_EQ(backend->builds, 1);
    EXPECT_GE(backend->snapshots, 1);
    EXPECT_EQ(player->observerCount(), 1u);
    player->advanceTo(12.5);
    EXPECT_EQ(session->currentTime(), 12.5);
    // A time that is not a number counts as the start, so it never becomes the playhead.
    player->advanceTo(std::nan(""));
    EXPECT_EQ(session->currentTime(), 0);
    EXPECT_FALSE(fs::exists(EditProject::fileFor(movie)));  // nothing written at opening
}

TEST_F(SessionTest, AnEditThatChangesNothingRecordsNothing) {
    open();
    int changes = 0;
    QObject::connect(session.get(), &EditorSession::projectChanged, [&] { ++changes; });
    double current = session->project().canvas.padding;
    // The edit runs but leaves an equal project, and that is what counts: no undo step, no signal,
    // no save.
    setPadding(current);
    EXPECT_FALSE(session->canUndo());
    EXPECT_EQ(changes, 0);
    // With an empty history both do nothing, and don't announce a change either.
    session->undo();
    session->redo();
    EXPECT_EQ(changes, 0);
    settleSaves();
    EXPECT_FALSE(onDisk());  // no save scheduled
}

TEST_F(SessionTest, LookEditsRestyleAndTimelineOrSoundEditsRebuild) {
    open();
    struct Case {
        const char* name;
        std::function<void(EditProject&)> change;
        bool rebuilds;
    };
    // Padding and caption size are changed relative to their present value, so the edit is a real
    // one whatever the defaults are; an edit that changes nothing would neither redraw nor
    // rebuild.
    const std::vector<Case> cases = {
        {"padding", [](EditProject& p) { p.canvas.padding += 0.05; }, false},
        {"add-zoom",
         [](EditProject& p) {
             p.zooms.push_back({"Z", 1, 3, 2, {}, false, false});
         },
         false},
        {"captions-size", [](EditProject& p) { p.captions.size += 0.2; }, false},
        {"split", [](EditProject& p) { p.split(10); }, true},
        {"mic-volume", [](EditProject& p) { p.micVolume = 0.4; }, true},
        {"music",
         [](EditProject& p) {
             p.music = MusicTrack{};
             p.music->file = "music-1.m4a";
         },
         true},
    };
    // The counts are taken anew for each case, since all the edits pile up on one session.
    for (const auto& c : cases) {
        int builds = backend->builds;
        int refreshes = player->refreshes;
        session->apply(c.name, c.change);
        // For a look edit this holds at once, without a turn of the event loop; for the others it
        // waits until the new build is counted.
        ASSERT_TRUE(spinUntil([&] { return backend->builds >= builds + (c.rebuilds ? 1 : 0); })) << c.name;
        EXPECT_EQ(backend->builds, builds + (c.rebuilds ? 1 : 0)) << c.name;
        // Since no turn of the loop came between for a look edit, its single redraw has to happen
        // inside apply(). A rebuild brings a new item instead and asks for no redraw.
        EXPECT_EQ(player->refreshes, refreshes + (c.rebuilds ? 0 : 1)) << c.name;
    }
}

TEST_F(SessionTest, ANewCanvasShapeRedrawsTheSameCompositionInPlace) {
    open();
    player->play();
    player->advanceTo(7);
    int builds = backend->builds;
    session->apply(EditNames::aspect, [](EditProject& p) { p.canvas.aspect = CanvasStyle::Aspect::vertical; });
    // Read straight after apply(), so the new size has to be set on the item at once. The position
    // of 7 s and the running playback have to survive it.
    auto* item = dynamic_cast<const test::FakeItem*>(player->currentItem().get());
    EXPECT_EQ(item->canvas, QSize(1080, 1920));
    EXPECT_EQ(player->currentTime(), 7);
    EXPECT_NE(player->rate(), 0);
    ASSERT_TRUE(test::workersIdle());
    EXPECT_EQ(backend->builds, builds);  // no new composition

    // A build that was under way when the shape changed lands at the new size.
    backend->buildGate.close();
    // This build starts for a canvas of 1080 by 1920 and is held at the gate while the next edit
    // turns the shape to 1920 by 1080. When it lands, the item has to take the shape now in force,
    // not the one it was built with.
    session->apply(EditNames::micVolume, [](EditProject& p) { p.micVolume = 0.3; });  // built vertical
    session->apply(EditNames::aspect, [](EditProject& p) { p.canvas.aspect = CanvasStyle::Aspect::youtube; });
    // Counted after both edits and before the gate opens, so the next replacement is the held
    // build.
    int replacements = player->replacements;
    backend->buildGate.open();
    ASSERT_TRUE(spinUntil([&] { return player->replacements > replacements; }));
    item = dynamic_cast<const test::FakeItem*>(player->currentItem().get());
    EXPECT_EQ(item->canvas, QSize(1920, 1080));
}

TEST_F(SessionTest, ANewerBuildWinsAndTheOlderNeverReachesThePlayer) {
    open();
    // With the gate closed, the second edit asks for its build before the first one can finish.
    backend->buildGate.close();
    int replacements = player->replacements;
    session->apply("mic-volume", [](EditProject& p) { p.micVolume = 0.5; });
    session->apply("system-volume", [](EditProject& p) { p.systemVolume = 0.5; });
    backend->buildGate.open();
    ASSERT_TRUE(spinUntil([&] { return player->replacements == replacements + 1; }));
    // A result of the older build would come late, so the count is checked again once the workers
    // have nothing left to deliver.
    ASSERT_TRUE(test::workersIdle());
    EXPECT_EQ(player->replacements, replacements + 1);
    auto* item = dynamic_cast<const test::FakeItem*>(player->currentItem().get());
    EXPECT_EQ(item->project, session->project());  // the newer edit's build
}

TEST_F(SessionTest, ACutBehindThePlayheadMovesItToTheNewEndAndPlaybackGoesOn) {
    EditProject p = EditProject::make(60);
    // Both clips run at speed 1, so the timeline is 60 s long, and 30 s once B is gone. The
    // playhead at 50 then lies past the end and has to move to 30.
    p.segments = {{"A", 0, 30, 1}, {"B", 30, 60, 1}};
    open(p);
    session->seek(50);
    player->play();
    session->apply(EditNames::deleteSegment, [](EditProject& q) { q.deleteSegment("B"); });
    ASSERT_TRUE(spinUntil([&] { return !player->seeks.empty() && player->seeks.back() == 30; }));
    EXPECT_NE(player->rate(), 0);
}

TEST_F(SessionTest, SelectionIsClearedWhenItsItemGoes) {
    EditProject p = EditProject::make(60);
    p.segments = {{"A", 0, 30, 1}, {"B", 30, 60, 1}};
    open(p);
    session->setSelectedSegment("B");
    // Adding the zoom selects it and drops the selection of B.
    session->addZoom();
    ASSERT_TRUE(session->selectedZoom());
    EXPECT_FALSE(session->selectedSegment());  // adding a zoom selects only it

    // Selecting a clip leaves the zoom selected, so both are selected when the deletion comes.
    session->setSelectedSegment("B");
    session->deleteSelection();  // the zoom wins
    EXPECT_FALSE(session->selectedZoom());
    EXPECT_EQ(session->project().segments.size(), 2u);
    EXPECT_EQ(session->undoName(), "delete-zoom");

    // B has stayed selected while the zoom went, so the second deletion takes the clip.
    session->deleteSelection();
    EXPECT_FALSE(session->selectedSegment());
    EXPECT_EQ(session->project().segments.size(), 1u);
    session->deleteSelection();  // never the last clip
    EXPECT_EQ(session->project().segments.size(), 1u);
    EXPECT_EQ(session->undoName(), "delete-segment");
}

TEST_F(SessionTest, SpeedTargetsTheClipUnderThePlayheadAndIsClamped) {
    EditProject p = EditProject::make(60);
    p.segments = {{"A", 0, 30, 1}, {"B", 30, 60, 1}};
    open(p);
    // Speeds are held between 0.5 and 4, and one that is not a number becomes the lower bound.
    const std::vector<std::pair<double, double>> cases = {{10, 4}, {0.1, 0.5}, {std::nan(""), 0.5}, {2, 2}};
    // At 40 the playhead is in B. At speed 4 B's 30 s take only 7.5 s and the timeline ends at
    // 37.5, before that position, yet the cases that follow still have to reach B.
    session->seek(40);
    for (auto [asked, stored] : cases) {
        session->setSpeed(asked);
        EXPECT_EQ(session->project().segments[1].speed, stored) << asked;
    }
    EXPECT_EQ(session->project().segments[0].speed, 1);
}

TEST_F(SessionTest, QuickDragsOfTwoZoomsAreTwoStepsUnderOneName) {
    EditProject p = EditProject::make(60);
    p.zooms = {{"Z1", 2, 5, 2, {}, false, true}, {"Z2", 10, 14, 2, {}, false, true}};
    open(p);
    session->dragZoomEdge("Z1", ProjectEdits::Edge::trailing, 2, 5, 1);
    // Both pauses are short enough for drags to merge into one step, yet the drags of Z1 and Z2
    // stay apart. Which steps merge thus depends on the item as well as on the time, though the
    // name shown for undo is the same.
    clock += 0.2;
    session->dragZoomEdge("Z2", ProjectEdits::Edge::leading, 10, 14, -1);
    clock += 0.2;
    // The bounds handed in are again those from before the drag, 10 and 14, with the whole offset
    // so far; the zoom itself has already moved.
    session->dragZoomEdge("Z2", ProjectEdits::Edge::leading, 10, 14, -2);
    EXPECT_EQ(session->undoName(), "zoom-edge");
    // Dragging an automatic zoom makes it the user's own.
    EXPECT_FALSE(session->project().zooms[0].isAuto);
    session->undo();
    EXPECT_EQ(session->project().zooms[1].start, 10);  // both Z2 drags were one step
    EXPECT_EQ(session->project().zooms[0].end, 6);     // the Z1 drag is its own
    session->undo();
    EXPECT_EQ(session->project().zooms[0].end, 5);
    EXPECT_FALSE(session->canUndo());
}

TEST_F(SessionTest, CaptionRowsAndCameraHandlesCarryTheirItemInTheName) {
    EditProject p = EditProject::make(60);
    p.captionLines = {{"L1", {{1, 2, "hello"}, {2, 3, "there"}}}, {"L2", {{4, 5, "again"}}}};
    p.cameraSegments = {{"C1", 5, 9, CameraStyle::Layout::side}};
    open(p);
    session->setCaptionText("L1", "hi there");
    // The line's id is part of the name, so quick edits of two lines have different names and can
    // be told apart.
    EXPECT_EQ(session->undoName(), "caption-text-L1");
    clock += 0.1;
    session->setCaptionText("L2", "");
    EXPECT_EQ(session->project().captionLines.size(), 1u);  // no words left: the line goes
    EXPECT_EQ(session->undoName(), "caption-text-L2");
    // An end of 2 lies before the clip's start at 5, so it is held 0.3 s after the start, at 5.3.
    // The false in the name stands for the end rather than the start.
    session->updateCameraSegment("C1", EditNames::cameraSegmentEdge(false, "C1"), [](CameraSegment& c) { c.end = 2; });
    EXPECT_EQ(session->undoName(), "camera-segment-end-C1");
    EXPECT_DOUBLE_EQ(session->project().cameraSegments[0].end, 5.3);
}

TEST_F(SessionTest, ZoomFocusFollowsAClickOnThePicture) {
    EditProject p = EditProject::make(60);
    p.zooms = {{"Z", 2, 5, 2, {{2, 0.5, 0.5}}, true, true}};
    open(p);
    // A click counts only with a zoom selected and a point inside the picture; otherwise it is
    // ignored and leaves no undo step.
    session->setZoomFocus(QPointF(960, 540));  // nothing selected
    EXPECT_FALSE(session->canUndo());
    session->setSelectedZoom("Z");
    session->setZoomFocus(QPointF(-5, 540));  // outside the picture
    EXPECT_FALSE(session->canUndo());
    session->seek(3);
    // On a picture of 1920 by 1080, 480 is a quarter of the width and 270 a quarter of the height
    // from the top. The focus counts its height from the bottom, hence 0.25 and 0.75. It is stored
    // at the playhead's 3 s and replaces the earlier focus at 2 s.
    session->setZoomFocus(QPointF(480, 270));
    const auto& z = session->project().zooms[0];
    EXPECT_EQ(z.focus, (std::vector<EditProject::Focus>{{3, 0.25, 0.75}}));
    // A focus set by hand would be overruled by following the pointer, so that is switched off,
    // and the zoom no longer counts as automatic.
    EXPECT_FALSE(z.followCursor);
    EXPECT_FALSE(z.isAuto);
    EXPECT_EQ(session->undoName(), "zoom-focus");
}

TEST_F(SessionTest, PlayRestartsOnlyWhenAtTheEnd) {
    open();
    // Seeking is held within the timeline, 0 to 60 here.
    session->seek(-3);
    EXPECT_EQ(session->currentTime(), 0);
    session->seek(99);
    EXPECT_EQ(session->currentTime(), 60);

    // 0.04 s before the end counts as the end, so playing starts over, while 0.06 s before it,
    // below, plays on from there. The margin lies between the two.
    player->advanceTo(59.96);
    session->togglePlay();
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_TRUE(session->isPlaying());
    session->togglePlay();
    EXPECT_FALSE(session->isPlaying());

    player->advanceTo(59.94);
    session->togglePlay();
    EXPECT_EQ(player->currentTime(), 59.94);
}

TEST_F(SessionTest, SavesOnce0Point8SecondsAfterTheLastOfABurst) {
    open();
    int saves = 0;
    QObject::connect(session.get(), &EditorSession::saved, [&] { ++saves; });
    // Each edit comes half the delay after the one before: the test's timer
    // falls due before the session's, so it fires first even on a late loop.
    int edits = 0;
    QElapsedTimer sinceLast;
    // Held in a std::function so that it can hand itself to the timer for the next edit.
    std::function<void()> edit = [&] {
        setPadding(0.01 * ++edits);
        sinceLast.start();
        if (edits < 3)
            QTimer::singleShot(std::chrono::milliseconds(int(EditorSession::autosaveSeconds * 500)), Qt::PreciseTimer,
                               edit);
    };
    // With a delay of 0.8 s the edits come at about 0, 0.4 and 0.8 s, and the save is due at about
    // 1.6 s. A delay that wasn't restarted by each edit would save at 0.8 s.
    edit();
    ASSERT_TRUE(spinUntil([&] { return saves > 0; }, 60000));
    EXPECT_EQ(edits, 3);
    // 50 ms less than the delay, as slack for the timers.
    EXPECT_GE(sinceLast.elapsed(), 750);
    // A second save would come after the first, so it is given time to show before the count is
    // checked.
    settleSaves();
    EXPECT_EQ(saves, 1);
    ASSERT_TRUE(onDisk());
    EXPECT_EQ(*onDisk(), session->project());
}

TEST_F(SessionTest, CloseSavesOnceAndNothingSavesAfterIt) {
    open();
    int saves = 0;
    QObject::connect(session.get(), &EditorSession::saved, [&] { ++saves; });
    setPadding(0.07);
    // Holds the transcription, so it is still under way when the session closes.
    backend->captionGate.close();
    backend->transcript.words = {{1, 1.5, "hello"}};
    session->generateCaptions();
    session->close();
    // The limit is short because close() writes at once and doesn't wait for a result held at the
    // gate.
    ASSERT_TRUE(spinUntil([&] { return saves > 0; }, 2000));
    EXPECT_EQ(onDisk()->canvas.padding, 0.07);
    EXPECT_EQ(player->observerCount(), 0u);

    // Another window edits the recording; the late captions of this one and
    // a second close() must not overwrite that.
    EditProject other = *onDisk();
    // Differs from the 0.07 saved above, so a write by the closed session would show in the file.
    other.canvas.padding = 0.15;
    other.save(movie);
    backend->captionGate.open();
    ASSERT_TRUE(spinUntil([&] { return !session->isGeneratingCaptions(); }));
    session->close();
    // Waits past the autosave delay, so the count covers a delayed save as well as one made by
    // close() itself.
    settleSaves();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(*onDisk(), other);
    EXPECT_TRUE(session->project().captionLines.empty());
}

TEST_F(SessionTest, AKeptUnreadableEditIsNeverOverwritten) {
    EditorDocument doc;
    doc.project = EditProject::make(60);
    // Set by hand, with the broken file still under its own name: saving would destroy the only
    // copy, so the session must not write at all.
    doc.keepUnsaved = true;
    doc.notice = "kept";
    fs::create_directories(EditProject::fileFor(movie).parent_path());
    std::ofstream(EditProject::fileFor(movie)) << "{broken";
    openDocument(std::move(doc));
    EXPECT_EQ(session->notice(), "kept");
    setPadding(0.09);
    // The edit above would start a delayed save and closing a direct one; both have to be held
    // back.
    session->close();
    settleSaves();
    EXPECT_EQ(AtomicFile::read(EditProject::fileFor(movie)), "{broken");
}

TEST_F(SessionTest, VoiceJobPublishesOnlyForTheSettingsStillInForce) {
    open();
    // Holds the first voice job, so the settings change while it is running.
    backend->voiceGate.close();
    const int buildsBefore = backend->builds;
    // The cache is checked on a worker, so the work is announced a moment later.
    session->apply(EditNames::voiceEnhance, [](EditProject& p) { p.voice.enhance = true; });
    ASSERT_TRUE(spinUntil([&] { return session->audioWork() == "Enhancing your voice…"; }));
    EXPECT_EQ(session->audioProgress(), 0.0);
    // Enhancing stays on, but with both on the text speaks of isolating.
    session->apply(EditNames::voiceIsolate, [](EditProject& p) { p.voice.isolate = true; });
    ASSERT_TRUE(spinUntil([&] { return session->audioWork() == "Isolating your voice…"; }));
    // Each voice edit rebuilds at once (raw voice until the file is ready).
    ASSERT_TRUE(spinUntil([&] { return backend->builds == buildsBefore + 2; }));
    const int builds = buildsBefore + 2;
    backend->voiceGate.open();
    ASSERT_TRUE(spinUntil([&] { return !session->audioWork(); }));
    EXPECT_FALSE(session->audioProgress());
    // Both jobs finish once the gate is open, but the older one's settings are no longer in force,
    // so it doesn't cause a rebuild.
    ASSERT_TRUE(spinUntil([&] { return backend->builds == builds + 1; }));  // one rebuild, by the newer job
    ASSERT_TRUE(test::workersIdle());
    EXPECT_EQ(backend->builds, builds + 1);
    // The older job ran to its end all the same, and its file is kept for those settings, which
    // the undo below relies on.
    EXPECT_EQ(backend->voiceRuns, 2);

    // Cached now: switching back and forth starts nothing.
    session->undo();  // isolate off, enhance on: cached by the first run
    ASSERT_TRUE(test::workersIdle());
    EXPECT_FALSE(session->audioWork());
    EXPECT_EQ(backend->voiceRuns, 2);
}

TEST_F(SessionTest, AFailedVoiceJobSaysWhy) {
    open();
    backend->failVoice = true;
    session->apply(EditNames::voiceEnhance, [](EditProject& p) { p.voice.enhance = true; });
    // The text is missing at first, since the work is announced a moment later, so the wait asks
    // for a text that is no longer the one for running work.
    ASSERT_TRUE(spinUntil([&] { return session->audioWork() && session->audioWork() != "Enhancing your voice…"; }));
    EXPECT_EQ(session->audioWork(), "Voice processing failed: the microphone track can't be read");
    EXPECT_FALSE(session->audioProgress());
}

TEST_F(SessionTest, CaptionJobOutcomes) {
    open();
    backend->speech = false;
    session->generateCaptions();
    // Without a speech model no job starts, and the reason is there at once.
    EXPECT_EQ(session->captionWork(), std::string(UserText::captionsNeedSpeechModel));
    EXPECT_FALSE(session->isGeneratingCaptions());

    backend->speech = true;
    session->generateCaptions();  // no words
    EXPECT_EQ(session->captionWork(), std::string(UserText::transcribingHere));
    ASSERT_TRUE(spinUntil([&] { return !session->isGeneratingCaptions(); }));
    EXPECT_EQ(session->captionWork(), "No speech found in this recording.");
    // Finding no words isn't an edit, so there is nothing to undo.
    EXPECT_FALSE(session->canUndo());

    backend->failTranscription = true;
    session->generateCaptions();
    ASSERT_TRUE(spinUntil([&] { return !session->isGeneratingCaptions(); }));
    EXPECT_EQ(session->captionWork(), "Transcription failed: the speech model is damaged");

    backend->failTranscription = false;
    backend->transcript.words = {{1, 1.4, "Hello"}, {1.5, 2, "world."}};
    backend->captionGate.close();
    session->generateCaptions();
    session->generateCaptions();  // ignored while one runs
    backend->captionGate.open();
    ASSERT_TRUE(spinUntil([&] { return !session->isGeneratingCaptions(); }));
    // The run without words, the failed one and the last one. The call without a speech model and
    // the one made while another ran never reach the backend.
    EXPECT_EQ(backend->transcriptions, 3);
    EXPECT_FALSE(session->captionWork());
    // Generating captions also shows them, as part of the same undo step.
    EXPECT_TRUE(session->project().captions.show);
    ASSERT_EQ(session->project().captionLines.size(), 1u);
    EXPECT_EQ(session->project().captionLines[0].text(), "Hello world.");
    EXPECT_EQ(session->undoName(), "captions-generate");
}

TEST_F(SessionTest, AFastExportLeavesNoProgressAndTheNextOneStarts) {
    open();
    std::vector<fs::path> delivered;
    session->exportMovie({}, [&](fs::path file) { delivered.push_back(file); });
    EXPECT_EQ(session->exportStatus(), "Exporting…");
    EXPECT_EQ(session->exportProgress(), 0.0);
    session->exportMovie({});  // ignored while one runs
    ASSERT_TRUE(spinUntil([&] { return session->exportStatus() == "Exported"; }));
    // Progress reports come through the event loop too; one that arrives after the end must not
    // bring the progress back.
    ASSERT_TRUE(test::workersIdle());
    EXPECT_FALSE(session->exportProgress());
    EXPECT_EQ(backend->exports, 1);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], dir / "Exports" / "Demo (edited).mp4");
    EXPECT_EQ(session->lastExport(), delivered[0]);
    EXPECT_TRUE(fs::exists(delivered[0]));

    // Runs without a callback for the finished file, and shows that the ended export no longer
    // blocks a new one.
    session->exportMovie({});
    ASSERT_TRUE(spinUntil([&] { return backend->exports == 2; }));
}

// A recording named before names were bounded (250 bytes here): its export
// and the work file beside it would pass the file system's limit, so the
// exported file's name is shortened instead of every export failing.
TEST_F(SessionTest, AnExportOfARecordingWithALongNameHasAShortenedName) {
    fs::remove(movie);
    // The name takes 254 bytes, just under the usual limit of 255. With " (edited)" before the
    // extension it would take 263.
    movie = dir / (std::string(250, 'a') + ".mp4");
    std::ofstream(movie) << "movie";
    open();
    std::optional<fs::path> delivered;
    session->exportMovie({}, [&](fs::path file) { delivered = file; });
    ASSERT_TRUE(spinUntil([&] { return session->exportStatus() != "Exporting…"; }));
    EXPECT_EQ(session->exportStatus(), "Exported");
    EXPECT_EQ(delivered, EditorExport::fileFor(movie, dir / "Exports"));
    ASSERT_TRUE(delivered);
    // Exactly 195 letters of the old name are kept before the space, which leaves room for the
    // ending and for the longer name of the work file.
    EXPECT_TRUE(delivered->filename().string().starts_with(std::string(195, 'a') + " "));
    EXPECT_EQ(backend->exported.at(0).output, delivered);
    EXPECT_TRUE(delivered && fs::exists(*delivered));
}

TEST_F(SessionTest, ExportUsesTheEditAsItWasAndAFailureKeepsTheLastFile) {
    open();
    // Holds the export until the padding has been changed, so the check below shows that the edit
    // was copied when the export was asked for.
    backend->exportGate.close();
    session->exportMovie({720, 30, EditorExport::Codec::hevc, {}, {}});
    setPadding(0.19);  // an edit during the export does not reach it
    backend->exportGate.open();
    ASSERT_TRUE(spinUntil([&] { return session->exportStatus() == "Exported"; }));
    EXPECT_NE(backend->exported[0].project.canvas.padding, 0.19);
    EXPECT_EQ(backend->exported[0].options.fps, 30);

    backend->failExport = true;
    session->exportMovie({});
    ASSERT_TRUE(spinUntil([&] { return session->exportStatus() != "Exporting…"; }));
    EXPECT_EQ(session->exportStatus(), "Export failed: The video file couldn't be written: the disk is full");
    EXPECT_FALSE(session->exportProgress());
    // Still the file from the export before: a failure doesn't replace it or clear it.
    EXPECT_EQ(session->lastExport(), dir / "Exports" / "Demo (edited).mp4");
}

TEST_F(SessionTest, ClickCountSkipsRightButtons) {
    EventLog log;
    using K = EventLog::Event::Kind;
    // Three of the six count: the presses with the left button, with no button noted and with
    // another one. The press of the right button, the release and the drag don't.
    for (auto [type, button] : std::vector<std::pair<K, std::optional<std::string>>>{{K::down, "left"},
                                                                                     {K::down, std::nullopt},
                                                                                     {K::down, "other"},
                                                                                     {K::down, "right"},
                                                                                     {K::up, "left"},
                                                                                     {K::drag, "left"}}) {
        EventLog::Event e;
        e.type = type;
        e.button = button;
        log.events.push_back(e);
    }
    open(EditProject::make(60), log);
    EXPECT_EQ(session->clickCount(), 3);
}

// A failed save is kept for the editor's bar until a later save succeeds,
// whatever made it fail; the edit stays in memory meanwhile.
TEST_F(SessionTest, AFailedSaveIsReportedUntilALaterOneSucceeds) {
    const fs::path folder = EditProject::fileFor(movie).parent_path();
    struct Case {
        const char* what;
        std::function<void()> breakIt, mendIt;
        const char* reason;
    };
    const fs::path moved = dir / "Moved.mp4";
    // Each case breaks the saving in its own way and names the reason expected for it; mendIt has
    // to undo exactly what breakIt did, since the next case uses the same session and folder.
    const std::vector<Case> cases{
        {"a file in the project folder's place", [&] { std::ofstream(folder) << "not a folder"; },
         [&] { fs::remove(folder); }, "A file stands where its folder should be."},
        {"the recording moved away", [&] { fs::rename(movie, moved); }, [&] { fs::rename(moved, movie); },
         "the recording was renamed, moved or deleted"},
    };
    open();
    std::vector<bool> outcomes;
    QObject::connect(session.get(), &EditorSession::saved, [&](bool ok) { outcomes.push_back(ok); });
    double padding = 0.01;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case needs the place free for its file, and the second has to start without
        // the folder that the first one's good save made, or the check that no folder came back
        // would find it.
        fs::remove_all(folder);
        outcomes.clear();
        c.breakIt();
        // The padding grows with each case, so there is something new to save each time.
        setPadding(padding += 0.01);
        session->saveNow();
        ASSERT_TRUE(spinUntil([&] { return !outcomes.empty(); }));
        EXPECT_EQ(outcomes.back(), false);
        ASSERT_TRUE(session->saveError());
        EXPECT_EQ(*session->saveError(), c.reason);
        EXPECT_FALSE(session->isSaved());
        EXPECT_FALSE(fs::exists(dir / "Demo.kivo" / "project.json")) << "a folder under the old name came back";

        c.mendIt();
        // No new edit is made: the change that couldn't be written is still pending and has to
        // reach the disk now.
        session->saveNow();
        // One outcome for the failed save and one for this one.
        ASSERT_TRUE(spinUntil([&] { return outcomes.size() == 2; }));
        EXPECT_EQ(outcomes.back(), true);
        EXPECT_FALSE(session->saveError());
        EXPECT_TRUE(session->isSaved());
        ASSERT_TRUE(onDisk());
        EXPECT_EQ(*onDisk(), session->project());
    }
}

}  // namespace
}  // namespace kivo
