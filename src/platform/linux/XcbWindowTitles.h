#pragma once

#include <memory>
#include <string>

#include <xcb/xcb.h>

namespace kivo {

// Reads windows' titles as UTF-8 over one XCB connection: _NET_WM_NAME, else
// WM_NAME in whatever text type its client wrote (Latin-1 STRING,
// COMPOUND_TEXT, UTF8_STRING). Older toolkits write only WM_NAME, and any
// title Latin-1 can't hold as COMPOUND_TEXT. One thread at a time.
class XcbWindowTitles {
public:
    explicit XcbWindowTitles(xcb_connection_t* connection);
    ~XcbWindowTitles();
    XcbWindowTitles(const XcbWindowTitles&) = delete;
    XcbWindowTitles& operator=(const XcbWindowTitles&) = delete;

    // "" for a window without a title, or one whose text can't be read.
    std::string of(xcb_window_t window);

    // ISO 8859-1 bytes as UTF-8.
    static std::string fromLatin1(const std::string& bytes);

private:
    // COMPOUND_TEXT and any other encoding through Xlib's converters, on a
    // display opened the first time one is needed (most windows have
    // _NET_WM_NAME: most listings never open it).
    std::string converted(const std::string& bytes, xcb_atom_t type, int format);

    xcb_connection_t* connection_;
    xcb_atom_t utf8_;
    xcb_atom_t netName_;
    struct Xlib;
    std::unique_ptr<Xlib> xlib_;  // made on first use
};

}  // namespace kivo
