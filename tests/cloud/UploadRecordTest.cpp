// Upload profiles, the record's JSON form and uploads.json, damaged files
// included.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "cloud/Transcoder.h"
#include "cloud/UploadProfile.h"
#include "cloud/UploadRecord.h"
#include "cloud/UploadStore.h"
#include "doubles/LogText.h"
#include "doubles/TempDir.h"
#include "platform/Json.h"
#include "platform/SettingsStore.h"

using namespace kivo;
using State = UploadRecord::State;

namespace {

// Checks the data side of uploading: which profile the settings give, what picture size follows
// from it, how a record turns into JSON and back, and how the store reads and writes the map of
// records. The profile and record tests call plain functions. The store tests share a fixture that
// puts text straight into uploads.json, loads it through the store and then looks in the same
// directory for files kept aside. The rule running through them is that bad input loses as little
// as possible: a bad record goes alone, and the file that held it is kept.
TEST(UploadProfile, CurrentReadsOnlyExactRawValues) {
    test::TempDir dir;
    SettingsStore store(dir / "suite.conf");
    // Nothing is stored yet, so this is the default, and the same value serves as the fallback for
    // text that is not recognised.
    EXPECT_EQ(UploadProfiles::current(store), UploadProfile::hd1080);
    // The first three rows are the exact raw values. The others differ by case, by a leading
    // space, or by being a label or a number, and each falls back to hd1080.
    const std::pair<const char*, UploadProfile> rows[] = {
        {"uhd4k", UploadProfile::uhd4k},  {"hd720", UploadProfile::hd720},   {"hd1080", UploadProfile::hd1080},
        {"HD720", UploadProfile::hd1080}, {" hd720", UploadProfile::hd1080}, {"720p", UploadProfile::hd1080},
        {"3", UploadProfile::hd1080},
    };
    for (const auto& [stored, expected] : rows) {
        store.setString("uploadProfile", stored);
        EXPECT_EQ(UploadProfiles::current(store), expected) << stored;
        EXPECT_EQ(store.string("uploadProfile"), stored) << "nothing is written back";
    }
    // The order matters as well as the names: the list runs from the smallest profile to the
    // largest.
    std::vector<std::string_view> names;
    for (UploadProfile p : UploadProfiles::all) names.push_back(UploadProfiles::rawValue(p));
    EXPECT_EQ(names, (std::vector<std::string_view>{"hd720", "hd1080", "uhd4k"}));
}

TEST(UploadProfile, OutputSizeFitsTheBoxWithoutEnlarging) {
    struct Row {
        double w, h;
        UploadProfile profile;
        double ew, eh;
    };
    // One scale serves both sides, and the tighter side of the box decides it: 3000x2000 for
    // 1920x1080 takes min(0.64, 0.54) and gives 1620x1080. A portrait source turns the box, so
    // 1080x1920 becomes 720x1280. Odd results go down to an even number, as 1001x601 to 1000x600,
    // yet 1x1 is raised to 2x2. A zero side comes back unchanged.
    const Row rows[] = {
        {1920, 1080, UploadProfile::hd720, 1280, 720},
        {1920, 1080, UploadProfile::hd1080, 1920, 1080},
        {1080, 1920, UploadProfile::hd720, 720, 1280},
        {3840, 2160, UploadProfile::hd1080, 1920, 1080},
        {5120, 2880, UploadProfile::uhd4k, 3840, 2160},
        {3000, 2000, UploadProfile::hd1080, 1620, 1080},
        {2560, 1600, UploadProfile::hd720, 1152, 720},
        {640, 480, UploadProfile::uhd4k, 640, 480},
        {1001, 601, UploadProfile::hd1080, 1000, 600},
        {1, 1, UploadProfile::hd720, 2, 2},
        {3, 3, UploadProfile::hd1080, 2, 2},
        {0, 100, UploadProfile::hd720, 0, 100},
        {3024, 1964, UploadProfile::hd720, 1108, 720},
        {3024, 1964, UploadProfile::hd1080, 1662, 1080},
        {3024, 1964, UploadProfile::uhd4k, 3024, 1964},
    };
    for (const auto& r : rows) {
        const QSizeF out = Transcoder::outputSize(QSizeF(r.w, r.h), r.profile);
        EXPECT_EQ(out, QSizeF(r.ew, r.eh)) << r.w << "x" << r.h << " " << UploadProfiles::rawValue(r.profile);
    }
    // NaN passes through rather than becoming some size. It equals nothing, itself included, so it
    // needs isnan and cannot be a row above.
    const QSizeF nan = Transcoder::outputSize(QSizeF(std::nan(""), 100), UploadProfile::hd720);
    EXPECT_TRUE(std::isnan(nan.width()));
}

TEST(UploadRecord, ReadsDefaultsAndWritesOnlyWhatIsSet) {
    // An unknown key is ignored and a null counts as absent, so the result equals a default record
    // with just the state changed.
    const auto ready = UploadRecord::fromJson(nlohmann::json::parse(R"({"state":"ready","extra":1,"tusURL":null})"));
    UploadRecord expected;
    expected.state = State::ready;
    EXPECT_EQ(ready, expected);
    // Progress, transient and attempts are written even at their defaults, while unset optional
    // fields and rowReady leave no key at all.
    EXPECT_EQ(ready.toJson(),
              nlohmann::json::parse(R"({"state":"ready","progress":0.0,"transient":false,"attempts":0})"));
    EXPECT_EQ(UploadRecord::fromJson(nlohmann::json::object()), UploadRecord{});

    UploadRecord full;
    full.state = State::failed;
    full.videoID = "V";
    full.slug = "s";
    full.ownerID = "u";
    full.progress = 0.25;
    full.tusURL = "http://h/u/1";
    full.tusFile = "V-hd1080.mp4";
    full.error = "Server error 503.";
    full.transient = true;
    full.sourceFile = "/tmp/a b.mp4";
    full.attempts = 3;
    full.rowReady = true;
    // Going through text, not just the JSON object, also covers the escaping and the number
    // format. 0.25 has an exact binary form, so plain equality holds.
    EXPECT_EQ(UploadRecord::fromJson(Json::parse(full.toJson().dump())), full);
    // Shows that the comparison notices a single changed field; if it did not, the round trip
    // above would prove little.
    UploadRecord other = full;
    other.attempts = 4;
    EXPECT_NE(other, full);
}

TEST(UploadRecord, StatesAndBadValuesAreRefused) {
    for (State s : {State::queued, State::preparing, State::uploading, State::processing, State::ready, State::failed})
        EXPECT_EQ(UploadRecord::stateFromRawValue(UploadRecord::rawValue(s)), s);
    EXPECT_FALSE(UploadRecord::stateFromRawValue("Ready"));
    // Each text is valid JSON, so the parse inside the check succeeds and the JsonError has to
    // come from fromJson. A count of 1.5 is refused rather than cut to 1, and "2" is not converted
    // to a number.
    for (const char* bad : {R"({"state":"paused"})", R"({"state":3})", R"({"attempts":"2"})", R"({"progress":"half"})",
                            R"({"attempts":1.5})", R"({"transient":"yes"})", "[]"}) {
        EXPECT_THROW(UploadRecord::fromJson(nlohmann::json::parse(bad)), JsonError) << bad;
    }
}

class UploadStoreTest : public ::testing::Test {
protected:
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // test calls load. Earlier content is replaced.
    void write(const std::string& text) { std::ofstream(dir / "uploads.json") << text; }
    // Matches by prefix because the rest of the name is chosen by the store. Directory order is
    // unspecified, so tests index the result only after checking that it holds one entry.
    std::vector<std::filesystem::path> asides() {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("uploads.json.damaged-", 0) == 0) out.push_back(e.path());
        return out;
    }
    // Must stay declared before the store, whose path is built from it during construction.
    test::TempDir dir;
    UploadStore store{dir / "uploads.json"};
};

