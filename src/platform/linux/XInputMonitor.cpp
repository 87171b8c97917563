/*
 * Watches buttons, keys, drags and the cursor's shape on the whole display from a background
 * thread. start() selects raw events on the root window and leaves that connection to run(), which
 * turns them into InputEvents and calls the handler on its own thread. Raw motion isn't passed on
 * as such: it makes run() read the pointer while the left button is down. pointerPosition() has a
 * second connection under its own mutex, and the cursor picture crosses threads under another.
 * stop() ends the thread before closing its connection.
 */
#include "platform/linux/XInputMonitor.h"

#include <poll.h>
#include <pthread.h>

#include <QScopeGuard>
#include <set>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include "platform/CaptureError.h"
#include "platform/HostClock.h"
#include "platform/ScopedLog.h"
#include "platform/UserText.h"
#include "platform/linux/XExtensionLibraries.h"

namespace kivo {

namespace {
constexpr LogScope inputLog("input monitor");
}  // namespace

std::unique_ptr<InputMonitor> InputMonitor::create() {
    return std::make_unique<XInputMonitor>();
}

namespace {

const std::string kNoDisplay(UserText::displayUnreadable);

// Encodes one code point, with the lead byte telling the length and each further byte carrying six
// bits. U+20AC takes the three-byte branch: 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
std::string utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | (cp >> 18));
        s += char(0x80 | ((cp >> 12) & 0x3F));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

// The text a key symbol types, empty for function and modifier keys.
std::string textOf(::KeySym sym) {
    if (sym >= 0x20 && sym <= 0x7e) return std::string(1, char(sym));
    // Latin-1 key symbols equal their code points, but need two bytes in UTF-8: 0xE9 becomes C3
    // A9.
    if (sym >= 0xa0 && sym <= 0xff) return utf8(uint32_t(sym));
    // Other Unicode characters come as 0x01000000 plus the code point, so 0x010020AC is U+20AC.
    if ((sym & 0xff000000) == 0x01000000) return utf8(uint32_t(sym & 0x00ffffff));
    return {};
}

enum class Modifier { none, control, alt, shift, super };

// Left and right keys fold into one value, and Meta counts as Alt, Hyper as Super. A key mapped to
// none here may still be a lock or level key, which isOtherModifierKey() sorts out.
Modifier modifierOf(::KeySym sym) {
    switch (sym) {
        case XK_Control_L:
        case XK_Control_R:
            return Modifier::control;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
            return Modifier::alt;
        case XK_Shift_L:
        case XK_Shift_R:
            return Modifier::shift;
        case XK_Super_L:
        case XK_Super_R:
        case XK_Hyper_L:
        case XK_Hyper_R:
            return Modifier::super;
        default:
            return Modifier::none;
    }
}

bool isOtherModifierKey(::KeySym sym) {
    // AltGr, Caps Lock and friends: neither shortcuts nor modifiers of one.
    return sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch || sym == XK_Caps_Lock || sym == XK_Num_Lock ||
           sym == XK_Shift_Lock || sym == XK_ISO_Level5_Shift;
}

}  // namespace

XInputMonitor::XInputMonitor() = default;

// The thread has to be gone before the members it uses are destroyed; a std::thread still joinable
// at its destruction would end the process.
XInputMonitor::~XInputMonitor() {
    stop();
    std::lock_guard lock(queryMutex_);
    if (query_) XCloseDisplay(query_);
}

// Restarts if already running. Until events_ is set, a failure throws with no thread started, and
// the monitor stays stopped.
void XInputMonitor::start(EventHandler onEvent) {
    stop();
    // Missing extension libraries are this start's CaptureError, before the
    // display is opened.
    XExtensionLibraries::loader().entries();
    Display* d = XOpenDisplay(nullptr);
    if (!d) throw CaptureError(kNoDisplay);
    int event = 0, error = 0;
    // From 2.1 on, raw events reach us while another client holds a grab.
    int major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &xiOpcode_, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success) {
        XCloseDisplay(d);
        throw CaptureError("Clicks and keys can't be recorded: the display lacks the XInput 2 extension.");
    }
    // The X server delivers raw events to root windows only, so they are selected there, for all
    // master devices together.
    Window root = DefaultRootWindow(d);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawMotion);
    XISelectEvents(d, root, &mask, 1);
    int fixesError = 0;
    if (XFixesQueryExtension(d, &fixesEvent_, &fixesError)) {
        XFixesSelectCursorInput(d, root, XFixesDisplayCursorNotifyMask);
    } else {
        // -1 marks XFixes as absent: readCursor() and run() both test for >= 0 before relying on
        // it.
        fixesEvent_ = -1;
    }
    // Waits until the server has handled the selections, so that input following start() is
    // reported.
    XSync(d, False);
    events_ = d;
    onEvent_ = std::move(onEvent);
    // Gives currentCursor() a picture before the first shape change. It must come before the
    // thread starts, as both read from events_.
    readCursor();
    // The stop() above left this true, and run() would return at once.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

// Does nothing harmful when never started or called twice. The join waits for run() to see the
// flag, which an idle loop does within about 16 ms, and for a handler in progress. The handler
// must not call this: it runs on the thread being joined.
void XInputMonitor::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (events_) XCloseDisplay(events_);
    events_ = nullptr;
}

