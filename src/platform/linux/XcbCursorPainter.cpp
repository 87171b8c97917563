/*
 * Asks the server for the pointer's image on each call and paints it over a frame, mapped from
 * root coordinates to the scaled target.
 */
#include "platform/linux/XcbCursorPainter.h"

#include <xcb/xfixes.h>
#include <QPainter>

#include "platform/linux/Xcb.h"

namespace kivo {

QRect XcbCursorPainter::draw(QImage& image, QRect area, QRectF target) const {
    xcb::Reply<xcb_xfixes_get_cursor_image_reply_t> cur(
        xcb_xfixes_get_cursor_image_reply(c_, xcb_xfixes_get_cursor_image(c_), nullptr));
    if (!cur) return {};
    // The QImage borrows the reply's pixels, so cur has to outlive it.
    QImage cursor(reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(cur.get())), cur->width,
                  cur->height, cur->width * 4, QImage::Format_ARGB32_Premultiplied);
    double sx = target.width() / area.width(), sy = target.height() / area.height();
    QPainter p(&image);
    // The reported position is the hotspot's, so its offset comes off first: x 150, xhot 10, an
    // area starting at 100 and a scale of 0.5 put the image 20 pixels into target.
    p.drawImage(QRectF(target.x() + (cur->x - cur->xhot - area.x()) * sx,
                       target.y() + (cur->y - cur->yhot - area.y()) * sy, cur->width * sx, cur->height * sy),
                cursor);
    return QRect(cur->x - cur->xhot, cur->y - cur->yhot, cur->width, cur->height);
}

}  // namespace kivo
