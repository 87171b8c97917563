#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/media/VideoInfo.h"

class QWidget;

namespace kivo {

class EditorSession;
class EditorView;
class SettingsStore;
class ShareAccess;

// One recording's editor: its window and its session. A process-wide
// registry keeps at most one per recording file; `show` is the only way to
// open one. Main thread only.
class EditorWindow : public QObject {
    Q_OBJECT
public:
    // Builds the session of a recording from its facts (the document read on a
    // worker, the preview player and backend); throws an error whose what() is
    // the user's sentence. The application installs the real one at start.
    using Opener =
        std::function<QCoro::Task<std::unique_ptr<EditorSession>>(std::filesystem::path recording, VideoInfo info)>;
    // Tells the user that a recording couldn't be opened; a message box unless
    // replaced (tests).
    using FailureNotice = std::function<void(const QString& sentence)>;

    static void setOpener(Opener opener);
    // A session through the installed opener, without a window (the
    // self-test's snapshot). Throws when the editor can't be opened.
    static QCoro::Task<std::unique_ptr<EditorSession>> makeSession(std::filesystem::path recording, VideoInfo info);
    static void setFailureNotice(FailureNotice notice);
    // Where the export choices and the window frame are remembered.
    static void setSettings(SettingsStore* settings);

    // Brings the recording's editor to the front, or starts opening it and
    // returns at once. A second call while the first is still reading the
    // movie joins it: one recording never gets two sessions. `share` may be
    // null (no Share command).
    static void show(const std::filesystem::path& recording, ShareAccess* share);

    // The open editor of a recording; null when none.
    static EditorWindow* find(const std::filesystem::path& recording);
    static std::size_t openCount();
    static bool isPending(const std::filesystem::path& recording);
    // Closes every editor window, saving each edit; done when the application
    // is about to quit.
    static void closeAll();

    ~EditorWindow() override;

    QWidget* window() const;
    EditorSession& session() const { return *session_; }
    EditorView& view() const { return *view_; }

    static constexpr const char* frameName = "KIVOEditor";

private:
    EditorWindow(std::unique_ptr<EditorSession> session, ShareAccess* share);
    static QCoro::Task<void> open(std::filesystem::path recording, ShareAccess* share);
    void windowWillClose();
    void saveFrame();
    void bringToFront();

    class Frame;
    std::unique_ptr<EditorSession> session_;
    std::unique_ptr<Frame> window_;  // not destroyed by closing; this owns it
    EditorView* view_;
};

}  // namespace kivo
