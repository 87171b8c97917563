/*
 * Checks the rules by which an edited recording is exported, from picture size and codec to file
 * names, clean-up and encoder defaults. Most cases are tables of inputs with worked results, run
 * through EditorExport and VideoEncoder without encoding a picture. The naming and clean-up tests
 * write real files in a test::TempDir and follow one chain: EditorExport::fileFor names the
 * export, VideoEncoder::workFile derives the hidden work file from that, and
 * EditorExport::isLeftOverWorkFile must recognise the result so that clean-up can find it. A
 * change to one of these three has to be matched in the others.
 */
#include "render/EditorExport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

#include "doubles/TempDir.h"
#include "model/EditProject.h"
#include "platform/FileNames.h"
#include "platform/SerialQueue.h"
#include "platform/media/Composition.h"

namespace kivo {
namespace {

using Aspect = CanvasStyle::Aspect;
using EditorExport::Codec;

EditProject projectWith(Aspect aspect) {
    EditProject p = EditProject::make(60);
    p.canvas.aspect = aspect;
    return p;
}

TEST(EditorExport, UploadOptionsFollowTheProfileAndTheSource) {
    struct Row {
        const char* profile;
        Aspect aspect;
        int sourceW, sourceH;
        // The short side in the options is the lesser of the profile's and the source's, but at
        // least 2: hd1080 gives 360 for a 640 x 360 source and 2 for a 1 x 1 one. The long-side
        // limit does not lower it again, so an ultrawide source keeps 1080 or 720 here while the
        // size below comes out smaller.
        EditorExport::Options options;
        QSizeF size;
    };
    // For hd720 and 3440 x 1440, a short side of 720 would make the canvas 1720 wide, over the
    // limit of 1280. 720 * 1280 / 1720 = 535.8 is cut to the even 534, and the width follows the
    // source's shape: 534 * 3440 / 1440 = 1275.7, which gives 1276.
    const Row rows[] = {
        {"hd1080", Aspect::youtube, 2560, 1440, {1080, 60, Codec::h264, 6'000'000, 1920}, {1920, 1080}},
        // The first canvas (2580 x 1080) is too long: the short side drops to 802.
        {"hd1080", Aspect::original, 3440, 1440, {1080, 60, Codec::h264, 6'000'000, 1920}, {1916, 802}},
        {"hd720", Aspect::original, 3440, 1440, {720, 30, Codec::h264, 1'000'000, 1280}, {1276, 534}},
        {"hd1080", Aspect::youtube, 640, 360, {360, 60, Codec::h264, 6'000'000, 1920}, {640, 360}},
        {"hd1080", Aspect::vertical, 1920, 1080, {1080, 60, Codec::h264, 6'000'000, 1920}, {1080, 1920}},
        {"uhd4k", Aspect::original, 3024, 1964, {1964, 60, Codec::h264, 18'000'000, 3840}, {3024, 1964}},
        {"hd1080", Aspect::original, 1, 1, {2, 60, Codec::h264, 6'000'000, 1920}, {2, 2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.profile) + " " + std::to_string(r.sourceW) + "x" + std::to_string(r.sourceH));
        EditProject project = projectWith(r.aspect);
        auto upload = EditorExport::uploadOptions(r.profile, project, r.sourceW, r.sourceH);
        EXPECT_EQ(upload.options, r.options);
        EXPECT_EQ(upload.size, r.size);
        // The same options give the same size through the export rule.
        EXPECT_EQ(EditorExport::canvasSize(project, QSizeF(r.sourceW, r.sourceH), upload.options), r.size);
    }
}

TEST(EditorExport, CanvasSizeWithoutALongSideBoundIsTheStyleSize) {
    EditProject project = projectWith(Aspect::youtube);
    // With no limit on the long side, a short side of 2160 gives a width of 2160 * 16 / 9 = 3840.
    // Unlike uploadOptions, canvasSize takes the short side as given and does not lower it to the
    // source's 720.
    EditorExport::Options options{2160, 60, Codec::hevc, std::nullopt, std::nullopt};
    // Larger than the 1280 x 720 source: kept.
    EXPECT_EQ(EditorExport::canvasSize(project, {1280, 720}, options), QSizeF(3840, 2160));
}

TEST(EditorExport, CodecRawValues) {
    EXPECT_EQ(EditorExport::rawValue(Codec::h264), "h264");
    EXPECT_EQ(EditorExport::rawValue(Codec::hevc), "hevc");
    // Parsing is exact: a different case or an empty string gives nullopt, not a default codec, so
    // the caller has to handle it.
    EXPECT_EQ(EditorExport::codecFromRawValue("hevc"), Codec::hevc);
    EXPECT_EQ(EditorExport::codecFromRawValue("H264"), std::nullopt);
    EXPECT_EQ(EditorExport::codecFromRawValue(""), std::nullopt);
}

// Each library given keeps its own exports: the folder is made in it (and
// found again), and the start's clean-up removes a killed export's work file
// there and nowhere else.
TEST(EditorExport, EachLibraryKeepsItsOwnExports) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const fs::path first = dir / "first", second = dir / "second";
    EXPECT_EQ(EditorExport::folder(first), first / "Exports");
    EXPECT_EQ(EditorExport::folder(first), first / "Exports");
    EXPECT_TRUE(fs::is_directory(first / "Exports"));
    // Asking for one library's folder must not create the other's, which appears only with the
    // next call.
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(EditorExport::folder(second), second / "Exports");

