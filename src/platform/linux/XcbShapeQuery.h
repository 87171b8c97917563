#pragma once

#include <optional>
#include <vector>

#include <QPoint>
#include <QRect>

#include <xcb/xfixes.h>

namespace kivo {

// A window's bounding shape (what of it the screen shows), asked for without
// waiting so that several windows share one round trip: make one for each,
// then read their answers. Capture thread only.
class XcbShapeQuery {
public:
    XcbShapeQuery(xcb_connection_t* c, xcb_window_t window);

    // The shape's rectangles relative to the window's origin (inside its
    // border), moved by offset; nullopt when the window is gone. Once only.
    std::optional<std::vector<QRect>> rectangles(QPoint offset);

private:
    xcb_connection_t* c_;
    xcb_xfixes_fetch_region_cookie_t cookie_;
};

}  // namespace kivo
