#include "editor_ui/EditorWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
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

#include <map>
#include <set>

#include "editor/EditorSession.h"
#include "editor_ui/EditorView.h"
#include "editor_ui/SessionOpeningWindow.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "platform/linux/WindowActivation.h"
#include "ui/WindowPlacement.h"

namespace kivo {

namespace {

namespace fs = std::filesystem;

// The registry: recordings compared as whole absolute paths. Never destroyed:
// windows can't outlive the application object, so they are closed (and
// their edits saved) when the application is about to quit instead.
std::map<fs::path, std::unique_ptr<EditorWindow>>& registry() {
    static auto* windows = new std::map<fs::path, std::unique_ptr<EditorWindow>>;
    static bool closesAtQuit = [] {
        if (QCoreApplication::instance()) {
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &EditorWindow::closeAll);
        }
        return true;
    }();
    (void)closesAtQuit;
    return *windows;
}
// Recordings whose facts are being read or whose session is being built.
std::set<fs::path>& pending() {
    static std::set<fs::path> paths;
    return paths;
}
// Pending opens whose recording the library is changing: not shown.
std::set<fs::path>& dropped() {
    static std::set<fs::path> paths;
    return paths;
}
EditorWindow::Opener& opener() {
    static EditorWindow::Opener open;
    return open;
}
EditorWindow::FailureNotice& failureNotice() {
    static EditorWindow::FailureNotice notice;
    return notice;
}
SettingsStore*& settingsStore() {
    static SettingsStore* settings = nullptr;
    return settings;
}
SettingsStore& settings() {
    return settingsStore() ? *settingsStore() : SettingsStore::standard();
}

const char* const noEditor = "The editor isn't available in this build.";

fs::path key(const fs::path& recording) {
    return fs::absolute(recording).lexically_normal();
}

void tellUser(const QString& sentence) {
    if (failureNotice()) {
        failureNotice()(sentence);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("KIVO"), sentence);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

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
            remember_.stop();
            event->accept();
        } else {
            event->ignore();
        }
    }
    void moveEvent(QMoveEvent*) override {
        if (isVisible()) remember_.start();
    }
    void resizeEvent(QResizeEvent*) override {
        if (isVisible()) remember_.start();
    }

private:
    EditorWindow& owner_;
    QTimer remember_;
};

void EditorWindow::setOpener(Opener open) {
    opener() = std::move(open);
}

void EditorWindow::setFailureNotice(FailureNotice notice) {
    failureNotice() = std::move(notice);
}

void EditorWindow::setSettings(SettingsStore* store) {
    settingsStore() = store;
}

QCoro::Task<std::unique_ptr<EditorSession>> EditorWindow::makeSession(fs::path recording, VideoInfo info) {
    if (!opener()) throw std::runtime_error(noEditor);
    auto building = opener()(std::move(recording), info);
    co_return co_await building;
}

void EditorWindow::closeAll() {
    // The application is going: nothing can be awaited any more, so each
    // session's last save is started and the windows go at once.
    std::vector<EditorWindow*> open;
    for (const auto& [path, editor] : registry()) open.push_back(editor.get());
    for (EditorWindow* editor : open) editor->finishClose();
}

QCoro::Task<bool> EditorWindow::closeForChange(fs::path recording) {
    const fs::path path = key(recording);
    if (pending().count(path)) {
        dropped().insert(path);
        Log::write("editor: " + path.filename().string() + " changes in the library while it opens; not shown");
    }
    EditorWindow* open = find(path);
    if (!open) co_return true;
    auto closing = open->requestClose();
    co_return co_await closing;
}

EditorWindow* EditorWindow::find(const fs::path& recording) {
    auto it = registry().find(key(recording));
    return it == registry().end() ? nullptr : it->second.get();
}

std::size_t EditorWindow::openCount() {
    return registry().size();
}

bool EditorWindow::isPending(const fs::path& recording) {
    return pending().count(key(recording)) > 0;
}

void EditorWindow::show(const fs::path& recording, ShareAccess* share) {
    const fs::path path = key(recording);
    if (EditorWindow* open = find(path)) {
        open->bringToFront();
        return;
    }
    // The pending open shows the window when it is ready.
    if (!pending().insert(path).second) return;
    EditorWindow::open(path, share);  // runs on until its first wait, then returns
}

QCoro::Task<void> EditorWindow::open(fs::path recording, ShareAccess* share) {
    const QString name = QString::fromStdString(recording.filename().string());
    // Shown while the movie and its project folder are read; gone before the editor shows.
    auto opening = std::make_unique<SessionOpeningWindow>(QString::fromStdString(recording.stem().string()),
                                                          settings().string(frameName));
    std::unique_ptr<EditorSession> session;
    try {
        auto facts = VideoInfo::load(recording);
        const VideoInfo info = co_await facts;
        auto building = makeSession(recording, info);
        session = co_await building;
    } catch (const std::exception& error) {
        pending().erase(recording);
        dropped().erase(recording);
        opening.reset();
        Log::write("editor: " + recording.string() + " can't be opened: " + error.what());
        tellUser(QStringLiteral("“%1” can't be opened in the editor. %2").arg(name, QString::fromUtf8(error.what())));
        co_return;
    }
    pending().erase(recording);
    opening.reset();
    if (dropped().erase(recording) > 0) co_return;  // the session goes unsaved: nothing was edited
    auto made = std::unique_ptr<EditorWindow>(new EditorWindow(std::move(session), share));
    EditorWindow* window = made.get();
    registry()[recording] = std::move(made);  // replaces any entry there by then
    window->window_->show();
    window->bringToFront();
    if (const auto& notice = window->session().notice()) {
        Log::write("editor: " + *notice);
        tellUser(QString::fromStdString(*notice));
    }
}

