#include "app/AppDelegate.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <functional>

#include "app/AppShareAccess.h"
#include "app/AppState.h"
#include "app/CameraBubbleAdapter.h"
#include "app/CloudServices.h"
#include "app/DesktopSources.h"
#include "app/SingleInstance.h"
#include "editor_ui/EditorRegistry.h"
#include "editor_ui/SessionOpening.h"
#include "library/LibraryStore.h"
#include "model/PresetStore.h"
#include "panels/AccountSettingsView.h"
#include "panels/ControlPanel.h"
#include "panels/LibraryWindow.h"
#include "panels/SettingsView.h"
#include "platform/AppSettings.h"
#include "platform/AudioSink.h"
#include "platform/Detach.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/SettingsStore.h"
#include "platform/WorkerPool.h"
#include "platform/linux/FileReveal.h"
#include "platform/linux/FontWarmup.h"
#include "platform/linux/PulseAudioLibrary.h"
#include "platform/linux/WindowActivation.h"
#include "platform/linux/XExtensionLibraries.h"
#include "platform/media/MediaLibraries.h"
#include "render/EditorExport.h"
#include "take/TakeController.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/WindowPlacement.h"

namespace kivo {

namespace {
constexpr LogScope quitLog("quit");
}  // namespace

namespace {
// Where the main window's position is remembered.
constexpr const char* positionKey = "KIVOMain";

class PanelWindow : public QWidget {
public:
    std::function<void()> onMoved;

protected:
    void moveEvent(QMoveEvent* e) override {
        QWidget::moveEvent(e);
        if (onMoved && isVisible()) onMoved();
    }
};
}  // namespace

AppDelegate::AppDelegate(SettingsStore& settings, SourceCatalog& sources, CameraBubbleControl& bubble,
                         EditorRegistry& editors, std::filesystem::path library)
    : settings_(settings),
      editors_(editors),
      library_(std::move(library)),
      state_(std::make_unique<AppState>(settings, sources, bubble, library_)),
      // What the application's end waits for: an export carries on there
      // after its editor closed.
      workUnderWay_([] { return WorkerPool::anyBusy(); }) {
    // The library changes a recording only once its editor has saved and gone.
    state_->take().library().beforeChange = [&editors](std::filesystem::path movie) {
        return editors.closeForChange(std::move(movie));
    };
    // A finished take opens in the editor unless the user turned that off.
    state_->take().onRecordingReady = [this](const std::filesystem::path& movie, bool open) {
        Log::info("recording ready: " + movie.filename().string());
        if (open) openEditor(movie);
    };
}

AppDelegate::~AppDelegate() {
    qApp->removeEventFilter(this);
}

int AppDelegate::run(int argc, char** argv) {
    // The fonts are read beside the display's set-up and the state's below,
    // rather than when the panel first measures its text.
    FontWarmup fonts;
    QApplication app(argc, argv);
    fonts.applicationMade();
    const auto fontsRead = qScopeGuard([&fonts] { fonts.wait(); });
    // Whatever is still queued or running on the worker pools ends before
    // the application object goes: its last news and Qt itself need it.
    const auto workersDone = qScopeGuard([] { WorkerPool::waitForAll(); });
    QApplication::setApplicationName("KIVO");
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kivo"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Text a window does not style itself is body text.
    QApplication::setFont(TextStyle::body());
    SingleInstance instance(QString::fromStdString(SettingsStore::standardPath().string()));
    if (instance.handOver()) return 0;
    DesktopSources sources;
    CameraBubbleAdapter bubble;
    // The process's settings, the style presets of new edits and the library
    // folder, made once here and lent to everything below.
    AppSettings stores;
    SettingsStore& settings = stores.standard();
    const PresetStore presets(Folders::appSupport(), stores.defaults());
    const std::filesystem::path library = LibraryStore::defaultFolder();
    EditorRegistry editors(settings, presets, SessionOpening::standard(presets, settings, library));
    // Whatever ends the loop, each open edit's last save is started.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &editors, &EditorRegistry::closeAll);
    AppDelegate delegate(settings, sources, bubble, editors, library);
    delegate.state().startCloud(std::make_unique<CloudServices>(stores, presets, library));
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, &AppDelegate::reopen);
    // Once the loop has ended nobody shows the panel: a launch then waits
    // until this process has ended, its claim held through whatever the
    // application's end still waits for (the editors' last saves).
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &SingleInstance::stopAnswering);
    delegate.launch();
    EditorExport::startRemovingLeftOverWork(library);
    Log::info("launched");
    return app.exec();
}

