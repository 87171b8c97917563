// ShareableContent over X11: displays from RandR, windows from EWMH.

#include <cstring>
#include <fstream>

#include <xcb/randr.h>

#include "platform/CaptureError.h"
#include "platform/ShareableContent.h"
#include "platform/UserText.h"
#include "platform/linux/Xcb.h"
#include "platform/linux/XcbWindowTitles.h"

namespace kivo {

namespace {

// Asks RandR for each output and then for the CRTC that drives it, so every active output costs
// two round trips. A failed reply only drops that output.
std::vector<DisplayInfo> readDisplays(xcb_connection_t* c, xcb_screen_t* screen) {
    std::vector<DisplayInfo> displays;
    xcb::Reply<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, screen->root), nullptr));
    if (res) {
        auto* outputs = xcb_randr_get_screen_resources_current_outputs(res.get());
        int count = xcb_randr_get_screen_resources_current_outputs_length(res.get());
        // 0 matches no output: when the primary can't be read or none is set, the displays keep
        // the server's order.
        xcb_randr_output_t primary = 0;
        xcb::Reply<xcb_randr_get_output_primary_reply_t> pr(
            xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, screen->root), nullptr));
        if (pr) primary = pr->output;
        for (int i = 0; i < count; ++i) {
            xcb::Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, outputs[i], res->config_timestamp), nullptr));
            // A connected output that is switched off has no CRTC, hence no place on the screen to
            // report.
            if (!info || info->crtc == XCB_NONE || info->connection != XCB_RANDR_CONNECTION_CONNECTED) continue;
            xcb::Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
                c, xcb_randr_get_crtc_info(c, info->crtc, res->config_timestamp), nullptr));
            if (!crtc || crtc->width == 0 || crtc->height == 0) continue;
            DisplayInfo d;
            d.id = outputs[i];
            auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
            d.name.assign(name, name + xcb_randr_get_output_info_name_length(info.get()));
            // The CRTC's place on the root window. Frame and pixel size take the same numbers, so
            // one unit of the frame is one pixel.
            d.frame = QRectF(crtc->x, crtc->y, crtc->width, crtc->height);
            d.pixelSize = QSize(crtc->width, crtc->height);
            // The primary output first: it is the origin of global coordinates.
            if (outputs[i] == primary)
                displays.insert(displays.begin(), d);
            else
                displays.push_back(d);
        }
    }
    // Without RandR, or with no active output, the whole X screen stands in as one display, so the
    // list is never empty. Its id 1 is made up here and names no RandR output.
    if (displays.empty()) {
        DisplayInfo d;
        d.id = 1;
        d.name = "screen";
        d.frame = QRectF(0, 0, screen->width_in_pixels, screen->height_in_pixels);
        d.pixelSize = QSize(screen->width_in_pixels, screen->height_in_pixels);
        displays.push_back(d);
    }
    return displays;
}

