/*
 * Turns the recording phase, mode and drawing tool into plain lists of items, and works out the
 * elapsed text and the places of bar and toast. The functions keep no state and touch no widget:
 * the result follows from the arguments and constants alone. An item sets just the fields its kind
 * needs and leaves the others at their defaults.
 */
#include "app/HUDLayout.h"

#include <cmath>

#include "platform/UserText.h"

namespace kivo {

namespace HUDLayout {

std::vector<Item> barItems(const Phase& phase, RecordMode mode, bool isDrawing) {
    using K = Item::Kind;
    switch (phase.kind()) {
        case Phase::Kind::countdown:
            return {{.kind = K::text, .text = QStringLiteral("Get ready\u2026")},
                    {.kind = K::cancel, .text = "Cancel"}};
        case Phase::Kind::finishing:
            return {{.kind = K::spinner}, {.kind = K::text, .text = QStringLiteral("Saving\u2026")}};
        case Phase::Kind::idle:
            return {};
        case Phase::Kind::recording:
        case Phase::Kind::paused:
            break;
    }
    // Recording and paused share one list; pausing swaps the first button's symbol and tooltip and
    // changes flags.
    const bool paused = phase.is(Phase::Kind::paused);
    std::vector<Item> items{
        {.kind = K::dot, .active = paused},
        {.kind = K::elapsed},
        {.kind = K::button,
         .symbol = paused ? "play.fill" : "pause.fill",
         .help = QString::fromUtf8(paused ? UserText::barResume.data() : UserText::barPause.data()),
         .active = paused},
        {.kind = K::button, .symbol = "arrow.counterclockwise", .help = QString::fromUtf8(UserText::barRestart.data())},
    };
    // Left out in cam mode. While paused the button stays in place but disabled, and still active
    // if drawing is on.
    if (mode != RecordMode::cam)
        items.push_back({.kind = K::button,
                         .symbol = "pencil.tip",
                         .help = QString::fromUtf8(UserText::barDraw.data()),
                         .active = isDrawing,
                         .enabled = !paused});
    items.push_back({.kind = K::button, .symbol = "note.text", .help = "Speaker notes (only you see them)"});
    items.push_back({.kind = K::button,
                     .symbol = "trash",
                     .help = QString::fromUtf8(UserText::barDiscard.data()),
                     .destructive = true});
    items.push_back({.kind = K::stop, .help = QString::fromUtf8(UserText::barStop.data()), .text = "Stop"});
    return items;
}

std::vector<Item> drawingTools(DrawTool tool) {
    using K = Item::Kind;
    return {
        {.kind = K::button, .symbol = "pencil", .help = "Pen", .active = tool == DrawTool::pen},
        {.kind = K::button, .symbol = "highlighter", .help = "Highlighter", .active = tool == DrawTool::highlighter},
        {.kind = K::button, .symbol = "eraser", .help = "Clear"},
        {.kind = K::button, .symbol = "xmark", .help = "Stop drawing (Esc)"},
    };
}

QString formatElapsed(double seconds) {
    // Zero, negative and NaN input give "0:00", as they fail the comparison; 65.9 floors to 65 and
    // gives "1:05".
    const long long total = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    return QString::number(total / 60) + ":" + QString::number(total % 60).rightJustified(2, '0');
}

QPoint barOrigin(const QRect& a) {
    // For a 1920 x 1080 area at (0, 0): x = 960 - 260 = 700, y = 1080 - 16 - 120 = 944.
    return {a.x() + a.width() / 2 - barWidth / 2, a.y() + a.height() - 16 - barHeight};
}

QRect toastFrame(const QRect& a, double textWidth) {
    // In the same area a text 100.2 wide gives w = 101 + 36 = 137, left = round(891.5) = 892 and
    // top = 1080 - 122 = 958.
    const int w = static_cast<int>(std::ceil(textWidth)) + 36;
    const double midX = a.x() + a.width() / 2.0;
    return QRect(static_cast<int>(std::round(midX - w / 2.0)), a.y() + a.height() - 84 - 38, w, 38);
}

bool showsCountdownNumber(const Phase& phase) {
    // The kind is tested first, so the seconds are read only in a countdown.
    return phase.is(Phase::Kind::countdown) && phase.secondsLeft() >= 1;
}

}  // namespace HUDLayout

}  // namespace kivo
