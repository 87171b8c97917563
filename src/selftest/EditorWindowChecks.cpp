/*
 * Two self-tests of the editor share this code with the helpers that open a recording. One shows
 * the real window through the registry, waits, and passes if a window is still visible. The other
 * works on a scratch copy: it applies a test edit, waits for the filmstrip, draws the editor into
 * a PNG and passes on the number of thumbnails. The scratch folder has to outlive the session, and
 * the session is closed and given time to save before the folder goes.
 */
#include "selftest/EditorWindowChecks.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <QCoro/QCoroTimer>

#include <cstdio>
#include <iostream>

#include "editor/EditorSession.h"
#include "editor/Filmstrip.h"
#include "editor_ui/EditorRegistry.h"
#include "editor_ui/EditorView.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/SettingsStore.h"
#include "platform/media/VideoInfo.h"
#include "selftest/SelfTest.h"
#include "selftest/SyntheticLog.h"

namespace kivo::SelfTest {

namespace {
constexpr LogScope editorUiCheckLog("selftest editor-ui");
}  // namespace

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Qt lists hidden top-level widgets as well, so being in the list isn't enough and each one is
// asked whether it is visible.
bool anyWindowVisible() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) return true;
    }
    return false;
}

}  // namespace

// The project is looked for beside the movie under the same stem: for clip.mp4 it is the folder
// clip.kivo, and it lands beside the copy under that name. Without such a folder the movie is
// copied alone. copy_file refuses to overwrite, so a second copy of the same movie into one folder
// throws.
fs::path copyRecording(const fs::path& movie, const fs::path& folder) {
    fs::path copy = folder / movie.filename();
    fs::copy_file(movie, copy);
    fs::path project = movie;
    project.replace_extension("kivo");
    if (fs::is_directory(project)) {
        fs::path target = copy;
        target.replace_extension("kivo");
        fs::copy(project, target, fs::copy_options::recursive);
    }
    return copy;
}

// The opener, path and group are taken by value because they are used after the first suspension.
// `scratch` is a reference, so the caller must keep it until the task ends, and as long as the
// returned session works on the copy. Failures are reported and end in a null session, not an
// exception.
QCoro::Task<std::unique_ptr<EditorSession>> openCopy(EditorWindow::Opener opener, fs::path movie,
                                                     const QTemporaryDir& scratch, std::string group) {
    if (!scratch.isValid()) {
        info("  no temporary folder for the copy of the recording");
        co_return std::unique_ptr<EditorSession>();
    }
    fs::path copy;
    try {
        copy = copyRecording(movie, scratch.path().toStdString());
    } catch (const std::exception& error) {
        info(std::string("  the recording couldn't be copied: ") + error.what());
        co_return std::unique_ptr<EditorSession>();
    }
    VideoInfo facts;
    try {
        auto loading = VideoInfo::load(copy);
        facts = co_await loading;
    } catch (const std::exception& error) {
        Log::error("selftest " + group + ": " + error.what());
        co_return std::unique_ptr<EditorSession>();
    }
    try {
        // An absent opener becomes an exception so that it takes the same way out as an editor
        // that fails to open: one printed line and a null session.
        if (!opener) throw std::runtime_error("The editor isn't available in this build.");
        auto opening = opener(copy, facts);
        co_return co_await opening;
    } catch (const std::exception& error) {
        info(std::string("  ") + error.what());
        co_return std::unique_ptr<EditorSession>();
    }
}

QCoro::Task<bool> editorWindow(EditorRegistry& editors, fs::path movie) {
    // Set before show(), so that a failure during opening already has somewhere to be reported.
    editors.setFailureNotice([](const QString& sentence) { info("  " + sentence.toStdString()); });
    editors.show(movie, nullptr);
    co_await QCoro::sleepFor(6s);
    co_return check(anyWindowVisible(), "editor window stayed open for 6 s without crashing");
}

QCoro::Task<bool> editorUI(EditorWindow::Opener opener, const PresetStore& presets, fs::path movie, fs::path png) {
    // Autosave writes project.json after the test edit: it goes to a copy,
    // which is removed at the end, so a real recording's edit is never lost.
    QTemporaryDir scratch;
    auto opening = openCopy(std::move(opener), movie, scratch, "editor-ui");
    std::unique_ptr<EditorSession> session = co_await opening;
    if (!session) co_return false;

    EventLog log = syntheticLog();
    // The synthetic log gets the length of the real movie before zooms are generated from it.
    log.duration = session->sourceDuration();
    session->apply("test", [&log](EditProject& project) {
        project.regenerateAutoZooms(&log);
        project.split(20);
        // The split may leave one segment, for instance when the movie ends before 20 s;
        // segments[1] would then be out of range.
        if (project.segments.size() >= 2) project.setSpeed(2, project.segments[1].id);
    });
    const auto& zooms = session->project().zooms;
    // front() on an empty list is undefined, so a project without zooms selects nothing.
    session->setSelectedZoom(zooms.empty() ? std::nullopt : std::optional<std::string>(zooms.front().id));

    // The filmstrip arrives whole, made at low priority: on a busy machine it
    // can take a while, so the wait is a guard against a hang only.
    for (int poll = 0; poll < 480 && session->thumbnails().empty(); ++poll) co_await QCoro::sleepFor(250ms);
    co_await QCoro::sleepFor(1s);

    {
        // The settings live in the scratch folder, which keeps the user's own out of the test.
        // They are declared before the view that borrows them, so they are destroyed after it, and
        // both are gone before the session closes.
        SettingsStore settings(scratch.filePath("KIVO.conf").toStdString());
        EditorView view(*session, nullptr, settings, presets);
        // show() still runs layout and show events with this attribute, but no window appears on
        // the desktop.
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(1320, 840);
        view.show();
        QImage image(1320, 840, QImage::Format_ARGB32);
        image.fill(QColor::fromRgbF(0.97, 0.97, 0.97));
        QPainter painter(&image);
        // DrawChildren without DrawWindowBackground leaves the grey fill visible behind the view.
        view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        if (image.isNull()) co_return false;
        // A PNG that can't be written is logged but doesn't fail the test; the result rests on the
        // thumbnail count.
        if (!image.save(QString::fromStdString(png.string()), "PNG")) editorUiCheckLog.warning("PNG not written");
    }
    // Still 0 if the wait gave up after 480 × 250 ms = 2 minutes and nothing came since; the final
    // check then fails.
    const std::size_t count = session->thumbnails().size();
    const double duration = session->sourceDuration();
    session->close();
    co_await QCoro::sleepFor(300ms);  // the closing save lands before the copy goes
    // The filmstrip takes one image per 1.5 s of the recording, so a movie
    // shorter than 16.5 s can't pass however well the filmstrip works.
    const std::size_t possible = Filmstrip::times(duration).size();
    // The check needs 11 images, and 11 × 1.5 s = 16.5 s. For a shorter movie this explains the
    // failure but doesn't prevent it.
    if (count <= 10 && possible <= 10) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", duration);
        info("  a " + std::string(seconds) + " s movie makes only " + std::to_string(possible) +
             " filmstrip images; this check needs a movie of at least 16.5 s");
    }
    co_return check(count > 10, "filmstrip has " + std::to_string(count) + " thumbnails");
}

}  // namespace kivo::SelfTest