bool AppDelegate::panelReturnsAfterTake(bool trayAvailable, Phase before, Phase now) {
    return !trayAvailable && !before.is(Phase::Kind::idle) && now.is(Phase::Kind::idle);
}

void AppDelegate::reopen() {
    stayAfterAll("launched again");
    // The popup is the panel too: while it shows, it only comes forward.
    if (popover_ && popover_->isVisible()) {
        popover_->raise();
        popover_->activateWindow();
        return;
    }
    showMainWindow();
}

bool AppDelegate::panelVisible(bool applicationActive, bool mainWindowShows, bool popoverShown) {
    return applicationActive && (mainWindowShows || popoverShown);
}

QRect AppDelegate::popoverFrame(const QRect& icon, const QRect& available) {
    const int w = FixedPanel::width, h = FixedPanel::height;
    QRect frame = icon.isValid() ? QRect(icon.x() + icon.width() / 2 - w / 2, icon.y() + icon.height(), w, h)
                                 : QRect(available.x() + available.width() - w, available.y(), w, h);
    // A tray at the bottom of the screen: open upwards.
    if (icon.isValid() && frame.bottom() > available.bottom()) frame.moveBottom(icon.top() - 1);
    frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - w + 1)));
    frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - h + 1)));
    return frame;
}

const char* AppDelegate::iconName(bool recording) {
    return recording ? "record.circle.fill" : "record.circle";
}

QWidget* AppDelegate::fixedHost(std::function<void()> close) {
    PanelHost host;
    host.closePanel.action = std::move(close);
    host.showSettings = [this] { showSettings(); };
    host.showLibrary = [this] { showLibrary(); };
    host.quit = [this] { quit(); };
    return new FixedPanel(*state_, std::move(host));
}

void AppDelegate::launch() {
    // A finished take that doesn't open the editor shows in the library.
    auto ready = std::move(state_->take().onRecordingReady);
    state_->take().onRecordingReady = [this, ready](const std::filesystem::path& movie, bool openEditor) {
        if (ready) ready(movie, openEditor);
        if (!openEditor) showLibrary();
    };
    state_->holdDeviceReadsUntilOnScreen();
    // At the latest: a panel that is never exposed still gets its lists.
    QTimer::singleShot(2000, this, [this] { state_->panelOnScreen(); });
    showMainWindow();
    // Without a tray the panel, closed by the take's start, would be out of
    // reach afterwards: it comes back when the take ends. Queued, so that a
    // restart (idle, then at once a new countdown) doesn't flash it, and so
    // that the editor or library the take opens lands in front of it.
    lastPhase_ = state_->phase();
    connect(state_.get(), &PanelState::phaseChanged, this, [this] {
        const Phase before = lastPhase_;
        lastPhase_ = state_->phase();
        // A take started by its hot key while a Quit waits: ending the loop
        // would cut it off.
        if (!lastPhase_.is(Phase::Kind::idle)) stayAfterAll("a take started");
        if (!panelReturnsAfterTake(QSystemTrayIcon::isSystemTrayAvailable(), before, lastPhase_)) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                const bool shows = mainWindow_ && mainWindow_->isVisible() && !mainWindow_->isMinimized();
                if (state_->phase().is(Phase::Kind::idle) && !shows) showMainWindow();
            },
            Qt::QueuedConnection);
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { refreshPanelVisibility(); });
    qApp->installEventFilter(this);
    refreshPanelVisibility();
    // The tray icon and its popover (a second panel) aren't needed for the
    // first paint of the main window: made on the next turn of the loop.
    QTimer::singleShot(0, this, [this] { makeStatusItem(); });
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (watched == mainWindow_.get() || watched == popover_.get())
                QMetaObject::invokeMethod(this, &AppDelegate::refreshPanelVisibility, Qt::QueuedConnection);
            break;
        case QEvent::Expose:
            // The media, sound and screen capture libraries take a while to
            // load and the panel doesn't need them to show: loaded on their
            // own threads once it is on screen (queued, so after this first
            // paint), when the device lists held until then are read too.
            if (!mediaRequested_ && mainWindow_ && watched == static_cast<QObject*>(mainWindow_->windowHandle())) {
                mediaRequested_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // Drawn from its SVG at four sizes: after the
                        // first paint too, like the tray icon.
                        QApplication::setWindowIcon(QIcon(QStringLiteral(":/kivo.svg")));
                        PulseAudioLibrary::loader().preload();
                        XExtensionLibraries::loader().preload();
                        MediaLibraries::ffmpeg().preload();
                        state_->panelOnScreen();
                    },
                    Qt::QueuedConnection);
            }
            break;
        default:
            break;
    }
    return false;
}

