#include "platform/linux/X11HotKeys.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cctype>
#include <cstdlib>

#include "platform/Log.h"
#include "platform/ScopedLog.h"

namespace kivo {

namespace {
constexpr LogScope hotKeysLog("hot keys");
}  // namespace

namespace {

// The X error of the last grab. Xlib reports errors through one
// process-wide handler, so it is installed only around our own XSync.
int lastGrabError = 0;

int recordGrabError(Display*, XErrorEvent* event) {
    lastGrabError = event->error_code;
    return 0;
}

unsigned int findNumLockMask(Display* display) {
    unsigned int mask = 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return 0;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) mask = 1u << modifier;
    XFreeModifiermap(map);
    return mask;
}

}  // namespace

void X11HotKeys::DisplayCloser::operator()(Display* display) const {
    if (display) XCloseDisplay(display);
}

std::unique_ptr<HotKeys> HotKeys::create() {
    return std::make_unique<X11HotKeys>();
}

X11HotKeys::X11HotKeys() {
    // Only an application on the X display takes keys from it (an offscreen
    // run must not steal the desktop's shortcuts).
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return;
    display_.reset(XOpenDisplay(name));
    if (!display_) {
        hotKeysLog.warning("no X display");
        return;
    }
    numLockMask_ = findNumLockMask(display_.get());
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_.get()), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
}

X11HotKeys::~X11HotKeys() {
    notifier_.reset();
    display_.reset();  // closing the connection releases its grabs
}

bool X11HotKeys::registerAltShift(char letter, std::function<void()> action) {
    const char lower = char(std::tolower(static_cast<unsigned char>(letter)));
    const KeySym sym = XK_a + (lower - 'a');
    Display* display = display_.get();
    const int keyCode = display ? XKeysymToKeycode(display, sym) : 0;
    if (!display || keyCode == 0) {
        hotKeysLog.warning(std::string(1, char(std::toupper(lower))) +
                           " not registered (status no display); another app may own it");
        return false;
    }
    actions_[keyCode] = std::move(action);
    const Window root = DefaultRootWindow(display);
    const unsigned int base = Mod1Mask | ShiftMask;
    const unsigned int locks[] = {0, LockMask, numLockMask_, LockMask | numLockMask_};
    // One round trip a combination, at launch before the panel shows: no
    // sync before the grabs, as nothing sent on this connection since the
    // last one can still fail (the keyboard map reads have their replies).
    lastGrabError = 0;
    auto previous = XSetErrorHandler(recordGrabError);
    for (unsigned int lock : locks) {
        XGrabKey(display, keyCode, base | lock, root, True, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    if (lastGrabError != 0) {
        hotKeysLog.warning(std::to_string(keyCode) + " not registered (status " + std::to_string(lastGrabError) +
                           "); another app may own it");
        return false;
    }
    XFlush(display);
    return true;
}

void X11HotKeys::readEvents() {
    Display* display = display_.get();
    if (!display) return;
    const unsigned int relevant = Mod1Mask | ShiftMask | ControlMask | Mod4Mask;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress) continue;
        if ((event.xkey.state & relevant) != (Mod1Mask | ShiftMask)) continue;
        auto found = actions_.find(int(event.xkey.keycode));
        if (found == actions_.end()) continue;
        // The action runs after this event handling has returned.
        auto action = found->second;
        QTimer::singleShot(0, [action] { action(); });
    }
}

}  // namespace kivo
