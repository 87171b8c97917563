// The library window end to end on the suite's X display, over three
// generated recordings: the grid, the player, rename, trim and the trash.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <thread>

#include "doubles/Ffmpeg.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "library/LibraryStore.h"
#include "library/ThumbnailCache.h"
#include "model/EditProject.h"
#include "model/ProjectFiles.h"
#include "panels/LibraryGrid.h"
#include "panels/LibraryView.h"
#include "panels/LibraryWindow.h"
#include "panels/PlayerView.h"
#include "panels/RecordingCard.h"
#include "panels/RecordingDetail.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieItem.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

// A 4-second test picture with `audioTracks` tones, each its own track.
void makeMovie(const fs::path& path, int audioTracks) {
    QStringList args{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30"};
    for (int i = 0; i < audioTracks; ++i)
        args << "-f"
             << "lavfi"
             << "-i" << QString("sine=frequency=%1:sample_rate=48000").arg(440 * (i + 1));
    args << "-map"
         << "0:v";
    for (int i = 0; i < audioTracks; ++i) args << "-map" << QString("%1:a").arg(i + 1);
    args << "-t"
         << "4"
         << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-g"
         << "30"
         << "-pix_fmt"
         << "yuv420p";
    if (audioTracks)
        args << "-c:a"
             << "aac";
    args << QString::fromStdString(path.string());
    ASSERT_EQ(test::runFfmpeg(args), "");
}

double seconds(const fs::path& movie) {
    return MediaAsset::open(movie).duration().seconds();
}

void click(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 4.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// A key through the X server, as a user types it (shortcuts included).
void typeKey(const char* key) {
    QProcess xdotool;
    xdotool.start("xdotool", {"key", key});
    ASSERT_TRUE(test::spinUntil([&] { return xdotool.state() == QProcess::NotRunning; }));
}

class LibraryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the X display";
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);  // the trash goes here
        fs::create_directories(library);
        // Oldest first, so the birth times order them.
        for (const char* name : {"KIVO A", "KIVO B", "KIVO C"}) {
            const fs::path movie = library / (std::string(name) + ".mp4");
            makeMovie(movie, 2);
            // Apart on the clock, not a wait: births in one tick would tie.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const fs::path project = ProjectFiles::folder(library / "KIVO C.mp4");
        fs::create_directories(project);
        makeMovie(project / ProjectFiles::cameraFile, 0);
        EditProject::make(4).save(library / "KIVO C.mp4");

        store = std::make_unique<LibraryStore>(library);
        LibraryContext context;
        context.library = store.get();
        context.thumbnails = &cache;
        window = std::make_unique<LibraryWindow>(context);
    }

    LibraryView& view() { return *window->view(); }

    test::TempDir dir;
    fs::path library = dir / "library";
    ThumbnailCache cache{dir / "cache"};
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<LibraryWindow> window;
};

TEST_F(LibraryWindowTest, GridPlayerRenameTrimAndTrash) {
    window->present();
    ASSERT_TRUE(test::spinUntil([&] { return view().grid()->cards().size() == 3; }));
    EXPECT_EQ(window->windowTitle(), "KIVO Library");
    EXPECT_TRUE(view().emptyState()->isHidden());
    EXPECT_FALSE(view().banner()->isHidden());  // nobody signed in

    // Newest first, each with its picture and duration, kept in the cache.
    auto cards = view().grid()->cards();
    std::vector<std::string> names;
    for (auto* c : cards) names.push_back(c->recording().url.stem().string());
    EXPECT_EQ(names, (std::vector<std::string>{"KIVO C", "KIVO B", "KIVO A"}));
    ASSERT_TRUE(test::spinUntil([&] {
        for (auto* c : view().grid()->cards())
            if (!c->hasThumbnail() || !c->duration()) return false;
        return true;
    }));
    EXPECT_NEAR(*cards[0]->duration(), 4, 0.1);
    int cached = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "cache")) ++cached;
    EXPECT_EQ(cached, 3);

    // A card opens its detail; the player gets the movie, then the item with
    // both sound tracks.
    click(cards[0]);
    ASSERT_NE(view().detail(), nullptr);
    EXPECT_EQ(view().title(), "KIVO C");
    EXPECT_EQ(store->selection(), library / "KIVO C.mp4");
    PlayerView* player = view().detail()->playerView();
    ASSERT_TRUE(test::spinUntil([&] { return player->playsMixedItem(); }));
    player->player().play();
    EXPECT_TRUE(test::spinUntil([&] { return player->player().currentTime() > 0.5; }));
    player->player().pause();

    // Rename through the sheet: "/" becomes "-", the detail follows the file.
    view().detail()->beginRename();
    ASSERT_TRUE(view().detail()->renameSheet());
    view().detail()->renameField()->setText("  Demo/take  ");
    view().detail()->renameSheet()->findChild<QPushButton*>("renameConfirm")->click();
    const fs::path renamed = library / "Demo-take.mp4";
    ASSERT_TRUE(test::spinUntil([&] { return view().detail() && view().detail()->recording().url == renamed; }));
    EXPECT_FALSE(fs::exists(library / "KIVO C.mp4"));
    EXPECT_TRUE(fs::exists(ProjectFiles::folder(renamed) / ProjectFiles::cameraFile));
    EXPECT_EQ(view().title(), "Demo-take");

    // Escape ends trimming with nothing changed.
    RecordingDetail* detail = view().detail();
    // The item with the sound mixed in, which resets a trim bar that shows
    // when it comes.
    ASSERT_TRUE(test::spinUntil([&] { return detail->playerView()->playsMixedItem(); }));
    window->activateWindow();
    detail->trim();
    ASSERT_TRUE(detail->playerView()->trimming());
    EXPECT_TRUE(detail->playerView()->trimBar()->isVisible());
    typeKey("Escape");
    EXPECT_TRUE(test::spinUntil([&] { return !detail->playerView()->trimming(); }));
    EXPECT_NEAR(seconds(renamed), 4, 0.1);

    // Return trims to the chosen range; a new detail shows the shorter file,
    // and the camera track and the edit follow.
    detail->trim();
    detail->playerView()->trimBar()->setRange({1, 3});
    typeKey("Return");
    ASSERT_TRUE(test::spinUntil([&] { return store->revision() == 1; }));
    ASSERT_TRUE(test::spinUntil([&] { return view().detail() && view().detail() != detail; }));
    EXPECT_NEAR(seconds(renamed), 2, 0.1);
    EXPECT_NEAR(seconds(ProjectFiles::folder(renamed) / ProjectFiles::cameraFile), 2, 0.1);
    auto edit = EditProject::load(renamed);
    ASSERT_TRUE(edit);
    ASSERT_FALSE(edit->segments.empty());
    EXPECT_NEAR(edit->segments.back().end, 2, 0.05);
    EXPECT_FALSE(view().detail()->working());

    // The trash: confirmed, the file leaves the library for the trash.
    view().detail()->beginDelete();
    ASSERT_TRUE(view().detail()->trashConfirmation());
    view().detail()->trashConfirmation()->findChild<QPushButton*>("moveToTrash")->click();
    ASSERT_TRUE(test::spinUntil([&] { return store->items().size() == 2; }));
    EXPECT_FALSE(fs::exists(renamed));
    EXPECT_TRUE(fs::exists(dir / "data" / "Trash" / "files" / "Demo-take.mp4"));
    // The selection moved to the newest remaining recording, which opens.
    EXPECT_TRUE(test::spinUntil([&] { return view().path() == library / "KIVO B.mp4"; }, 2000));
    ASSERT_TRUE(view().detail());
    EXPECT_EQ(view().detail()->recording().url, library / "KIVO B.mp4");
}