void AppDelegate::makeStatusItem() {
    popover_.reset(new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint));
    popover_->setFixedSize(FixedPanel::width, FixedPanel::height);
    auto* layout = new QVBoxLayout(popover_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fixedHost([this] {
        if (popover_) popover_->close();
    }));
    // Made even without a tray host: Qt shows the icon once one appears.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) Log::info("no system tray yet; the main panel window is the way in");
    statusItem_ = std::make_unique<QSystemTrayIcon>();
    statusItem_->setToolTip("KIVO");
    updateIcon(false);
    connect(state_.get(), &PanelState::phaseChanged, this, [this] {
        const auto& p = state_->phase();
        updateIcon(p.is(Phase::Kind::recording) || p.is(Phase::Kind::paused));
    });
    connect(statusItem_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) togglePopover();
    });
    statusItem_->show();
}

void AppDelegate::updateIcon(bool recording) {
    if (!statusItem_) return;
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48})
        icon.addPixmap(Icons::symbol(iconName(recording), size, QColor(128, 128, 128), 1.0));
    statusItem_->setIcon(icon);
}

void AppDelegate::togglePopover() {
    if (!statusItem_ || !popover_) return;
    if (popover_->isVisible()) {
        popover_->close();
        return;
    }
    QScreen* screen = QGuiApplication::screenAt(statusItem_->geometry().center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
    popover_->setGeometry(popoverFrame(statusItem_->geometry(), available));
    popover_->show();
    popover_->activateWindow();
}

void AppDelegate::showMainWindow() {
    if (!mainWindow_) {
        auto window = std::make_unique<PanelWindow>();
        window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                               Qt::WindowMinimizeButtonHint);
        window->setWindowTitle("KIVO");
        window->setFixedSize(FixedPanel::width, FixedPanel::height);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget* w = window.get();
        layout->addWidget(fixedHost([this, w] {
            w->hide();
            refreshPanelVisibility();
        }));
        const QSize size(FixedPanel::width, FixedPanel::height);
        QPoint position = WindowPlacement::onPointerScreen(size).topLeft();
        // A remembered position counts while the window would still be on a
        // connected screen.
        if (auto saved = settings_.string(positionKey)) {
            const QStringList parts = QString::fromStdString(*saved).split(',');
            const QPoint remembered(parts.value(0).toInt(), parts.value(1).toInt());
            if (parts.size() == 2 && QGuiApplication::screenAt(QRect(remembered, size).center())) position = remembered;
        }
        window->move(position);
        window->onMoved = [this, w] {
            settings_.setString(positionKey, QStringLiteral("%1,%2").arg(w->x()).arg(w->y()).toStdString());
        };
        mainWindow_ = std::move(window);
    }
    mainWindow_->show();
    mainWindow_->setWindowState(mainWindow_->windowState() & ~Qt::WindowMinimized);
    mainWindow_->raise();
    mainWindow_->activateWindow();
    WindowActivation::activate(mainWindow_->windowHandle());
}

