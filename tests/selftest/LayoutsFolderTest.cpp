/*
 * Checks two helpers of the layouts group by direct calls. A table of folder contents goes through
 * prepareLayoutsFolder, which must either leave an existing, empty folder or throw and keep what
 * was there. The second case reads single pixels through rgb, inside a small image and past its
 * edges.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "doubles/TempDir.h"
#include "selftest/LayoutsCheck.h"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// Makes the parent folders too, so a row's "Bubble.mp4/inside.txt" yields a folder named
// Bubble.mp4.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

}  // namespace

TEST(LayoutsFolder, EmptiesOnlyAFolderOfItsOwnOutputs) {
    const struct {
        const char* what;
        std::vector<std::string> files;  // relative paths made before the run
        bool accepted;
    } rows[] = {
        {"missing folder", {}, true},
        {"an earlier run",
         {"Bubble.mp4", "Cutout.mp4", "bubble-out.mp4", "cutout-out.mp4", "bubble-1.15s.png", "bubble-3.8s-full.png",
          "bubble-5.5s.png", "cutout-1.15s.png", "cutout-3.8s-full.png", "cutout-5.5s.png", "Bubble.kivo/camera.mov",
          "Bubble.kivo/cursors/c1.png", "Cutout.kivo/events.json", "Cutout.kivo/voice-v1-e0-i0.m4a"},
         true},
        {"an export killed half way", {"bubble-out.mp4", ".bubble-out-6F1C8C1E.mp4"}, true},
        {"someone's document", {"Bubble.mp4", "thesis.odt"}, false},
        {"a folder of the same name as a movie", {"Bubble.mp4/inside.txt"}, false},
        {"a hidden file of another kind", {".config"}, false},
        {"a foreign folder", {"Photos/cat.jpg"}, false},
    };
    // Each row gets a new folder. With no files listed, "out" is never made, so the first row also
    // requires prepareLayoutsFolder to create it.
    for (const auto& row : rows) {
        test::TempDir dir;
        const fs::path folder = dir / "out";
        for (const auto& f : row.files) touch(folder / f);
        if (row.accepted) {
            EXPECT_NO_THROW(SelfTest::prepareLayoutsFolder(folder)) << row.what;
            EXPECT_TRUE(fs::is_directory(folder)) << row.what;
            EXPECT_TRUE(fs::is_empty(folder)) << row.what;
        } else {
            EXPECT_THROW(SelfTest::prepareLayoutsFolder(folder), std::runtime_error) << row.what;
            // Refusal must come before the first deletion: Bubble.mp4 alone would be accepted, yet
            // it has to survive when thesis.odt lies beside it.
            for (const auto& f : row.files) EXPECT_TRUE(fs::exists(folder / f)) << row.what << ": " << f << " kept";
        }
    }
    test::TempDir dir;
    touch(dir / "file");
    EXPECT_THROW(SelfTest::prepareLayoutsFolder(dir / "file"), std::runtime_error) << "a file, not a folder";
}

TEST(LayoutsFolder, ProbeReadsWholeComponentsAndBlackOutside) {
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(128, 64, 255));
    // The point falls in pixel (9, 0). Rounding to the nearest would give column 10, which is
    // outside, and so black.
    EXPECT_EQ(SelfTest::rgb(image, {9.9, 0.2}).text(), "(r: 128, g: 64, b: 255)");
    // Valid columns and rows are 0 to 9. At -0.5, cutting the fraction off toward zero would
    // wrongly give column 0.
    for (QPointF outside : {QPointF(10, 5), QPointF(-0.5, 5), QPointF(5, 10.2)})
        EXPECT_EQ(SelfTest::rgb(image, outside).text(), "(r: 0, g: 0, b: 0)");
}
