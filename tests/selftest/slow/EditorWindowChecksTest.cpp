// The editor's self-test groups on a generated movie, with the editor opened
// over a backend that previews the movie itself.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>

#include "doubles/FakeDesktop.h"
#include "doubles/MovieEditorBackend.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "editor/EditorDocument.h"
#include "editor/EditorSession.h"
#include "editor_ui/EditorRegistry.h"
#include "editor_ui/SessionOpening.h"
#include "model/EditProject.h"
#include "model/PresetStore.h"
#include "platform/AtomicFile.h"
#include "platform/SettingsStore.h"
#include "platform/media/MediaPlayer.h"
#include "selftest/EditorWindowChecks.h"
#include "selftest/InspectorsCheck.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Gives each case a private copy of a 24 s movie, with an opener, settings and presets to open it
// with, so a case may write beside its movie without affecting the next.
class EditorChecks : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the X display";
        // Encoded once per program; each case works on a copy of its own.
        static test::TempDir made;
        // The static initializer runs ffmpeg on the first SetUp only, and its folder, static too,
        // lasts until the program ends. A failed encoding is remembered as well, and then fails
        // every later case at the assertion.
        static const bool encoded =
            QProcess::execute("ffmpeg",
                              {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=24", "-pix_fmt",
                               "yuv420p", QString::fromStdString((made / "Demo.mp4").string())}) == 0;
        ASSERT_TRUE(encoded);
        movie = dir / "Demo.mp4";
        fs::copy_file(made / "Demo.mp4", movie);
    }

    // Must stay first: members are initialized in the order declared, and the opener, settings and
    // presets build their paths from it. In the same way presets needs settings before it.
    test::TempDir dir;
    fs::path movie;
    EditorWindow::Opener opener = SessionOpening::opener(
        [](const fs::path& recording, const VideoInfo&, const EditorDocument&) {
            return std::make_shared<test::MovieEditorBackend>(recording);
        },
        dir / "Exports", [] { return std::make_unique<MediaPlayer>(MediaPlayer::Options{}); });
    SettingsStore settings{dir / "KIVO.conf"};
    PresetStore presets{dir / "support", settings};
};

TEST_F(EditorChecks, EditorUIDrawsTheWindowAndLeavesTheUsersEditAlone) {
    // The user's own edit of this recording.
    EditProject mine = EditProject::make(24);
    // An easily recognized value. The file's content is read back before the run and compared
    // afterwards, so rewriting it with other values would show.
    mine.canvas.padding = 0.123;
    fs::create_directories(EditProject::fileFor(movie).parent_path());
    AtomicFile::write(EditProject::fileFor(movie), mine.encode());
    const auto before = AtomicFile::read(EditProject::fileFor(movie));

    const fs::path png = dir / "editor.png";
    auto run = SelfTest::editorUI(opener, presets, movie, png);
    // The picture and files are examined only after wait has returned the run's result.
    EXPECT_TRUE(test::wait(std::move(run)));
    QImage image(QString::fromStdString(png.string()));
    EXPECT_EQ(image.size(), QSize(1320, 840));
    EXPECT_EQ(AtomicFile::read(EditProject::fileFor(movie)), before);
    // Nothing of the copy is left beside the recording.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST_F(EditorChecks, EditorWindowStaysOpenAndClosingAtQuitSavesTheEdit) {
    EditorRegistry editors(settings, presets, opener);
    auto run = SelfTest::editorWindow(editors, movie);
    EXPECT_TRUE(test::wait(std::move(run)));
    // The editor is still registered when the run ends. Asserted, since the next line dereferences
    // the result.
    ASSERT_NE(editors.find(movie), nullptr);
    editors.find(movie)->session().apply("padding", [](EditProject& p) { p.canvas.padding = 0.2; });
    editors.closeAll();
    EXPECT_EQ(editors.find(movie), nullptr);
    // closeAll drops the editor from the registry at once, but the edit may reach the disk later,
    // so the case waits for a file that loads before checking the padding.
    ASSERT_TRUE(test::spinUntil([&] { return EditProject::load(movie).has_value(); }));
    EXPECT_DOUBLE_EQ(EditProject::load(movie)->canvas.padding, 0.2);
}

// An existing file that holds no video must make the run return false, and without leaving a
// picture.
TEST_F(EditorChecks, EditorUIFailsOnAnUnreadableMovie) {
    const fs::path broken = dir / "Broken.mp4";
    AtomicFile::write(broken, "not a movie");
    auto run = SelfTest::editorUI(opener, presets, broken, dir / "x.png");
    EXPECT_FALSE(test::wait(std::move(run)));
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

TEST_F(EditorChecks, InspectorsDrawsTheEditorAndThreeTabsAndLeavesTheUsersEditAlone) {
    EditProject mine = EditProject::make(24);
    mine.canvas.padding = 0.123;
    fs::create_directories(EditProject::fileFor(movie).parent_path());
    AtomicFile::write(EditProject::fileFor(movie), mine.encode());
    const auto before = AtomicFile::read(EditProject::fileFor(movie));

    // Not created here, so the run has to make the folder itself.
    const fs::path out = dir / "shots";
    auto run = SelfTest::inspectors(opener, presets, movie, out);
    EXPECT_TRUE(test::wait(std::move(run)));
    // Sizes in points: editor.png is expected at 2640×1720 pixels and each tab at 600×1520.
    const std::vector<std::pair<const char*, QSize>> shots{
        {"editor.png", {1320, 860}}, {"style.png", {300, 760}}, {"cursor.png", {300, 760}}, {"camera.png", {300, 760}}};
    for (const auto& [name, points] : shots) {
        QImage image(QString::fromStdString((out / name).string()));
        // EXPECT lets the loop go on, so one wrong picture doesn't hide the state of the others.
        EXPECT_EQ(image.size(), points * 2) << name;  // drawn at twice the point size
        EXPECT_FALSE(image.isNull()) << name;
    }
    // The user's project.json is neither deleted nor changed.
    EXPECT_EQ(AtomicFile::read(EditProject::fileFor(movie)), before);
}

}  // namespace
}  // namespace kivo
