// The library and an open editor on the same recording: a rename, trim or
// trash first has the editor save and close, so the edit goes wherever the
// recording goes; and a save that fails stays on screen and is asked about
// before the window closes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>

#include <cstdlib>
#include <fstream>

#include "doubles/MovieEditorBackend.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "editor/EditNames.h"
#include "editor/EditorDocument.h"
#include "editor/EditorSession.h"
#include "editor_ui/EditorRegistry.h"
#include "editor_ui/EditorView.h"
#include "editor_ui/EditorWindow.h"
#include "editor_ui/SessionOpening.h"
#include "editor_ui/TopBar.h"
#include "library/LibraryStore.h"
#include "model/PresetStore.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/SettingsStore.h"
#include "platform/media/MediaPlayer.h"
#include "ui/ElidedLabel.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::spinUntil;

// Joins a real library store and a real editor registry over one temporary folder and checks what
// reaches the disk when they meet. The link is the store's beforeChange hook, which has the
// registry close the editor before a change goes on. Each test generates a movie, opens an editor
// on it, sets the canvas padding as a recognisable edit, then reads that value back from the
// project file.
class EditorLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The trash of this test, not the user's.
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        // The store member is built before this folder exists, and makeMovie has ffmpeg write into
        // it.
        fs::create_directories(folder);
        // A failure the registry reports fails the test without ending it, so the steps after it
        // still run.
        editors.setFailureNotice([](const QString& sentence) { ADD_FAILURE() << sentence.toStdString(); });
        store.beforeChange = [this](fs::path movie) { return editors.closeForChange(std::move(movie)); };
    }
    // Closing can start saves on worker threads, so the wait comes second; the temporary folder
    // goes after both.
    void TearDown() override {
        editors.closeAll();
        allWorkDone();
    }

    // Four seconds at 30 frames a second with a keyframe at least every 30 frames, so one per
    // second or more. The assertion returns from this helper alone; the calling test carries on.
    void makeMovie(const fs::path& movie) {
        ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=4",
                                               "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt",
                                               "yuv420p", QString::fromStdString(movie.string())}),
                  0);
    }
    // Opening is asynchronous: the registry finds nothing until the session is ready. After a
    // minute this gives null, so callers must assert on the result.
    EditorWindow* openEditor(const fs::path& movie) {
        editors.show(movie, nullptr);
        if (!spinUntil([&] { return editors.find(movie) != nullptr; }, 60000)) return nullptr;
        return editors.find(movie);
    }
    // Reloads first, since ffmpeg wrote the movie without the store's knowledge. Both tests copy
    // the result before they start a change.
    const Recording& listed(const fs::path& movie) {
        test::wait(store.reload());
        for (const auto& r : store.items())
            if (r.url == movie) return r;
        throw std::runtime_error("not listed: " + movie.string());
    }
    // Reads the file on disk, not the session. A missing file gives -1, which matches no padding
    // the tests set, so the comparison fails by itself.
    static double padding(const fs::path& projectFile) {
        auto bytes = AtomicFile::read(projectFile);
        if (!bytes) return -1;
        return EditProject::decode(*bytes).canvas.padding;
    }
    // Saves and job results of closed sessions have landed.
    static void allWorkDone() { ASSERT_TRUE(test::workersIdle()); }

    // Declared first, so it exists before the members whose paths start from it and is destroyed
    // after them.
    test::TempDir dir;
    fs::path folder = dir / "library";
    SettingsStore settings{dir / "KIVO.conf"};
    PresetStore presets{dir / "support", settings};
    EditorRegistry editors{settings, presets,
                           SessionOpening::opener(
                               [](const fs::path& recording, const VideoInfo&, const EditorDocument&) {
                                   return std::make_shared<test::MovieEditorBackend>(recording);
                               },
                               dir / "Exports", [] { return std::make_unique<MediaPlayer>(MediaPlayer::Options{}); })};
    // Declared after the registry and so destroyed before it: the hook set in SetUp can't outlive
    // the editors it calls.
    LibraryStore store{folder};
};

TEST_F(EditorLibraryTest, AnOpenEditorsEditFollowsARenameTrimOrTrash) {
    enum class Change { rename, trim, trash };
    const double edited = 0.137;
    for (Change change : {Change::rename, Change::trim, Change::trash}) {
        // A failure names its round by number: 0 is rename, 1 trim, 2 trash.
        SCOPED_TRACE(int(change));
        const fs::path movie = folder / "Take.mp4";
        makeMovie(movie);
        EditorWindow* editor = openEditor(movie);
        ASSERT_TRUE(editor);
        EditorSession& session = editor->session();
        ASSERT_TRUE(spinUntil([&] { return session.player().currentItem() != nullptr; }, 30000));
        // Changed just now: the autosave hasn't run when the library acts.
        session.apply(EditNames::padding, [&](EditProject& p) { p.canvas.padding = edited; });
        // Had the autosave already run, the edit would be on disk without the library's help and
        // the round would prove nothing.
        ASSERT_FALSE(session.isSaved());

        const Recording recording = listed(movie);
        fs::path projectFile;
        // The project folder shares the movie's base name, so each case works out where it must
        // end up: Take.kivo becomes Renamed.kivo, stays in place, or lies in the trash under
        // SetUp's data folder.
        switch (change) {
            case Change::rename:
                test::wait(store.rename(recording, "Renamed"));
                projectFile = folder / "Renamed.kivo" / ProjectFiles::projectFile;
                break;
            case Change::trim:
                test::wait(store.trim(recording, TimeRange::fromStartEnd(MediaTime::fromSeconds(1, 600),
                                                                         MediaTime::fromSeconds(3, 600))));
                projectFile = folder / "Take.kivo" / ProjectFiles::projectFile;
                break;
            case Change::trash:
                test::wait(store.trash(recording));
                projectFile = dir / "data" / "Trash" / "files" / "Take.kivo" / ProjectFiles::projectFile;
                break;
        }
        // Checked without waiting: the editor must be gone by the time the change ends. From here
        // the editor pointer and session reference are not used.
        EXPECT_EQ(editors.find(movie), nullptr) << "the editor stayed open on the changed recording";
        EXPECT_EQ(padding(projectFile), edited) << "the edit didn't go with the recording";
        // A save landing late could recreate the old folder or overwrite the moved edit, so both
        // are checked once the workers are idle.
        allWorkDone();
        // A trim keeps the movie's name, so there Take.kivo rightly remains.
        if (change != Change::trim) {
            EXPECT_FALSE(fs::exists(folder / "Take.kivo")) << "a folder under the old name came back";
        }
        EXPECT_EQ(padding(projectFile), edited);

        // The next round starts from an empty library.
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
        fs::remove_all(dir / "data" / "Trash");
    }
}

