// Drives the real editor window on the suite's X display with xdotool, on a
// generated movie; the preview plays the movie itself and the export copies
// it, so what is tested is the window, its keys and its sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>

#include <qcoro/qcorotimer.h>

#include "doubles/FakeDesktop.h"
#include "doubles/MovieEditorBackend.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "editor/EditorDocument.h"
#include "editor/EditorSession.h"
#include "editor_ui/EditorRegistry.h"
#include "editor_ui/EditorView.h"
#include "editor_ui/EditorWindow.h"
#include "editor_ui/ExportSheet.h"
#include "editor_ui/SessionOpening.h"
#include "editor_ui/SessionOpeningWindow.h"
#include "editor_ui/TopBar.h"
#include "model/PresetStore.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/SettingsStore.h"
#include "platform/Uuid.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/MovieItem.h"
#include "ui/ElidedLabel.h"
#include "ui/Spinner.h"
#include "ui/TextStyle.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

bool onDisplay() {
    return QGuiApplication::platformName() == "xcb";
}

// The opening of a session held until the gate's timer fires.
QCoro::Task<std::unique_ptr<EditorSession>> gatedOpening(QTimer* gate, EditorWindow::Opener opener, fs::path recording,
                                                         VideoInfo info) {
    // Held until the test starts the gate anew at zero: the timer's own
    // awaitable, as awaiting its private timeout signal binds a reference to
    // nothing.
    if (!gate->isActive()) gate->start(std::chrono::hours(24));
    co_await *gate;
    auto opening = opener(std::move(recording), info);
    co_return co_await opening;
}

class EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onDisplay()) GTEST_SKIP() << "needs the X display";
        movie = dir / "Take 1.mp4";
        ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=12",
                                               "-pix_fmt", "yuv420p", QString::fromStdString(movie.string())}),
                  0);
        base = SessionOpening::opener(
            [](const fs::path& recording, const VideoInfo&, const EditorDocument&) {
                return std::make_shared<test::MovieEditorBackend>(recording);
            },
            dir / "Exports", [] { return std::make_unique<MediaPlayer>(MediaPlayer::Options{}); });
        editors = registry(base);
    }
    // A registry whose opens are counted and whose failures are kept.
    std::unique_ptr<EditorRegistry> registry(EditorWindow::Opener opener) {
        auto made =
            std::make_unique<EditorRegistry>(settings, presets, [this, opener](fs::path recording, VideoInfo info) {
                ++opens;
                return opener(std::move(recording), info);
            });
        made->setFailureNotice([this](const QString& sentence) { failures.push_back(sentence); });
        return made;
    }
    // Opens held until `gate` is started anew at zero.
    void holdOpensOn(QTimer& gate) {
        gate.setSingleShot(true);
        editors = registry([this, &gate](fs::path recording, VideoInfo info) {
            return gatedOpening(&gate, base, std::move(recording), info);
        });
    }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
        EXPECT_TRUE(test::workersIdle());  // the closing editors' saves
        editors.reset();
    }
    static std::string windowID(QWidget* window) { return std::to_string(window->winId()); }
    static int key(QWidget* window, const std::string& keys) {
        test::runCommand("xdotool windowfocus --sync " + windowID(window));
        return test::runCommand("xdotool key --delay 50 " + keys);
    }

    // The top-level widget of that object name shown on the display; null when none.
    template <class W = QWidget>
    static W* shown(const QString& name = {}) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* found = qobject_cast<W*>(widget);
            if (found && found->isVisible() && (name.isEmpty() || found->objectName() == name)) return found;
        }
        return nullptr;
    }

    test::TempDir dir;
    fs::path movie;
    SettingsStore settings{dir / "KIVO.conf"};
    PresetStore presets{dir / "support", settings};
    std::vector<QString> failures;
    int opens = 0;
    std::unique_ptr<EditorRegistry> editors;
    EditorWindow::Opener base;
};

