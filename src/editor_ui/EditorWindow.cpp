#include "editor_ui/EditorWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <map>
#include <set>

#include "editor/EditorSession.h"
#include "editor_ui/EditorView.h"
#include "panels/WindowPlacement.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "platform/linux/WindowActivation.h"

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
        remember_.stop();
        owner_.windowWillClose();
        event->accept();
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
    std::vector<QWidget*> open;
    for (const auto& [path, editor] : registry()) open.push_back(editor->window());
    for (QWidget* window : open) window->close();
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
    std::unique_ptr<EditorSession> session;
    try {
        auto facts = VideoInfo::load(recording);
        const VideoInfo info = co_await facts;
        auto building = makeSession(recording, info);
        session = co_await building;
    } catch (const std::exception& error) {
        pending().erase(recording);
        Log::write("editor: " + recording.string() + " can't be opened: " + error.what());
        tellUser(QStringLiteral("“%1” can't be opened in the editor. %2").arg(name, QString::fromUtf8(error.what())));
        co_return;
    }
    pending().erase(recording);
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

void EditorWindow::windowWillClose() {
    saveFrame();
    session_->close();  // pauses, stops the playhead and saves the project
    const fs::path path = key(session_->recording());
    auto it = registry().find(path);
    if (it == registry().end() || it->second.get() != this) return;
    // Released after the close event has finished with the window.
    it->second.release()->deleteLater();
    registry().erase(it);
}

}  // namespace kivo
