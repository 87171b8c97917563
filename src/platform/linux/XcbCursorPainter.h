#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>

#include <xcb/xcb.h>

namespace kivo {

// Draws the system pointer, as XFixes reports it now, into a captured frame.
// Capture thread only.
class XcbCursorPainter {
public:
    explicit XcbCursorPainter(xcb_connection_t* c) : c_(c) {}

    // Draws the pointer into `image`, where the captured root-coordinate
    // `area` is shown at `target` (scaled). Returns what it covered, in root
    // coordinates; empty when the pointer can't be read.
    QRect draw(QImage& image, QRect area, QRectF target) const;

private:
    xcb_connection_t* c_;
};

}  // namespace kivo
