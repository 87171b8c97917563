#pragma once

#include <QSize>

#include <xcb/xcb.h>

namespace kivo {

// The off-screen picture XComposite keeps of one redirected window: what a
// window alone is captured from, covered or not. A resize gives the window a
// new pixmap, which is named again. Capture thread only.
class XcbWindowPixmap {
public:
    explicit XcbWindowPixmap(xcb_connection_t* c) : c_(c) {}
    XcbWindowPixmap(const XcbWindowPixmap&) = delete;
    XcbWindowPixmap& operator=(const XcbWindowPixmap&) = delete;

    // Names the window's current pixmap (freeing the one named before);
    // false when the window is gone or not shown.
    bool name(xcb_window_t window);
    // Frees it on the server; the server also frees it with the connection.
    void release();

    xcb_pixmap_t id() const { return pixmap_; }
    QSize size() const { return size_; }  // inside the border
    // The pixmap starts at the border's outer corner.
    int border() const { return border_; }

private:
    xcb_connection_t* c_;
    xcb_pixmap_t pixmap_ = 0;
    QSize size_;
    int border_ = 0;
};

}  // namespace kivo
