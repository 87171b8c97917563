/*
 * Raises a window through Qt, then on X11 also sends the window manager a message about it.
 */
#include "platform/linux/WindowActivation.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>

namespace kivo::WindowActivation {

void activate(QWindow* window) {
    if (!window) return;
    window->raise();
    window->requestActivate();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;  // not on X11 (offscreen tests)
    xcb_connection_t* connection = x11->connection();
    const char name[] = "_NET_ACTIVE_WINDOW";
    // Waits for the server's answer. The reply belongs to the caller, hence the free() once the
    // atom is copied.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (!atom) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    // The payload is read as 32-bit words, matching data32 below.
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = atom->atom;
    message.data.data32[0] = 2;  // source: a pager, so the request is honoured
    message.data.data32[1] = XCB_CURRENT_TIME;
    free(atom);
    // Goes to the root window with the substructure masks, because that is where a window manager
    // listens for such requests.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    // xcb buffers its requests; without this the message could sit unsent.
    xcb_flush(connection);
}

}  // namespace kivo::WindowActivation
