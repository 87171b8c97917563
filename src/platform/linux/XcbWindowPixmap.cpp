/*
 * Gives a viewable window's XComposite pixmap an id on this connection and records its size and
 * border, replacing the pixmap named before.
 */
#include "platform/linux/XcbWindowPixmap.h"

#include <xcb/composite.h>

#include "platform/linux/Xcb.h"

namespace kivo {

void XcbWindowPixmap::release() {
    if (pixmap_) xcb_free_pixmap(c_, pixmap_);
    pixmap_ = 0;
}

bool XcbWindowPixmap::name(xcb_window_t w) {
    release();
    xcb::Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
    if (!g) return false;
    xcb::Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb::Reply<xcb_generic_error_t> error(
        xcb_request_check(c_, xcb_composite_name_window_pixmap_checked(c_, w, pixmap)));
    if (error) return false;
    // Stored only once the server has accepted the name, so release() never frees an unknown id.
    // After a failure id() is 0.
    pixmap_ = pixmap;
    size_ = QSize(g->width, g->height);
    border_ = g->border_width;
    return true;
}

}  // namespace kivo
