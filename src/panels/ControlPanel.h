#pragma once

#include <QFrame>
#include <QScrollArea>
#include <QWidget>

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panels/ControlPanelTexts.h"
#include "panels/PanelState.h"

namespace kivo {

class ControlPanelPicker;
class WindowListWatch;

// Closes whatever hosts the panel (the popup or the main window); the
// default does nothing.
struct ClosePanel {
    std::function<void()> action = [] {};
};

// What a host does for the panel: close it, open the settings and the
// library windows, quit (the application's orderly quit; without one the
// event loop simply ends).
struct PanelHost {
    ClosePanel closePanel;
    std::function<void()> showSettings;
    std::function<void()> showLibrary;
    std::function<void()> quit;
};

// Which parts of the panel show and which are enabled, decided from the
// state alone.
struct PanelLayout {
    bool banner = false;
    bool waylandBanner = false;  // no take can start in this session
    bool modeEnabled = true;
    bool sourceCard = false;
    bool sourceEnabled = true;
    bool cameraCard = false;
    bool audioEnabled = true;
    enum class Record { start, stopPause, spinner } record = Record::start;
    bool startEnabled = false;
    bool paused = false;
    std::optional<std::string> error;
    // Source card
    bool windowNote = false;
    // Camera card
    bool framing = false;
    std::vector<CameraBackground> backgrounds;  // offered segments, in order
    bool backgroundTooltip = false;
    bool shapeAndOutline = false;
    bool sizePicker = false;
    bool operator==(const PanelLayout&) const = default;
};
PanelLayout panelLayout(const PanelState& state);

// The control panel: header, permission banner, mode switch, the source,
// camera and audio cards, the record controls, an error line and the bottom
// bar. It keeps no state: it rebuilds from the application state whenever
// that publishes a change. When a take starts, however it was started, the
// panel closes as its own start button closes it.
class ControlPanel : public QWidget {
    Q_OBJECT
public:
    ControlPanel(PanelState& state, PanelHost host, QWidget* parent = nullptr);
    ~ControlPanel() override;
    // Rebuilds at once (normally deferred to the next turn of the event loop).
    void rebuildNow();
    // The X windows that hold a control panel (the main window, the tray's
    // popup), made if they weren't yet: takes leave them out of the picture.
    static std::vector<uint32_t> hostWindowIDs();

protected:
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget* header();
    QWidget* banner();
    QWidget* waylandBanner();
    QWidget* errorLine(const std::string& text);
    // Windows came or went: the open window picker reads them again.
    void watchWindows(bool on);
    QWidget* modeSwitch(const PanelLayout& layout);
    QWidget* sourceCard(const PanelLayout& layout);
    QWidget* cameraCard(const PanelLayout& layout);
    QWidget* audioCard(const PanelLayout& layout);
    QWidget* recordControls(const PanelLayout& layout);
    QWidget* bottomBar();

    PanelState& state_;
    PanelHost host_;
    QWidget* content_ = nullptr;
    bool pending_ = false;
    Phase lastPhase_;
    // The window picker of the current build; while its list is open the
    // panel only updates its rows and rebuilds once it has closed.
    QPointer<ControlPanelPicker> windowPicker_;
    bool rebuildHeld_ = false;
    std::unique_ptr<WindowListWatch> windowWatch_;
};

// The root both hosts install: the panel in a vertical scroll area of
// 360 x 660.
class FixedPanel : public QScrollArea {
    Q_OBJECT
public:
    FixedPanel(PanelState& state, PanelHost host, QWidget* parent = nullptr);
    ControlPanel* panel() const { return panel_; }
    static constexpr int width = 360;
    static constexpr int height = 660;

private:
    ControlPanel* panel_;
};

}  // namespace kivo
