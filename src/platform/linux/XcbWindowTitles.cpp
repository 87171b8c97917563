#include "platform/linux/XcbWindowTitles.h"

#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/linux/Xcb.h"

// Last: Xlib's macros (Bool, Status, None) would break headers after them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kivo {

namespace {
constexpr LogScope titlesLog("window titles");
}  // namespace

struct XcbWindowTitles::Xlib {
    Display* display = nullptr;
    Xlib() = default;
    Xlib(const Xlib&) = delete;
    Xlib& operator=(const Xlib&) = delete;
    ~Xlib() {
        if (display) XCloseDisplay(display);
    }
};

namespace {

struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    int format = 0;
    std::string bytes;
};

// The property in whatever type it has (WM_NAME's type is the client's
// choice); a type of XCB_ATOM_NONE when it is absent.
Property readAny(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name) {
    Property p;
    xcb::Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
    if (!r || r->type == XCB_ATOM_NONE) return p;
    p.type = r->type;
    p.format = r->format;
    auto* data = static_cast<const char*>(xcb_get_property_value(r.get()));
    p.bytes.assign(data, data + xcb_get_property_value_length(r.get()));
    return p;
}

}  // namespace

XcbWindowTitles::XcbWindowTitles(xcb_connection_t* connection)
    : connection_(connection),
      utf8_(xcb::atom(connection, "UTF8_STRING")),
      netName_(xcb::atom(connection, "_NET_WM_NAME")) {}

XcbWindowTitles::~XcbWindowTitles() = default;

std::string XcbWindowTitles::fromLatin1(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            text += char(b);
        } else {
            text += char(0xC0 | (b >> 6));
            text += char(0x80 | (b & 0x3F));
        }
    }
    return text;
}

std::string XcbWindowTitles::of(xcb_window_t window) {
    std::string title = xcb::property(connection_, window, netName_, utf8_);
    if (!title.empty()) return title;
    Property name = readAny(connection_, window, XCB_ATOM_WM_NAME);
    if (name.bytes.empty() || name.format != 8) return {};
    if (name.type == utf8_) return name.bytes;
    if (name.type == XCB_ATOM_STRING) return fromLatin1(name.bytes);
    return converted(name.bytes, name.type, name.format);
}

std::string XcbWindowTitles::converted(const std::string& bytes, xcb_atom_t type, int format) {
    if (!xlib_) {
        xlib_ = std::make_unique<Xlib>();
        // The display XCB connected to ($DISPLAY). Atoms are the server's:
        // the type read over XCB means the same here.
        xlib_->display = XOpenDisplay(nullptr);
        if (!xlib_->display) titlesLog.warning("no Xlib display; titles in other encodings are left out");
    }
    if (!xlib_->display) return {};
    XTextProperty property;
    property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    property.encoding = type;
    property.format = format;
    property.nitems = bytes.size();
    char** list = nullptr;
    int count = 0;
    // Negative: no converter for the type or the locale; positive: that
    // many characters had no UTF-8 form and came out as the locale's default.
    const int status = Xutf8TextPropertyToTextList(xlib_->display, &property, &list, &count);
    std::string title;
    if (status >= 0 && list) {
        // Several strings (NUL-separated) are one title in parts.
        for (int i = 0; i < count; ++i) {
            if (i > 0) title += ' ';
            title += list[i];
        }
    }
    if (list) XFreeStringList(list);
    return title;
}

}  // namespace kivo
