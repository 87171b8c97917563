#pragma once

#include <QObject>
#include <QRect>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "model/RecordingChoices.h"

class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace kivo {

class AppShareAccess;
class AppState;
class CameraBubbleControl;
class EditorRegistry;
class LibraryWindow;
class SettingsStore;
class SettingsView;
class SourceCatalog;

// The application shell: creates the one AppState, puts the tray icon with
// its popup panel and the main panel window up, and keeps
// AppState::panelVisible true exactly while the panel can be seen. Opens
// editors through the application's registry, which it borrows.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Recordings are kept in `library`; the settings window shows it.
    AppDelegate(SettingsStore& settings, SourceCatalog& sources, CameraBubbleControl& bubble, EditorRegistry& editors,
                std::filesystem::path library);
    ~AppDelegate() override;

    // The process entry of the application (everything but "--selftest").
    static int run(int argc, char** argv);

    // Tray icon, main window, visibility watch.
    void launch();
    void showMainWindow();
    // Launched again (from the launcher or `kivo`): the panel comes to the
    // front, the main window shown when the popup isn't.
    void reopen();
    void togglePopover();
    void showSettings();
    // The one library window, made on first use; reloads the list each time.
    void showLibrary();
    LibraryWindow* libraryWindow() const { return libraryWindow_.get(); }
    // Opens a recording in the editor, with sharing when the cloud is there.
    void openEditor(const std::filesystem::path& movie);
    void refreshPanelVisibility();
    // The panel's Quit: every open editor saves and closes, then the event
    // loop ends. A failed save asks first, and the application stays when
    // the user keeps that editor. Exports still under way finish first, with
    // every window and the tray icon gone; launched again meanwhile (or a
    // take started by its hot key), the application stays after all.
    // Returns at once; a second Quit while the first waits joins it.
    void quit();
    // From the Quit until the loop ends or the application stays.
    bool isQuitting() const { return quitting_; }
    // True while the process has work that its end would wait for (by
    // default: its worker pool is busy). Asked on the main thread while a
    // Quit waits for it.
    void setWorkUnderWay(std::function<bool()> check) { workUnderWay_ = std::move(check); }

    // The panel is visible when the application is active and the main
    // window shows (visible, not minimised) or the popup is open.
    static bool panelVisible(bool applicationActive, bool mainWindowShows, bool popoverShown);
    // Without a tray host the main window shows again when a take ends.
    static bool panelReturnsAfterTake(bool trayAvailable, Phase before, Phase now);
    // Where the popup goes: centred below the tray icon, kept on the screen.
    static QRect popoverFrame(const QRect& iconGeometry, const QRect& available);
    // The tray symbol: filled while recording or paused.
    static const char* iconName(bool recording);

    AppState& state() { return *state_; }
    QWidget* mainWindow() const { return mainWindow_.get(); }
    QWidget* popover() const { return popover_.get(); }
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeStatusItem();
    void updateIcon(bool recording);
    QWidget* fixedHost(std::function<void()> close);
    // The editor's Share command, made once the cloud services exist
    // (starting their upload queue); nothing without them.
    AppShareAccess* shareAccess();
    QCoro::Task<void> quitOnceEditorsClose();
    // Ends the loop now, or with every window gone once the work under way
    // is done.
    void endOnceWorkIsDone();
    // A Quit that hasn't ended the loop yet is called off.
    void stayAfterAll(const char* why);

    SettingsStore& settings_;
    EditorRegistry& editors_;
    std::filesystem::path library_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<QWidget> mainWindow_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QWidget> popover_;
    std::unique_ptr<SettingsView> settingsView_;
    std::unique_ptr<LibraryWindow> libraryWindow_;  // borrows the state's library and cloud
    AppShareAccess* shareAccess_ = nullptr;         // a child; borrows the state's cloud
    bool mediaRequested_ = false;                   // the media libraries' load has been started
    bool quitting_ = false;                         // a Quit waits for the editors or the work under way
    uint64_t quitRun_ = 0;                          // each Quit and each calling off counts one
    std::unique_ptr<QTimer> workWatch_;             // while a Quit waits for the work under way
    std::function<bool()> workUnderWay_;
    Phase lastPhase_;  // as last seen, to tell when a take ends
};

}  // namespace kivo
