#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QPointF>

namespace kivo {

// Key symbols the shortcut text needs, as the X keyboard names them.
namespace KeySym {
inline constexpr uint32_t returnKey = 0xff0d, tab = 0xff09, backSpace = 0xff08, escape = 0xff1b, forwardDelete = 0xffff,
                          left = 0xff51, up = 0xff52, right = 0xff53, down = 0xff54, pageUp = 0xff55, pageDown = 0xff56,
                          home = 0xff50, end = 0xff57, space = 0x20;
}

struct KeyPress {
    uint32_t keySym = 0;     // the key's symbol without modifiers (level 0)
    std::string characters;  // its text without modifiers (UTF-8), empty for function keys
    bool control = false;
    bool alt = false;  // Alt; AltGr is not a modifier here
    bool shift = false;
    bool super = false;  // the logo key
};

struct InputEvent {
    enum class Kind { buttonDown, buttonUp, drag, scroll, key };
    enum class Button { left, right, other };
    Kind kind = Kind::buttonDown;
    Button button = Button::left;
    double dx = 0;  // scroll lines: positive dy scrolls up, positive dx left
    double dy = 0;
    KeyPress key;
    double hostSeconds = 0;  // when the event was read, host clock
};

// The pointer's look: image in points (pixels on X11) and hot spot.
struct CursorImage {
    QImage image;  // Format_ARGB32_Premultiplied
    QPointF hotSpot;
    uint64_t serial = 0;  // changes whenever the server changes the cursor
};

// Global pointer and key input. On X11 every client may read it, so no
// permission is ever needed.
class InputMonitor {
public:
    // Called on the monitor's own thread ("kivo.input").
    using EventHandler = std::function<void(const InputEvent&)>;

    virtual ~InputMonitor() = default;
    // Throws CaptureError when the display has no XInput 2.
    virtual void start(EventHandler onEvent) = 0;
    virtual void stop() = 0;  // returns after the last callback
    // Any thread. Global top-left points.
    virtual QPointF pointerPosition() = 0;
    // Any thread; the latest cursor the server reported, nothing before start.
    virtual std::optional<CursorImage> currentCursor() = 0;

    static bool isTrusted() { return true; }
    static std::unique_ptr<InputMonitor> create();
};

}  // namespace kivo
