// Recovery of killed takes from real work movies made with the ffmpeg CLI.
#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>

#include <qcoro/qcorotask.h>

#include "doubles/TempDir.h"
#include "library/Recovery.h"
#include "library/TakeFiles.h"
#include "model/EventLog.h"
#include "model/ProjectFiles.h"
#include "model/RawEvent.h"
#include "platform/AtomicFile.h"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

void makeMovie(const fs::path& file) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-t", "1", "-c:v",
                            "libx264", "-pix_fmt", "yuv420p", "-f", "mov", QString::fromStdString(file.string())});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

// The partial files a take leaves: timing from host second 10, one move.
void writePartials(const fs::path& project) {
    fs::create_directories(project);
    TakeFiles::saveTiming({10.0, {}, {}}, {}, project);
    RawEvent e;
    e.host = 10.5;
    e.type = EventLog::Event::Kind::move;
    e.x = 3;
    e.y = 4;
    std::ofstream(project / ProjectFiles::eventsPartialFile) << e.encoded() << "\n";
}

struct Pass {
    int recovered = 0;
    std::vector<QString> toasts;
};

Pass recover(const fs::path& folder) {
    Pass pass;
    Recovery recovery(folder, {{}, {}, [&](const QString& text) { pass.toasts.push_back(text); }});
    pass.recovered = QCoro::waitFor(recovery.run());
    return pass;
}

}  // namespace

TEST(RecoveryMedia, AnotherRecordingOfTheSameNameIsNeverReplaced) {
    test::TempDir dir;
    std::ofstream(dir / "Take.mp4") << "another recording";
    fs::create_directories(dir / "Take.kivo");
    std::ofstream(dir / "Take.kivo" / "project.json") << "{}";
    makeMovie(dir / ".Take.recording.mov");
    writePartials(dir / "Take.kivo");

    EXPECT_EQ(recover(dir.path()).recovered, 1);
    EXPECT_EQ(AtomicFile::read(dir / "Take.mp4"), "another recording");
    EXPECT_EQ(AtomicFile::read(dir / "Take.kivo" / "project.json"), "{}");
    EXPECT_TRUE(fs::exists(dir / "Take 2.mp4"));
    EXPECT_FALSE(fs::exists(dir / ".Take.recording.mov"));
    auto log = EventLog::load(dir / "Take 2.kivo" / ProjectFiles::eventsFile);
    ASSERT_TRUE(log) << "the take's log went with it";
    EXPECT_EQ(log->events.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "Take.kivo" / ProjectFiles::eventsPartialFile));
}

TEST(RecoveryMedia, HiddenNamesRecoverVisible) {
    test::TempDir dir;
    const std::pair<const char*, const char*> rows[] = {
        {"..recording.mov", "Recovered recording.mp4"},
        {"...notes.recording.mov", "notes.mp4"},
    };
    for (auto [work, final] : rows) makeMovie(dir / work);
    EXPECT_EQ(recover(dir.path()).recovered, 2);
    for (auto [work, final] : rows) {
        EXPECT_TRUE(fs::exists(dir / final)) << final;
        EXPECT_FALSE(fs::exists(dir / work)) << work;
    }
    EXPECT_FALSE(fs::exists(dir / ".mp4"));
}

TEST(RecoveryMedia, FinishedMovieWithPartialFilesGetsItsLog) {
    test::TempDir dir;
    makeMovie(dir / "Done.mp4");
    writePartials(dir / "Done.kivo");
    EXPECT_EQ(recover(dir.path()).recovered, 0) << "the movie itself was there";
    auto log = EventLog::load(dir / "Done.kivo" / ProjectFiles::eventsFile);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->events.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "Done.kivo" / ProjectFiles::timingPartialFile));
}

TEST(RecoveryMedia, WorkMovieThatCannotBeFinishedStaysAndTheUserIsToldOnce) {
    test::TempDir dir;
    std::ofstream(dir / ".Broken.recording.mov") << "not a movie at all";
    writePartials(dir / "Broken.kivo");
    auto first = recover(dir.path());
    EXPECT_EQ(first.recovered, 0);
    ASSERT_EQ(first.toasts.size(), 1u);
    EXPECT_TRUE(first.toasts[0].contains(".Broken.recording.mov")) << first.toasts[0].toStdString();
    EXPECT_TRUE(first.toasts[0].contains(QString::fromStdString(dir.path().string())));
    EXPECT_EQ(AtomicFile::read(dir / ".Broken.recording.mov"), "not a movie at all");
    EXPECT_FALSE(fs::exists(dir / "Broken.mov")) << "nothing broken in the library";
    EXPECT_FALSE(fs::exists(dir / "Broken.mp4"));
    EXPECT_TRUE(fs::exists(dir / "Broken.kivo" / ProjectFiles::eventsPartialFile));

    auto again = recover(dir.path());
    EXPECT_TRUE(again.toasts.empty()) << "told once";
    EXPECT_TRUE(fs::exists(dir / ".Broken.recording.mov"));
}