    // Leaves what an interrupted export would: a work file last written an hour ago. The stream is
    // a temporary that closes at the end of its statement, so its flush cannot overwrite the time
    // set afterwards.
    auto killedExport = [](const fs::path& exports) {
        fs::path work = VideoEncoder::workFile(exports / "Demo (edited).mp4");
        std::ofstream(work) << "x";
        fs::last_write_time(work, fs::file_time_type::clock::now() - std::chrono::hours(1));
        return work;
    };
    const fs::path mine = killedExport(first / "Exports"), other = killedExport(second / "Exports");
    EditorExport::startRemovingLeftOverWork(first);
    // The clean-up runs on the io queue. Without draining it first, the checks could look at the
    // files before the deletion has happened.
    SerialQueue::io().drain();
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(other));
}

// The export and the hidden work file beside it must both be writable: a
// recording's name is cut (between UTF-8 characters) until they fit.
TEST(EditorExport, ExportFilesAreNamedToFitTheFileSystem) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const fs::path exports = dir / "Exports";
    fs::create_directories(exports);
    if (FileNames::maxBytes(exports) != 255) GTEST_SKIP() << "the table is for a 255-byte name limit";
    auto repeat = [](const std::string& unit, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += unit;
        return s;
    };
    // A shortened name keeps its start, cut between characters, and ends in
    // a tag of 8 hex digits taken from the whole name.
    const struct {
        // The work file has the longer name: a dot, " (edited)", a hyphen, a 36-character ID and
        // ".mp4" add 51 bytes, so 255 - 51 = 204 are left for the recording. A tag and its space
        // take 9 of those, leaving 195. The limit counts bytes, not characters: "é" has 2, so 103
        // of them (206 bytes) are cut to 97 (194 bytes), and a 4-byte emoji fits 48 times (192
        // bytes).
        std::string recording, kept;
        bool tagged;
    } rows[] = {
        {"Demo", "Demo", false},
        {repeat("a", 204), repeat("a", 204), false},  // the longest name a rename gives
        {repeat("a", 205), repeat("a", 195), true},
        {repeat("a", 250), repeat("a", 195), true},  // named before names were bounded
        {repeat("a", 251), repeat("a", 195), true},
        {repeat("é", 102), repeat("é", 102), false},
        {repeat("é", 103), repeat("é", 97), true},
        {"a" + repeat("é", 102), "a" + repeat("é", 97), true},  // never half a character
        {repeat("😀", 51) + "a", repeat("😀", 48), true},
        {"ab" + repeat("😀", 51), "ab" + repeat("😀", 48), true},
    };
    // Holds the exports of all rows to prove them distinct. Three of the names made of "a" are cut
    // to the same 195 bytes, so only their tags keep one export from replacing another.
    std::set<fs::path> files;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.recording.size()) + " bytes");
        const fs::path file = EditorExport::fileFor(dir / (row.recording + ".mp4"), exports);
        const std::string name = file.filename().string();
        EXPECT_EQ(file.parent_path(), exports);
        // An ASSERT, because substr below throws when the name is shorter than row.kept.
        ASSERT_TRUE(name.starts_with(row.kept)) << name;
        const std::string rest = name.substr(row.kept.size());
        if (row.tagged)
            EXPECT_TRUE(std::regex_match(rest, std::regex(" [0-9A-F]{8} \\(edited\\)\\.mp4"))) << rest;
        else
            EXPECT_EQ(rest, " (edited).mp4");
        EXPECT_TRUE(files.insert(file).second) << "two recordings share the export " << name;
        const fs::path work = VideoEncoder::workFile(file);
        EXPECT_TRUE(EditorExport::isLeftOverWorkFile(work.filename().string())) << "a killed export's file stays";
        // Creating both files lets the file system itself judge the length: for a recording of 204
        // bytes the export's name has 217 and the work file's exactly 255.
        for (const fs::path& written : {file, work}) {
            EXPECT_TRUE(std::ofstream(written) << "x") << written.filename().string().size() << " bytes";
            fs::remove(written);
        }
    }
    // The same recording always gets the same export, which a new export replaces.
    EXPECT_EQ(EditorExport::fileFor(dir / (repeat("a", 250) + ".mp4"), exports),
              EditorExport::fileFor(dir / (repeat("a", 250) + ".mp4"), exports));
}

