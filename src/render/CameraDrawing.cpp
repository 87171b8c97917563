// The camera picture in its bubble or panel: aspect fill, mask, outline,
// shadow and opacity.
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "model/BubbleOutlineStyle.h"
#include "model/BubbleShape.h"
#include "render/Blur.h"
#include "render/FrameCache.h"
#include "render/FrameRenderer.h"
#include "render/Premultiplied.h"
#include "render/Resample.h"
#include "render/Shapes.h"
#include "render/YuvLayer.h"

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

// A picture in memory this thread keeps (one of two), for a layer that is
// turned into planes at once and then dropped: a new picture would cost
// its pages once per camera frame. Valid until the thread asks again.
QImage scratchPicture(int slot, QSize size) {
    thread_local std::vector<uint32_t> memory[2];
    std::vector<uint32_t>& kept = memory[slot];
    kept.resize(size_t(std::max(0, size.width())) * size_t(std::max(0, size.height())));
    return QImage(reinterpret_cast<uchar*>(kept.data()), size.width(), size.height(), size.width() * 4,
                  QImage::Format_ARGB32_Premultiplied);
}

// The camera scaled to fill a box of `size` pixels, centred, cropped to it.
// Our own bilinear scale: Qt's painter spreads a picture of this size over
// its thread pool and would wake the pool for every camera frame.
QImage filled(const QImage& camera, QSize size, bool transient) {
    QImage picture = transient ? scratchPicture(0, size) : QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return picture;
    // Opaque RGB32 has the premultiplied layout already (alpha bytes 0xff).
    const QImage source =
        camera.format() == QImage::Format_ARGB32_Premultiplied || camera.format() == QImage::Format_RGB32
            ? camera
            : camera.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double s = std::max(double(size.width()) / camera.width(), double(size.height()) / camera.height());
    const QSizeF seen(size.width() / s, size.height() / s);
    // Every pixel is written: no clearing first.
    Resample::bilinear(
        source, QRectF(QPointF((camera.width() - seen.width()) / 2, (camera.height() - seen.height()) / 2), seen),
        picture, picture.rect());
    return picture;
}

// A rounded rectangle of `size` pixels in white, antialiased; once per size
// and radius.
QImage panelMask(QSize size, double radius) {
    return Shapes::cached(
        "panel-mask-" + std::to_string(size.width()) + "x" + std::to_string(size.height()) + "-" + twoDecimals(radius),
        [&] {
            QImage mask(size, QImage::Format_ARGB32_Premultiplied);
            if (mask.isNull()) return mask;
            mask.fill(Qt::transparent);
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
            p.fillPath(path, Qt::white);
            return mask;
        });
}

// The picture over its shadow as one layer, and where the layer's corner
// lies from the picture's: made with the picture, so a frame blends one
// layer rather than the shadow's wide margin and then the picture.
struct Layer {
    QImage image;
    QPoint corner;
};

Layer layered(const QImage& picture, const QImage& blurred, int margin, int drop, bool transient) {
    if (blurred.isNull() || picture.isNull()) return {picture, QPoint()};
    const QImage shadow = blurred.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QPoint corner(-margin, std::min(0, drop - margin));
    const QSize size(shadow.width(), std::max(shadow.height() + drop, picture.height() + margin));
    QImage layer = transient ? scratchPicture(1, size) : QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return {};
    // The shadow over nothing is the shadow: its rows are copied, the rest cleared.
    const int shadowTop = drop - margin - corner.y();
    const auto rowBytes = size_t(layer.bytesPerLine());
    for (int y = 0; y < layer.height(); ++y) {
        uint8_t* row = layer.scanLine(y);
        if (y >= shadowTop && y < shadowTop + shadow.height())
            std::memcpy(row, shadow.constScanLine(y - shadowTop), rowBytes);
        else
            std::memset(row, 0, rowBytes);
    }
    Premultiplied::over(layer, -corner, picture);
    return {layer, corner};
}

