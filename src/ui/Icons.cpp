/*
 * Renders SVG symbols from the application's resources into tinted pixmaps, anew on each call.
 */
#include "ui/Icons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace kivo::Icons {

namespace {
QString path(const QString& name) {
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}
}  // namespace

bool exists(const QString& name) {
    return QFile::exists(path(name));
}

QPixmap symbol(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    QSvgRenderer renderer(path(name));
    if (!renderer.isValid() || size <= 0) return {};
    // Size 15 at ratio 2 renders 30 x 30 pixels; setting the ratio on the pixmap below makes it
    // draw at 15 again.
    const int px = qRound(size * devicePixelRatio);
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and leftover alpha would be tinted too.
    image.fill(Qt::transparent);
    {
        // The inner block ends painting before the image is converted.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, px, px));
        // The symbols are drawn in black; tint them by keeping only their alpha.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

}  // namespace kivo::Icons