TEST(EditorExport, OnlyUnfinishedExportWorkFilesAreLeftOvers) {
    // Only a name is built, so the folder need not exist. Testing a freshly made name ties the
    // pattern to what workFile produces, which the fixed rows below cannot do.
    const auto work = VideoEncoder::workFile("/x/Exports/Demo (edited).mp4").filename().string();
    EXPECT_TRUE(EditorExport::isLeftOverWorkFile(work)) << work;
    // A match needs every part: the leading dot, a name that is not empty, " (edited)", a hyphen,
    // an upper-case ID grouped 8-4-4-4-12, and ".mp4" at the very end. The name may itself end in
    // " (edited)", as in the second row.
    const struct {
        const char* name;
        bool leftOver;
    } rows[] = {
        {".Demo (edited)-6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.mp4", true},
        {".a (edited) (edited)-6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.mp4", true},
        {"Demo (edited).mp4", false},                                        // the export itself
        {"Demo (edited)-6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.mp4", false},   // not hidden
        {". (edited)-6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.mp4", false},      // no name
        {".Demo-6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.mp4", false},           // not an export's
        {".Demo (edited)-6f1c0e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b.mp4", false},  // not our IDs
        {".Demo (edited)-6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5.mp4", false},   // one digit short
        {".Demo (edited)-6F1C0E2A_3B4D-4E5F-8A9B-0C1D2E3F4A5B.mp4", false},
        {".Demo (edited)-6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.mov", false},
        {".Demo (edited)-6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.mp4.part", false},
        {"", false},
    };
    for (const auto& row : rows) EXPECT_EQ(EditorExport::isLeftOverWorkFile(row.name), row.leftOver) << row.name;
}

TEST(EditorExport, LeftOversOlderThanTheStartAreRemovedAndNothingElse) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const fs::path exports = dir / "Exports";
    fs::create_directories(exports);
    // The cut-off handed to the clean-up. File times are set relative to it, so the outcome does
    // not depend on how fast the test runs.
    const auto start = fs::file_time_type::clock::now();
    auto make = [&](const std::string& name, fs::file_time_type written) {
        std::ofstream(exports / name) << "x";
        fs::last_write_time(exports / name, written);
    };
    // Each call to workFile puts a new ID in the name, so two exports of one recording can have
    // work files side by side. Here only the write time tells them apart: an hour before the start
    // is removed, a second after it is kept.
    const std::string killed = VideoEncoder::workFile(exports / "Demo (edited).mp4").filename().string();
    const std::string running = VideoEncoder::workFile(exports / "Demo (edited).mp4").filename().string();
    make(killed, start - std::chrono::hours(1));
    make(running, start + std::chrono::seconds(1));  // written by an export started since
    // This file and the next are old enough to go, but neither has the name of an export's work
    // file, so age alone must not delete them.
    make("Demo (edited).mp4", start - std::chrono::hours(1));
    make(".Demo-6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.mp4", start - std::chrono::hours(1));
    fs::create_directory(exports / ".Folder (edited)-6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.mp4");

    EditorExport::removeLeftOverWork(exports, start);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(exports)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left,
              (std::set<std::string>{running, "Demo (edited).mp4", ".Demo-6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.mp4",
                                     ".Folder (edited)-6F1C0E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.mp4"}));

    EXPECT_NO_THROW(EditorExport::removeLeftOverWork(dir / "none", start));  // nothing exported yet
}