TEST_F(UploadStoreTest, RoundTripsTheMapCompactly) {
    // A missing file is the normal first start: it gives an empty map, and the last check of this
    // test shows that nothing was put aside for it.
    EXPECT_TRUE(store.load().empty());
    UploadRecords records;
    records["KIVO 2025-01-01 at 09.00.00.mp4"].videoID = "V1";
    records["b.mp4"].state = State::failed;
    store.save(records);
    EXPECT_EQ(store.load(), records);
    std::ifstream in(dir / "uploads.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_TRUE(asides().empty());
}

// One bad record must not cost the others, and the file that held it is kept
// aside before anything replaces it.
TEST_F(UploadStoreTest, ABadRecordIsSkippedAndTheFileKeptAside) {
    const std::string original = R"({"good.mp4":{"state":"ready","videoID":"V"},"bad.mp4":{"state":"paused"}})";
    write(original);
    const auto records = store.load();
    // Stops the test here on a wrong count, since at() below would throw for a missing key.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.at("good.mp4").videoID, "V");
    const auto kept = asides();
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept[0]);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), original);
    store.save(records);
    EXPECT_EQ(store.load(), records);
}

// Keys are joined to the library folder: a key that climbs out of it or
// names another folder would upload a file from elsewhere.
TEST_F(UploadStoreTest, OnlyPlainFileNamesAreKeys) {
    // The NUL row passes its length, 7, because a plain literal would end at the NUL and become
    // "a". Leading dots and a backslash are ordinary characters in a name; only the exact names
    // "." and ".." are refused.
    const std::pair<std::string, bool> rows[] = {
        {"../../x.mp4", false},
        {"/etc/passwd", false},
        {"/home/someone/Videos/KIVO/a.mp4", false},
        {"a/b.mp4", false},
        {"", false},
        {"..", false},
        {".", false},
        {std::string("a\0b.mp4", 7), false},
        {"KIVO 2025-01-01 at 09.00.00.mp4", true},
        {"..starts with dots.mp4", true},
        {"back\\slash.mp4", true},
    };
    for (const auto& [key, plain] : rows) {
        SCOPED_TRACE(key);
        EXPECT_EQ(UploadStore::isPlainFileName(key), plain);
        // A good record sits beside the tested key, so a refusal that dropped the whole map would
        // show. The dump escapes the NUL, which keeps the file valid JSON.
        nlohmann::json file = {{key, {{"state", "queued"}}}, {"kept.mp4", {{"state", "ready"}}}};
        write(file.dump());
        const auto records = store.load();
        EXPECT_EQ(records.count(key), plain ? 1u : 0u);
        EXPECT_EQ(records.count("kept.mp4"), 1u) << "the other records stay";
    }
    EXPECT_FALSE(asides().empty()) << "a file with a skipped key is kept aside";
}

