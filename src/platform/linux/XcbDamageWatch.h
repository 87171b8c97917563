#pragma once

#include <map>
#include <optional>
#include <set>

#include <xcb/damage.h>

namespace kivo {

// The XDamage objects of a capture: one on what is captured (the root, or
// the window captured alone) and, while frames are composed from window
// pixmaps, one on each top level shown, since a window's redraw under one
// the filter leaves out never reaches the screen (nor the root's damage).
// Each reports every growth of its region (delta rectangles). Capture thread
// only.
class XcbDamageWatch {
public:
    explicit XcbDamageWatch(xcb_connection_t* c) : c_(c) {}
    XcbDamageWatch(const XcbDamageWatch&) = delete;
    XcbDamageWatch& operator=(const XcbDamageWatch&) = delete;

    // The main object watches `drawable` (kept when it already does).
    void watch(xcb_drawable_t drawable);
    // No main object: its reports would only be read and dropped.
    void stopWatching();
    // One object on each window of `shown` (window to border width) and
    // none on the others.
    void watchWindows(const std::map<xcb_window_t, int>& shown);
    // Frees every object on the server.
    void release();

    bool isMain(xcb_damage_damage_t damage) const { return main_ && damage == main_; }
    // The border of a shown window whose own object reports (its damage is
    // reported inside the border); nothing for other drawables.
    std::optional<int> shownBorder(xcb_drawable_t drawable) const;
    // Empties the objects that reported since the last call, once their
    // events were read: nothing drawn before goes unreported.
    void subtract(const std::set<xcb_damage_damage_t>& reported);

private:
    struct Shown {
        xcb_damage_damage_t damage = 0;
        int border = 0;
    };

    xcb_connection_t* c_;
    xcb_damage_damage_t main_ = 0;
    xcb_drawable_t watched_ = 0;  // the drawable the main object watches
    std::map<xcb_window_t, Shown> shown_;
};

}  // namespace kivo
