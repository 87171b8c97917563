// The account groups of "--selftest" run end to end: the real binary, the
// desktop keyring and the stand-in backend.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "MediaFixtures.h"
#include "doubles/StandIn.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/Keychain.h"

using namespace kivo;

namespace {

class SelfTestGroups : public ::testing::Test {
protected:
    void SetUp() override {
        Keychain probe("com.brasko.kivo.auth.probe", Keychain::secretService());
        try {
            // An entry that does not exist is a normal answer and not a ReadError, so this fails
            // only when the service itself cannot be read.
            test::wait(probe.readInBackground("probe"));
        } catch (const Keychain::ReadError&) {
            // Under the harness a missing service is a failure; a skip there would let the whole
            // group drop out unnoticed.
            if (std::getenv("KIVO_IN_SESSION")) FAIL() << "secret service did not answer under the test harness";
            GTEST_SKIP() << "no secret service answers on this session bus (run under tests/scripts/run-tests.sh)";
        }
    }

    // Runs the binary; gives its exit code and what it printed.
    std::pair<int, std::string> selftest(const QStringList& arguments, bool passwordInEnvironment = true) {
        QProcess process;
        // Starts from the parent's environment so that the child still finds the session bus, and
        // with it the keyring.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KIVO_BACKEND_URL", QString::fromStdString(server.base()));
        env.insert("KIVO_STORAGE_URL", QString::fromStdString(server.base()));
        env.insert("KIVO_ANON_KEY", test::StandIn::anonKey);
        env.insert("KIVO_TEST_DIR", QString::fromStdString(dir.path().string()));
        if (passwordInEnvironment) env.insert("KIVO_TEST_PASSWORD", test::StandIn::password);
        process.setProcessEnvironment(env);
        // Both output streams end up in one text, so a test can search it without knowing which
        // stream a line went to.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(KIVO_BINARY, QStringList{"--selftest"} + arguments);
        // The limit is ten minutes. A timeout is recorded as a failure, but the function still
        // returns what was printed, which the callers add to their messages.
        EXPECT_TRUE(process.waitForFinished(600000));
        return {process.exitCode(), process.readAll().toStdString()};
    }

    std::string writeFile(int64_t size) {
        std::string bytes(static_cast<size_t>(size), '\0');
        // Each byte depends on its index: byte 0 is 0, byte 1 is 324027 mod 256 = 187. Data
        // shifted by a few bytes would therefore change the hash, which a file of one repeated
        // byte could not show.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        auto path = dir / "movie.mp4";
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Taken from the bytes in memory, and replaced on each call, so it belongs to the file
        // written last.
        sha256 = QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
                     .toHex()
                     .toStdString();
        return path.string();
    }

    // A short movie with sound, as a recording of the library would be.
    std::filesystem::path pipelineMovie() {
        auto movie = dir / "Pipeline movie.mp4";
        test::run(
            "ffmpeg -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=2 -f lavfi -i sine=duration=2 "
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" +
            movie.string() + "'");
        return movie;
    }

    test::StandIn server;
    test::TempDir dir;
    std::string sha256;
};

}  // namespace

// The exit code alone would not show that the group ran, so its own lines are looked for too.
TEST_F(SelfTestGroups, KeychainGroupPasses) {
    auto [code, output] = selftest({"keychain"});
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("  ok   writes apply in order"), std::string::npos) << output;
    EXPECT_NE(output.find("PASS keychain"), std::string::npos) << output;
}

TEST_F(SelfTestGroups, TusGroupResumesAndTheObjectArrivesWhole) {
    // 7340155 bytes: a first chunk of 6 MiB (6291456) leaves 1048699 for a second one, so there is
    // a point midway at which to interrupt.
    const auto movie = writeFile(7 * 1024 * 1024 + 123);
    auto [code, output] = selftest({"tus", test::StandIn::email, QString::fromStdString(movie)});
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("  ok   finished"), std::string::npos) << output;
    EXPECT_NE(output.find("PASS tus"), std::string::npos) << output;

    // The group removes its object at the end, so the hash is compared on the server's list of
    // deleted objects, and the live list has to be empty.
    auto deleted = server.state()["deleted"];
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted.begin().value()["sha256"], sha256);
    EXPECT_TRUE(server.state()["objects"].empty());
    // Signed out at the end: no refresh token is left in the test keyring.
    Keychain testService("com.brasko.kivo.auth.selftest", Keychain::secretService());
    EXPECT_EQ(test::wait(testService.readInBackground("refresh_token")), std::nullopt);
}