void AppDelegate::showSettings() {
    if (!settingsView_) {
        settingsView_ = std::make_unique<SettingsView>(*state_, library_);
        if (CloudServices* cloud = state_->cloud())
            settingsView_->setAccountPage(
                new AccountSettingsView(*state_, cloud->auth(), settings_, cloud->defaults(), cloud->config()));
    }
    settingsView_->present();
}

void AppDelegate::showLibrary() {
    if (!libraryWindow_) {
        LibraryContext context;
        context.library = &state_->take().library();
        if (CloudServices* cloud = state_->cloud()) {
            context.auth = &cloud->auth();
            context.uploads = &cloud->startUploads();
        }
        context.player.openSound = [] { return makeAudioSink(); };
        context.openEditor = [this](const std::filesystem::path& movie) { openEditor(movie); };
        context.showSettings = [this] { showSettings(); };
        context.reveal = [](const std::filesystem::path& movie) { FileReveal::reveal(movie); };
        libraryWindow_ = std::make_unique<LibraryWindow>(std::move(context));
    }
    libraryWindow_->present();
}

void AppDelegate::openEditor(const std::filesystem::path& movie) {
    editors_.show(movie, shareAccess());
}

void AppDelegate::quit() {
    if (quitting_) return;
    quitting_ = true;
    ++quitRun_;
    quitLog.info(std::to_string(editors_.openCount()) + " editor(s) save and close first");
    detach(quitOnceEditorsClose(), "quit");
}

QCoro::Task<void> AppDelegate::quitOnceEditorsClose() {
    QPointer<AppDelegate> self(this);
    const uint64_t run = quitRun_;
    // Qt's own quit would close the windows first, and an editor refuses its
    // first close while it saves: it would stop the quit. The editors close
    // here instead, then the loop ends without asking any window.
    auto closing = editors_.closeAllToQuit();
    const bool closed = co_await closing;
    if (!self || !quitting_ || quitRun_ != run) co_return;  // called off meanwhile
    if (!closed) {
        quitting_ = false;
        quitLog.info("stopped, an editor stays open");
        co_return;
    }
    endOnceWorkIsDone();
}

void AppDelegate::endOnceWorkIsDone() {
    if (!workUnderWay_ || !workUnderWay_()) {
        quitting_ = false;
        QCoreApplication::exit(0);
        return;
    }
    // To the user KIVO has quit; the loop goes on until the exports under
    // way are done, so that a launch meanwhile is answered: this process
    // comes back rather than a second one starting beside it.
    quitLog.info("every window closed; KIVO ends once its work under way is done");
    if (mainWindow_) mainWindow_->hide();
    if (popover_) popover_->close();
    if (statusItem_) statusItem_->hide();
    if (libraryWindow_) libraryWindow_->close();
    if (settingsView_) settingsView_->close();
    refreshPanelVisibility();
    if (!workWatch_) {
        workWatch_ = std::make_unique<QTimer>();
        workWatch_->setInterval(200);
        connect(workWatch_.get(), &QTimer::timeout, this, [this] {
            if (workUnderWay_ && workUnderWay_()) return;
            workWatch_->stop();
            quitting_ = false;
            quitLog.info("the work under way is done");
            QCoreApplication::exit(0);
        });
    }
    workWatch_->start();
}

void AppDelegate::stayAfterAll(const char* why) {
    if (!quitting_) return;
    quitting_ = false;
    ++quitRun_;
    if (workWatch_) workWatch_->stop();
    if (statusItem_) statusItem_->show();
    quitLog.info(std::string("called off: ") + why);
}

AppShareAccess* AppDelegate::shareAccess() {
    if (!shareAccess_) {
        if (CloudServices* cloud = state_->cloud())
            shareAccess_ = new AppShareAccess(cloud->auth(), cloud->startUploads(), this);
    }
    return shareAccess_;
}

void AppDelegate::refreshPanelVisibility() {
    const bool mainShows = mainWindow_ && mainWindow_->isVisible() && !mainWindow_->isMinimized();
    const bool popoverShown = popover_ && popover_->isVisible();
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    state_->setPanelVisible(panelVisible(active, mainShows, popoverShown));
}

}  // namespace kivo