TEST_F(EditorWindowTest, KeysEditAndTheSheetExports) {
    editors->show(movie, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return editors->find(movie) != nullptr; }));
    EditorWindow* editor = editors->find(movie);
    EditorSession& session = editor->session();
    QWidget* window = editor->window();
    EXPECT_EQ(window->windowTitle(), "Take 1");
    EXPECT_EQ(window->minimumSize(), QSize(980, 640));
    ASSERT_TRUE(test::spinUntil([&] { return session.player().currentItem() != nullptr; }));
    ASSERT_TRUE(test::spinUntil([&] { return window->isActiveWindow() || key(window, "shift") < 0; }, 5000));

    // Space plays: the playhead moves; Space again pauses.
    ASSERT_EQ(key(window, "space"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return session.currentTime() > 1.0; }));
    ASSERT_EQ(key(window, "space"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return !session.isPlaying(); }));

    // S splits at the playhead, Z adds a zoom there, Ctrl+Z takes it back.
    ASSERT_EQ(key(window, "s"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return session.project().segments.size() == 2; }));
    const std::size_t zooms = session.project().zooms.size();
    ASSERT_EQ(key(window, "z"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return session.project().zooms.size() == zooms + 1; }));
    ASSERT_EQ(key(window, "ctrl+z"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return session.project().zooms.size() == zooms; }));
    EXPECT_EQ(session.project().segments.size(), 2u);

    // Export opens the sheet; Return in it starts the export.
    QPushButton* exportButton = editor->view().topBar()->exportButton();
    const QPoint centre = exportButton->mapToGlobal(exportButton->rect().center());
    ASSERT_EQ(test::runCommand("xdotool mousemove --sync " + std::to_string(centre.x()) + " " +
                               std::to_string(centre.y()) + " click 1"),
              0);
    ASSERT_TRUE(test::spinUntil([&] { return editor->view().exportSheet() != nullptr; }));
    ExportSheet* sheet = editor->view().exportSheet();
    ASSERT_TRUE(test::spinUntil([&] { return sheet->isVisible(); }));
    test::runCommand("xdotool windowfocus --sync " + windowID(sheet));
    ASSERT_EQ(test::runCommand("xdotool key Return"), 0);
    const fs::path written = dir / "Exports" / "Take 1 (edited).mp4";
    ASSERT_TRUE(test::spinUntil([&] { return session.exportStatus() == std::optional<std::string>("Exported"); }));
    EXPECT_TRUE(fs::exists(written));
    EXPECT_EQ(session.lastExport(), written);
    EXPECT_EQ(
        QProcess::execute("ffmpeg", {"-v", "error", "-i", QString::fromStdString(written.string()), "-f", "null", "-"}),
        0);

    // Closing saves the edit and forgets the window.
    window->close();
    ASSERT_TRUE(test::spinUntil([&] { return editors->find(movie) == nullptr; }));
    ASSERT_TRUE(test::spinUntil([&] { return fs::exists(EditProject::fileFor(movie)); }));
    EXPECT_TRUE(settings.string(EditorWindow::frameName).has_value());
}

TEST_F(EditorWindowTest, OneRecordingGetsOneSessionAndUnreadableFilesAreReported) {
    // The first open is held until the second show: a movie read before the
    // open waits for it would otherwise open at once on a busy machine.
    QTimer gate;
    holdOpensOn(gate);
    editors->show(movie, nullptr);
    editors->show(dir / "." / "Take 1.mp4", nullptr);  // while the first still reads the movie
    EXPECT_TRUE(editors->isPending(movie));
    // Opened once the movie is read: the gate, started before, would be spent.
    ASSERT_TRUE(test::spinUntil([&] { return opens == 1; }));
    gate.start(0);
    ASSERT_TRUE(test::spinUntil([&] { return editors->find(movie) != nullptr; }));
    editors->show(movie, nullptr);     // already open: brought to the front
    ASSERT_TRUE(test::workersIdle());  // a second reading of the movie would be done
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(editors->openCount(), 1u);

    const fs::path broken = dir / "Broken.mp4";
    std::ofstream(broken) << "not a movie";
    editors->show(broken, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return !failures.empty(); }));
    EXPECT_TRUE(failures[0].startsWith("“Broken.mp4” can't be opened in the editor."));
    EXPECT_FALSE(editors->isPending(broken));
    EXPECT_EQ(editors->find(broken), nullptr);
    EXPECT_EQ(editors->openCount(), 1u);
}

// The name in the top bar is laid out in fractions of a pixel: a name that
// fits must show whole, even when its width is just over a whole pixel.
TEST_F(EditorWindowTest, TheTopBarShowsAWholeNameThatFits) {
    const QFontMetricsF metrics(TextStyle::font(13, QFont::DemiBold));
    auto fraction = [&](const QString& text) {
        const double width = metrics.horizontalAdvance(text);
        return width - std::floor(width);
    };
    // A name of the kind a take gets whose width rounds down.
    QString name;
    for (int minute = 0; minute < 60 && name.isEmpty(); ++minute) {
        for (int second = 0; second < 60 && name.isEmpty(); ++second) {
            const QString candidate = QStringLiteral("KIVO 2026-12-17 at 06.%1.%2")
                                          .arg(minute, 2, 10, QChar('0'))
                                          .arg(second, 2, 10, QChar('0'));
            if (fraction(candidate) > 0.02 && fraction(candidate) < 0.5) name = candidate;
        }
    }
    ASSERT_FALSE(name.isEmpty()) << "no name of a fractional width in this font";
    const fs::path named = dir / (name.toStdString() + ".mp4");
    fs::copy_file(movie, named);

    editors->show(named, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return editors->find(named) != nullptr; }));
    EditorWindow* editor = editors->find(named);
    ElidedLabel* label = nullptr;
    for (auto* candidate : editor->view().topBar()->findChildren<ElidedLabel*>())
        if (candidate->fullText() == name) label = candidate;
    ASSERT_TRUE(label);
    ASSERT_EQ(label->font(), TextStyle::font(13, QFont::DemiBold));
    ASSERT_TRUE(test::spinUntil([&] {
        return editor->window()->windowHandle() && editor->window()->windowHandle()->isExposed() &&
               label->isVisible() && label->width() >= 60;
    }));
    EXPECT_EQ(label->shownText().toStdString(), name.toStdString())
        << "the label is " << label->width() << " px wide for a name of " << metrics.horizontalAdvance(name) << " px";
}

