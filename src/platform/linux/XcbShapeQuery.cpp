/*
 * Sends the XFixes requests for a window's bounding region from the constructor and leaves the
 * answer unread until rectangles() claims it with the cookie.
 */
#include "platform/linux/XcbShapeQuery.h"

#include "platform/linux/Xcb.h"

namespace kivo {

XcbShapeQuery::XcbShapeQuery(xcb_connection_t* c, xcb_window_t window) : c_(c) {
    xcb_xfixes_region_t region = xcb_generate_id(c);
    xcb_xfixes_create_region_from_window(c, region, window, XCB_SHAPE_SK_BOUNDING);
    cookie_ = xcb_xfixes_fetch_region(c, region);
    // The server runs requests in order, so the fetch has been served by the time the region goes.
    // No region id outlives the constructor.
    xcb_xfixes_destroy_region(c, region);
}

std::optional<std::vector<QRect>> XcbShapeQuery::rectangles(QPoint offset) {
    xcb::Reply<xcb_xfixes_fetch_region_reply_t> r(xcb_xfixes_fetch_region_reply(c_, cookie_, nullptr));
    if (!r) return std::nullopt;
    const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(r.get());
    int count = xcb_xfixes_fetch_region_rectangles_length(r.get());
    std::vector<QRect> result;
    result.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        result.emplace_back(rects[i].x + offset.x(), rects[i].y + offset.y(), rects[i].width, rects[i].height);
    }
    return result;
}

}  // namespace kivo