TEST_F(LibraryWindowTest, ShownAgainReusesTheWindowAndRescans) {
    window->present();
    ASSERT_TRUE(test::spinUntil([&] { return view().grid()->cards().size() == 3; }));
    LibraryView* first = &view();
    window->close();
    EXPECT_FALSE(window->isVisible());
    fs::remove(library / "KIVO A.mp4");
    window->present();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(&view(), first);
    EXPECT_TRUE(test::spinUntil([&] { return view().grid()->cards().size() == 2; }));
}

// The item with the sound mixed in comes after the plain one; a range chosen
// on the trim bar meanwhile stays chosen when it takes the plain one's place.
TEST(LibraryPlayer, TheMixedItemKeepsTheChosenTrimRange) {
    test::TempDir dir;
    makeMovie(dir / "two.mp4", 2);
    PlayerView view(dir / "two.mp4", MediaPlayer::Options{});
    std::optional<TrimBar::Range> kept;
    // The plain item is in place first; the mixed one is posted after it.
    QObject::connect(&view, &PlayerView::itemReady, &view, [&](bool failed) {
        ASSERT_FALSE(failed);
        ASSERT_TRUE(view.beginTrimming([&](std::optional<TrimBar::Range> r) { kept = r; }));
        view.trimBar()->setRange({1, 3});
    });
    ASSERT_TRUE(test::spinUntil([&] { return view.playsMixedItem(); }));
    ASSERT_TRUE(view.trimming());
    EXPECT_NEAR(view.trimBar()->range().start, 1, 1e-9);
    EXPECT_NEAR(view.trimBar()->range().end, 3, 1e-9);
}

TEST(LibraryPlayer, MixedItemOnlyForTwoOrMoreSoundTracksWithAPicture) {
    test::TempDir dir;
    makeMovie(dir / "two.mp4", 2);
    makeMovie(dir / "one.mp4", 1);
    ASSERT_EQ(test::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440", "-f", "lavfi", "-i", "sine=frequency=880",
                               "-map", "0:a", "-map", "1:a", "-t", "2", "-c:a", "aac",
                               QString::fromStdString((dir / "sound.m4a").string())}),
              "");
    std::ofstream(dir / "broken.mp4") << "no movie";

    auto mixed = PlayerView::mixedItem(dir / "two.mp4");
    ASSERT_TRUE(mixed);
    EXPECT_NEAR(mixed->duration().seconds(), 4, 0.1);
    // Both tones are in its sound: it carries more energy than one alone.
    auto energy = [](const PlayerItem& item) {
        auto reader = item.makeReader(MediaTime(1, 1), PlayerItem::Stream::audio);
        double sum = 0;
        std::size_t n = 0;
        for (int i = 0; i < 5 && reader; ++i)
            if (auto sound = reader->nextAudio())
                for (float v : sound->samples) sum += double(v) * v, ++n;
        return n ? sum / double(n) : 0.0;
    };
    const double single = energy(*MovieItem::open(dir / "one.mp4"));
    ASSERT_GT(single, 0);
    EXPECT_GT(energy(*mixed), 1.6 * single);  // two equal tones: twice the energy
    auto pictures = mixed->makeReader(MediaTime::zero(), PlayerItem::Stream::video);
    ASSERT_TRUE(pictures);
    auto frame = pictures->nextVideoFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 320);
    EXPECT_EQ(frame->height, 240);

    EXPECT_FALSE(PlayerView::mixedItem(dir / "one.mp4"));
    EXPECT_FALSE(PlayerView::mixedItem(dir / "sound.m4a"));
    EXPECT_FALSE(PlayerView::mixedItem(dir / "broken.mp4"));
    EXPECT_FALSE(PlayerView::mixedItem(dir / "missing.mp4"));
}

}  // namespace
}  // namespace kivo
