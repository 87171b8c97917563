#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "model/RecordingChoices.h"

class QPropertyAnimation;
class QScreen;
class QVariantAnimation;

namespace kivo {

class AppState;

// What the control bar shows, decided from the state alone.
namespace HUDLayout {

struct Item {
    enum class Kind { text, cancel, spinner, dot, elapsed, button, stop };
    Kind kind = Kind::text;
    QString symbol;  // buttons
    QString help;    // tooltip
    QString text;    // text, cancel, stop
    bool active = false;
    bool destructive = false;
    bool enabled = true;
    bool operator==(const Item&) const = default;
};

// The bar capsule's content, left to right (empty when idle).
std::vector<Item> barItems(const Phase& phase, RecordMode mode, bool isDrawing);
// The drawing tools capsule, shown above the bar while drawing.
std::vector<Item> drawingTools(DrawTool tool);
// "m:ss", minutes unpadded and not wrapped into hours (3725 s → "62:05").
QString formatElapsed(double seconds);
// Top-left of the 520 x 120 bar: centred, 16 above the bottom of the usable area.
QPoint barOrigin(const QRect& available);
// The toast pill: text width rounded up plus 36, 38 high, centred, its
// bottom 84 above the bottom of the usable area.
QRect toastFrame(const QRect& available, double textWidth);
// The countdown shows its number only for n >= 1.
bool showsCountdownNumber(const Phase& phase);

inline constexpr int barWidth = 520;
inline constexpr int barHeight = 120;
inline constexpr int toastMilliseconds = 3500;

}  // namespace HUDLayout

// The control bar, the countdown over the recorded screen and short toasts.
// None of its windows appears in a recording (see windowIDs()).
class RecordingHUD : public QObject {
    Q_OBJECT
public:
    explicit RecordingHUD(AppState& state);
    ~RecordingHUD() override;

    // Shows the bar at the bottom of the screen (the primary one when
    // nothing is given) and, with the countdown setting on, the countdown
    // over that screen. Never activates the application.
    void show(QScreen* screen);
    // Shows a message near the bottom of the primary screen for 3.5 s; a
    // newer message replaces it at once.
    void toast(const QString& message);

    // X windows of the panels made so far: bar, countdown, toast.
    std::vector<uint32_t> windowIDs() const;

    QWidget* panel() const { return panel_.get(); }
    QWidget* countdownPanel() const { return countdownPanel_.get(); }
    QWidget* toastPanel() const { return toastPanel_.get(); }
    QString toastText() const { return toastText_; }

private:
    void dismissToast();

    AppState& state_;
    std::unique_ptr<QWidget> panel_;
    std::unique_ptr<QWidget> countdownPanel_;
    std::unique_ptr<QWidget> toastPanel_;
    QString toastText_;
    QTimer toastTimer_;  // the pending removal of the toast on screen
    QPointer<QPropertyAnimation> toastFade_;
};

}  // namespace kivo
