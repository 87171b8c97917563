/*
 * Walks the X window tree in both directions: holding() climbs from a window to the root's child
 * above it, and stacking() goes down from the root to list those children with their geometry.
 */
#include "platform/linux/XcbTopLevel.h"

#include "platform/linux/Xcb.h"

namespace kivo {

xcb_window_t XcbTopLevel::holding(xcb_connection_t* c, xcb_window_t root, xcb_window_t w) {
    // The limit ends the climb even if windows are reparented while it runs, as each step is a
    // separate round trip.
    for (int depth = 0; depth < 32; ++depth) {
        xcb::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree) return 0;
        if (tree->parent == root) return w;
        // Only a root has no parent, so w was a root window itself.
        if (tree->parent == 0) return 0;
        w = tree->parent;
    }
    return 0;
}

std::vector<XcbTopLevel> XcbTopLevel::stacking(xcb_connection_t* c, xcb_window_t root) {
    std::vector<XcbTopLevel> result;
    xcb::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return result;
    auto* children = xcb_query_tree_children(tree.get());
    int count = xcb_query_tree_children_length(tree.get());
    // Every window's questions go out before the first answer is read: one
    // round trip for all of them.
    std::vector<xcb_get_window_attributes_cookie_t> attrCookies(count);
    std::vector<xcb_get_geometry_cookie_t> geoCookies(count);
    for (int i = 0; i < count; ++i) {
        attrCookies[i] = xcb_get_window_attributes(c, children[i]);
        geoCookies[i] = xcb_get_geometry(c, children[i]);
    }
    for (int i = 0; i < count; ++i) {
        // Both replies are read before the window can be skipped, so none stays queued on the
        // connection.
        xcb::Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attrCookies[i], nullptr));
        xcb::Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geoCookies[i], nullptr));
        if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
        // X leaves the border out of width and height, while x and y already mark its outer
        // corner: 100 wide with a border of 2 makes a frame 104 wide.
        const int border = g->border_width;
        result.push_back(
            {children[i], QRect(g->x, g->y, g->width + 2 * border, g->height + 2 * border), border, g->depth});
    }
    return result;
}

}  // namespace kivo