TEST_F(UploadStoreTest, AFileThatDoesNotDecodeGivesAnEmptyMapAndIsKeptAside) {
    // Three ways to fail: broken syntax, valid JSON that is not an object, and an empty file.
    for (const char* text : {"{not json", "[1,2]", ""}) {
        write(text);
        EXPECT_TRUE(store.load().empty()) << text;
    }
    EXPECT_GE(asides().size(), 1u);
}

// A record may name a file to send in place of its recording; only a file of
// KIVO's own may be sent, whatever links or ".." the path holds.
TEST_F(UploadStoreTest, ASourceFileCountsOnlyInsideKivosFolders) {
    namespace fs = std::filesystem;
    const fs::path library = dir / "Videos/KIVO", data = dir / "data/KIVO", cache = dir / "cache/KIVO";
    const fs::path elsewhere = dir / "elsewhere";
    // KIVO-evil begins with the same letters as the library folder, so comparing paths as plain
    // text would wrongly take it for being inside.
    for (const auto& folder : {library, data, cache, elsewhere, dir / "Videos/KIVO-evil"})
        fs::create_directories(folder);
    for (const auto& file : {library / "a.mp4", elsewhere / "secret.mp4", dir / "Videos/KIVO-evil/x.mp4"})
        std::ofstream(file) << "movie";
    fs::create_symlink(elsewhere / "secret.mp4", library / "link-out.mp4");
    fs::create_symlink(elsewhere, library / "folder-out");
    fs::create_symlink(library / "a.mp4", cache / "link-in.mp4");
    fs::create_symlink(library, dir / "videos-link");  // a library reached through a link
    // The library is listed through its link while most rows use the real path, so both sides have
    // to be resolved before they are compared.
    const std::vector<fs::path> folders{dir / "videos-link", data, cache};

    // The folder itself, a relative path and an empty one do not count as inside. A file need not
    // exist yet: "sub/not-yet.mp4" is accepted, and "uploads/../b.mp4" resolves to b.mp4 in the
    // cache although uploads was not created.
    const std::pair<fs::path, bool> rows[] = {
        {elsewhere / "secret.mp4", false},
        {library / ".." / ".." / "elsewhere" / "secret.mp4", false},
        {library / "not-yet" / ".." / ".." / ".." / "elsewhere" / "secret.mp4", false},
        {library / "link-out.mp4", false},
        {library / "folder-out" / "secret.mp4", false},
        {dir / "Videos/KIVO-evil/x.mp4", false},
        {dir / "cache/KIVO-evil/x.mp4", false},
        {library, false},
        {fs::path("KIVO/a.mp4"), false},
        {fs::path(""), false},
        {library / "a.mp4", true},
        {dir / "videos-link" / "a.mp4", true},
        {cache / "link-in.mp4", true},
        {data / "sub" / "not-yet.mp4", true},
        {cache / "uploads" / ".." / "b.mp4", true},
    };
    for (const auto& [file, inside] : rows) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(UploadStore::insideFolders(file, folders).has_value(), inside);
        nlohmann::json stored = {{"victim.mp4", {{"state", "queued"}, {"sourceFile", file.string()}}},
                                 {"kept.mp4", {{"state", "ready"}}}};
        write(stored.dump());
        // The fixture's store was made without a folder list, so this check needs a store of its
        // own.
        const auto records = UploadStore(dir / "uploads.json", folders).load();
        EXPECT_EQ(records.count("victim.mp4"), inside ? 1u : 0u);
        EXPECT_EQ(records.count("kept.mp4"), 1u) << "the other records stay";
        // The closing newline ties the match to the end of the path, so a longer path that starts
        // the same cannot satisfy it.
        const std::string skipped =
            "upload record victim.mp4 skipped: its source file lies outside the library and KIVO's folders: " +
            file.string() + "\n";
        EXPECT_EQ(test::logText().find(skipped) != std::string::npos, !inside);
    }
}

// Reading a file far larger than any real queue would hold the queue and
// memory for minutes: it is not read, and kept aside whole.
TEST_F(UploadStoreTest, AnOversizedFileIsNotReadAndIsMovedAside) {
    // Two bytes over the limit. Since "{}" followed by spaces would also load as an empty map, the
    // empty result proves little; the file's move and the log line show that it was refused.
    const std::string huge = "{}" + std::string(UploadStore::maxFileBytes, ' ');  // valid JSON
    write(huge);
    EXPECT_TRUE(store.load().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "uploads.json"));
    const auto kept = asides();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(kept[0]), huge.size());
    // The size is evidently rounded up in the message: the limit plus two bytes reads as 17 MB.
    EXPECT_NE(test::logText().find("uploads.json is not read: it has 17 MB, more than the 16 MB it may have; kept as " +
                                   kept[0].filename().string()),
              std::string::npos);
}

}  // namespace
