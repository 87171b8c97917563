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

class EditorRegistry;
class EditorSession;
class EditorView;
class ShareAccess;

// One recording's editor: its window and its session. The application's
// EditorRegistry opens, owns and finds them. Main thread only.
class EditorWindow : public QObject {
    Q_OBJECT
public:
    // Builds the session of a recording from its facts (the document read on a
    // worker, the preview player and backend); throws an error whose what() is
    // the user's sentence. The application gives the real one to its registry.
    using Opener =
        std::function<QCoro::Task<std::unique_ptr<EditorSession>>(std::filesystem::path recording, VideoInfo info)>;

    ~EditorWindow() override;

    QWidget* window() const;
    EditorSession& session() const { return *session_; }
    EditorView& view() const { return *view_; }
    // Why the window closes: the user's question after a failed save names it.
    enum class Leaving { close, quit };
    // Closing as the window's close button does: the edit saved first, and
    // when that fails the user asked whether to close (or quit) anyway. True
    // when the window closed.
    QCoro::Task<bool> requestClose(Leaving leaving = Leaving::close);
    // The question shown while a close waits for the user; null otherwise.
    QMessageBox* discardQuestion() const;

    static constexpr const char* frameName = "KIVOEditor";

signals:
    // A close asked through requestClose() ended; closed false when the user
    // kept the window.
    void closeFinished(bool closed);

private:
    friend class EditorRegistry;
    EditorWindow(EditorRegistry& registry, std::unique_ptr<EditorSession> session, ShareAccess* share);
    // The window's close button: a close that has not saved yet waits.
    bool closeRequested();
    // "Close Without Saving" (or "Quit Without Saving"), "Try Again" or
    // Cancel, asked without a nested loop.
    enum class Answer { discard, retry, keep };
    QCoro::Task<Answer> askAboutUnsavedChanges(Leaving leaving);
    // Saves the frame, closes the session and leaves the registry.
    void finishClose();
    void saveFrame();
    void bringToFront();

    class Frame;
    EditorRegistry& registry_;
    std::unique_ptr<EditorSession> session_;
    std::unique_ptr<Frame> window_;  // not destroyed by closing; this owns it
    EditorView* view_;
    bool closing_ = false;  // a requestClose() runs
    bool closed_ = false;   // finishClose() ran
    QPointer<QMessageBox> question_;
};

}  // namespace kivo
