#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "editor_ui/EditorWindow.h"

namespace kivo {

class PresetStore;
class SettingsStore;
class ShareAccess;

// The open editors of the process: at most one per recording file. The
// application builds the one registry at start-up and lends it to whoever
// opens, finds or closes editors (the take's end, the library, Quit). Main
// thread only.
class EditorRegistry : public QObject {
    Q_OBJECT
public:
    // Tells the user that a recording couldn't be opened; a message box unless
    // replaced (tests).
    using FailureNotice = std::function<void(const QString& sentence)>;

    // `settings` remembers the export choices and the window frame;
    // `presets` are the style presets the windows offer; `opener` builds each
    // window's session. Each is borrowed or kept for the registry's life.
    EditorRegistry(SettingsStore& settings, const PresetStore& presets, EditorWindow::Opener opener);
    // Closes what is still open (each edit's last save started).
    ~EditorRegistry() override;

    void setFailureNotice(FailureNotice notice) { failureNotice_ = std::move(notice); }

    // Brings the recording's editor to the front, or starts opening it and
    // returns at once. A second call while the first is still reading the
    // movie joins it: one recording never gets two sessions. `share` may be
    // null (no Share command).
    void show(const std::filesystem::path& recording, ShareAccess* share);

    // The open editor of a recording; null when none.
    EditorWindow* find(const std::filesystem::path& recording) const;
    std::size_t openCount() const { return windows_.size(); }
    bool isPending(const std::filesystem::path& recording) const;

    // Closes every editor window at once, each session's last save started;
    // for when nothing can be awaited any more (the application is going).
    void closeAll();
    // Before the library renames, trims or trashes a recording: its editor
    // saves and closes (asking first when its last save failed), and an
    // editor still being opened on it is not shown. True when no editor is
    // left on the recording and its edit is on disk or given up by the user.
    QCoro::Task<bool> closeForChange(std::filesystem::path recording);
    // Before the application quits: every open editor saves and closes, all
    // together, each asking as its close button would when its save fails.
    // True when they all closed; false when the user kept one to go on
    // editing.
    QCoro::Task<bool> closeAllToQuit();

private:
    friend class EditorWindow;
    QCoro::Task<void> open(std::filesystem::path recording, ShareAccess* share);
    // A message box over `over` (deleted with it) or on its own.
    void tellUser(const QString& sentence, QWidget* over = nullptr);
    // A closed window leaves the registry; deleted once its close is over.
    void forget(EditorWindow& window);

    SettingsStore& settings_;
    const PresetStore& presets_;
    EditorWindow::Opener opener_;
    FailureNotice failureNotice_;
    // Recordings compared as whole absolute paths.
    std::map<std::filesystem::path, std::unique_ptr<EditorWindow>> windows_;
    // Recordings whose facts are being read or whose session is being built.
    std::set<std::filesystem::path> pending_;
    // Pending opens whose recording the library is changing: not shown.
    std::set<std::filesystem::path> dropped_;
};

}  // namespace kivo
