#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

#include "model/RecordingChoices.h"

namespace kivo {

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

}  // namespace kivo