TEST(VideoEncoder, DefaultBitRates) {
    using VideoEncoder::bitrate;
    using C = VideoEncoder::Codec;
    // H.264 gets 0.07 bits per pixel and frame: 1920 * 1080 * 60 * 0.07 = 8,709,120. HEVC gets 65
    // % of that, 5,660,928. Neither goes below 1,500,000, so HEVC at 1280 x 720 and 30 fps, which
    // would come to 1,257,984, is raised to it.
    struct Row {
        double w, h;
        int fps;
        int64_t h264, hevc;
    };
    for (Row r : {Row{1920, 1080, 60, 8'709'120, 5'660'928}, Row{1920, 1080, 30, 4'354'560, 2'830'464},
                  Row{1280, 720, 30, 1'935'360, 1'500'000}, Row{3840, 2160, 60, 34'836'480, 22'643'712},
                  Row{640, 360, 30, 1'500'000, 1'500'000}}) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + "@" + std::to_string(r.fps));
        EXPECT_EQ(bitrate({r.w, r.h}, r.fps, C::h264), r.h264);
        EXPECT_EQ(bitrate({r.w, r.h}, r.fps, C::hevc), r.hevc);
    }
}

TEST(VideoEncoder, OutputSizeIsCutToEvenPixels) {
    struct Row {
        // Sides below 2, zero and negative ones included, become 2, so the result is never an
        // empty picture.
        QSizeF in;
        QSize out;
    };
    // 4:2:0 pictures need even sides: 1919.6 is cut to 1919 and then to 1918.
    for (Row r : {Row{{1919.6, 1080.4}, {1918, 1080}}, Row{{1920, 1080}, {1920, 1080}}, Row{{1.5, 0}, {2, 2}},
                  Row{{-4, 720.9}, {2, 720}}})
        EXPECT_EQ(VideoEncoder::outputSize(r.in), r.out) << r.in.width() << "x" << r.in.height();
}

// An edit played at its recorded pace, cuts and slow parts included, is
// decoded on one thread per eight cores; one stretch played faster asks for
// the threads a faster decoder needs.
TEST(VideoEncoder, DecoderThreadsFollowThePaceTheEditReadsItsPictures) {
    // Builds a 20 s edit from two cuts, source seconds 0-10 and 20-30, then rescales the 4 s that
    // start at 12 s to 4 / stretch seconds: 2 squeezes them into 2 s, 0.5 spreads them over 8 s,
    // and 1 leaves them alone. The changed pace covers only part of the second cut, so
    // decoderThreads has to find it inside an edit that otherwise plays normally.
    auto edit = [](double stretch) {
        Composition composition;
        CompositionTrack& screen = composition.addTrack(MediaTrack::Kind::video);
        screen.insert("take.mov", 1, TimeRange(MediaTime{0, 1}, MediaTime{10, 1}), MediaTime{0, 1});
        screen.insert("take.mov", 1, TimeRange(MediaTime{20, 1}, MediaTime{10, 1}), MediaTime{10, 1});
        screen.scale(TimeRange(MediaTime{12, 1}, MediaTime{4, 1}), MediaTime{int64_t(4 * 1000 / stretch), 1000});
        composition.addTrack(MediaTrack::Kind::audio)
            .insert("take.mov", 2, TimeRange(MediaTime{0, 1}, MediaTime{10, 1}), MediaTime{0, 1});
        return composition;
    };
    struct Row {
        double stretch;  // the pace of the stretch: 2 plays it at double speed
        int cores, threads;
    };
    // At normal pace the count is cores / 8, but at least 1 and no more than 4 even with 64 cores.
    // Double pace gives twice as many in these rows, 4 instead of 2 on 16 cores, while a slow
    // stretch does not go below the normal count.
    for (Row r : {Row{1, 2, 1}, Row{1, 8, 1}, Row{1, 16, 2}, Row{1, 64, 4}, Row{0.5, 8, 1}, Row{2, 2, 2}, Row{2, 8, 2},
                  Row{2, 16, 4}})
        EXPECT_EQ(VideoEncoder::decoderThreads(edit(r.stretch), r.cores), r.threads)
            << "pace " << r.stretch << ", " << r.cores << " cores";
}

}  // namespace
}  // namespace kivo
