// The camera picture in its bubble or panel: aspect fill, mask, outline,
// shadow and opacity.
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "model/BubbleOutlineStyle.h"
#include "model/BubbleShape.h"
#include "render/Blur.h"
#include "render/FrameRenderer.h"
#include "render/Shapes.h"

namespace kivo::FrameRenderer {

namespace {

std::string twoDecimals(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// A blurred black silhouette with room for the blur on every side; `margin`
// receives that room in pixels.
QImage silhouetteShadow(const std::string& key, QSize size, double opacity, double sigma,
                        const std::function<void(QPainter&, QRectF)>& fill, int& margin) {
    margin = int(std::ceil(3 * sigma)) + 2;
    const int m = margin;
    return Shapes::cached(key + "-" + twoDecimals(opacity) + "-" + twoDecimals(sigma), [&] {
        QImage layer(size.width() + 2 * m, size.height() + 2 * m, QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull()) return QImage();
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            p.setRenderHint(QPainter::Antialiasing);
            p.setOpacity(opacity);
            fill(p, QRectF(m, m, size.width(), size.height()));
        }
        return Blur::gaussian(layer, sigma);
    });
}

// The camera scaled to fill a box of `size` pixels, centred, cropped to it.
QImage filled(const QImage& camera, QSize size) {
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return picture;
    picture.fill(Qt::transparent);
    const double s = std::max(double(size.width()) / camera.width(), double(size.height()) / camera.height());
    const QSizeF scaled(camera.width() * s, camera.height() * s);
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled),
                camera);
    return picture;
}

// Draws the shadow (when there is one) and the picture above it onto the
// frame at `origin`, the whole faded by alpha as one layer.
void composite(QImage& frame, QPoint origin, const QImage& picture, const QImage& shadow, int margin, int drop,
               double alpha) {
    QPainter p(&frame);
    if (alpha >= 1 || shadow.isNull()) {
        p.setOpacity(std::min(alpha, 1.0));
        if (!shadow.isNull()) p.drawImage(origin + QPoint(-margin, drop - margin), shadow);
        p.drawImage(origin, picture);
        return;
    }
    const QPoint corner(-margin, std::min(0, drop - margin));
    QImage layer(shadow.width(), std::max(shadow.height() + drop, picture.height() + margin),
                 QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return;
    layer.fill(Qt::transparent);
    {
        QPainter l(&layer);
        l.drawImage(QPoint(-margin, drop - margin) - corner, shadow);
        l.drawImage(-corner, picture);
    }
    p.setOpacity(alpha);
    p.drawImage(origin + corner, layer);
}

}  // namespace

void drawCamera(QImage& frame, const QImage& camera, const Placement& placement, const CameraStyle& style) {
    if (camera.isNull() || camera.width() <= 0 || camera.height() <= 0) return;
    const QRectF r = placement.cameraRect;
    if (!(r.width() > 0 && r.height() > 0)) return;
    // Qt rows run downward: the design's bottom edge y is row H - y.
    const QRectF q(r.x(), frame.height() - r.y() - r.height(), r.width(), r.height());
    const QPoint origin(int(std::lround(q.x())), int(std::lround(q.y())));
    const QSize pixels(std::max(1, int(std::lround(r.width()))), std::max(1, int(std::lround(r.height()))));
    const double alpha = std::clamp(placement.cameraAlpha, 0.0, 1.0);

    if (placement.isBubble) {
        QImage picture = filled(camera, pixels);
        if (style.shape == "cutout") {
            // Transparent parts of a cut-out camera show what lies beneath.
            composite(frame, origin, picture, QImage(), 0, 0, alpha);
            return;
        }
        const BubbleShape shape = bubbleShapeFromString(style.shape).value_or(BubbleShape::circle);
        const QImage mask = Shapes::mask(shape, r.size());
        {
            QPainter p(&picture);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, mask);
            if (BubbleOutlineStyle::nsColor(style.outline)) {
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                p.drawImage(0, 0, Shapes::border(shape, r.size(), style.outline));
            }
        }
        int margin = 0;
        const QImage shadow = silhouetteShadow(
            "bubble-shadow-" + std::string(toString(shape)) + "-" + std::to_string(mask.width()) + "x" +
                std::to_string(mask.height()),
            mask.size(), 0.35, 0.035 * r.height(),
            [&](QPainter& p, QRectF box) {
                // The mask turned black, alpha kept.
                QImage black = mask;
                {
                    QPainter b(&black);
                    b.setCompositionMode(QPainter::CompositionMode_SourceIn);
                    b.fillRect(black.rect(), Qt::black);
                }
                p.drawImage(box.topLeft(), black);
            },
            margin);
        composite(frame, origin, picture, shadow, margin, int(std::lround(0.02 * r.height())), alpha);
        return;
    }

    const double radius = std::clamp(placement.cameraRadius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0 && alpha >= 1) {
        // The full layout: straight onto the frame, no extra layer.
        QPainter p(&frame);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setClipRect(QRect(origin, pixels));
        const double s = std::max(r.width() / camera.width(), r.height() / camera.height());
        const QSizeF scaled(camera.width() * s, camera.height() * s);
        p.drawImage(QRectF(q.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), camera);
        return;
    }
    QImage picture = filled(camera, pixels);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), pixels), radius, radius);
        // Clearing what lies outside, antialiased, keeps the edge pixels in
        // proportion to their coverage (a clip path would cut them hard).
        QPainterPath outside;
        outside.addRect(QRectF(QPointF(0, 0), pixels));
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillPath(outside.subtracted(path), Qt::transparent);
    }
    QImage shadow;
    int margin = 0, drop = 0;
    if (radius > 0) {
        const double m = std::min(r.width(), r.height());
        drop = int(std::lround(0.012 * m));
        shadow = silhouetteShadow(
            "panel-shadow-" + std::to_string(pixels.width()) + "x" + std::to_string(pixels.height()) + "-" +
                twoDecimals(radius),
            pixels, 0.39, 0.022 * m,
            [&](QPainter& p, QRectF box) {
                QPainterPath path;
                path.addRoundedRect(box, radius, radius);
                p.fillPath(path, Qt::black);
            },
            margin);
    }
    composite(frame, origin, picture, shadow, margin, drop, alpha);
}

}  // namespace kivo::FrameRenderer