// Reads the name the kernel keeps for the process, which it cuts to 15 characters. A process that
// has ended leaves no file to open, and the name stays empty.
std::string processName(int64_t pid) {
    if (pid <= 0) return {};
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

// Lists everything afresh over a connection opened for this call. Windows may close while the loop
// runs: their replies then come back null and they are skipped, so one lost window doesn't fail
// the listing. Only an unreadable screen throws here.
ShareableContent ShareableContent::current(bool onScreenWindowsOnly) {
    int screenNumber = 0;
    auto conn = xcb::connect(&screenNumber);
    xcb_connection_t* c = conn.get();
    xcb_screen_t* screen = xcb::screenOf(c, screenNumber);
    if (!screen) throw CaptureError(std::string(UserText::displayUnreadable));

    ShareableContent content;
    content.displays = readDisplays(c, screen);

    XcbWindowTitles titles(c);
    xcb_atom_t netPid = xcb::atom(c, "_NET_WM_PID");
    xcb_atom_t netType = xcb::atom(c, "_NET_WM_WINDOW_TYPE");
    xcb_atom_t typeNormal = xcb::atom(c, "_NET_WM_WINDOW_TYPE_NORMAL");
    xcb_atom_t typeDialog = xcb::atom(c, "_NET_WM_WINDOW_TYPE_DIALOG");

    std::vector<xcb_window_t> ids;
    std::string stacking = xcb::property(c, screen->root, xcb::atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    if (!stacking.empty()) {
        // The property is a packed array of 32-bit window ids: 12 bytes give 3 windows. They are
        // copied out since the string's bytes carry no type or alignment of their own.
        ids.resize(stacking.size() / 4);
        std::memcpy(ids.data(), stacking.data(), ids.size() * 4);
    } else {
        // No window manager: the root's children, bottom to top, that carry a name.
        xcb::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr));
        // If this fails too, ids stays empty and the result has displays but no windows.
        if (tree) {
            auto* children = xcb_query_tree_children(tree.get());
            ids.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }

    for (xcb_window_t w : ids) {
        xcb::Reply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        // Input-only windows have no pixels to capture.
        if (!attrs || attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
        // Viewable means the window and all its ancestors are mapped, so a window mapped inside an
        // unmapped frame counts as off screen.
        bool viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        if (onScreenWindowsOnly && !viewable) continue;
        WindowInfo info;
        info.id = w;
        info.onScreen = viewable;
        info.title = titles.of(w);
        std::string wmClass = xcb::property(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        // Applies to the fallback list alone: the root's children include helper windows nobody
        // would recognise. Windows listed by the window manager stay even when they have no title
        // or class.
        if (stacking.empty() && info.title.empty() && wmClass.empty()) continue;
        // WM_CLASS is two NUL-terminated strings, instance then class: "xterm\0XTerm\0" gives
        // appID "xterm" and appName "XTerm". With no NUL the whole value becomes appID, and
        // appName is left to the process name.
        if (!wmClass.empty()) {
            auto nul = wmClass.find('\0');
            info.appID = wmClass.substr(0, nul);
            if (nul != std::string::npos) {
                std::string cls = wmClass.substr(nul + 1);
                info.appName = cls.substr(0, cls.find('\0'));
            }
        }
        std::string pid = xcb::property(c, w, netPid, XCB_ATOM_CARDINAL, 1);
        // An absent or odd-sized property leaves the pid at its default.
        if (pid.size() == 4) {
            uint32_t value = 0;
            std::memcpy(&value, pid.data(), 4);
            info.pid = value;
        }
        // Needs the pid, so it must come after the block above.
        if (info.appName.empty()) info.appName = processName(info.pid);
        std::string types = xcb::property(c, w, netType, XCB_ATOM_ATOM, 16);
        // The window lists its types in order of preference and the first one decides: normal
        // windows and dialogs go to layer 0, others such as docks or menus to 1. Without the
        // property the default layer stands.
        if (types.size() >= 4) {
            xcb_atom_t first = 0;
            std::memcpy(&first, types.data(), 4);
            info.layer = (first == typeNormal || first == typeDialog) ? 0 : 1;
        }
        xcb::Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        if (!geo) continue;
        // The geometry's own x and y are relative to the parent, which is the window manager's
        // frame once it has reparented the window. Translating the window's (0, 0) gives root
        // coordinates: a borderless client at (4, 24) inside a borderless frame at (100, 200)
        // lands at (104, 224).
        xcb::Reply<xcb_translate_coordinates_reply_t> pos(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, screen->root, 0, 0), nullptr));
        if (!pos) continue;
        info.frame = QRectF(pos->dst_x, pos->dst_y, geo->width, geo->height);
        content.windows.push_back(std::move(info));
    }
    return content;
}

// The pointer leads into displays, so it lasts only until that vector changes or the content is
// destroyed. Null when no display has the id.
const DisplayInfo* ShareableContent::display(uint32_t id) const {
    for (const auto& d : displays)
        if (d.id == id) return &d;
    return nullptr;
}

// Points into windows, with the same lifetime as display() gives; null for an unknown id.
const WindowInfo* ShareableContent::window(uint32_t id) const {
    for (const auto& w : windows)
        if (w.id == id) return &w;
    return nullptr;
}

}  // namespace kivo
