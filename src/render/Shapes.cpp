/*
 * Draws small pictures with QPainter and keeps them under text keys in one cache shared by the
 * process. Each picture function builds a key from its kind and its shape, size or colour text,
 * then hands it to draw() with a painting step that runs only on a miss. cached() stores pictures
 * made by its callers in the same cache, so their keys must not clash with the ring-, dot-, mask-
 * and border- ones.
 */
#include "render/Shapes.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "render/FrameRenderer.h"
#include "render/LruCache.h"
#include "render/ShapePainterPath.h"

namespace kivo::Shapes {

namespace {

// Enough for every shape of a few layouts and colours at once, and for the
// sizes a bubble passes through in one animation; 96 MB holds them easily.
constexpr std::size_t capacity = 256;
// Entries are weighed by sizeInBytes: a 256 x 256 picture takes 262144 bytes, so 256 of those come
// to 64 MB, within this limit.
constexpr std::size_t maxBytes = 96u << 20;

LruCache<QImage>& cache() {
    static LruCache<QImage> instance(capacity, maxBytes);
    return instance;
}

// The step must draw only from what the key names, or a hit returns the wrong picture. Lookup and
// store are separate calls, so two threads missing the same key may both draw it. A failed
// allocation gives a null image, which is not stored.
QImage draw(const std::string& key, QSizeF size, const std::function<void(QPainter&, QSizeF)>& step) {
    if (auto hit = cache().get(key)) return *hit;
    const int w = std::max(1, int(std::lround(size.width())));
    const int h = std::max(1, int(std::lround(size.height())));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return QImage();
    image.fill(Qt::transparent);
    {
        // The painter has to end before the image is stored: copying a QImage that is still being
        // painted on duplicates its pixels.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        step(painter, QSizeF(w, h));
    }
    cache().put(key, image, std::size_t(image.sizeInBytes()));
    return image;
}

bool finite(QSizeF size) {
    return std::isfinite(size.width()) && std::isfinite(size.height());
}

QImage transparentPixel() {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Cuts the fraction off, while draw() rounds: 100.2 and 100.6 share the key part 100, and
// whichever comes first fixes the width at 100 or 101. Needs a finite size, as the casts are
// undefined otherwise.
std::string sizeKey(QSizeF size) {
    return std::to_string(int64_t(size.width())) + "x" + std::to_string(int64_t(size.height()));
}

QPainterPath outline(BubbleShape shape, QSizeF pixels) {
    // The model's outline is y-down, like Qt's rows.
    return toPainterPath(BubbleShapes::path(shape, QRectF(QPointF(0, 0), pixels)));
}

}  // namespace

QImage ring(const std::string& text) {
    const QColor color = FrameRenderer::color(text, FrameRenderer::systemYellow());
    return draw("ring-" + text, QSizeF(256, 256), [color](QPainter& p, QSizeF) {
        QColor faint = color;
        faint.setAlphaF(0.22f);
        p.setPen(Qt::NoPen);
        p.setBrush(faint);
        p.drawEllipse(QRectF(24, 24, 208, 208));
        p.setBrush(Qt::NoBrush);
        // The 20 px line on radius 114 covers radii 104 to 124, so it starts where the faint disc
        // ends.
        p.setPen(QPen(color, 20));
        p.drawEllipse(QRectF(14, 14, 228, 228));
    });
}

QImage dot(const std::string& text) {
    const QColor color = FrameRenderer::color(text, FrameRenderer::systemYellow());
    return draw("dot-" + text, QSizeF(256, 256), [color](QPainter& p, QSizeF) {
        QColor c = color;
        c.setAlphaF(0.75f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(0, 0, 256, 256));
    });
}

QImage mask(BubbleShape shape, QSizeF size) {
    if (!finite(size)) return transparentPixel();
    const std::string key = "mask-" + std::string(toString(shape)) + "-" + sizeKey(size);
    return draw(key, size, [shape](QPainter& p, QSizeF pixels) { p.fillPath(outline(shape, pixels), Qt::white); });
}

QImage border(BubbleShape shape, QSizeF size, const std::string& text) {
    if (!finite(size)) return transparentPixel();
    const QColor color = FrameRenderer::color(text, Qt::white);
    const std::string key = "border-" + std::string(toString(shape)) + "-" + sizeKey(size) + "-" + text;
    return draw(key, size, [shape, color](QPainter& p, QSizeF pixels) {
        const QPainterPath path = outline(shape, pixels);
        // Twice the visible width, since the outer half is cleared below: a height of 200 gives a
        // pen of 10, and 100 gives 6 through the 3 px minimum.
        QPen pen(color, 2 * std::max(0.025 * pixels.height(), 3.0));
        pen.setJoinStyle(Qt::RoundJoin);
        p.strokePath(path, pen);
        // Keep only the inner half of the line: clear what lies outside the
        // shape, antialiased (a clip path would cut hard).
        QPainterPath outside;
        outside.addRect(QRectF(QPointF(-1, -1), pixels + QSizeF(2, 2)));
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillPath(outside.subtracted(path), Qt::transparent);
    });
}

QImage cached(const std::string& key, const std::function<QImage()>& make) {
    if (auto hit = cache().get(key)) return *hit;
    QImage image = make();
    // A null picture is not stored, so the next call runs make again.
    if (!image.isNull()) cache().put(key, image, std::size_t(image.sizeInBytes()));
    return image;
}

std::size_t cacheCapacity() {
    return capacity;
}
std::size_t cacheSize() {
    return cache().size();
}
void clearCache() {
    cache().clear();
}

}  // namespace kivo::Shapes
