#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "doubles/LogText.h"
#include "doubles/TempDir.h"
#include "editor/EditorDocument.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << bytes;
}

TEST(EditorDocument, ClampsTheTimelineToTheRecording) {
    using S = EditProject::Segment;
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::vector<S> segments;
        std::vector<S> expected;  // an empty id stands for a new one
    };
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
        ASSERT_EQ(p.segments.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < p.segments.size(); ++i) {
            S want = c.expected[i];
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
    writeFile(folder / ProjectFiles::cameraFile, "x");
    writeFile(folder / ProjectFiles::eventsFile, "{not json");

    EditorDocument doc = EditorDocument::load(movie, 30);
    EXPECT_EQ(doc.project, saved);
    EXPECT_TRUE(doc.hasCamera);
    EXPECT_FALSE(doc.log);  // unreadable events.json: opened without a log
    EXPECT_FALSE(doc.notice);
}

TEST(EditorDocument, WithoutProjectMakesTheDefaultAndWritesNothing) {
    test::TempDir dir;
    fs::path movie = dir / "Demo.mp4";
    EditorDocument doc = EditorDocument::load(movie, 12);
    ASSERT_EQ(doc.project.segments.size(), 1u);
    EXPECT_EQ(doc.project.segments[0].end, 12);
    EXPECT_FALSE(doc.hasCamera);
    EXPECT_FALSE(doc.notice);
    EXPECT_FALSE(fs::exists(ProjectFiles::folder(movie)));
}

TEST(EditorDocument, AnUnreadableEditIsMovedAsideBeforeAnythingIsSaved) {
    test::TempDir dir;
    fs::path movie = dir / "Demo.mp4";
    fs::path file = EditProject::fileFor(movie);
    const std::string damaged = R"({"segments": "oops", "canvas": {)";
    writeFile(file, damaged);

    EditorDocument doc = EditorDocument::load(movie, 20);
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
    EditorDocument again = EditorDocument::load(movie, 20);
    EXPECT_FALSE(again.notice);
    EXPECT_EQ(AtomicFile::read(*doc.setAside), damaged);
}

TEST(EditorDocument, SetAsideNamesCarryTheTime) {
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
    const auto tooBig = ProjectFiles::maxFileBytes + 16 * 1024 * 1024;  // 80 MB, sparse
    {
        std::ofstream(folder / ProjectFiles::eventsFile) << "{";
        fs::resize_file(folder / ProjectFiles::eventsFile, tooBig);
        std::ofstream(folder / ProjectFiles::projectFile) << "{";
        fs::resize_file(folder / ProjectFiles::projectFile, tooBig);
    }
    EditorDocument doc = EditorDocument::load(movie, 20);
    EXPECT_FALSE(doc.log);
    ASSERT_TRUE(doc.notice);
    EXPECT_NE(doc.notice->find("event log is too large to read (84 MB)"), std::string::npos) << *doc.notice;
    EXPECT_NE(doc.notice->find("saved edit of this recording couldn't be read"), std::string::npos) << *doc.notice;
    ASSERT_TRUE(doc.setAside);
    EXPECT_EQ(fs::file_size(*doc.setAside), tooBig) << "the big edit is kept, not truncated";
    EXPECT_FALSE(fs::exists(folder / ProjectFiles::projectFile));
    EXPECT_EQ(doc.project.segments.size(), 1u);
    const std::string log = test::logText();
    EXPECT_NE(log.find((folder / ProjectFiles::eventsFile).string() + " is 84 MB"), std::string::npos);

    // A damaged log is named with why it doesn't read.
    const fs::path damaged = dir / "Damaged.mp4";
    writeFile(ProjectFiles::folder(damaged) / ProjectFiles::eventsFile, R"({"events": 12})");
    EditorDocument other = EditorDocument::load(damaged, 20);
    EXPECT_FALSE(other.log);
    EXPECT_FALSE(other.notice);
    const std::string after = test::logText();
    const std::string named = (ProjectFiles::folder(damaged) / ProjectFiles::eventsFile).string() + " doesn't read (";
    EXPECT_NE(after.find(named), std::string::npos) << after;
}

}  // namespace
}  // namespace kivo
