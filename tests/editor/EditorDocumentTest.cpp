/*
 * Opens movies for editing against project folders that are intact, missing, damaged or oversized,
 * and checks both the document that comes back and what is left on disk. Most tests lay out files
 * in a temporary folder and then call EditorDocument::load with the movie's path, a length in
 * seconds and the style for a new edit; two call a static helper directly. No test creates the
 * movie itself, so the length given to load is what clips are measured against. File contents
 * needed for comparison are read before load, because load may rename the edit file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "doubles/LogText.h"
#include "doubles/TempDir.h"
#include "editor/EditorDocument.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Uuid.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, since an ofstream doesn't create them and would fail without a
// word. The stream is a temporary, so it is flushed and closed by the end of its statement, and
// callers can load the file right away.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << bytes;
}

TEST(EditorDocument, ClampsTheTimelineToTheRecording) {
    using S = EditProject::Segment;
    // Every ordered comparison with NaN is false, so a clip with such a time has to be dropped on
    // purpose; a plain range check may let it through.
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::vector<S> segments;
        std::vector<S> expected;  // an empty id stands for a new one
    };
    // The recording is 60 s long in each case. A clip from 59.95 to 65 is cut to 59.95 to 60 and
    // goes, while 0 to 0.1 stays, so the shortest length kept lies above 0.05 s and no higher than
    // 0.1 s. When no clip is left, the new one covers 0 to 60 at speed 1; the speed of 2 from the
    // dropped clip isn't carried over.
    const std::vector<Case> cases = {
        {"an end past the recording moves to it", {{"A", 2, 70, 1.5}}, {{"A", 2, 60, 1.5}}},
        {"0.05 s left after the cut is dropped", {{"A", 0, 10, 1}, {"B", 59.95, 65, 1}}, {{"A", 0, 10, 1}}},
        {"exactly 0.1 s stays", {{"A", 0, 0.1, 1}}, {{"A", 0, 0.1, 1}}},
        {"all beyond the end gives one clip", {{"A", 60, 70, 2}}, {{"", 0, 60, 1}}},
        {"times that are not numbers are dropped", {{"A", nan, 5, 1}, {"B", 5, 6, 1}}, {{"B", 5, 6, 1}}},
    };
    for (const auto& c : cases) {
        EditProject p = EditProject::make(60);
        p.segments = c.segments;
        EditorDocument::clampTimeline(p, 60);
        // Has to stop the test on a mismatch, because the loop below indexes the expected clips by
        // positions in p.segments.
        ASSERT_EQ(p.segments.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < p.segments.size(); ++i) {
            S want = c.expected[i];
            // A generated id can't be known beforehand. It is checked to be there and then copied
            // into the expected clip, so one comparison still covers the remaining fields.
            if (want.id.empty()) {
                EXPECT_FALSE(p.segments[i].id.empty()) << c.what;
                want.id = p.segments[i].id;
            }
            EXPECT_EQ(p.segments[i], want) << c.what;
        }
    }
}

TEST(EditorDocument, ReadsTheSavedEditAndTheFolder) {
    test::TempDir dir;
    fs::path movie = dir / "Demo.mp4";
    fs::path folder = ProjectFiles::folder(movie);
    EditProject saved = EditProject::make(30);
    saved.canvas.padding = 0.13;
    saved.save(movie);
    // One byte is no movie, yet hasCamera is expected to be true: the flag doesn't depend on the
    // camera file being playable.
    writeFile(folder / ProjectFiles::cameraFile, "x");
    writeFile(folder / ProjectFiles::eventsFile, "{not json");

    EditorDocument doc = EditorDocument::load(movie, 30, {});
    EXPECT_EQ(doc.project, saved);
    EXPECT_TRUE(doc.hasCamera);
    EXPECT_FALSE(doc.log);  // unreadable events.json: opened without a log
}

// A damaged event log is told to the user, and stays as it is.
TEST(EditorDocument, AnUnreadableEventLogIsToldAndKept) {
    // Compared as a whole, so a change to the user's wording has to be made here too.
    const std::string sentence =
        "This recording's event log couldn't be read: automatic zooms and the pointer are off for it.";
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The first two and the empty text don't parse as JSON; the other two do, but have the wrong
    // shape. An empty file counts as damaged, not as a missing log.
    const Case cases[] = {
        {"not JSON", "{not json"},
        {"cut off", R"({"version": 1, "duration": 4, "events": [)"},
        {"events of the wrong type", R"({"events": 12})"},
        {"an array", "[1, 2]"},
        {"empty", ""},
    };
    test::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        // A new movie name for each case gives it a project folder of its own, so nothing carries
        // over from the case before.
        const fs::path movie = dir / ("Take " + std::to_string(++n) + ".mp4");
        const fs::path events = ProjectFiles::folder(movie) / ProjectFiles::eventsFile;
        writeFile(events, c.bytes);
        EditorDocument doc = EditorDocument::load(movie, 30, {});
        EXPECT_FALSE(doc.log) << c.what;
        ASSERT_TRUE(doc.notice) << c.what;
        EXPECT_EQ(*doc.notice, sentence) << c.what;
        // Unlike a damaged edit, which is renamed, a damaged log keeps both its name and its
        // bytes.
        EXPECT_EQ(AtomicFile::read(events), c.bytes) << c.what;
        EXPECT_FALSE(doc.setAside) << c.what;
    }
    // A readable log and none at all say nothing.
    const fs::path good = dir / "Good.mp4";
    EventLog log;
    log.duration = 30;
    fs::create_directories(ProjectFiles::folder(good));
    log.save(ProjectFiles::folder(good) / ProjectFiles::eventsFile);
    EditorDocument read = EditorDocument::load(good, 30, {});
    EXPECT_TRUE(read.log);
    EXPECT_FALSE(read.notice);
    EXPECT_FALSE(EditorDocument::load(dir / "None.mp4", 30, {}).notice);
}

// An edit none of whose clips lies within the movie starts its timeline over
// with the whole movie; the old file is kept aside before any save, and the
// rest of the edit stays.
TEST(EditorDocument, AnEditOutsideTheMovieIsKeptAsideAndTold) {
    test::TempDir dir;
    const fs::path movie = dir / "Short.mp4";
    EditProject saved = EditProject::make(60);
    const std::string a = Uuid::make(), b = Uuid::make();
    // Both clips start after 12 s, the length handed to load below, so cutting to the movie leaves
    // neither.
    saved.segments = {{a, 40, 50, 1}, {b, 55, 60, 2}};
    saved.canvas.padding = 0.17;
    saved.save(movie);
    const fs::path file = EditProject::fileFor(movie);
    // Read before load, which moves this file away.
    const auto bytes = AtomicFile::read(file);

    EditorDocument doc = EditorDocument::load(movie, 12, {});
    ASSERT_EQ(doc.project.segments.size(), 1u);
    EXPECT_EQ(doc.project.segments[0].start, 0);
    EXPECT_EQ(doc.project.segments[0].end, 12);
    EXPECT_EQ(doc.project.canvas.padding, 0.17);
    ASSERT_TRUE(doc.setAside);
    EXPECT_TRUE(doc.setAside->filename().string().starts_with("project.json.bad-"));
    EXPECT_EQ(doc.setAside->parent_path(), file.parent_path());
    EXPECT_EQ(AtomicFile::read(*doc.setAside), bytes);
    EXPECT_FALSE(fs::exists(file));
    // The old file is out of the way under its new name, so later saves can't overwrite it and
    // needn't be held back.
    EXPECT_FALSE(doc.keepUnsaved);
    ASSERT_TRUE(doc.notice);
    // The notice has to name the kept file, or the user couldn't find it.
    EXPECT_NE(doc.notice->find(doc.setAside->filename().string()), std::string::npos) << *doc.notice;
    EXPECT_NE(doc.notice->find("saved edit"), std::string::npos) << *doc.notice;

    // One clip still within the movie: the edit is cut to it, nothing set aside.
    const fs::path partly = dir / "Partly.mp4";
    // Of the first clip, 10 to 12 s lies within the 12 s movie; the second starts at 55 and goes.
    // One surviving clip is enough for the edit to count as usable, so its file stays in place and
    // nothing is told.
    saved.segments = {{a, 10, 50, 1}, {b, 55, 60, 2}};
    saved.save(partly);
    EditorDocument cut = EditorDocument::load(partly, 12, {});
    EXPECT_FALSE(cut.setAside);
    EXPECT_FALSE(cut.notice);
    ASSERT_EQ(cut.project.segments.size(), 1u);
    EXPECT_EQ(cut.project.segments[0].id, a);
    EXPECT_TRUE(fs::exists(EditProject::fileFor(partly)));
}

TEST(EditorDocument, WithoutProjectMakesTheDefaultAndWritesNothing) {
    test::TempDir dir;
    fs::path movie = dir / "Demo.mp4";
    // The style of the new edit is the one handed in.
    NewEditSettings style;
    style.starredPreset = "vertical";
    style.clickHighlights = false;
    EditorDocument doc = EditorDocument::load(movie, 12, style);
    ASSERT_EQ(doc.project.segments.size(), 1u);
    EXPECT_EQ(doc.project.segments[0].end, 12);
    // Ties the name "vertical" to the third built-in preset, so reordering the built-ins fails
    // this line even when load picks the right one by name.
    EXPECT_EQ(doc.project.canvas, PresetStore::builtIns()[2].canvas);
    EXPECT_EQ(doc.project.cursor.clickEffect, CursorStyle::ClickEffect::none);
    EXPECT_FALSE(doc.hasCamera);
    EXPECT_FALSE(doc.notice);
    // Just looking at a recording must not leave a project folder beside it.
    EXPECT_FALSE(fs::exists(ProjectFiles::folder(movie)));
}

TEST(EditorDocument, AnUnreadableEditIsMovedAsideBeforeAnythingIsSaved) {
    test::TempDir dir;
    fs::path movie = dir / "Demo.mp4";
    fs::path file = EditProject::fileFor(movie);
    // The text breaks off inside canvas, so it fails as JSON before the wrong type of segments
    // matters.
    const std::string damaged = R"({"segments": "oops", "canvas": {)";
    writeFile(file, damaged);

    EditorDocument doc = EditorDocument::load(movie, 20, {});
    ASSERT_TRUE(doc.setAside);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(AtomicFile::read(*doc.setAside), damaged);
    EXPECT_EQ(doc.setAside->parent_path(), file.parent_path());
    EXPECT_TRUE(doc.setAside->filename().string().starts_with("project.json.bad-"));
    ASSERT_TRUE(doc.notice);
    EXPECT_NE(doc.notice->find(doc.setAside->filename().string()), std::string::npos);
    EXPECT_FALSE(doc.keepUnsaved);
    EXPECT_EQ(doc.project.segments.size(), 1u);

    // Opening again finds no project.json, and the kept file stays.
    EditorDocument again = EditorDocument::load(movie, 20, {});
    // The notice belongs to the load that moved the file. This one finds no edit, as with a new
    // recording, and has nothing to tell.
    EXPECT_FALSE(again.notice);
    EXPECT_EQ(AtomicFile::read(*doc.setAside), damaged);
}

TEST(EditorDocument, SetAsideNamesCarryTheTime) {
    // The number is 34,180 s into its UTC day, which is 09:29:40. The name is therefore in UTC;
    // local time would give another name wherever the zone has an offset.
    EXPECT_EQ(EditorDocument::setAsideName(1'765'877'380), "project.json.bad-20251216-092940");
}

// Files past the size a project file may have are refused without being read
// (an 80 MB one kept the editor from ever opening), and a damaged event log is
// named in the log with the reason.
TEST(EditorDocument, OversizedAndDamagedFilesAreRefusedWithAWord) {
    test::TempDir dir;
    const fs::path movie = dir / "Big.mp4";
    const fs::path folder = ProjectFiles::folder(movie);
    fs::create_directories(folder);
    const auto tooBig = ProjectFiles::maxFileBytes + 16 * 1024 * 1024;  // sparse
    // Taken from the same helper the project files offer, so the checks below pin that the size is
    // told, not how it is formatted.
    const std::string size = ProjectFiles::megabytes(tooBig);
    {
        // Only one byte is written to each file; resize_file then sets the length. The stream has
        // to be closed before that, which the end of its statement does.
        std::ofstream(folder / ProjectFiles::eventsFile) << "{";
        fs::resize_file(folder / ProjectFiles::eventsFile, tooBig);
        std::ofstream(folder / ProjectFiles::projectFile) << "{";
        fs::resize_file(folder / ProjectFiles::projectFile, tooBig);
    }
    EditorDocument doc = EditorDocument::load(movie, 20, {});
    EXPECT_FALSE(doc.log);
    ASSERT_TRUE(doc.notice);
    // Both files are refused in the same load, and the one notice has to speak of both.
    EXPECT_NE(doc.notice->find("event log is too large to read (" + size + ")"), std::string::npos) << *doc.notice;
    EXPECT_NE(doc.notice->find("saved edit of this recording couldn't be read"), std::string::npos) << *doc.notice;
    ASSERT_TRUE(doc.setAside);
    EXPECT_EQ(fs::file_size(*doc.setAside), tooBig) << "the big edit is kept, not truncated";
    EXPECT_FALSE(fs::exists(folder / ProjectFiles::projectFile));
    EXPECT_EQ(doc.project.segments.size(), 1u);
    const std::string log = test::logText();
    EXPECT_NE(log.find((folder / ProjectFiles::eventsFile).string() + " is " + size), std::string::npos);

    // A damaged log is named with why it doesn't read.
    const fs::path damaged = dir / "Damaged.mp4";
    writeFile(ProjectFiles::folder(damaged) / ProjectFiles::eventsFile, R"({"events": 12})");
    EditorDocument other = EditorDocument::load(damaged, 20, {});
    EXPECT_FALSE(other.log);
    EXPECT_TRUE(other.notice);
    // Fetched again, since the text above was taken before the second load.
    const std::string after = test::logText();
    // Stops at the bracket: a reason has to follow, but its wording is left to the parser.
    const std::string named = (ProjectFiles::folder(damaged) / ProjectFiles::eventsFile).string() + " doesn't read (";
    EXPECT_NE(after.find(named), std::string::npos) << after;
}

}  // namespace
}  // namespace kivo
