/*
 * Tests the application state against fakes: settings, camera bubble, starting, source lists,
 * drawing, elapsed time, private windows and area selection. Apart from the test of overlapping
 * reads, each builds a Fixture, makes a state from it and checks the state itself, the calls noted
 * by the fakes or what reached the disk. Changes go through setChoices(), editChoices() and the
 * setters. Settings are written on a file queue and some reactions need the event loop, so tests
 * drain the queue or call settle() before they look.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <chrono>

#include "AppFakes.h"
#include "app/AppState.h"
#include "app/AreaSelector.h"
#include "app/PresenterOverlay.h"
#include "app/RecordingHUD.h"
#include "doubles/SessionVariables.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "panels/ControlPanel.h"
#include "platform/SerialQueue.h"
#include "platform/SettingsStore.h"
#include "platform/UserText.h"
#include "take/TakeController.h"

using namespace kivo;

namespace {
// The order of the members matters, as they are destroyed in reverse: first the settings, then the
// drain, which waits for pending writes, then the folder. A state from make() is given references
// to the members, so it must be destroyed before the fixture; tests declare it after.
struct Fixture {
    test::TempDir dir;
    test::FileQueueDrain drain;
    std::filesystem::path file = dir / "KIVO.conf";
    SettingsStore settings{file};
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    std::unique_ptr<AppState> make() { return std::make_unique<AppState>(settings, sources, bubble, dir / "KIVO"); }
    // A second store on the same file sees only what was written to disk.
    std::optional<std::string> stored(const std::string& key) {
        // Drain the file queue before asking for a value that was just set, or its write may still
        // be pending. A key that is not on disk gives an empty optional.
        SettingsStore fresh(file);
        return fresh.string(key);
    }
    std::optional<bool> storedBool(const std::string& key) {
        SettingsStore fresh(file);
        return fresh.boolean(key);
    }
};

// Several rounds, since handling one event may post another. This does not wait for other threads;
// use test::spinUntil() for work that ends at an unknown time.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}
}  // namespace

TEST(AppStateSettings, FreshStoreGivesTheDefaults) {
    Fixture f;
    auto s = f.make();
    EXPECT_EQ(s->mode(), RecordMode::screenAndCam);
    EXPECT_EQ(s->sourceKind(), SourceKind::display);
    // With nothing stored, each of these switches is on.
    for (bool v : {s->useMicrophone(), s->useSystemAudio(), s->countdown(), s->clickHighlights(), s->autoUpload(),
                   s->mirrorCamera(), s->openEditorAfterRecording()})
        EXPECT_TRUE(v);
    EXPECT_EQ(s->microphoneID(), "");
    EXPECT_EQ(s->cameraID(), "");
    EXPECT_EQ(s->quality(), Quality::uhd4k);
    EXPECT_EQ(s->bubbleSize(), BubbleSize::medium);
    EXPECT_EQ(s->bubbleShape(), BubbleShape::circle);
    EXPECT_EQ(s->cameraBackground(), CameraBackground::normal);
    EXPECT_EQ(s->bubbleOutline(), "#FACC15");
    EXPECT_EQ(s->cameraResolution(), CameraResolution::hd1080);
    EXPECT_EQ(s->cameraFraming(), CameraFraming::original);
    EXPECT_TRUE(f.bubble.calls.empty()) << "reading settings runs no change action";
    EXPECT_EQ(AppState::current(), s.get());
}

TEST(AppStateSettings, LegacyAndUnrecognisedValuesFallBack) {
    struct Row {
        std::vector<std::pair<std::string, std::string>> strings;
        std::vector<std::pair<std::string, bool>> bools;
        RecordMode mode;
        Quality quality;
        CameraBackground background;
        std::string outline;
    };
    // The useCamera and blurBackground switches give way to the newer keys: alone they yield
    // screen and blur, but next to "cam" or "remove" they are ignored. Names are matched by case,
    // so "Screen" and "HD1080" fall back to the defaults, as does an empty quality. An empty
    // outline is a value of its own and is kept, while a missing one gives the default colour.
    const Row rows[] = {
        {{}, {{"useCamera", false}}, RecordMode::screen, Quality::uhd4k, CameraBackground::normal, "#FACC15"},
        {{{"mode", "cam"}},
         {{"useCamera", false}},
         RecordMode::cam,
         Quality::uhd4k,
         CameraBackground::normal,
         "#FACC15"},
        {{{"mode", "Screen"}}, {}, RecordMode::screenAndCam, Quality::uhd4k, CameraBackground::normal, "#FACC15"},
        {{{"quality", "hd1080"}}, {}, RecordMode::screenAndCam, Quality::hd1080, CameraBackground::normal, "#FACC15"},
        {{{"quality", "HD1080"}}, {}, RecordMode::screenAndCam, Quality::uhd4k, CameraBackground::normal, "#FACC15"},
        {{{"quality", ""}}, {}, RecordMode::screenAndCam, Quality::uhd4k, CameraBackground::normal, "#FACC15"},
        {{}, {{"blurBackground", true}}, RecordMode::screenAndCam, Quality::uhd4k, CameraBackground::blur, "#FACC15"},
        {{{"cameraBackground", "remove"}},
         {{"blurBackground", true}},
         RecordMode::screenAndCam,
         Quality::uhd4k,
         CameraBackground::remove,
         "#FACC15"},
        {{{"bubbleOutline", ""}}, {}, RecordMode::screenAndCam, Quality::uhd4k, CameraBackground::normal, ""},
    };
    for (const auto& r : rows) {
        // A new fixture for each row keeps one row's values out of the next. They are stored
        // before make(), since the state reads them when it is built.
        Fixture f;
        for (const auto& [k, v] : r.strings) f.settings.setString(k, v);
        for (const auto& [k, v] : r.bools) f.settings.setBool(k, v);
        auto s = f.make();
        EXPECT_EQ(s->mode(), r.mode);
        EXPECT_EQ(s->quality(), r.quality);
        EXPECT_EQ(s->cameraBackground(), r.background);
        EXPECT_EQ(s->bubbleOutline(), r.outline);
    }
}

// The settings are the ones the application hands in, not the user's own file.
TEST(AppStateSettings, TheObsoleteShareLinksSettingIsRemovedFromTheGivenStore) {
    Fixture f;
    // Stored before the state is built, because building it is what removes the key.
    f.settings.setString("shareLinks", "{}");
    auto s = f.make();
    EXPECT_FALSE(f.stored("shareLinks"));
    EXPECT_FALSE(f.settings.contains("shareLinks"));
}

TEST(AppStateSettings, EveryStoredChoiceIsWrittenAndReadBack) {
    Fixture f;
    {
        auto s = f.make();
        PanelChoices c = s->choices();
        // Each value set here differs from the default checked in FreshStoreGivesTheDefaults. A
        // field that was not stored would therefore read back as its default and fail below. Give
        // a new field a value other than its default too.
        c.mode = RecordMode::cam;
        c.sourceKind = SourceKind::window;
        c.useMicrophone = false;
        c.microphoneID = "mic-2";
        c.useSystemAudio = false;
        c.cameraID = "cam-9";
        c.countdown = false;
        c.quality = Quality::hd1080;
        c.clickHighlights = false;
        c.autoUpload = false;
        c.openEditorAfterRecording = false;
        c.bubbleSize = BubbleSize::extraLarge;
        c.bubbleShape = BubbleShape::heart;
        c.cameraBackground = CameraBackground::blur;
        c.mirrorCamera = false;
        c.bubbleOutline = "none";
        c.cameraResolution = CameraResolution::uhd4k;
        c.cameraFraming = CameraFraming::portrait;
        s->setChoices(c);
        // The writes run on the file queue; without the drain the fresh stores below could open
        // the file too early.
        SerialQueue::io().drain();
        EXPECT_EQ(f.stored("mode"), "cam");
        EXPECT_EQ(f.stored("quality"), "hd1080");
        EXPECT_EQ(f.stored("bubbleShape"), "heart");
        EXPECT_EQ(f.stored("cameraFraming"), "portrait");
        EXPECT_EQ(f.storedBool("countdown"), false);
    }
    // The first state ended with the block, so these values can only come from the settings.
    auto s = f.make();
    EXPECT_EQ(s->mode(), RecordMode::cam);
    EXPECT_EQ(s->sourceKind(), SourceKind::window);
    EXPECT_FALSE(s->useMicrophone());
    EXPECT_EQ(s->microphoneID(), "mic-2");
    EXPECT_FALSE(s->useSystemAudio());
    EXPECT_EQ(s->cameraID(), "cam-9");
    EXPECT_FALSE(s->countdown());
    EXPECT_EQ(s->quality(), Quality::hd1080);
    EXPECT_FALSE(s->clickHighlights());
    EXPECT_FALSE(s->autoUpload());
    EXPECT_FALSE(s->openEditorAfterRecording());
    EXPECT_EQ(s->bubbleSize(), BubbleSize::extraLarge);
    EXPECT_EQ(s->bubbleShape(), BubbleShape::heart);
    EXPECT_EQ(s->cameraBackground(), CameraBackground::blur);
    EXPECT_FALSE(s->mirrorCamera());
    EXPECT_EQ(s->bubbleOutline(), "none");
    EXPECT_EQ(s->cameraResolution(), CameraResolution::uhd4k);
    EXPECT_EQ(s->cameraFraming(), CameraFraming::portrait);
}

TEST(AppStateSettings, AnEqualValueIsNeitherStoredNorRunsAnAction) {
    Fixture f;
    auto s = f.make();
    f.sources.screen = ShareableContent{{}, {test::window(5, 500, 500, "t")}};
    // waitFor() runs the event loop until the read has ended, so the lists are complete on the
    // next line.
    QCoro::waitFor(s->refreshSources());
    // The display kind leaves the window unchosen. The switch to the window kind further down
    // relies on this to show that it picks one.
    EXPECT_FALSE(s->windowID());
    SerialQueue::io().drain();
    // With the key gone, a needless write of sourceKind would show up in the file. The drain
    // before it keeps an earlier write from landing after the removal.
    f.settings.remove("sourceKind");
    int changed = 0;
    QObject::connect(s.get(), &PanelState::choicesChanged, [&] { ++changed; });
    // A baseline, so that the checks below see only the calls made from here on.
    const size_t bubbleCalls = f.bubble.calls.size();
    s->setChoices(s->choices());
    // Both ways of changing choices are tried with equal values: the whole set above, a single
    // field here.
    s->editChoices([](PanelChoices& c) { c.sourceKind = SourceKind::display; });
    SerialQueue::io().drain();
    EXPECT_FALSE(f.stored("sourceKind")) << "nothing written for an equal value";
    EXPECT_EQ(changed, 0) << "no change signal for an equal value";
    EXPECT_EQ(f.bubble.calls.size(), bubbleCalls) << "no action for an equal value";

    s->editChoices([](PanelChoices& c) { c.microphoneID = "x"; });
    SerialQueue::io().drain();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(f.stored("microphoneID"), "x");
    EXPECT_FALSE(f.stored("sourceKind")) << "only what changed is written";
    EXPECT_EQ(f.bubble.calls.size(), bubbleCalls) << "the microphone never touches the bubble";

    s->editChoices([](PanelChoices& c) { c.sourceKind = SourceKind::window; });
    EXPECT_EQ(s->windowID(), 5u) << "switching to window picks the first window";
    EXPECT_EQ(changed, 2) << "the picked window comes in the same change";
    SerialQueue::io().drain();
    EXPECT_EQ(f.stored("sourceKind"), "window");
}

TEST(AppStateBubble, ShownWhilePanelVisibleOrTakeRunsInCameraModes) {
    struct Row {
        RecordMode mode;
        bool panel;
        Phase phase;
        const char* expected;
    };
    // The screen mode hides the bubble even during a recording. In the camera modes an idle phase
    // needs the visible panel, while the countdown and finishing phases show the bubble without
    // it.
    const Row rows[] = {
        {RecordMode::screen, true, Phase::recording(), "hide"},
        {RecordMode::screenAndCam, true, Phase::idle(), "show"},
        {RecordMode::screenAndCam, false, Phase::idle(), "hide"},
        {RecordMode::cam, false, Phase::idle(), "hide"},
        {RecordMode::cam, true, Phase::idle(), "show"},
        {RecordMode::cam, false, Phase::countdown(3), "show"},
        {RecordMode::screenAndCam, false, Phase::finishing(), "show"},
    };
    for (const auto& r : rows) {
        Fixture f;
        auto s = f.make();
        s->setPhase(r.phase);
        s->setPanelVisible(r.panel);
        s->editChoices([&](PanelChoices& c) { c.mode = r.mode; });
        // Called outright, because a row may equal the state's starting values. The setters then
        // change nothing and might leave the bubble without a call to check.
        s->updateBubble();
        settle();
        ASSERT_FALSE(f.bubble.calls.empty());
        // Only the last call counts, since the setters before it can pass through states that show
        // or hide the bubble otherwise.
        EXPECT_EQ(f.bubble.calls.back(), r.expected) << toString(r.mode) << " panel " << r.panel;
    }
}

TEST(AppStateBubble, LookAndDeviceComeFromTheSettingsAndRefusalSetsTheErrorLine) {
    Fixture f;
    auto s = f.make();
    s->editChoices([&](PanelChoices& c) { c.cameraID = "cam-1"; });
    s->editChoices([&](PanelChoices& c) { c.mode = RecordMode::cam; });
    s->setPanelVisible(true);
    // Gives the coroutine that shows the bubble time to finish before its arguments are checked.
    settle();
    ASSERT_TRUE(f.bubble.lastLook);
    EXPECT_TRUE(f.bubble.lastLook->camOnly);
    EXPECT_EQ(f.bubble.lastDevice, "cam-1");
    s->editChoices([&](PanelChoices& c) { c.cameraID = ""; });
    settle();
    EXPECT_FALSE(f.bubble.lastDevice) << "empty means the default camera";
    f.bubble.allowed = false;
    // A refusal is noticed only when the bubble is shown again, and a new size is what sets that
    // off here.
    s->editChoices([&](PanelChoices& c) { c.bubbleSize = BubbleSize::large; });
    settle();
    EXPECT_EQ(s->lastError(), std::string(UserText::cameraAccessOff));
    const size_t calls = f.bubble.calls.size();
    s->setPanelVisible(true);
    EXPECT_EQ(f.bubble.calls.size(), calls) << "storing the same visibility does nothing";
}

TEST(AppStateStart, CanStartOnlyWhenIdleWithASource) {
    Fixture f;
    auto s = f.make();
    s->editChoices([&](PanelChoices& c) { c.mode = RecordMode::screen; });
    EXPECT_FALSE(s->canStart()) << "no display chosen";
    f.sources.screen = ShareableContent{{test::display(3, 0, 0, 1920, 1080)}, {}};
    QCoro::waitFor(s->refreshSources());
    // The refresh chooses the first display by itself when none was chosen.
    EXPECT_EQ(s->displayID(), 3u);
    EXPECT_TRUE(s->canStart());
    s->editChoices([&](PanelChoices& c) { c.sourceKind = SourceKind::window; });
    EXPECT_FALSE(s->canStart()) << "no window to record";
    s->editChoices([&](PanelChoices& c) { c.sourceKind = SourceKind::area; });
    EXPECT_TRUE(s->canStart()) << "an area can still be drawn at start";
    s->setPhase(Phase::countdown(3));
    EXPECT_FALSE(s->canStart());
    s->setPhase(Phase::recording());
    EXPECT_FALSE(s->canStart());
    s->setPhase(Phase::idle());
    s->editChoices([&](PanelChoices& c) { c.sourceKind = SourceKind::window; });
    // The window kind still has no window at this point, so a start is possible only because this
    // mode ignores the source.
    s->editChoices([&](PanelChoices& c) { c.mode = RecordMode::cam; });
    EXPECT_TRUE(s->canStart()) << "the camera mode needs no screen source";
}

TEST(AppStateStart, NothingCanStartInAWaylandSession) {
    // Declared first, so it is in place when the state is built and is destroyed after the state.
    const auto session = test::SessionVariables::wayland();
    Fixture f;
    // A display is offered so that a missing source cannot be the reason for the refusal.
    f.sources.screen = ShareableContent{{test::display(3, 0, 0, 1920, 1080)}, {}};
    auto s = f.make();
    EXPECT_TRUE(s->waylandSession());
    QCoro::waitFor(s->refreshSources());
    for (RecordMode mode : allRecordModes()) {
        s->editChoices([&](PanelChoices& c) { c.mode = mode; });
        EXPECT_FALSE(s->canStart()) << toString(mode);
    }
    // The start itself must refuse too, even when the caller has not asked canStart() first.
    s->startRecording();
    EXPECT_FALSE(s->take().startRunning());
    EXPECT_EQ(s->phase(), Phase::idle());
}

namespace {
// Screen reads that answer when the test says, in any order.
class GatedCatalog : public test::FakeSourceCatalog {
public:
    std::vector<ShareableContent> answers;  // the n-th read's answer
    // One timer for each read, in the order of the calls; a read stays suspended until its own
    // timer fires.
    std::vector<std::unique_ptr<QTimer>> gates;
    QCoro::Task<std::optional<ShareableContent>> readScreen() override {
        // Taken before the timer is added, so the first read has index 0. It stays in the
        // coroutine and ties this read to its answer.
        const size_t n = gates.size();
        auto gate = std::make_unique<QTimer>();
        gate->setSingleShot(true);
        // The pointer stays valid when the vector grows, since that moves the unique_ptr and not
        // the timer.
        QTimer* raw = gate.get();
        gates.push_back(std::move(gate));
        // Held until answer() starts it anew at zero (the timer's own
        // awaitable: its private timeout signal would bind a null reference).
        raw->start(std::chrono::hours(24));
        co_await *raw;
        // Looked up when the read resumes, so a test may fill in the answers any time before it
        // calls answer(). A missing entry makes at() throw.
        co_return answers.at(n);
    }
    // Starting a running timer again replaces its 24 hours with zero. The read then resumes from
    // the event loop, not inside this call, so a test has to run the loop afterwards.
    void answer(size_t n) { gates.at(n)->start(0); }
};
}  // namespace

// The window picker reads the windows each time it opens and whenever one
// comes or goes, so reads overlap: an older read that ends last must not
// bring back a list that is no longer true.
TEST(AppStateSources, ALaterReadIsNotUndoneByAnEarlierOneEndingLast) {
    test::TempDir dir;
    test::FileQueueDrain drain;
    SettingsStore settings{dir / "KIVO.conf"};
    GatedCatalog sources;
    test::FakeBubble bubble;
    AppState s(settings, sources, bubble, dir / "KIVO");
    sources.answers = {
        ShareableContent{{}, {test::window(1, 400, 400, "Old", "A")}},
        ShareableContent{{}, {test::window(1, 400, 400, "Old", "A"), test::window(2, 400, 400, "New", "B")}}};
    // Both reads are under way before either is answered; the gate count below confirms it.
    s.refreshWindows();
    s.refreshWindows();
    ASSERT_EQ(sources.gates.size(), 2u);
    // The second read ends first and brings two windows. The first, with its single window, ends
    // afterwards and has to be dropped.
    sources.answer(1);
    ASSERT_TRUE(test::spinUntil([&] { return s.windows().size() == 2; }));
    sources.answer(0);
    ASSERT_TRUE(test::spinUntil([&] { return !sources.gates[0]->isActive(); }));
    // The timer has fired by now. These rounds let the resumed read deliver its old list, so that
    // a wrong overwrite would be seen below.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_EQ(s.windows().size(), 2u) << "the earlier read's list came back";
}

TEST(AppStateSources, FailedReadKeepsTheListsAndAsksForPermission) {
    Fixture f;
    auto s = f.make();
    f.sources.screen = ShareableContent{{test::display(1, 0, 0, 800, 600), test::display(2, 800, 0, 800, 600)}, {}};
    QCoro::waitFor(s->refreshSources());
    // The second display is chosen so that the later fall back to the first is a visible change.
    s->editChoices([&](PanelChoices& c) { c.displayID = 2; });
    // An empty optional is a failed read, unlike an empty ShareableContent, which is a good read
    // that found nothing.
    f.sources.screen.reset();
    QCoro::waitFor(s->refreshSources());
    EXPECT_TRUE(s->needsScreenPermission());
    EXPECT_EQ(s->displays().size(), 2u);
    f.sources.screen = ShareableContent{{test::display(1, 0, 0, 800, 600)}, {}};
    QCoro::waitFor(s->refreshSources());
    EXPECT_FALSE(s->needsScreenPermission());
    EXPECT_EQ(s->displayID(), 1u) << "an unplugged display moves the choice to the first";
}

TEST(AppStateSources, ClosedWindowIsClearedAndReplacedOnlyForTheWindowKind) {
    Fixture f;
    auto s = f.make();
    f.sources.screen = ShareableContent{{}, {test::window(1, 400, 400, "t", "B"), test::window(2, 400, 400, "t", "A")}};
    QCoro::waitFor(s->refreshSources());
    s->editChoices([&](PanelChoices& c) { c.windowID = 1; });
    // Window 1 is gone and was the chosen one, so the next refresh has to clear the choice.
    f.sources.screen = ShareableContent{{}, {test::window(2, 400, 400, "t", "A"), test::window(3, 400, 400, "t", "C")}};
    QCoro::waitFor(s->refreshSources());
    EXPECT_FALSE(s->windowID()) << "display kind leaves a missing window unchosen";
    s->editChoices([&](PanelChoices& c) { c.sourceKind = SourceKind::window; });
    // The window kind needs a window, so the switch takes the first of those left.
    EXPECT_EQ(s->windowID(), 2u);
    // Back to the display kind, so that the next edit changes the kind again. A change of kind
    // alone may pick a window, and the edit must keep that from replacing the given one.
    s->editChoices([&](PanelChoices& c) { c.sourceKind = SourceKind::display; });
    s->editChoices([&](PanelChoices& c) {
        c.sourceKind = SourceKind::window;
        c.windowID = 9;
    });
    EXPECT_EQ(s->windowID(), 9u) << "a window given with the kind is kept, listed or not";
}

TEST(AppStateSources, PanelOpeningReloadsDevices) {
    Fixture f;
    f.sources.cameraList = {{"c1", "Cam"}};
    f.sources.microphoneList = {{"m1", "Mic"}};
    auto s = f.make();
    // The lists are read within this call, so there is no need to settle().
    s->panelDidOpen();
    EXPECT_EQ(s->cameras().size(), 1u);
    EXPECT_EQ(s->microphones().front().name, "Mic");
}

// At launch the device lists wait until the panel is on screen, then are read
// once, however often the panel opened meanwhile; later openings read at once.
TEST(AppStateSources, DeviceReadsHeldUntilThePanelIsOnScreen) {
    Fixture f;
    f.sources.microphoneList = {{"m1", "Mic"}};
    auto s = f.make();
    s->holdDeviceReadsUntilOnScreen();
    s->panelDidOpen();
    s->panelDidOpen();
    EXPECT_TRUE(s->microphones().empty());
    EXPECT_EQ(f.sources.deviceReads, 0);
    s->panelOnScreen();
    EXPECT_EQ(s->microphones().front().name, "Mic");
    EXPECT_EQ(f.sources.deviceReads, 1);
    // Nothing is held back any more, so being told again that the panel is on screen reads
    // nothing.
    s->panelOnScreen();
    EXPECT_EQ(f.sources.deviceReads, 1);
    s->panelDidOpen();
    EXPECT_EQ(f.sources.deviceReads, 2);
}

TEST(AppStateDrawing, AllowedOnlyDuringATakeOutsideTheCameraMode) {
    struct Row {
        Phase phase;
        RecordMode mode;
        bool expected;
    };
    // The first three rows fail by their phase and the fourth by its mode. A paused take still
    // allows drawing.
    const Row rows[] = {
        {Phase::idle(), RecordMode::screen, false},      {Phase::countdown(2), RecordMode::screen, false},
        {Phase::finishing(), RecordMode::screen, false}, {Phase::recording(), RecordMode::cam, false},
        {Phase::recording(), RecordMode::screen, true},  {Phase::paused(), RecordMode::screenAndCam, true},
    };
    for (const auto& r : rows) {
        Fixture f;
        auto s = f.make();
        s->editChoices([&](PanelChoices& c) { c.mode = r.mode; });
        s->setPhase(r.phase);
        // The request may be refused, so the state's flag and the overlay's are both read back;
        // they must agree either way.
        s->setDrawing(true);
        EXPECT_EQ(s->isDrawing(), r.expected);
        EXPECT_EQ(s->overlay().isDrawing(), r.expected);
    }
}

TEST(AppStateDrawing, EscapeInTheOverlayEndsDrawing) {
    Fixture f;
    auto s = f.make();
    s->editChoices([&](PanelChoices& c) { c.mode = RecordMode::screen; });
    s->setPhase(Phase::recording());
    s->setDrawing(true);
    ASSERT_TRUE(s->overlay().onEscape);
    // Called directly in place of a key press, once it is certain that the state has set the
    // callback.
    s->overlay().onEscape();
    EXPECT_FALSE(s->isDrawing());
    EXPECT_FALSE(s->overlay().isDrawing());
}

TEST(AppStateDrawing, ToolReachesTheOverlay) {
    Fixture f;
    auto s = f.make();
    // No take is running here: a tool can be chosen before drawing is allowed.
    s->setDrawTool(DrawTool::highlighter);
    EXPECT_EQ(s->overlay().tool(), DrawTool::highlighter);
}

TEST(AppState, ElapsedCountsTheRunningSegmentOnly) {
    Fixture f;
    auto s = f.make();
    EXPECT_EQ(s->elapsed(1000), 0);
    // Without a start time no segment is running, so only the 12.5 seconds of earlier segments
    // count, whatever the present time.
    s->setElapsedBase(std::nullopt, 12.5);
    EXPECT_EQ(s->elapsed(1000), 12.5);
    s->setElapsedBase(1000, 12.5);
    // 12.5 seconds from before plus 1004 - 1000 of the running segment give 16.5.
    EXPECT_EQ(s->elapsed(1004), 16.5);
    EXPECT_EQ(s->elapsed(990), 12.5) << "a time before the segment counts 0";
}

TEST(AppState, PrivateWindowsListOnlyWhatExists) {
    Fixture f;
    // The bubble reports a window throughout, so the empty list in the screen mode comes from the
    // mode and not from a missing window.
    f.bubble.id = 77;
    auto s = f.make();
    s->editChoices([&](PanelChoices& c) { c.mode = RecordMode::screen; });
    EXPECT_TRUE(s->privateWindowIDs().empty());
    s->editChoices([&](PanelChoices& c) { c.mode = RecordMode::screenAndCam; });
    EXPECT_EQ(s->privateWindowIDs(), std::vector<uint32_t>{77}) << "the bubble is recorded on its own track";
    s->hud().toast("hello");
    const auto ids = s->privateWindowIDs();
    // The toast gives the HUD a window, which is listed ahead of the bubble's.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], s->hud().windowIDs().front());
}

// The panel's windows (the main window and the tray's popup, shown or not)
// stay out of every take, however it was started.
TEST(AppState, PrivateWindowsIncludeThePanelsHosts) {
    Fixture f;
    auto s = f.make();
    s->editChoices([&](PanelChoices& c) { c.mode = RecordMode::screen; });
    QWidget shown;
    (new QVBoxLayout(&shown))->addWidget(new FixedPanel(*s, {}));
    shown.show();
    QWidget popup(nullptr, Qt::Popup | Qt::FramelessWindowHint);  // never shown yet
    (new QVBoxLayout(&popup))->addWidget(new FixedPanel(*s, {}));
    // A visible top-level window without a panel inside, to show that being open is not enough to
    // be listed.
    QWidget other;  // not a panel
    other.show();
    auto ids = s->privateWindowIDs();
    // The order of the hosts is not part of the rule, so both lists are sorted before they are
    // compared.
    std::sort(ids.begin(), ids.end());
    // winId() gives a widget a native window if it has none, so the popup has an id although it
    // was never shown.
    std::vector<uint32_t> hosts{uint32_t(shown.winId()), uint32_t(popup.winId())};
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(ids, hosts);
}

TEST(AppStateArea, OneSelectionAtATimeAndTheResultSwitchesTheSource) {
    Fixture f;
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    // The display takes the geometry of the primary screen, so that a rectangle drawn there can be
    // matched to display 5.
    f.sources.screen = ShareableContent{{test::display(5, g.x(), g.y(), g.width(), g.height())}, {}};
    auto s = f.make();
    // Counts the visible selection views. There is one for each screen, so a second selection
    // opened on top of the first would double the number.
    auto selectors = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<AreaSelectView*>(w) && w->isVisible();
        return n;
    };
    s->selectArea();
    settle();
    s->selectArea();
    settle();
    EXPECT_EQ(selectors(), QGuiApplication::screens().size());
    AreaSelectView* view = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<AreaSelectView*>(w); v && v->isVisible()) view = v;
    ASSERT_TRUE(view);
    // Ends the selection through the view's own callback, in place of a drag with the mouse.
    view->onDone(QRectF(10, 20, 300, 200));
    settle();
    // The result from one view must close the views on all screens.
    EXPECT_EQ(selectors(), 0);
    ASSERT_TRUE(s->area());
    // The area is the display's id followed by the rectangle as drawn: x 10, y 20, 300 wide and
    // 200 high on display 5.
    EXPECT_EQ(*s->area(), (AreaSelection{5, 10, 20, 300, 200}));
    EXPECT_EQ(s->sourceKind(), SourceKind::area);
    SerialQueue::io().drain();
    EXPECT_EQ(f.stored("sourceKind"), "area");
}