EditorWindow::EditorWindow(std::unique_ptr<EditorSession> session, ShareAccess* share)
    : session_(std::move(session)), window_(std::make_unique<Frame>(*this)) {
    window_->setWindowTitle(QString::fromStdString(session_->recording().stem().string()));
    window_->setMinimumSize(980, 640);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new EditorView(*session_, share, settings());
    layout->addWidget(view_);

    window_->resize(1320, 840);
    WindowPlacement::centreOnPointerScreen(window_.get());
    // The desktop's close-window key.
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window_.get());
    closeKey->setContext(Qt::WindowShortcut);
    QObject::connect(closeKey, &QShortcut::activated, window_.get(), &QWidget::close);
    // A remembered frame wins when it still lies on a connected screen.
    if (auto stored = settings().string(frameName)) {
        const QByteArray geometry = QByteArray::fromBase64(QByteArray::fromStdString(*stored));
        QWidget probe;
        if (probe.restoreGeometry(geometry) && QGuiApplication::screenAt(probe.geometry().center())) {
            window_->restoreGeometry(geometry);
        }
    }
}

EditorWindow::~EditorWindow() = default;

QWidget* EditorWindow::window() const {
    return window_.get();
}

void EditorWindow::bringToFront() {
    if (window_->isMinimized()) window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
    WindowActivation::activate(window_->windowHandle());
}

void EditorWindow::saveFrame() {
    settings().setString(frameName, window_->saveGeometry().toBase64().toStdString());
}

QMessageBox* EditorWindow::discardQuestion() const {
    return question_.data();
}

bool EditorWindow::closeRequested() {
    if (closed_) return true;
    if (!closing_) {
        auto closing = requestClose();  // runs on by itself and ends in finishClose()
    }
    return closed_;
}

QCoro::Task<bool> EditorWindow::requestClose() {
    if (closed_) co_return true;
    if (closing_) {
        const bool closed = co_await qCoro(this, &EditorWindow::closeFinished);
        co_return closed;
    }
    closing_ = true;
    QPointer<EditorWindow> self(this);
    if (session_->isPlaying()) session_->togglePlay();
    while (!session_->isSaved()) {
        session_->saveNow();
        co_await qCoro(session_.get(), &EditorSession::savesSettled);
        if (!self || closed_) co_return true;  // the application closed it meanwhile
        if (!session_->saveError()) break;
        auto asking = askAboutUnsavedChanges();
        const Answer answer = co_await asking;
        if (!self || closed_) co_return true;
        if (answer == Answer::discard) {
            Log::write("editor: closed " + session_->recording().filename().string() +
                       " without its last changes: " + *session_->saveError());
            break;
        }
        if (answer == Answer::keep) {
            closing_ = false;
            emit closeFinished(false);
            co_return false;
        }
    }
    finishClose();
    emit closeFinished(true);
    co_return true;
}

QCoro::Task<EditorWindow::Answer> EditorWindow::askAboutUnsavedChanges() {
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("KIVO"),
                        QStringLiteral("Your latest changes couldn't be saved."), QMessageBox::NoButton, window_.get());
    box->setObjectName("discardChangesQuestion");
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(
        QStringLiteral("Couldn't save your changes: %1\n\nIf you close the editor now, they are lost.")
            .arg(QString::fromStdString(session_->saveError().value_or(""))));
    QAbstractButton* discard = box->addButton(QStringLiteral("Close Without Saving"), QMessageBox::DestructiveRole);
    discard->setObjectName("closeWithoutSaving");
    QAbstractButton* retry = box->addButton(QStringLiteral("Try Again"), QMessageBox::AcceptRole);
    retry->setObjectName("trySavingAgain");
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(qobject_cast<QPushButton*>(retry));
    question_ = box;
    box->open();
    // Deleted here, not on close: the answer is delivered after the box has
    // closed, and a box already gone would never deliver it.
    co_await qCoro(box, &QMessageBox::finished);
    QAbstractButton* clicked = box->clickedButton();
    box->deleteLater();
    if (clicked == discard) co_return Answer::discard;
    if (clicked == retry) co_return Answer::retry;
    co_return Answer::keep;
}

void EditorWindow::finishClose() {
    if (closed_) return;
    closed_ = true;
    if (question_) question_->close();
    saveFrame();
    session_->close();  // pauses, stops the playhead and saves what isn't saved yet
    if (window_->isVisible()) window_->close();
    const fs::path path = key(session_->recording());
    auto it = registry().find(path);
    if (it == registry().end() || it->second.get() != this) return;
    // Released once the close event and any waiting close have finished with it.
    it->second.release()->deleteLater();
    registry().erase(it);
}

}  // namespace kivo
