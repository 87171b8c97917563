/*
 * Keeps the server's damage objects in step with what is captured. watch() and stopWatching()
 * handle the main object, watchWindows() compares the given map with the windows already watched
 * and creates or destroys only the difference, and release() does both with nothing left to watch.
 * The requests are only queued here, with no flush and no wait for a reply.
 */
#include "platform/linux/XcbDamageWatch.h"

namespace kivo {

void XcbDamageWatch::watch(xcb_drawable_t drawable) {
    if (watched_ == drawable && main_) return;
    if (main_) xcb_damage_destroy(c_, main_);
    // A fresh id means that reports of the old object still in the queue no longer pass isMain().
    main_ = xcb_generate_id(c_);
    xcb_damage_create(c_, main_, drawable, XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES);
    watched_ = drawable;
}

void XcbDamageWatch::stopWatching() {
    if (main_) xcb_damage_destroy(c_, main_);
    main_ = 0;
    watched_ = 0;
}

void XcbDamageWatch::watchWindows(const std::map<xcb_window_t, int>& shown) {
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        // A destroyed window took its damage object along; the server's
        // error for destroying it again is read and dropped with the events.
        xcb_damage_destroy(c_, it->second.damage);
        it = shown_.erase(it);
    }
    for (auto [w, border] : shown) {
        auto known = shown_.find(w);
        if (known != shown_.end()) {
            known->second.border = border;
            continue;
        }
        xcb_damage_damage_t created = xcb_generate_id(c_);
        xcb_damage_create(c_, created, w, XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES);
        shown_.emplace(w, Shown{created, border});
    }
}

void XcbDamageWatch::release() {
    watchWindows({});
    stopWatching();
}

std::optional<int> XcbDamageWatch::shownBorder(xcb_drawable_t drawable) const {
    auto it = shown_.find(drawable);
    if (it == shown_.end()) return std::nullopt;
    return it->second.border;
}

void XcbDamageWatch::subtract(const std::set<xcb_damage_damage_t>& reported) {
    // With no region named, the whole object is emptied. At the delta level an area still held in
    // it would not be reported when drawn again.
    for (xcb_damage_damage_t d : reported) xcb_damage_subtract(c_, d, XCB_NONE, XCB_NONE);
}

}  // namespace kivo
