/*
 * Asks the X server whether a compositing manager runs: one owns the selection _NET_WM_CM_S plus
 * the screen number, _NET_WM_CM_S0 for screen 0, and a missing connection, atom, reply or owner
 * counts as no.
 */
#include <xcb/xcb.h>

#include <string>

#include "platform/Compositing.h"
#include "platform/linux/Xcb.h"

namespace kivo {

bool Compositing::active() {
    xcb_connection_t* c = xcb::applicationConnection();
    if (!c) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(xcb::defaultScreenNumber());
    const xcb_atom_t selection = xcb::atom(c, name.c_str());
    if (selection == XCB_ATOM_NONE) return false;
    xcb::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace kivo
