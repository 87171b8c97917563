/*
 * Runs one editing session from opening a movie to a finished export, with ffmpeg making the input
 * and checking the output. Opening, saving and exporting finish through the event loop, so each is
 * waited for with spinUntil. The steps build on each other: the project left by the undos and the
 * redo is compared with the saved file and the exported duration.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>

#include "doubles/FakeDesktop.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "editor/EditNames.h"
#include "editor/EditorSession.h"
#include "editor/RenderBackend.h"
#include "platform/AtomicFile.h"
#include "platform/media/MediaPlayer.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::spinUntil;

// Returns what the command writes to standard output; standard error is included only if the
// command adds 2>&1. The result is also empty when the pipe can't be opened.
std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

// An 8 s recording edited the way a user would, then exported.
TEST(ScriptedSession, EditUndoRedoSaveAndExport) {
    test::TempDir dir;
    const fs::path movie = dir / "Demo.mp4";
    ASSERT_EQ(test::runCommand("ffmpeg -loglevel error -f lavfi -i testsrc2=size=640x360:rate=30:duration=8 "
                               "-f lavfi -i sine=frequency=440:duration=8 -c:v libx264 -preset ultrafast "
                               "-pix_fmt yuv420p -c:a aac -shortest '" +
                               movie.string() + "'"),
              0);

    std::unique_ptr<EditorSession> session;
    // Named, not a temporary of the co_await: GCC 12 spoils an aggregate made there.
    const NewEditSettings builtInStyle;
    // The coroutine reaches its captures through this lambda object, so the lambda must stay alive
    // until the task is done; a temporary called on the spot would leave them dangling.
    auto opening = [&]() -> QCoro::Task<void> {
        session = co_await openEditorSession(movie, dir / "Exports", builtInStyle);
    };
    auto running = opening();
    ASSERT_TRUE(spinUntil([&] { return session != nullptr; }, 20000));
    auto& player = dynamic_cast<MediaPlayer&>(session->player());
    ASSERT_TRUE(spinUntil([&] { return player.currentFrame().isValid(); }, 20000));
    EXPECT_FALSE(fs::exists(EditProject::fileFor(movie)));

    int saves = 0;
    QElapsedTimer sinceEdit;
    double savedAfter = 0;
    QObject::connect(session.get(), &EditorSession::saved, [&](bool ok) {
        EXPECT_TRUE(ok);
        ++saves;
        savedAfter = double(sinceEdit.elapsed()) / 1000;
    });

    session->addZoom();
    EXPECT_EQ(session->undoName(), "add-zoom");
    session->seek(3);
    session->split();
    EXPECT_EQ(session->undoName(), "split");
    ASSERT_EQ(session->project().segments.size(), 2u);
    session->seek(5);
    session->setSpeed(2);
    EXPECT_EQ(session->undoName(), "speed");
    EXPECT_EQ(session->project().segments[1].speed, 2);
    // With no zoom selected, the deletion falls on the segment at 1 s, which is 0–3 s. What stays
    // is 3–8 s at double speed: 5 / 2 = 2.5 s.
    session->setSelectedZoom(std::nullopt);
    session->seek(1);
    session->deleteSelection();
    EXPECT_EQ(session->undoName(), "delete-segment");
    EXPECT_DOUBLE_EQ(session->project().outputDuration(), 2.5);

    for (const char* name : {"delete-segment", "speed", "split"}) {
        EXPECT_EQ(session->undoName(), name);
        session->undo();
    }
    EXPECT_EQ(session->undoName(), "add-zoom");
    EXPECT_EQ(session->redoName(), "split");
    session->redo();
    // Started right after the last edit, so savedAfter tells how long the save waited from there.
    sinceEdit.start();
    EXPECT_EQ(session->project().segments.size(), 2u);
    EXPECT_EQ(session->project().zooms.size(), 1u);

    ASSERT_TRUE(spinUntil([&] { return saves > 0; }, 5000));
    EXPECT_GE(savedAfter, 0.75);
    auto bytes = AtomicFile::read(EditProject::fileFor(movie));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(EditProject::decode(*bytes), session->project());

    EditorExport::Options options;
    options.shortSide = 360;
    options.fps = 30;
    fs::path exported;
    session->exportMovie(options, [&](fs::path file) { exported = file; });
    ASSERT_TRUE(spinUntil([&] { return !session->exportProgress(); }, 120000));
    ASSERT_EQ(session->exportStatus(), "Exported");
    EXPECT_EQ(exported, dir / "Exports" / "Demo (edited).mp4");
    double duration = std::stod(
        commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + exported.string() + "'"));
    // The undos took back the deletion and the speed, so both segments play at normal speed and
    // the expected length is the full 8 s.
    EXPECT_NEAR(duration, session->project().outputDuration(), 0.1);
    // At error level a clean decode prints nothing, so any text here is a decoding error.
    EXPECT_EQ(commandOutput("ffmpeg -v error -i '" + exported.string() + "' -f null - 2>&1"), "");
    session->close();
}

}  // namespace
}  // namespace kivo
