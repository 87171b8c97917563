// The canvas background of a style: wallpaper, gradient, colour, picture or
// black, then the optional blur.
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

#include "model/Wallpaper.h"
#include "render/Blur.h"
#include "render/FrameRenderer.h"

namespace kivo::FrameRenderer {

namespace {

const QColor imageFallback(0x0B, 0x1F, 0x4D);

// Rounds to whole pixels, at least 1 x 1, so a fractional or empty size still gives a picture to
// paint on. The pixels start uninitialised, so the caller has to cover all of them.
QImage canvasImage(QSizeF size) {
    QImage image(std::max(1, int(std::lround(size.width()))), std::max(1, int(std::lround(size.height()))),
                 QImage::Format_ARGB32_Premultiplied);
    return image;
}

QImage plain(QColor color, QSizeF size) {
    QImage image = canvasImage(size);
    image.fill(color);
    return image;
}

// Qt rows run downward: a design point (x, y up) is (x, H - y) there.
QPointF toQt(QPointF p, double height) {
    return {p.x(), height - p.y()};
}

// The line comes from the image's rounded size, not the requested one, so the colour stops match
// the pixels filled. gradientLine works with y up, hence toQt on both ends.
void paintGradient(QImage& image, const std::string& from, const std::string& to, double angle) {
    const double h = image.height();
    auto [start, end] = gradientLine(angle, QSizeF(image.width(), image.height()));
    QLinearGradient g(toQt(start, h), toQt(end, h));
    g.setColorAt(0, color(from, Qt::black));
    g.setColorAt(1, color(to, Qt::black));
    QPainter p(&image);
    p.fillRect(image.rect(), g);
}

void paintGlow(QImage& image, const Wallpaper& wallpaper) {
    if (!wallpaper.glow) return;
    const double w = image.width(), h = image.height();
    // glowAt counts y from the top, as Qt does.
    const QPointF centre(wallpaper.glowAt.x * w, wallpaper.glowAt.y * h);
    QColor inner = color(*wallpaper.glow, Qt::black);
    inner.setAlphaF(0.55f);
    QColor outer = inner;
    outer.setAlphaF(0);  // fades to clear without darkening on the way
    // Past the last stop Qt repeats the outer colour, which is fully clear, so filling the whole
    // rectangle leaves the far parts as they were. On 1920 x 1080 the radius is 1440 pixels.
    QRadialGradient g(centre, 0.75 * std::max(w, h));
    g.setColorAt(0, inner);
    g.setColorAt(1, outer);
    QPainter p(&image);
    p.fillRect(image.rect(), g);
}

QImage picture(const std::optional<std::string>& path, QSizeF size) {
    if (!path) return plain(imageFallback, size);
    QImageReader reader(QString::fromStdString(*path));
    // Applies the orientation stored in the file, so the width and height used below are those of
    // the upright picture.
    reader.setAutoTransform(true);
    const QImage source = reader.read();
    if (source.isNull() || source.width() <= 0 || source.height() <= 0) return plain(imageFallback, size);
    QImage image = canvasImage(size);
    // Stays visible wherever the picture has transparent pixels.
    image.fill(Qt::black);
    const double w = image.width(), h = image.height();
    // The larger ratio covers the canvas and lets the other dimension overhang: 1000 x 1000 on
    // 1920 x 1080 scales by 1.92 to 1920 x 1920 and starts at row -420, losing 420 rows at the top
    // and at the bottom.
    const double scale = std::max(w / source.width(), h / source.height());
    const QSizeF scaled(source.width() * scale, source.height() * scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF((w - scaled.width()) / 2, (h - scaled.height()) / 2), scaled), source);
    return image;
}

}  // namespace

// Ends of the line through the centre, y up: 0 degrees runs bottom to top, 90 left to right. The
// length is chosen so that the corners get exactly the end colours: at 45 degrees on 1920 x 1080
// it is about 2121, from (210, -210) to (1710, 1290), level with the corner (1920, 1080).
std::pair<QPointF, QPointF> gradientLine(double angleDegrees, QSizeF size) {
    const double theta = angleDegrees * M_PI / 180;
    const double s = std::sin(theta), c = std::cos(theta);
    const double w = size.width(), h = size.height();
    const double length = std::abs(w * s) + std::abs(h * c);
    return {QPointF(w / 2 - s * length / 2, h / 2 - c * length / 2),
            QPointF(w / 2 + s * length / 2, h / 2 + c * length / 2)};
}

QImage gradient(const std::string& from, const std::string& to, double angleDegrees, QSizeF size) {
    QImage image = canvasImage(size);
    paintGradient(image, from, to, angleDegrees);
    return image;
}

QImage backdrop(const CanvasStyle& style, QSizeF size) {
    QImage image;
    switch (style.backdrop) {
        case CanvasStyle::BackdropKind::wallpaper: {
            const Wallpaper& wallpaper = Wallpaper::named(style.wallpaper);
            image = gradient(wallpaper.from, wallpaper.to, wallpaper.angle, size);
            paintGlow(image, wallpaper);
            break;
        }
        case CanvasStyle::BackdropKind::gradient:
            image = gradient(style.gradientFrom, style.gradientTo, style.gradientAngle, size);
            break;
        case CanvasStyle::BackdropKind::solid:
            image = plain(color(style.solid, Qt::black), size);
            break;
        case CanvasStyle::BackdropKind::image:
            image = picture(style.imagePath, size);
            break;
        case CanvasStyle::BackdropKind::none:
            image = plain(Qt::black, size);
            break;
    }
    if (style.backdropBlur > 0) {
        // The blur is a percentage of the shorter side, so it looks alike at every output size: 5
        // on 1920 x 1080 gives a sigma of 54 pixels.
        const double sigma = std::min(image.width(), image.height()) * style.backdropBlur / 100;
        image = Blur::gaussian(image, sigma);
    }
    return image;
}

}  // namespace kivo::FrameRenderer
