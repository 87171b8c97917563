/*
 * Runs the layouts group of the kivo binary as a child process and judges it by its exit code, its
 * number of ok lines and the names it leaves in the output folder. The pictures and movies
 * themselves are not opened here.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include <set>

#include "doubles/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Not recursive: what lies inside a subfolder isn't listed. A set, as directory_iterator gives no
// fixed order, and comparing sets fails on a missing name as well as an extra one.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

}  // namespace

TEST(LayoutsCheck, ExportsDrawCameraPointerAndClickWhereTheyBelong) {
    kivo::test::TempDir dir;
    const fs::path out = dir / "layouts";
    const std::set<std::string> expected{"Bubble.kivo",          "Bubble.mp4",       "Cutout.kivo",
                                         "Cutout.mp4",           "bubble-1.15s.png", "bubble-3.8s-full.png",
                                         "bubble-5.5s.png",      "bubble-out.mp4",   "cutout-1.15s.png",
                                         "cutout-3.8s-full.png", "cutout-5.5s.png",  "cutout-out.mp4"};
    // Twice: the second run replaces the first one's files with the same set.
    for (int run = 0; run < 2; ++run) {
        QProcess kivo;
        kivo.start(KIVO_BINARY, {"--selftest", "layouts", QString::fromStdString(out.string())});
        ASSERT_TRUE(kivo.waitForFinished(600000));
        const QString text = QString::fromUtf8(kivo.readAllStandardOutput());
        EXPECT_EQ(kivo.exitCode(), 0) << text.toStdString();
        EXPECT_EQ(text.count("  ok   "), 16) << text.toStdString();
        EXPECT_TRUE(text.endsWith("PASS layouts\n"));
        EXPECT_EQ(names(out), expected);
    }
}