TEST_F(SelfTestGroups, TusGroupKeepsTheOldCommandLineForm) {
    // One byte over 6 MiB is the smallest file that still needs a second chunk.
    const auto movie = writeFile(6 * 1024 * 1024 + 1);
    auto [code, output] =
        selftest({"tus", test::StandIn::email, test::StandIn::password, QString::fromStdString(movie)}, false);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("PASS tus"), std::string::npos) << output;
}

TEST_F(SelfTestGroups, TusGroupFailsWhenTheFileFitsOneChunk) {
    // Exactly 6 MiB goes up in one chunk, so the interruption comes at 1.0, when nothing is left
    // to resume, and the group must report that as a failure.
    const auto movie = writeFile(6 * 1024 * 1024);
    auto [code, output] = selftest({"tus", test::StandIn::email, QString::fromStdString(movie)});
    EXPECT_EQ(code, 1);
    EXPECT_NE(output.find("interrupted at 1.0 of upload http://127.0.0.1:"), std::string::npos) << output;
    EXPECT_NE(output.find("  FAIL upload was interrupted mid-way (file needs to be over 6 MB)"), std::string::npos)
        << output;
}

TEST_F(SelfTestGroups, TusGroupWithoutAnyPasswordSaysWhereToGiveIt) {
    // Ten bytes are enough, because the run must end before any sign-in request, as the zero count
    // below confirms.
    const auto movie = writeFile(10);
    auto [code, output] = selftest({"tus", test::StandIn::email, QString::fromStdString(movie)}, false);
    EXPECT_EQ(code, 1);
    EXPECT_NE(output.find("KIVO_TEST_PASSWORD"), std::string::npos) << output;
    EXPECT_EQ(server.count("token-password"), 0);
}

TEST_F(SelfTestGroups, PipelineGroupUploadsThroughTheQueueAndCopiesTheLink) {
    const auto movie = pipelineMovie();
    auto [code, output] = selftest({"pipeline", test::StandIn::email, QString::fromStdString(movie.string())});
    EXPECT_EQ(code, 0) << output;
    for (const char* line : {"  ok   upload ready", "  ok   link reported as soon as the row existed",
                             "  ok   link on the clipboard", "PASS pipeline"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    const auto state = server.state();
    ASSERT_EQ(state["rows"].size(), 1u);
    const auto row = state["rows"].begin().value();
    EXPECT_EQ(row["status"], "ready");
    EXPECT_NE(output.find(" ready http"), std::string::npos) << output;
    // The slug is followed directly by the line break and the record line, so a cut or lengthened
    // link would not match.
    EXPECT_NE(output.find("/v/" + row["slug"].get<std::string>() + "\nrecord: state=ready"), std::string::npos)
        << output;
    EXPECT_TRUE(std::filesystem::exists(dir / "KIVO" / "Pipeline movie.mp4")) << "the working copy stays";
    Keychain testService("com.brasko.kivo.auth.selftest", Keychain::secretService());
    EXPECT_EQ(test::wait(testService.readInBackground("refresh_token")), std::nullopt);
}

// The first chunk's connection breaks: the upload goes on within the same
// attempt from what the server kept, and the group passes.
TEST_F(SelfTestGroups, PipelineGroupPassesWhenTheFirstChunksConnectionDrops) {
    const auto movie = pipelineMovie();
    // The copy has to be larger than 20000 bytes, or the connection would not break in the middle
    // of the chunk.
    server.fault({{"route", "tus-patch"}, {"drop_after", 20'000}});
    auto [code, output] = selftest({"pipeline", test::StandIn::email, QString::fromStdString(movie.string())});
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("PASS pipeline"), std::string::npos) << output;
    EXPECT_EQ(output.find(" failed "), std::string::npos) << output;
    // One HEAD request asks how much the server kept, and the second PATCH starts at that offset,
    // 20000, instead of at 0. The header is compared as text.
    EXPECT_EQ(server.count("tus-head"), 1);
    const auto patches = server.requests("tus-patch");
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[1]["headers"]["upload-offset"], "20000");
}
