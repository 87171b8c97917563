#pragma once

#include <cstdint>
#include <vector>

#include <QRect>

#include <xcb/xcb.h>

namespace kivo {

// A top-level window (a child of the root) as the capture composes it.
struct XcbTopLevel {
    xcb_window_t id = 0;
    QRect frame;  // outer rectangle, border included, in root coordinates
    int border = 0;
    uint8_t depth = 24;

    // Viewable input-output top levels, bottom to top.
    static std::vector<XcbTopLevel> stacking(xcb_connection_t* c, xcb_window_t root);
    // The top level that holds window w (w itself without a window manager);
    // 0 when it is gone.
    static xcb_window_t holding(xcb_connection_t* c, xcb_window_t root, xcb_window_t w);
};

}  // namespace kivo