// What couldn't be read of the project folder is told in a message over the
// editor, and nothing the user had is lost: the damaged event log stays as
// it is, and an edit none of whose clips lies within the movie is kept aside
// before the editor saves its own.
TEST_F(EditorWindowTest, AnUnreadableEventLogAndAnEditOutsideTheMovieAreToldAndKept) {
    editors->setFailureNotice({});  // the real message box
    const fs::path folder = ProjectFiles::folder(movie);
    fs::create_directories(folder);
    const std::string damaged = R"({"version": 1, "events": "moves"})";
    std::ofstream(folder / ProjectFiles::eventsFile) << damaged;
    EditProject outside = EditProject::make(60);
    outside.segments = {{Uuid::make(), 30, 40, 1}};
    outside.canvas.padding = 0.09;
    outside.save(movie);
    const auto oldEdit = AtomicFile::read(folder / ProjectFiles::projectFile);

    editors->show(movie, nullptr);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return editors->find(movie) && (box = shown<QMessageBox>()); }));
    const QString text = box->text();
    EXPECT_TRUE(
        text.contains("This recording's event log couldn't be read: automatic zooms and the pointer are off for it."))
        << text.toStdString();
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("project.json.bad-")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(text.contains(QString::fromStdString(aside[0].filename().string()))) << text.toStdString();
    EXPECT_EQ(AtomicFile::read(aside[0]), oldEdit);

    // Left unanswered, the message goes with its editor.
    const QPointer<QMessageBox> notice(box);
    EditorWindow* editor = editors->find(movie);
    EXPECT_EQ(editor->session().project().segments.size(), 1u);
    EXPECT_EQ(editor->session().project().canvas.padding, 0.09);
    editor->window()->close();
    ASSERT_TRUE(test::spinUntil([&] { return editors->find(movie) == nullptr; }));
    EXPECT_TRUE(test::spinUntil([&] { return notice.isNull() || !notice->isVisible(); }))
        << "the message stayed on screen after its editor closed";
    EXPECT_EQ(AtomicFile::read(folder / ProjectFiles::eventsFile), damaged);
    EXPECT_EQ(AtomicFile::read(aside[0]), oldEdit);
    auto saved = EditProject::load(movie);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->segments.size(), 1u);
    EXPECT_EQ(saved->segments[0].start, 0);
    EXPECT_NEAR(saved->segments[0].end, 12, 0.1);
}

// While the movie and its project folder are read, a window with the
// recording's name and a spinner stands where the editor opens; it goes when
// the editor shows.
TEST_F(EditorWindowTest, TheRecordingShowsAsOpeningUntilItsEditorIsReady) {
    QTimer gate;
    holdOpensOn(gate);
    editors->show(movie, nullptr);
    QWidget* opening = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return (opening = shown(SessionOpeningWindow::objectName)) != nullptr; }));
    auto* spinner = opening->findChild<Spinner*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    auto* label = opening->findChild<QLabel*>("editorOpeningText");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains("Take 1")) << label->text().toStdString();
    EXPECT_EQ(opening->windowTitle(), "Take 1");
    EXPECT_TRUE(editors->isPending(movie));
    EXPECT_EQ(editors->find(movie), nullptr);

    // Opened once the movie is read: the gate, started before, would be spent.
    ASSERT_TRUE(test::spinUntil([&] { return opens == 1; }));
    gate.start(0);
    ASSERT_TRUE(test::spinUntil([&] { return editors->find(movie) != nullptr; }));
    EXPECT_EQ(shown(SessionOpeningWindow::objectName), nullptr);
    EXPECT_TRUE(editors->find(movie)->window()->isVisible());
    EXPECT_EQ(opens, 1);
}

}  // namespace
}  // namespace kivo
