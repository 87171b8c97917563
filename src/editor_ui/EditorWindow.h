#pragma once

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/media/VideoInfo.h"

class QMessageBox;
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
    // Before the library renames, trims or trashes a recording: its editor
    // saves and closes (asking first when its last save failed), and an
    // editor still being opened on it is not shown. True when no editor is
    // left on the recording and its edit is on disk or given up by the user.
    static QCoro::Task<bool> closeForChange(std::filesystem::path recording);

    ~EditorWindow() override;

    QWidget* window() const;
    EditorSession& session() const { return *session_; }
    EditorView& view() const { return *view_; }
    // Closing as the window's close button does: the edit saved first, and
    // when that fails the user asked whether to close anyway. True when the
    // window closed.
    QCoro::Task<bool> requestClose();
    // The question shown while a close waits for the user; null otherwise.
    QMessageBox* discardQuestion() const;

    static constexpr const char* frameName = "KIVOEditor";

signals:
    // A close asked through requestClose() ended; closed false when the user
    // kept the window.
    void closeFinished(bool closed);

private:
    EditorWindow(std::unique_ptr<EditorSession> session, ShareAccess* share);
    static QCoro::Task<void> open(std::filesystem::path recording, ShareAccess* share);
    // The window's close button: a close that has not saved yet waits.
    bool closeRequested();
    // "Close Without Saving", "Try Again" or Cancel, asked without a nested loop.
    enum class Answer { discard, retry, keep };
    QCoro::Task<Answer> askAboutUnsavedChanges();
    // Saves the frame, closes the session and forgets the window.
    void finishClose();
    void saveFrame();
    void bringToFront();

    class Frame;
    std::unique_ptr<EditorSession> session_;
    std::unique_ptr<Frame> window_;  // not destroyed by closing; this owns it
    EditorView* view_;
    bool closing_ = false;  // a requestClose() runs
    bool closed_ = false;   // finishClose() ran
    QPointer<QMessageBox> question_;
};

}  // namespace kivo
