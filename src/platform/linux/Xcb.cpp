/*
 * Wraps the XCB calls that need care with ownership or missing replies: opening the display,
 * finding its screen, interning atoms and reading properties. Replies are held in Reply, which
 * frees them, and a failed lookup comes back as null, XCB_ATOM_NONE or an empty string; only
 * connect() throws.
 */
#include "platform/linux/Xcb.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

#include "platform/CaptureError.h"
#include "platform/UserText.h"

namespace kivo::xcb {

Connection connect(int* screenNumber) {
    int number = 0;
    Connection c(xcb_connect(nullptr, &number));
    // xcb_connect() returns an object even when it fails, so the error is asked for separately;
    // Connection closes it on the throw.
    if (!c || xcb_connection_has_error(c.get())) {
        throw CaptureError(std::string(UserText::displayUnreadable));
    }
    if (screenNumber) *screenNumber = number;
    return c;
}

xcb_screen_t* screenOf(xcb_connection_t* c, int screenNumber) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (; it.rem > 0; --screenNumber, xcb_screen_next(&it)) {
        if (screenNumber == 0) return it.data;
    }
    return nullptr;
}

xcb_connection_t* applicationConnection() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

int defaultScreenNumber() {
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen)) std::free(host);
    return screen;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::char_traits<char>::length(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// maxLongs counts four-byte units: the default 4096 reads at most 16384 bytes, and a longer value
// is cut there.
std::string property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint32_t maxLongs) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, maxLongs), nullptr));
    if (!r || r->type == XCB_ATOM_NONE) return {};
    auto* data = static_cast<const char*>(xcb_get_property_value(r.get()));
    int length = xcb_get_property_value_length(r.get());
    return std::string(data, data + length);
}

}  // namespace kivo::xcb
