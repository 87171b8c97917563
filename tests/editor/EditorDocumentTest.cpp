#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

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

}  // namespace
}  // namespace kivo
