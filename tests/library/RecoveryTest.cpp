/*
 * Checks the decisions recovery makes before it repairs a take: which hidden files are work
 * movies, which names their audio tracks get, and that a folder without such files causes no
 * activity. The last test covers the saved timing file, which also carries the audio track names
 * that recovery prefers over a guess from the track count.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <qcoro/qcorotask.h>

#include "doubles/TempDir.h"
#include "library/Recovery.h"
#include "library/TakeFiles.h"
#include "model/RecordingTiming.h"

using namespace kivo;

TEST(Recovery, WorkMovieNamesGiveTheirBaseName) {
    // The name is what stands between the leading dot and “.recording.mov”. In the last row
    // nothing is left between them, as one dot can't serve as both.
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {".KIVO 2025-03-01 at 09.15.00.recording.mov", "KIVO 2025-03-01 at 09.15.00"},
        {".a.recording.mov", "a"},
        {"a.recording.mov", std::nullopt},     // not hidden
        {".a.recording.mp4", std::nullopt},    // another ending
        {".finalizing-AB.mp4", std::nullopt},  // another hidden file
        {".recording.mov", std::nullopt},
    };
    for (const auto& [name, base] : rows) EXPECT_EQ(Recovery::baseName(name), base) << name;
}

TEST(Recovery, AudioTrackNamesComeFromTheTakeWhenTheyFitTheMovie) {
    using Names = std::vector<std::string>;
    // Saved names are used when there are as many as the movie has tracks, so a lone track can be
    // either kind.
    EXPECT_EQ(Recovery::audioTrackNames(Names{"mic"}, 1), Names{"mic"});
    EXPECT_EQ(Recovery::audioTrackNames(Names{"system"}, 1), Names{"system"});
    EXPECT_EQ(Recovery::audioTrackNames(Names{"system", "mic"}, 2), (Names{"system", "mic"}));
    // Names that do not fit the movie, or none saved: by the track count.
    EXPECT_EQ(Recovery::audioTrackNames(Names{"mic"}, 2), (Names{"system", "mic"}));
    EXPECT_EQ(Recovery::audioTrackNames(std::nullopt, 2), (Names{"system", "mic"}));
    // One track without a saved name could be either source, so it gets no name instead of a
    // guessed one.
    EXPECT_EQ(Recovery::audioTrackNames(std::nullopt, 1), Names{});
    EXPECT_EQ(Recovery::audioTrackNames(Names{}, 0), Names{});
}

TEST(Recovery, NothingToDoInAnEmptyOrMissingFolder) {
    test::TempDir dir;
    // A finished movie, a hidden file with another ending and a work ending without the leading
    // dot: none is a take to recover.
    std::ofstream(dir / "Take.mp4") << "x";
    std::ofstream(dir / ".hidden.mov") << "x";
    std::ofstream(dir / "plain.recording.mov") << "x";
    for (const auto& folder : {dir.path(), dir / "missing"}) {
        int reloads = 0, toasts = 0;
        Recovery recovery(folder, {{}, [&] { ++reloads; }, [&](const QString&) { ++toasts; }});
        // With nothing recovered, run() returns 0 and neither reloads the library nor shows a
        // message.
        EXPECT_EQ(QCoro::waitFor(recovery.run()), 0);
        EXPECT_EQ(reloads, 0);
        EXPECT_EQ(toasts, 0);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "plain.recording.mov"));
}

TEST(TakeFiles, AudioTrackNamesRideAlongTheTimingUnseenByItsReaders) {
    test::TempDir dir;
    RecordingTiming timing;
    timing.start = 12.5;
    timing.gaps = {{13.0, 14.0}};
    // Names and timing share one JSON file. Each reader takes its own part, so the timing decodes
    // to the same value as if no names were there.
    TakeFiles::saveTiming(timing, {"mic"}, dir.path());
    EXPECT_EQ(TakeFiles::savedAudioTracks(dir.path()), std::vector<std::string>{"mic"});
    std::ifstream in(dir / "timing.partial.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(RecordingTiming::decode(text), timing);

    // Valid JSON whose names are a string and not a list gives no value, as do broken JSON and a
    // missing folder. The temporary stream closes at the end of the statement, so the text is on
    // disk before it is read.
    std::ofstream(dir / "timing.partial.json") << R"({"gaps":[],"audioTracks":"mic"})";
    EXPECT_FALSE(TakeFiles::savedAudioTracks(dir.path()));
    std::ofstream(dir / "timing.partial.json") << "{broken";
    EXPECT_FALSE(TakeFiles::savedAudioTracks(dir.path()));
    EXPECT_FALSE(TakeFiles::savedAudioTracks(dir / "missing"));
}