// Draws a layer onto the frame with its first pixel at `at`, faded by alpha.
void composite(QImage& frame, QPoint at, const QImage& layer, double alpha) {
    QPainter p(&frame);
    p.setOpacity(std::min(alpha, 1.0));
    p.drawImage(at, layer);
}

// The camera of a frame as one layer: where its first pixel goes, how much
// it is faded, the key it is kept under (empty: made afresh) and how it is
// made. Made only where no cache has it, in BGRA or in 4:2:0; a transient
// layer (turned into planes at once) lies in memory the thread keeps.
// Nothing for the full layout, which is drawn straight.
struct PlacedLayer {
    QPoint at;
    double alpha = 0;
    std::string key;
    std::function<QImage(bool transient)> make;
};

bool drawnStraight(const Placement& placement) {
    return !placement.isBubble && placement.cameraRadius <= 0 && placement.cameraAlpha >= 1;
}

// The camera's box on a frame of `frameHeight` rows: in Qt's rows, its
// corner and its size in whole pixels. Nothing without a picture or a box.
struct CameraBox {
    QRectF q;
    QPoint origin;
    QSize pixels;
};

std::optional<CameraBox> cameraBox(int frameHeight, const QImage& camera, const Placement& placement) {
    if (camera.isNull() || camera.width() <= 0 || camera.height() <= 0) return std::nullopt;
    const QRectF r = placement.cameraRect;
    if (!(r.width() > 0 && r.height() > 0)) return std::nullopt;
    // Qt rows run downward: the design's bottom edge y is row H - y.
    const QRectF q(r.x(), frameHeight - r.y() - r.height(), r.width(), r.height());
    return CameraBox{q, QPoint(int(std::lround(q.x())), int(std::lround(q.y()))),
                     QSize(std::max(1, int(std::lround(r.width()))), std::max(1, int(std::lround(r.height()))))};
}

std::optional<PlacedLayer> placedLayer(int frameHeight, const QImage& camera, const Placement& placement,
                                       const CameraStyle& style, FrameCache* cache, MediaTime cameraTime) {
    const std::optional<CameraBox> placed = cameraBox(frameHeight, camera, placement);
    if (!placed) return std::nullopt;
    const QRectF r = placement.cameraRect;
    const QPoint origin = placed->origin;
    const QSize pixels = placed->pixels;
    const double alpha = std::clamp(placement.cameraAlpha, 0.0, 1.0);
    const double radius =
        placement.isBubble ? 0 : std::clamp(placement.cameraRadius, 0.0, std::min(r.width(), r.height()) / 2);
    const bool cutout = placement.isBubble && style.shape == "cutout";
    const BubbleShape shape = bubbleShapeFromString(style.shape).value_or(BubbleShape::circle);
    // The shadow under the picture: a bubble's follows its shape, a rounded
    // panel's its corners; a cut-out camera and a square panel have none.
    QImage shadow;
    int margin = 0, drop = 0;
    if (placement.isBubble && !cutout) {
        const QSize maskSize = Shapes::mask(shape, r.size()).size();
        drop = int(std::lround(0.02 * r.height()));
        shadow = silhouetteShadow(
            "bubble-shadow-" + std::string(toString(shape)) + "-" + std::to_string(maskSize.width()) + "x" +
                std::to_string(maskSize.height()),
            maskSize, 0.35, 0.035 * r.height(),
            [&](QPainter& p, QRectF box) {
                // The mask turned black, alpha kept: premultiplied black is
                // the alpha byte alone.
                QImage black = Shapes::mask(shape, r.size()).copy();
                for (int y = 0; y < black.height(); ++y) {
                    auto* row = reinterpret_cast<uint32_t*>(black.scanLine(y));
                    for (int x = 0; x < black.width(); ++x) row[x] &= 0xff000000u;
                }
                p.drawImage(box.topLeft(), black);
            },
            margin);
    } else if (!placement.isBubble && radius > 0) {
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
    // The camera in its box, masked and outlined, over its shadow: the same
    // for every output frame that shows this camera frame at this size and look.
    auto prepare = [camera, pixels, cutout, isBubble = placement.isBubble, radius, shape, size = r.size(),
                    outline = style.outline, shadow, margin, drop](bool transient) {
        QImage picture = filled(camera, pixels, transient);
        if (picture.isNull() || cutout) return picture;
        if (!isBubble) {
            Premultiplied::keepInside(picture, panelMask(pixels, radius));
        } else {
            Premultiplied::keepInside(picture, Shapes::mask(shape, size));
            if (BubbleOutlineStyle::nsColor(outline)) {
                const QImage border =
                    Shapes::border(shape, size, outline).convertToFormat(QImage::Format_ARGB32_Premultiplied);
                Premultiplied::over(picture, QPoint(0, 0), border);
            }
        }
        return layered(picture, shadow, margin, drop, transient).image;
    };
    std::string key;
    if (cache && cameraTime.isValid())
        // Everything the picture depends on: the camera frame (its time and
        // size), the box (the mask, outline and shadow are keyed by whole
        // pixels of the size) and the look.
        key = std::to_string(cameraTime.value) + "/" + std::to_string(cameraTime.timescale) + " " +
              std::to_string(camera.width()) + "x" + std::to_string(camera.height()) + " " +
              std::to_string(pixels.width()) + "x" + std::to_string(pixels.height()) + " " +
              std::to_string(int64_t(r.width())) + "x" + std::to_string(int64_t(r.height())) +
              (placement.isBubble ? " bubble " + style.shape + " " + style.outline : " panel " + twoDecimals(radius));
    const QPoint corner = shadow.isNull() ? QPoint() : QPoint(-margin, std::min(0, drop - margin));
    return PlacedLayer{origin + corner, alpha, key, prepare};
}

}  // namespace