TEST_F(EditorLibraryTest, AFailedSaveStaysInTheBarAndClosingAsksFirst) {
    const fs::path movie = folder / "Take.mp4";
    makeMovie(movie);
    EditorWindow* editor = openEditor(movie);
    ASSERT_TRUE(editor);
    EditorSession& session = editor->session();
    ElidedLabel* bar = editor->view().topBar()->saveErrorLabel();
    const fs::path projectFolder = ProjectFiles::folder(movie);

    // A file where the project folder goes: every save fails.
    std::ofstream(projectFolder) << "in the way";
    session.apply(EditNames::padding, [&](EditProject& p) { p.canvas.padding = 0.11; });
    // Nothing here asks for a save; the wait is for the editor's own autosave to run and fail.
    ASSERT_TRUE(spinUntil([&] { return session.saveError().has_value(); }));
    // Asks whether the label would show within its window, whatever the state of the window
    // itself.
    EXPECT_TRUE(bar->isVisibleTo(editor->window()));
    EXPECT_EQ(bar->fullText(), "Couldn't save your changes: A file stands where its folder should be.");

    // Closing asks; Cancel keeps the window and the edit.
    editor->window()->close();
    ASSERT_TRUE(spinUntil([&] { return editor->discardQuestion() != nullptr; }));
    EXPECT_EQ(editors.find(movie), editor);
    editor->discardQuestion()->button(QMessageBox::Cancel)->click();
    ASSERT_TRUE(spinUntil([&] { return editor->discardQuestion() == nullptr; }));
    // A close still under way would finish here, so finding the same editor afterwards means
    // Cancel really held.
    ASSERT_TRUE(test::workersIdle());
    ASSERT_EQ(editors.find(movie), editor);
    EXPECT_EQ(session.project().canvas.padding, 0.11);

    // The library can't take the recording from under the unsaved edit
    // either: it asks the same, and a Cancel stops the rename.
    const Recording recording = listed(movie);
    std::optional<std::string> refused;
    // The coroutine captures by reference, so this lambda and the locals it uses must outlive the
    // task. It runs beside the test because the test itself has to answer the question the rename
    // is waiting on.
    auto renaming = [&]() -> QCoro::Task<void> {
        try {
            auto renamed = store.rename(recording, "Renamed");
            co_await renamed;
        } catch (const LibraryError& e) {
            refused = e.what();
        }
    };
    auto running = renaming();
    // The streamed details are evaluated on failure alone and tell a refused rename from one that
    // went through or hung.
    ASSERT_TRUE(spinUntil([&] { return editor->discardQuestion() != nullptr; }))
        << refused.value_or("the rename neither asked nor ended") << " open=" << (editors.find(movie) != nullptr)
        << " movie=" << fs::exists(movie) << " renamed=" << fs::exists(folder / "Renamed.mp4");
    editor->discardQuestion()->button(QMessageBox::Cancel)->click();
    ASSERT_TRUE(spinUntil([&] { return refused.has_value(); }));
    EXPECT_TRUE(fs::exists(movie));
    ASSERT_EQ(editors.find(movie), editor);

    // Once the way is clear, the next save succeeds and the bar clears;
    // closing then asks nothing.
    fs::remove(projectFolder);
    // A fresh edit brings on the next save, and 0.12 in the file can't be mistaken for the 0.11
    // that failed.
    session.apply(EditNames::padding, [&](EditProject& p) { p.canvas.padding = 0.12; });
    ASSERT_TRUE(spinUntil([&] { return !session.saveError() && session.isSaved(); }));
    EXPECT_FALSE(bar->isVisibleTo(editor->window()));
    editor->window()->close();
    ASSERT_TRUE(spinUntil([&] { return editors.find(movie) == nullptr; }));
    EXPECT_EQ(padding(projectFolder / ProjectFiles::projectFile), 0.12);

    // "Close Without Saving" lets a failing edit go.
    editor = openEditor(movie);
    ASSERT_TRUE(editor);
    // The folder now holds a real saved edit, so it is moved aside to make room for the blocking
    // file.
    fs::rename(projectFolder, dir / "elsewhere.kivo");
    std::ofstream(projectFolder) << "in the way";
    editor->session().apply(EditNames::padding, [&](EditProject& p) { p.canvas.padding = 0.2; });
    // Closes without waiting for the autosave to fail: the closing itself has to find that the
    // edit can't be saved, and ask.
    editor->window()->close();
    ASSERT_TRUE(spinUntil([&] { return editor->discardQuestion() != nullptr; }));
    editor->discardQuestion()->findChild<QAbstractButton*>("closeWithoutSaving")->click();
    ASSERT_TRUE(spinUntil([&] { return editors.find(movie) == nullptr; }));
}

}  // namespace
}  // namespace kivo
