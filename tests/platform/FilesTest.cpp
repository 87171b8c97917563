/*
 * Checks whole-file writing and reading, the sentences users get for file errors, strict JSON
 * reading, and the shortening of file names. A failed write throws a FileError with the path and
 * an error code, and PlainFileError turns that code into the user's sentence. A writer passed as
 * third argument to AtomicFile::write brings on full disks, failed syncs and short writes. The
 * file tests work in a temporary folder of their own, so leftovers can be counted.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "doubles/FailingFileWriter.h"
#include "doubles/TempDir.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/Json.h"
#include "platform/PlainFileError.h"

using namespace kivo;

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
    test::TempDir dir;
    auto file = dir / "a.json";
    AtomicFile::write(file, "first");
    AtomicFile::write(file, "second, longer");
    EXPECT_EQ(AtomicFile::read(file), "second, longer");
    // Any entry beyond the target would be a temporary file that outlived its write.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, NewFilesTakeTheModeThatTheUmaskAllows) {
    test::TempDir dir;
    auto file = dir / "mode.json";
    AtomicFile::write(file, "x");
    // The umask can only be read by setting it, so it is put back at once. It belongs to the whole
    // process: a file made by another thread between the two calls would get an unmasked mode.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // With a umask of 022 this expects 0644. A temporary file made by mkstemp starts out as 0600
    // and would fail here unless its mode were widened.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// Failures come from a writer that fails on purpose, not from folder
// permissions, which root (and so the CI) ignores.
TEST(AtomicFile, FailureKeepsOldContentAndSaysWhere) {
    struct Row {
        const char* what;
        // How much the writer takes before it fails with error. SIZE_MAX is never reached, which
        // leaves the sync as the failing step.
        std::size_t bytesBeforeFailure;
        int error;
        // The errno value the sync fails with, or 0 in the rows where the write fails first.
        int syncError;
        const char* reason;
        const char* plain;  // what the user is told
    };
    const char* full = "The disk is full. Free some space and try again.";
    const char* broken = "The disk reported an error while writing.";
    const Row rows[] = {
        {"disk full before the first byte", 0, ENOSPC, 0, "No space left on device", full},
        {"disk full part way", 5, ENOSPC, 0, "No space left on device", full},
        {"input/output error part way", 9, EIO, 0, "Input/output error", broken},
        {"every byte in, the sync fails", SIZE_MAX, 0, EIO, "Input/output error", broken},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        auto file = dir / "keep.json";
        AtomicFile::write(file, "old content");
        test::FailingFileWriter writer;
        writer.bytesBeforeFailure = row.bytesBeforeFailure;
        writer.error = row.error;
        writer.syncError = row.syncError;
        try {
            AtomicFile::write(file, "new content, longer than the old", writer);
            ADD_FAILURE() << "the failed write reported success";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << e.what();
            // Exactly one of the two errors is set in each row. Comparing error codes compares
            // their categories too, so the same number under the system category would not match.
            EXPECT_EQ(e.code(), std::error_code(row.error ? row.error : row.syncError, std::generic_category()));
            EXPECT_EQ(PlainFileError::sentence(e.code()), row.plain);
        }
        EXPECT_EQ(AtomicFile::read(file), "old content");
        std::vector<std::string> left;
        for (auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"keep.json"}) << "a temporary file stayed behind";
    }
    // The parent folder doesn't exist, and write() reports that instead of creating it.
    test::TempDir dir;
    try {
        AtomicFile::write(dir / "missing/folder/x.json", "x");
        ADD_FAILURE() << "a write into a missing folder reported success";
    } catch (const FileError& e) {
        EXPECT_EQ(PlainFileError::sentence(e.code()), "The folder it belongs in is gone.");
    }
    // Reading a missing file doesn't throw; it gives an empty result that callers have to test
    // for.
    EXPECT_FALSE(AtomicFile::read(dir / "nothing.json"));
}

// Short writes are carried on until every byte is in.
TEST(AtomicFile, ShortWritesStillWriteEverything) {
    test::TempDir dir;
    test::FailingFileWriter writer;
    // At 3 bytes a call, 1000 bytes take 334 calls, the last for a single byte.
    writer.bytesPerCall = 3;
    const std::string text(1000, 'k');
    AtomicFile::write(dir / "short.json", text, writer);
    EXPECT_EQ(AtomicFile::read(dir / "short.json"), text);
}

TEST(AtomicFile, ReadsOnlyRegularFilesAndNeverWaits) {
    test::TempDir dir;
    const auto pipe = dir / "project.json";
    // Opening a pipe for reading normally waits until a writer opens it, and /dev/zero never comes
    // to an end, so a plain open and read would hang on the one and run on without limit on the
    // other.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder.json");
    for (const auto& path : {pipe, dir / "folder.json", std::filesystem::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        // The read runs on its own thread so that a hang shows up as a failure after 3 seconds. A
        // future from std::async waits for its thread when destroyed, so a stuck reader has to be
        // released before the loop body ends.
        auto reading = std::async(std::launch::async, [path] { return AtomicFile::read(path); });
        if (reading.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            ADD_FAILURE() << "the read blocks";
            // Let a blocked reader go so the test can end.
            int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            // Opening the writing end wakes a reader stuck in open, and closing it again gives
            // that reader the end of the file. O_NONBLOCK keeps this open from waiting in turn
            // when there is no reader.
            if (fd >= 0) ::close(fd);
        }
        EXPECT_FALSE(reading.get());
    }
}

// What the user is told of a failed file operation is never the system's
// own wording, whatever the error.
TEST(PlainFileError, NeverTheSystemsWords) {
    for (int error = 1; error < 134; ++error) {
        const std::error_code code(error, std::generic_category());
        const std::string told = PlainFileError::sentence(code);
        EXPECT_EQ(told.find(code.message()), std::string::npos) << error << ": " << told;
        EXPECT_TRUE(told.ends_with(".")) << told;
    }
    // The standard library can report errno values under the system category as well as the
    // generic one, so the sentence must not depend on which of them the code carries.
    EXPECT_EQ(PlainFileError::sentence(std::error_code(EPERM, std::system_category())),
              "KIVO isn't allowed to write there. Check the folder's permissions.");
}

TEST(Json, StrictReadingTable) {
    auto doc = Json::parse(R"({"n": 1.5, "i": 3, "whole": 4.0, "b": true, "s": "x", "nul": null, "a": [1],
                                "max": 9223372036854775807, "min": -9223372036854775808,
                                "huge": 18446744073709551615, "over": 9223372036854775808})");
    EXPECT_DOUBLE_EQ(Json::requireNumber(doc, "n"), 1.5);
    EXPECT_DOUBLE_EQ(Json::requireNumber(doc, "i"), 3);
    // 4.0 passes as an integer because it has no fraction, while 1.5 is refused below.
    EXPECT_EQ(Json::requireInt(doc, "whole"), 4);
    EXPECT_EQ(Json::requireBool(doc, "b"), true);
    // Both ends of the 64-bit range must come back exactly. Read by way of a double, the largest
    // value would round up to one past the range.
    EXPECT_EQ(Json::requireInt(doc, "max"), INT64_MAX);
    EXPECT_EQ(Json::requireInt(doc, "min"), INT64_MIN);
    // Null counts as absent for an optional read, but a required read of the same key throws, as
    // the table below shows.
    EXPECT_EQ(Json::optionalNumber(doc, "nul"), std::nullopt);
    EXPECT_EQ(Json::numberOr(doc, "missing", 7), 7);

    struct Row {
        const char* what;
        // Holds the read back until the loop runs it inside EXPECT_THROW.
        std::function<void()> read;
    };
    // A fallback stands in for a missing key, not for a value of the wrong type. The two unsigned
    // values would wrap if simply cast to a signed integer: huge to -1, and over to the smallest
    // int64_t.
    std::vector<Row> failing{
        {"bool is not a number", [&] { Json::requireNumber(doc, "b"); }},
        {"fraction is not an integer", [&] { Json::requireInt(doc, "n"); }},
        {"number is not a bool", [&] { Json::requireBool(doc, "i"); }},
        {"missing required key", [&] { Json::requireString(doc, "missing"); }},
        {"null required key", [&] { Json::requireString(doc, "nul"); }},
        {"wrong type with fallback", [&] { Json::numberOr(doc, "s", 1); }},
        {"unsigned beyond the signed range", [&] { Json::requireInt(doc, "huge"); }},
        {"one past the signed range", [&] { Json::requireInt(doc, "over"); }},
        {"array is not an object", [&] { Json::requireObject(doc, "a"); }},
        {"bad syntax", [&] { Json::parse("{\"a\": "); }},
    };
    for (auto& row : failing) EXPECT_THROW(row.read(), JsonError) << row.what;
}

TEST(Json, NumbersRoundTripShortest) {
    Json::Value v = {{"t", 0.1}, {"b", 1e-7}, {"a", 12.5}};
    // Keys come out sorted, whatever order they were given in. Each number gets the shortest
    // digits that read back as the same double, which is why 0.1 can be compared exactly below.
    EXPECT_EQ(Json::compact(v), R"({"a":12.5,"b":1e-07,"t":0.1})");
    auto back = Json::parse(Json::compact(v));
    EXPECT_EQ(Json::requireNumber(back, "t"), 0.1);
}

TEST(FileNames, ShortenedCutsBetweenCharacters) {
    // The limit counts bytes, not characters. The name with the emoji has 1 + 4 + 1 = 6 bytes: a
    // limit of 4 would split the emoji, so the cut moves back to "a", while 5 just holds it.
    // Moving back without bound would eat the whole run of \x80 bytes, so that name is cut at byte
    // 5 as it stands.
    const struct {
        std::string name;
        std::size_t bytes;
        std::string expected;
    } rows[] = {
        {"Demo", 10, "Demo"}, {"Demo", 4, "Demo"},
        {"Demo", 2, "De"},    {"aé", 2, "a"},                                   // é is two bytes
        {"é", 1, ""},                                                           // nothing rather than half of it
        {"a😀b", 4, "a"},                                                        // a four-byte character
        {"a😀b", 5, "a😀"},     {"ab\x80\x80\x80\x80\x80", 5, "ab\x80\x80\x80"},  // no UTF-8: cut at the byte
        {"", 0, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FileNames::shortened(row.name, row.bytes), row.expected) << row.name << " in " << row.bytes;
}
