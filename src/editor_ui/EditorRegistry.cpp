#include "editor_ui/EditorRegistry.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <vector>

#include "editor/EditorSession.h"
#include "editor_ui/SessionOpeningWindow.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/SettingsStore.h"
#include "ui/WrappableText.h"

namespace kivo {

namespace {
constexpr LogScope registryLog("editor");
}  // namespace

namespace {

namespace fs = std::filesystem;

fs::path key(const fs::path& recording) {
    return fs::absolute(recording).lexically_normal();
}

}  // namespace

EditorRegistry::EditorRegistry(SettingsStore& settings, const PresetStore& presets, EditorWindow::Opener opener)
    : settings_(settings), presets_(presets), opener_(std::move(opener)) {}

EditorRegistry::~EditorRegistry() {
    closeAll();
}

void EditorRegistry::tellUser(const QString& sentence, QWidget* over) {
    if (failureNotice_) {
        failureNotice_(sentence);
        return;
    }
    // A notice about an open editor belongs to its window: it goes with it,
    // and leaves the editor usable meanwhile.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("KIVO"), WrappableText::breakable(sentence),
                                QMessageBox::Ok, over);
    box->setObjectName("editorNotice");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void EditorRegistry::closeAll() {
    // Each close leaves the map: the windows are listed first.
    std::vector<EditorWindow*> open;
    for (const auto& [path, editor] : windows_) open.push_back(editor.get());
    for (EditorWindow* editor : open) editor->finishClose();
}

QCoro::Task<bool> EditorRegistry::closeForChange(fs::path recording) {
    const fs::path path = key(recording);
    if (pending_.count(path)) {
        dropped_.insert(path);
        registryLog.info(path.filename().string() + " changes in the library while it opens; not shown");
    }
    EditorWindow* open = find(path);
    if (!open) co_return true;
    auto closing = open->requestClose();
    co_return co_await closing;
}

QCoro::Task<bool> EditorRegistry::closeAllToQuit() {
    // Every close starts now, so the saves run side by side and each failed
    // one asks at once; then each is awaited in turn. (A close that needs no
    // save ends at once and leaves the map: the windows are listed first.)
    std::vector<EditorWindow*> open;
    open.reserve(windows_.size());
    for (const auto& [path, editor] : windows_) open.push_back(editor.get());
    std::vector<QCoro::Task<bool>> closing;
    closing.reserve(open.size());
    for (EditorWindow* editor : open) closing.push_back(editor->requestClose(EditorWindow::Leaving::quit));
    bool allClosed = true;
    for (auto& close : closing) {
        const bool closed = co_await close;
        allClosed = allClosed && closed;
    }
    co_return allClosed;
}

EditorWindow* EditorRegistry::find(const fs::path& recording) const {
    auto it = windows_.find(key(recording));
    return it == windows_.end() ? nullptr : it->second.get();
}

bool EditorRegistry::isPending(const fs::path& recording) const {
    return pending_.count(key(recording)) > 0;
}

void EditorRegistry::show(const fs::path& recording, ShareAccess* share) {
    const fs::path path = key(recording);
    if (EditorWindow* open = find(path)) {
        open->bringToFront();
        return;
    }
    // The pending open shows the window when it is ready.
    if (!pending_.insert(path).second) return;
    open(path, share);  // runs on until its first wait, then returns
}

QCoro::Task<void> EditorRegistry::open(fs::path recording, ShareAccess* share) {
    const QString name = QString::fromStdString(recording.filename().string());
    QPointer<EditorRegistry> self(this);
    // Shown while the movie and its project folder are read; gone before the editor shows.
    auto opening = std::make_unique<SessionOpeningWindow>(QString::fromStdString(recording.stem().string()),
                                                          settings_.string(EditorWindow::frameName));
    std::unique_ptr<EditorSession> session;
    try {
        if (!opener_) throw std::runtime_error("The editor isn't available in this build.");
        auto facts = VideoInfo::load(recording);
        const VideoInfo info = co_await facts;
        if (!self) co_return;
        auto building = opener_(recording, info);
        session = co_await building;
    } catch (const std::exception& error) {
        opening.reset();
        if (!self) co_return;
        pending_.erase(recording);
        dropped_.erase(recording);
        registryLog.error(recording.string() + " can't be opened: " + error.what());
        tellUser(QStringLiteral("“%1” can't be opened in the editor. %2").arg(name, QString::fromUtf8(error.what())));
        co_return;
    }
    opening.reset();
    if (!self) co_return;  // the application went meanwhile; the session goes unshown
    pending_.erase(recording);
    if (dropped_.erase(recording) > 0) co_return;  // the session goes unsaved: nothing was edited
    auto made = std::unique_ptr<EditorWindow>(new EditorWindow(*this, std::move(session), share));
    EditorWindow* window = made.get();
    windows_[recording] = std::move(made);  // replaces any entry there by then
    window->window()->show();
    window->bringToFront();
    registryLog.info(recording.filename().string() + " is open in the editor");
    if (const auto& notice = window->session().notice()) {
        registryLog.warning(*notice);
        tellUser(QString::fromStdString(*notice), window->window());
    }
}

void EditorRegistry::forget(EditorWindow& window) {
    auto it = windows_.find(key(window.session().recording()));
    if (it == windows_.end() || it->second.get() != &window) return;
    // Released once the close event and any waiting close have finished with it.
    it->second.release()->deleteLater();
    windows_.erase(it);
}

}  // namespace kivo
