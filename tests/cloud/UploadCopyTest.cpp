#include <gtest/gtest.h>

#include <fstream>

#include "cloud/UploadCopy.h"
#include "doubles/TempDir.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/media/VideoInfo.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> setAside(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("project.json.bad-")) found.push_back(entry.path());
    return found;
}

// A project.json that doesn't decode is the user's edit all the same: the
// plan keeps it aside, as the editor does, before its default edit is saved.
TEST(UploadCopy, APlanMovesADamagedEditAsideBeforeSavingItsOwn) {
    test::TempDir dir;
    const fs::path movie = dir / "Demo.mp4";
    std::ofstream(movie) << "movie";
    const fs::path folder = ProjectFiles::folder(movie);
    fs::create_directories(folder);
    EventLog log;
    log.duration = 20;
    log.cursorInVideo = false;
    log.save(folder / ProjectFiles::eventsFile);
    const std::string damaged = R"({"segments": "oops", "canvas": {)";
    std::ofstream(folder / ProjectFiles::projectFile) << damaged;

    NewEditSettings style;
    style.clickHighlights = false;
    auto plan = UploadCopy::renderPlan(movie, VideoInfo{20, 1280, 720, 0}, style);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->project.segments.size(), 1u);
    EXPECT_EQ(plan->project.cursor.clickEffect, CursorStyle::ClickEffect::none);  // the style handed in
    const auto kept = setAside(folder);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(AtomicFile::read(kept[0]), damaged);
    // The default edit now stands in project.json, and decodes.
    auto saved = AtomicFile::read(folder / ProjectFiles::projectFile);
    ASSERT_TRUE(saved);
    EXPECT_EQ(EditProject::decode(*saved), plan->project);

    // A readable edit is used as it is and nothing more is set aside.
    auto again = UploadCopy::renderPlan(movie, VideoInfo{20, 1280, 720, 0}, {});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->project, plan->project);
    EXPECT_EQ(setAside(folder).size(), 1u);
}

}  // namespace
}  // namespace kivo
