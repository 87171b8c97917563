// The self-test groups of the upload preparation, run as a user would: the
// real binary on generated movies.
#include <gtest/gtest.h>

#include <QProcess>

#include "MediaFixtures.h"
#include "doubles/TempDir.h"

namespace {

std::pair<int, std::string> selftest(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(KIVO_BINARY, QStringList{"--selftest"} + arguments);
    EXPECT_TRUE(process.waitForFinished(600000));
    return {process.exitCode(), process.readAll().toStdString()};
}

TEST(UploadGroups, LogicIsTheDefaultGroupAndPasses) {
    auto [code, output] = selftest({});
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("WEBVTT\n\n1\n00:00:00.200 --> 00:00:00.900\nHello everyone.\n"), std::string::npos);
    EXPECT_NE(output.find("  ok   1080p: → 1662×1080"), std::string::npos) << output;
    EXPECT_NE(output.find("PASS logic"), std::string::npos) << output;
}

TEST(UploadGroups, TranscodeMakesEveryProfileAndTranscribeHearsTheSpeech) {
    kivo::test::TempDir dir;
    // Each profile converts the whole movie: a short one, larger than the
    // 720p box so that one is scaled down.
    const auto movie = dir / "master.mp4";
    kivo::test::makeMovie(movie, 1440, 810, 1);
    auto [code, output] =
        selftest({"transcode", QString::fromStdString(movie.string()), QString::fromStdString((dir / "out").string())});
    EXPECT_EQ(code, 0) << output;
    for (const char* line :
         {"master: 1440x810, 1.0 s", "720p: 1280x720", "  ok   4K: moov before mdat (faststart)", "PASS transcode"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "upload-uhd4k.mp4"));

    // The speech needs its length, not a large picture.
    const auto speech = dir / "speech.mp4";
    kivo::test::makeMovie(speech, 320, 240, 5, "Hello everyone. Today we are looking at the dashboard.");
    auto [heard, said] = selftest({"transcribe", QString::fromStdString(speech.string())});
    EXPECT_EQ(heard, 0) << said;
    EXPECT_NE(said.find("title: -\nsummary: -\nWEBVTT"), std::string::npos) << said;
    EXPECT_NE(said.find("PASS transcribe"), std::string::npos) << said;

    const auto silent = dir / "silent.mp4";
    kivo::test::makeMovie(silent, 320, 240, 1, {}, false);
    auto [none, nothing] = selftest({"transcribe", QString::fromStdString(silent.string())});
    EXPECT_EQ(none, 1);
    EXPECT_NE(nothing.find("transcript: -\ntitle: -\nsummary: -\nno captions\nFAIL transcribe"), std::string::npos)
        << nothing;
}

}  // namespace