// Opens its connection on first use and keeps it until destruction, so it works without start().
// If the display can't be opened the result is (0, 0), and the next call tries again.
QPointF XInputMonitor::pointerPosition() {
    std::lock_guard lock(queryMutex_);
    if (!query_) query_ = XOpenDisplay(nullptr);
    if (!query_) return {};
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(query_, DefaultRootWindow(query_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return QPointF(rx, ry);
}

std::optional<CursorImage> XInputMonitor::currentCursor() {
    std::lock_guard lock(cursorMutex_);
    return cursor_;
}

// Keeps the previous picture when XFixes is absent or hands out none.
void XInputMonitor::readCursor() {
    XFixesCursorImage* img = fixesEvent_ >= 0 ? XFixesGetCursorImage(events_) : nullptr;
    if (!img) return;
    CursorImage cursor;
    cursor.image = QImage(img->width, img->height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img->height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(cursor.image.scanLine(y));
        // XFixes hands one premultiplied ARGB pixel per unsigned long.
        for (int x = 0; x < img->width; ++x) row[x] = uint32_t(img->pixels[size_t(y) * img->width + x]);
    }
    cursor.hotSpot = QPointF(img->xhot, img->yhot);
    cursor.serial = img->cursor_serial;
    XFree(img);
    // Locked only for the swap, so that copying the pixels doesn't hold up currentCursor().
    std::lock_guard lock(cursorMutex_);
    cursor_ = std::move(cursor);
}

void XInputMonitor::run() {
    pthread_setname_np(pthread_self(), "kivo.input");
    Display* d = events_;
    std::set<Modifier> held;
    bool leftDown = false;
    QPointF lastDrag;
    auto deliver = [&](InputEvent e) {
        e.hostSeconds = HostClock::now();
        // An exception leaving the thread's function would end the process, so a failing handler
        // costs just this event.
        try {
            if (onEvent_) onEvent_(e);
        } catch (const std::exception& ex) {
            inputLog.warning(std::string("event not delivered: ") + ex.what());
        }
    };
    // Absolute warps bring no raw motion, so a held left button is followed by
    // reading the pointer.
    auto followDrag = [&] {
        if (!leftDown) return;
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
        QPointF p(rx, ry);
        if (p == lastDrag) return;
        lastDrag = p;
        InputEvent e;
        e.kind = InputEvent::Kind::drag;
        deliver(e);
    };

    while (!stopping_) {
        // Events already in Xlib's queue don't make the socket readable, so the queue is checked
        // before poll() may sleep. The 16 ms limit lets the loop notice stopping_ and follow a
        // drag about 60 times a second without input.
        if (!XPending(d)) {
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            poll(&fd, 1, 16);
            followDrag();
            // Reading the pointer in followDrag() waits for a reply and may have queued events on
            // the way.
            if (!XPending(d)) continue;
        }
        XEvent ev;
        XNextEvent(d, &ev);
        if (fixesEvent_ >= 0 && ev.type == fixesEvent_ + XFixesCursorNotify) {
            readCursor();
            continue;
        }
        // The order matters: the data is claimed last, only for XInput events, so skipped events
        // leave nothing to free.
        if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != xiOpcode_ || !XGetEventData(d, &ev.xcookie))
            continue;
        // The event's data is ours once claimed, whichever way the event is left.
        const auto claimed = qScopeGuard([&] { XFreeEventData(d, &ev.xcookie); });
        auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
        int type = ev.xcookie.evtype;
        if (type == XI_RawButtonPress || type == XI_RawButtonRelease) {
            bool press = type == XI_RawButtonPress;
            int button = raw->detail;
            // Wheels report each notch as a press and release of buttons 4 to 7, so the press
            // alone counts. Button 4 gives dy 1, button 5 gives -1.
            if (button >= 4 && button <= 7) {
                if (press) {
                    InputEvent e;
                    e.kind = InputEvent::Kind::scroll;
                    e.dy = button == 4 ? 1 : button == 5 ? -1 : 0;
                    e.dx = button == 6 ? 1 : button == 7 ? -1 : 0;
                    deliver(e);
                }
            } else {
                InputEvent e;
                e.kind = press ? InputEvent::Kind::buttonDown : InputEvent::Kind::buttonUp;
                e.button = button == 1   ? InputEvent::Button::left
                           : button == 3 ? InputEvent::Button::right
                                         : InputEvent::Button::other;
                if (button == 1) {
                    leftDown = press;
                    lastDrag = QPointF(-1e9, -1e9);
                    if (press) {
                        deliver(e);
                        followDrag();  // the press position, not a drag
                        continue;
                    }
                }
                deliver(e);
            }
        } else if (type == XI_RawMotion) {
            followDrag();
        } else if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
            bool press = type == XI_RawKeyPress;
            ::KeySym sym = XkbKeycodeToKeysym(d, KeyCode(raw->detail), 0, 0);
            Modifier m = modifierOf(sym);
            if (m != Modifier::none) {
                if (press)
                    held.insert(m);
                else
                    held.erase(m);
            } else if (press && !isOtherModifierKey(sym) && sym != NoSymbol) {
                InputEvent e;
                e.kind = InputEvent::Kind::key;
                e.key.keySym = uint32_t(sym);
                e.key.characters = textOf(sym);
                e.key.control = held.count(Modifier::control) > 0;
                e.key.alt = held.count(Modifier::alt) > 0;
                e.key.shift = held.count(Modifier::shift) > 0;
                e.key.super = held.count(Modifier::super) > 0;
                deliver(e);
            }
        }
    }
}

}  // namespace kivo