void drawCamera(QImage& frame, const QImage& camera, const Placement& placement, const CameraStyle& style,
                FrameCache* cache, MediaTime cameraTime) {
    if (drawnStraight(placement)) {
        // The full layout: straight onto the frame, no extra layer.
        const std::optional<CameraBox> box = cameraBox(frame.height(), camera, placement);
        if (!box) return;
        QPainter p(&frame);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setClipRect(QRect(box->origin, box->pixels));
        const QRectF& q = box->q;
        const double s = std::max(q.width() / camera.width(), q.height() / camera.height());
        const QSizeF scaled(camera.width() * s, camera.height() * s);
        p.drawImage(QRectF(q.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), camera);
        return;
    }
    // Transparent parts (a cut-out camera's, the shadow's) show what lies beneath.
    if (auto layer = placedLayer(frame.height(), camera, placement, style, cache, cameraTime)) {
        auto make = [&] { return layer->make(false); };
        const QImage image = layer->key.empty() ? make() : cache->camera(layer->key, make);
        if (!image.isNull()) composite(frame, layer->at, image, layer->alpha);
    }
}

bool cameraInPlanes(const Placement& placement) {
    return !drawnStraight(placement);
}

std::optional<CameraPlanes> cameraPlanes(int frameHeight, const QImage& camera, const Placement& placement,
                                         const CameraStyle& style, FrameCache* cache, MediaTime cameraTime) {
    if (drawnStraight(placement)) return std::nullopt;
    const std::optional<PlacedLayer> layer = placedLayer(frameHeight, camera, placement, style, cache, cameraTime);
    if (!layer) return std::nullopt;
    // The layer on the frame's chroma blocks: one per parity of its position.
    const QPoint at(layer->at.x() & ~1, layer->at.y() & ~1);
    const QPoint offset = layer->at - at;
    // Only the planes are kept: the BGRA layer would take a place in the cache for nothing.
    auto make = [&] { return YuvLayer::make(layer->make(true), offset); };
    QImage planes =
        layer->key.empty()
            ? make()
            : cache->camera(layer->key + " 4:2:0 " + std::to_string(offset.x()) + std::to_string(offset.y()), make);
    if (planes.isNull()) return std::nullopt;
    return CameraPlanes{planes, at, layer->alpha};
}

}  // namespace kivo::FrameRenderer
