/*
 * Runs the life of one editor window, above all its closing, which saves the edit first. The close
 * button goes through Frame::closeEvent() to closeRequested(), which starts the coroutine
 * requestClose() and refuses the close until that is done. The coroutine saves, asks the user when
 * saving fails, and ends in finishClose(), which closes the window and leaves the registry.
 * closing_ marks a close under way and closed_ a final one, so repeated requests join the first.
 */
#include "editor_ui/EditorWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <QCoro/QCoroSignal>

#include "editor/EditorSession.h"
#include "editor_ui/EditorRegistry.h"
#include "editor_ui/EditorView.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/SettingsStore.h"
#include "platform/linux/WindowActivation.h"
#include "ui/WindowPlacement.h"

namespace kivo {

namespace {
constexpr LogScope editorLog("editor");
}  // namespace

// The platform window; tells its owner before it closes.
class EditorWindow::Frame : public QWidget {
public:
    explicit Frame(EditorWindow& owner) : owner_(owner) {
        // The frame is remembered a moment after it stops changing.
        remember_.setSingleShot(true);
        remember_.setInterval(500);
        QObject::connect(&remember_, &QTimer::timeout, this, [this] { owner_.saveFrame(); });
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (owner_.closeRequested()) {
            // finishClose() has already saved the frame by now; a timer still pending would save
            // it again after the close.
            remember_.stop();
            event->accept();
        } else {
            event->ignore();
        }
    }
    void moveEvent(QMoveEvent*) override {
        // Places set before the window is shown are not remembered. Each start() begins the 500 ms
        // anew: moves at 0, 200 and 400 ms lead to one save, at 900 ms.
        if (isVisible()) remember_.start();
    }
    void resizeEvent(QResizeEvent*) override {
        if (isVisible()) remember_.start();
    }

private:
    EditorWindow& owner_;
    QTimer remember_;
};

EditorWindow::EditorWindow(EditorRegistry& registry, std::unique_ptr<EditorSession> session, ShareAccess* share)
    : registry_(registry), session_(std::move(session)), window_(std::make_unique<Frame>(*this)) {
    window_->setWindowTitle(QString::fromStdString(session_->recording().stem().string()));
    window_->setMinimumSize(980, 640);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new EditorView(*session_, share, registry_.settings_, registry_.presets_);
    layout->addWidget(view_);

    window_->resize(1320, 840);
    WindowPlacement::centreOnPointerScreen(window_.get());
    // The desktop's close-window key.
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window_.get());
    closeKey->setContext(Qt::WindowShortcut);
    QObject::connect(closeKey, &QShortcut::activated, window_.get(), &QWidget::close);
    // A remembered frame wins when it still lies on a connected screen.
    if (auto stored = registry_.settings_.string(frameName)) {
        const QByteArray geometry = QByteArray::fromBase64(QByteArray::fromStdString(*stored));
        // A hidden widget tries the stored geometry first. If it can't be read, or its centre lies
        // on no screen, the window keeps the default size and place set above.
        QWidget probe;
        if (probe.restoreGeometry(geometry) && QGuiApplication::screenAt(probe.geometry().center())) {
            window_->restoreGeometry(geometry);
        }
    }
}

// Defined here because unique_ptr needs the complete Frame to delete it. Members go in reverse
// order of declaration, so the window, whose view refers to the session, is destroyed before the
// session.
EditorWindow::~EditorWindow() = default;

QWidget* EditorWindow::window() const {
    return window_.get();
}

void EditorWindow::bringToFront() {
    if (window_->isMinimized()) window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
    // windowHandle() is null until the native window exists, so show() has to come first.
    WindowActivation::activate(window_->windowHandle());
}

// saveGeometry() returns binary data; base64 turns it into text for a string setting, and the
// constructor decodes it again.
void EditorWindow::saveFrame() {
    registry_.settings_.setString(frameName, window_->saveGeometry().toBase64().toStdString());
}

QMessageBox* EditorWindow::discardQuestion() const {
    return question_.data();
}

// Tells whether the close may go through now. With everything saved, requestClose() reaches
// finishClose() without suspending and closed_ is already true on return. Otherwise the answer is
// false, and finishClose() closes the window later.
bool EditorWindow::closeRequested() {
    if (closed_) return true;
    if (!closing_) {
        auto closing = requestClose();  // runs on by itself and ends in finishClose()
    }
    return closed_;
}

