// The panel's Quit with real editor windows open on the suite's X display:
// one click saves every edit, waits for the saves and ends the application's
// event loop; a save that fails asks first and quits only when told to.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

#include <fstream>
#include <functional>

#include "../AppFakes.h"
#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "doubles/MovieEditorBackend.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "editor/EditNames.h"
#include "editor/EditorDocument.h"
#include "editor/EditorSession.h"
#include "editor_ui/EditorRegistry.h"
#include "editor_ui/SessionOpening.h"
#include "model/PresetStore.h"
#include "model/ProjectFiles.h"
#include "panels/LibraryWindow.h"
#include "platform/AtomicFile.h"
#include "platform/SettingsStore.h"
#include "platform/media/MediaPlayer.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

// What QApplication::exec returns when the guard, not the Quit, ended it.
constexpr int quitGuardCode = 77;

class QuitWithEditors : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the X display";
        ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=3",
                                               "-pix_fmt", "yuv420p", QString::fromStdString(source.string())}),
                  0);
        editors.setFailureNotice([](const QString& sentence) { ADD_FAILURE() << sentence.toStdString(); });
        // As the application sets it: the loop doesn't end with the last window.
        QApplication::setQuitOnLastWindowClosed(false);
        delegate = std::make_unique<AppDelegate>(settings, sources, bubble, editors, dir / "KIVO");
        delegate->launch();
    }

    void TearDown() override { QApplication::setQuitOnLastWindowClosed(true); }

    // Editors open on `count` recordings, each with an edit not saved yet.
    std::vector<fs::path> openEdited(int count, double padding) {
        std::vector<fs::path> movies;
        for (int i = 0; i < count; ++i) {
            movies.push_back(dir / ("Take " + std::to_string(i + 1) + ".mp4"));
            fs::copy_file(source, movies.back(), fs::copy_options::overwrite_existing);
            delegate->openEditor(movies.back());
        }
        for (const fs::path& movie : movies) {
            EXPECT_TRUE(test::spinUntil([&] {
                EditorWindow* editor = editors.find(movie);
                return editor && editor->session().player().currentItem() != nullptr;
            })) << movie;
        }
        for (const fs::path& movie : movies) {
            EditorWindow* editor = editors.find(movie);
            if (!editor) continue;
            editor->session().apply(EditNames::padding, [&](EditProject& p) { p.canvas.padding = padding; });
        }
        return movies;
    }

    QAbstractButton* quitButton() const {
        return delegate->mainWindow()->findChild<QAbstractButton*>(QStringLiteral("quitButton"));
    }

    // Runs the application's own loop until something ends it. `step` is
    // called on every turn of the loop while it runs. A guard against a hang
    // ends it with `quitGuardCode`.
    static int runApplication(std::function<void()> step) {
        QTimer turn;
        turn.setInterval(20);
        QObject::connect(&turn, &QTimer::timeout, step);
        turn.start();
        // Gone with this run: a guard left over from an earlier run would end
        // a later one.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(quitGuardCode); });
        guard.start(120'000);
        return QApplication::exec();
    }

    static double savedPadding(const fs::path& movie) {
        auto bytes = AtomicFile::read(ProjectFiles::folder(movie) / ProjectFiles::projectFile);
        return bytes ? EditProject::decode(*bytes).canvas.padding : -1;
    }

    test::TempDir dir;
    test::FileQueueDrain drain;
    fs::path source = dir / "source.mp4";
    SettingsStore settings{dir / "KIVO.conf"};
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    PresetStore presets{dir / "support", settings};
    EditorRegistry editors{settings, presets,
                           SessionOpening::opener(
                               [](const fs::path& recording, const VideoInfo&, const EditorDocument&) {
                                   return std::make_shared<test::MovieEditorBackend>(recording);
                               },
                               dir / "Exports", [] { return std::make_unique<MediaPlayer>(MediaPlayer::Options{}); })};
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(QuitWithEditors, OneQuitSavesEveryEditorAndEndsTheLoop) {
    for (int count : {2, 4}) {
        SCOPED_TRACE(std::to_string(count) + " editors");
        const double padding = 0.1 + 0.01 * count;
        const std::vector<fs::path> movies = openEdited(count, padding);
        ASSERT_EQ(editors.openCount(), std::size_t(count));
        for (const fs::path& movie : movies) ASSERT_FALSE(editors.find(movie)->session().isSaved());

        QTimer::singleShot(0, quitButton(), &QAbstractButton::click);
        EXPECT_EQ(runApplication([] {}), 0) << "the loop didn't end on one Quit";
        EXPECT_EQ(editors.openCount(), 0u);
        // On disk when the loop ended, not afterwards.
        for (const fs::path& movie : movies) EXPECT_EQ(savedPadding(movie), padding) << movie;
    }
}

TEST_F(QuitWithEditors, AFailedSaveAsksAndQuitsOnlyWithoutSaving) {
    const std::vector<fs::path> movies = openEdited(2, 0.17);
    ASSERT_EQ(editors.openCount(), 2u);
    const fs::path& failing = movies[1];
    // A file where the project folder goes: its saves fail.
    fs::remove_all(ProjectFiles::folder(failing));
    std::ofstream(ProjectFiles::folder(failing)) << "in the way";

    // The first question is answered "Keep Editing": the loop goes on with
    // that editor open, and a second Quit asks again; "Quit Without Saving"
    // then ends the loop.
    enum class Step { quit, keep, quitAgain, discard, done } step = Step::quit;
    bool keptOpen = false;
    const int code = runApplication([&] {
        EditorWindow* editor = editors.find(failing);
        QMessageBox* question = editor ? editor->discardQuestion() : nullptr;
        const bool asking = question && question->isVisible();
        switch (step) {
            case Step::quit:
                quitButton()->click();
                step = Step::keep;
                break;
            case Step::keep:
                if (!asking) break;
                EXPECT_TRUE(question->informativeText().contains("If you quit KIVO now, they are lost."))
                    << question->informativeText().toStdString();
                question->button(QMessageBox::Cancel)->click();
                step = Step::quitAgain;
                break;
            case Step::quitAgain:
                if (question || delegate->isQuitting()) break;
                keptOpen = editor && editors.openCount() == 1;
                quitButton()->click();
                step = Step::discard;
                break;
            case Step::discard: {
                if (!asking) break;
                auto* discard = question->findChild<QAbstractButton*>("closeWithoutSaving");
                EXPECT_EQ(discard->text(), "Quit Without Saving");
                discard->click();
                step = Step::done;
                break;
            }
            case Step::done:
                break;
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(step, Step::done) << "the loop ended before the second answer";
    EXPECT_TRUE(keptOpen) << "Keep Editing didn't leave the failing editor open, the good one saved and gone";
    EXPECT_EQ(editors.openCount(), 0u);
    EXPECT_EQ(savedPadding(movies[0]), 0.17);
}

// Work that the process's end would wait for (an export let run on after its
// editor closed) keeps the loop going with every window and the tray icon
// gone, so that a launch meanwhile is answered; the loop ends once it is done.
TEST_F(QuitWithEditors, WorkUnderWayKeepsTheLoopWithEveryWindowGoneUntilItIsDone) {
    const std::vector<fs::path> movies = openEdited(1, 0.13);
    bool busy = true;
    delegate->setWorkUnderWay([&] { return busy; });
    delegate->showLibrary();
    enum class Step { quit, waiting, done } step = Step::quit;
    bool goneWhileWaiting = false;
    const int code = runApplication([&] {
        switch (step) {
            case Step::quit:
                quitButton()->click();
                step = Step::waiting;
                break;
            case Step::waiting: {
                if (editors.openCount() != 0 || delegate->mainWindow()->isVisible()) break;
                const QSystemTrayIcon* tray = delegate->statusItem();
                goneWhileWaiting =
                    delegate->isQuitting() && !delegate->libraryWindow()->isVisible() && !(tray && tray->isVisible());
                busy = false;
                step = Step::done;
                break;
            }
            case Step::done:
                break;
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(int(step), int(Step::done)) << "the loop ended while work was under way";
    EXPECT_TRUE(goneWhileWaiting) << "a window or the tray icon stayed while the work finished";
    EXPECT_EQ(savedPadding(movies[0]), 0.13);
}

// Launched again while the work finishes, the panel comes back and KIVO
// stays, also once the work is done; a take started by its hot key meanwhile
// keeps it too, or the loop's end would cut the take off.
TEST_F(QuitWithEditors, ALaunchOrATakeWhileTheWorkFinishesCallsTheQuitOff) {
    struct Case {
        const char* name;
        std::function<void()> callOff;
        bool panelShown;
    };
    const Case cases[] = {
        // What a launch asks through the single-instance socket.
        {"launched again", [&] { delegate->reopen(); }, true},
        {"a take started", [&] { delegate->state().setPhase(Phase::countdown(3)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool busy = true;
        delegate->setWorkUnderWay([&] { return busy; });
        enum class Step { quit, callOff, stays, done } step = Step::quit;
        bool calledOff = false;
        int turnsAfter = 0;
        const int code = runApplication([&] {
            switch (step) {
                case Step::quit:
                    quitButton()->click();
                    step = Step::callOff;
                    break;
                case Step::callOff:
                    if (!delegate->isQuitting() || delegate->mainWindow()->isVisible()) break;
                    c.callOff();
                    calledOff = !delegate->isQuitting() && delegate->mainWindow()->isVisible() == c.panelShown;
                    busy = false;
                    step = Step::stays;
                    break;
                case Step::stays:
                    // Many times the work watch's interval: the loop goes on.
                    if (++turnsAfter < 50) break;
                    QCoreApplication::exit(5);
                    step = Step::done;
                    break;
                case Step::done:
                    break;
            }
        });
        EXPECT_EQ(int(step), int(Step::done)) << "the loop ended early";
        EXPECT_EQ(code, 5) << "KIVO ended although called back";
        EXPECT_TRUE(calledOff) << "still quitting, or the panel not as it should be";
        delegate->state().setPhase(Phase::idle());
    }
}

}  // namespace
}  // namespace kivo
