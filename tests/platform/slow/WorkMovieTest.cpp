// The work movie's way into the library: its finalisation, the leftovers of
// one cut off, and a take finished before the kill.
#include "platform/media/WorkMovie.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "doubles/FakeDesktop.h"
#include "doubles/TempDir.h"
#include "platform/AtomicFile.h"
#include "platform/RecorderError.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/Remuxer.h"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// One second of picture and sound. Another source changes the picture but keeps size and length,
// which gives takes that differ only in content. A failed ASSERT in here ends the helper, not the
// calling test.
void makeWorkMovie(const fs::path& file, const std::string& source = "testsrc") {
    ASSERT_EQ(test::runCommand("ffmpeg -loglevel error -f lavfi -i " + source +
                               "=size=64x36:d=1 -f lavfi -i sine=d=1 -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
                               file.string() + "'"),
              0);
}

}  // namespace

TEST(WorkMovieFinalize, RemovesTheWorkMovieAndNeverReplacesAnotherFile) {
    test::TempDir dir;
    fs::path work = dir / ".A.recording.mov", final = dir / "A.mp4";
    ASSERT_EQ(
        test::runCommand("ffmpeg -loglevel error -f lavfi -i testsrc=size=64x36:d=1 -c:v libx264 -pix_fmt yuv420p '" +
                         work.string() + "'"),
        0);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // finalisation looks.
    std::ofstream(final) << "another recording";
    // After this failure, with true as the third argument, the work movie keeps its own name. The
    // failed export in the next test is called without it and leaves the movie as B.mov.
    EXPECT_ANY_THROW(WorkMovie::finalizeNow(work, final, true));
    EXPECT_EQ(AtomicFile::read(final), "another recording");
    EXPECT_TRUE(fs::exists(work)) << "kept for another try";

    fs::remove(final);
    WorkMovie::finalizeNow(work, final);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_NEAR(MediaAsset::open(final).duration().seconds(), 1.0, 0.05);
    // Neither the refused attempt nor the successful one may leave its temporary export file
    // behind.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".finalizing-"), std::string::npos);
}

TEST(WorkMovieFinalize, FailedExportKeepsTheMovieAsMovAndTouchesNothingElse) {
    test::TempDir dir;
    fs::path work = dir / ".B.recording.mov", final = dir / "B.mp4";
    // Raw pictures open fine but have no place in an MP4 file.
    ASSERT_EQ(
        test::runCommand("ffmpeg -loglevel error -f lavfi -i testsrc=size=64x36:d=1 -c:v rawvideo -pix_fmt bgra '" +
                         work.string() + "'"),
        0);
    std::ofstream(final) << "old";
    EXPECT_ANY_THROW(WorkMovie::finalizeNow(work, final));
    // The recording survives under a visible name, in a container that can hold raw pictures.
    EXPECT_TRUE(fs::exists(dir / "B.mov"));
    EXPECT_FALSE(fs::exists(work));
    std::ifstream in(final);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".finalizing-"), std::string::npos);
}

TEST(WorkMovieFinalize, MissingWorkMovieChangesNothing) {
    test::TempDir dir;
    try {
        WorkMovie::finalizeNow(dir / ".C.recording.mov", dir / "C.mp4");
        FAIL();
    } catch (const RecorderError& e) {
        EXPECT_STREQ(e.what(), "The video file couldn't be written: couldn't prepare the recording");
    }
    // An empty folder shows that neither the target nor a temporary export file was created before
    // the error.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(WorkMovieFinalize, AFinishedMovieIsKnownByItsSamples) {
    test::TempDir dir;
    const fs::path work = dir / ".D.recording.mov";
    makeWorkMovie(work);
    // Finalising removes its source, so a copy is used up and the work movie stays for the
    // comparison. That is the state after a kill between finishing the MP4 and removing the work
    // movie.
    const fs::path copy = dir / "copy.mov";
    fs::copy_file(work, copy);
    WorkMovie::finalizeNow(copy, dir / "D.mp4");
    EXPECT_TRUE(WorkMovie::isFinishedAs(work, dir / "D.mp4"));

    // Another take of the same length and size, a text file, nothing at all.
    makeWorkMovie(dir / ".E.recording.mov", "smptebars");
    WorkMovie::finalizeNow(dir / ".E.recording.mov", dir / "E.mp4");
    std::ofstream(dir / "F.mp4") << "another recording";
    // A file that isn't a movie and one that doesn't exist must both give false, not an exception.
    for (const char* other : {"E.mp4", "F.mp4", "G.mp4"})
        EXPECT_FALSE(WorkMovie::isFinishedAs(work, dir / other)) << other;
    // A copy of a part of the take is not the take.
    Remuxer::remux(work, dir / "H.mp4", TimeRange(MediaTime::zero(), MediaTime::fromSeconds(0.5)));
    // All samples of H come from this take, so finding them there isn't enough: they must also be
    // complete.
    EXPECT_FALSE(WorkMovie::isFinishedAs(work, dir / "H.mp4"));
}

TEST(WorkMovieFinalize, OnlyAbandonedExportTargetsAreRemoved) {
    test::TempDir dir;
    // These two names have the full form, prefix, UUID and .mp4. The other three each break it in
    // one place or more and must stay even though nobody holds them.
    const std::string target = ".finalizing-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.mp4";
    const std::string held = ".finalizing-00000000-1111-2222-3333-444444444444.mp4";
    for (const std::string& name : {target, held, std::string(".finalizing-notauuid.mp4"), std::string("Take.mp4"),
                                    std::string(".finalizing-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.mp4.mov")})
        std::ofstream(dir / name) << "movie";
    // A finalisation still running (here or in another process) holds its target.
    const int fd = ::open((dir / held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A flock belongs to the open file description, so opening the same file a second time
    // conflicts with it even within one process. That lets the test play the other finalisation
    // itself.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    EXPECT_TRUE(WorkMovie::removeAbandonedTarget(dir / target));
    EXPECT_FALSE(fs::exists(dir / target));
    EXPECT_FALSE(WorkMovie::removeAbandonedTarget(dir / held));
    EXPECT_TRUE(fs::exists(dir / held));
    for (const char* other :
         {".finalizing-notauuid.mp4", "Take.mp4", ".finalizing-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.mp4.mov"}) {
        EXPECT_FALSE(WorkMovie::removeAbandonedTarget(dir / other)) << other;
        EXPECT_TRUE(fs::exists(dir / other)) << other;
    }
    ::close(fd);
    // Closing the descriptor dropped the lock, so the same file that was refused above can now go.
    EXPECT_TRUE(WorkMovie::removeAbandonedTarget(dir / held)) << "released with its finalisation";
}