QCoro::Task<bool> EditorWindow::requestClose(Leaving leaving) {
    if (closed_) co_return true;
    if (closing_) {
        // A further caller waits for the outcome of the close under way instead of starting a
        // second save and question. Its own `leaving` has no effect.
        const bool closed = co_await qCoro(this, &EditorWindow::closeFinished);
        co_return closed;
    }
    closing_ = true;
    // This object can be destroyed while the coroutine is suspended, so after each wait in the
    // loop `self` is tested before a member is touched.
    QPointer<EditorWindow> self(this);
    if (session_->isPlaying()) session_->togglePlay();
    // Each pass saves and waits for the result. A save without an error leaves the loop, a failed
    // one asks the user, and "Try Again" goes round once more.
    while (!session_->isSaved()) {
        session_->saveNow();
        co_await qCoro(session_.get(), &EditorSession::savesSettled);
        if (!self || closed_) co_return true;  // the application closed it meanwhile
        if (!session_->saveError()) break;
        auto asking = askAboutUnsavedChanges(leaving);
        const Answer answer = co_await asking;
        if (!self || closed_) co_return true;
        if (answer == Answer::discard) {
            editorLog.warning(std::string(leaving == Leaving::quit ? "quit from " : "closed ") +
                              session_->recording().filename().string() +
                              " without its last changes: " + *session_->saveError());
            break;
        }
        if (answer == Answer::keep) {
            // Cleared before the signal, so that a waiter resumed by it can ask for a new close
            // and isn't sent back to wait for this one.
            closing_ = false;
            emit closeFinished(false);
            co_return false;
        }
    }
    finishClose();
    emit closeFinished(true);
    co_return true;
}

QCoro::Task<EditorWindow::Answer> EditorWindow::askAboutUnsavedChanges(Leaving leaving) {
    const bool quitting = leaving == Leaving::quit;
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("KIVO"),
                        QStringLiteral("Your latest changes couldn't be saved."), QMessageBox::NoButton, window_.get());
    box->setObjectName("discardChangesQuestion");
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(QStringLiteral("Couldn't save your changes: %1\n\nIf you %2 now, they are lost.")
                                .arg(QString::fromStdString(session_->saveError().value_or("")),
                                     quitting ? QStringLiteral("quit KIVO") : QStringLiteral("close the editor")));
    QAbstractButton* discard =
        box->addButton(quitting ? QStringLiteral("Quit Without Saving") : QStringLiteral("Close Without Saving"),
                       QMessageBox::DestructiveRole);
    discard->setObjectName("closeWithoutSaving");
    QAbstractButton* retry = box->addButton(QStringLiteral("Try Again"), QMessageBox::AcceptRole);
    retry->setObjectName("trySavingAgain");
    // Cancel keeps the editor open; a quit then stops.
    QAbstractButton* keep = box->addButton(QMessageBox::Cancel);
    if (quitting) keep->setText(QStringLiteral("Keep Editing"));
    box->setDefaultButton(qobject_cast<QPushButton*>(retry));
    question_ = box;
    box->open();
    // Deleted here, not on close: the answer is delivered after the box has
    // closed, and a box already gone would never deliver it.
    co_await qCoro(box, &QMessageBox::finished);
    QAbstractButton* clicked = box->clickedButton();
    box->deleteLater();
    // Whatever is neither of these two buttons counts as keep. That includes the box being closed
    // by finishClose(), where requestClose() sees closed_ and ignores the answer.
    if (clicked == discard) co_return Answer::discard;
    if (clicked == retry) co_return Answer::retry;
    co_return Answer::keep;
}

void EditorWindow::finishClose() {
    if (closed_) return;
    // Set before anything else: window_->close() below comes back through closeEvent() to
    // closeRequested(), which must then answer true, and a waiting requestClose() must find the
    // close final.
    closed_ = true;
    if (question_) question_->close();
    saveFrame();
    session_->close();  // pauses, stops the playhead and saves what isn't saved yet
    if (window_->isVisible()) window_->close();
    // Last, because the registry owns this object and the steps above still need its session and
    // window.
    registry_.forget(*this);
}

}  // namespace kivo
