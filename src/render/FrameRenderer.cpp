#include "render/FrameRenderer.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "model/BubbleOutlineStyle.h"
#include "platform/media/Yuv420Converter.h"
#include "render/Blur.h"
#include "render/CaptionRenderer.h"
#include "render/FrameCache.h"
#include "render/RenderSettings.h"
#include "render/Resample.h"
#include "render/Shapes.h"

namespace kivo::FrameRenderer {

namespace {

constexpr double clickSeconds = 0.5;
constexpr double idleFadeSeconds = 0.3;
constexpr double trackStep = 1.0 / 30;

// Design rectangles have their origin at the bottom left; Qt's rows run down.
QRectF toQt(const QRectF& r, double canvasHeight) {
    return {r.x(), canvasHeight - r.y() - r.height(), r.width(), r.height()};
}

std::string threeDecimals(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// Copies a picture's pixels into `into`, which is (re)made canvas-sized when
// it is not, so a caller's own buffer is written in place. Pixels inside
// `skipped` are left alone: the caller overwrites every one of them.
void copyPixels(QImage& into, const QImage& from, QRect skipped = QRect()) {
    if (into.size() != from.size() || into.format() != QImage::Format_ARGB32_Premultiplied)
        into = QImage(from.size(), QImage::Format_ARGB32_Premultiplied);
    if (into.isNull()) return;
    const QRect hole = skipped.intersected(from.rect());
    const auto bytes = size_t(from.width()) * 4;
    for (int y = 0; y < from.height(); ++y) {
        uchar* out = into.scanLine(y);
        const uchar* in = from.constScanLine(y);
        if (hole.isEmpty() || y < hole.top() || y > hole.bottom()) {
            std::memcpy(out, in, bytes);
            continue;
        }
        const auto left = size_t(hole.left()) * 4, right = size_t(hole.right() + 1) * 4;
        std::memcpy(out, in, left);
        std::memcpy(out + right, in + right, bytes - right);
    }
}

// A 2 x 2 box reduction: what bilinear sampling alone would alias when a
// large recording shrinks to a fraction of its size.
QImage halve(const QImage& image) {
    const int w = std::max(1, image.width() / 2), h = std::max(1, image.height() / 2);
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull() || image.width() < 2 || image.height() < 2) return image;
    for (int y = 0; y < h; ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(image.constScanLine(2 * y));
        const auto* b = reinterpret_cast<const uint32_t*>(image.constScanLine(2 * y + 1));
        auto* o = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
            const uint32_t rb =
                (p0 & 0x00ff00ff) + (p1 & 0x00ff00ff) + (p2 & 0x00ff00ff) + (p3 & 0x00ff00ff) + 0x00020002;
            const uint32_t ag = ((p0 >> 8) & 0x00ff00ff) + ((p1 >> 8) & 0x00ff00ff) + ((p2 >> 8) & 0x00ff00ff) +
                                ((p3 >> 8) & 0x00ff00ff) + 0x00020002;
            o[x] = ((rb >> 2) & 0x00ff00ff) | (((ag >> 2) & 0x00ff00ff) << 8);
        }
    }
    return out;
}

// The backdrop with the content's drop shadow under a screen rectangle,
// made once per rectangle and snapshot.
// The cache key of that backdrop; empty when the plain background serves.
std::string baseKey(const RenderSnapshot& snap, const QRectF& screen, double radius) {
    const CanvasStyle& style = snap.project.canvas;
    if (!(style.shadow > 0 && style.padding > 0) || !snap.cache) return {};
    return threeDecimals(screen.x()) + "," + threeDecimals(screen.y()) + "," + threeDecimals(screen.width()) + "," +
           threeDecimals(screen.height()) + "," + threeDecimals(radius);
}

QImage baseFor(const RenderSnapshot& snap, const QRectF& screen, double radius) {
    const std::string key = baseKey(snap, screen, radius);
    if (key.empty()) return snap.background;
    const CanvasStyle& style = snap.project.canvas;
    return snap.cache->base(key, [&] {
        const double c = std::min(snap.canvas.width(), snap.canvas.height());
        const double sigma = 0.022 * c;
        const double drop = 0.012 * c;  // downward
        const int m = int(std::ceil(3 * sigma)) + 2;
        const QRectF q = toQt(screen, snap.background.height());
        const QPoint origin(int(std::floor(q.x())) - m, int(std::floor(q.y())) - m);
        QImage layer(int(std::ceil(q.width())) + 2 * m + 1, int(std::ceil(q.height())) + 2 * m + 1,
                     QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull()) return snap.background;
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(q.translated(-origin), radius, radius);
            p.fillPath(path, QColor::fromRgbF(0, 0, 0, float(std::min(style.shadow, 1.0) * 0.65)));
        }
        const QImage shadow = Blur::gaussian(layer, sigma);
        QImage base = snap.background.copy();
        QPainter p(&base);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QPointF(origin.x(), origin.y() + drop), shadow);
        return base;
    });
}

// Draws an element over the content, cut to the rounded screen: straight
// onto the frame when it lies clear of the edges and corners, otherwise
// through a small layer filled into the antialiased rounded path.
// Made over a list instead of a painter, it only notes the pixels each
// element would touch.
class ContentPainter {
public:
    ContentPainter(QPainter& painter, const QRectF& screen, double radius, const QPainterPath& shape)
        : painter_(&painter), screen_(screen), radius_(radius), shape_(&shape) {}
    ContentPainter(std::vector<QRect>& touched, const QRectF& screen) : touched_(&touched), screen_(screen) {}

    bool noting() const { return touched_ != nullptr; }

    void draw(const QRectF& bounds, const std::function<void(QPainter&)>& paint) {
        if (touched_) {
            // A pixel of margin for antialiased edges.
            const QRect box = bounds.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(screen_.toAlignedRect());
            if (!box.isEmpty()) touched_->push_back(box);
            return;
        }
        if (inside(bounds)) {
            painter_->save();
            paint(*painter_);
            painter_->restore();
            return;
        }
        const QRect box = bounds.toAlignedRect().intersected(screen_.toAlignedRect());
        if (box.isEmpty()) return;
        QImage layer(box.size(), QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull()) return;
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            p.translate(-box.topLeft());
            paint(p);
        }
        QBrush brush(layer);
        brush.setTransform(QTransform::fromTranslate(box.x(), box.y()));
        QPainterPath area;
        area.addRect(box);
        painter_->fillPath(shape_->intersected(area), brush);
    }

private:
    bool inside(const QRectF& b) const {
        if (!screen_.contains(b)) return false;
        if (radius_ <= 0) return true;
        const QRectF core = screen_.adjusted(radius_, 0, -radius_, 0);
        const QRectF band = screen_.adjusted(0, radius_, 0, -radius_);
        // Clear of the four corner squares.
        return (b.left() >= core.left() && b.right() <= core.right()) ||
               (b.top() >= band.top() && b.bottom() <= band.bottom());
    }

    QPainter* painter_ = nullptr;
    std::vector<QRect>* touched_ = nullptr;
    QRectF screen_;
    double radius_ = 0;
    const QPainterPath* shape_ = nullptr;
};

bool whole(double v) {
    return std::abs(v - std::round(v)) < 1e-6;
}

// Puts the backdrop back outside the rounded corners of a rectangle that was
// filled square: each corner pixel mixes base and content by how much of it
// the rounded shape covers (antialiased, from a filled path, once per radius).
void roundCorners(QImage& frame, const QImage& base, const QRect& rect, double radius) {
    const int n = std::min({int(std::ceil(radius)), rect.width() / 2, rect.height() / 2});
    if (n <= 0) return;
    const QImage coverage = Shapes::cached("corner-" + threeDecimals(radius) + "-" + std::to_string(n), [&] {
        QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, 4.0 * n + 4, 4.0 * n + 4), radius, radius);
        p.fillPath(path, Qt::white);
        return image;
    });
    if (coverage.isNull()) return;
    for (int corner = 0; corner < 4; ++corner) {
        const bool right = corner & 1, bottom = corner & 2;
        for (int j = 0; j < n; ++j) {
            const int y = bottom ? rect.bottom() - j : rect.top() + j;
            if (y < 0 || y >= frame.height()) continue;
            const auto* cov = reinterpret_cast<const uint32_t*>(coverage.constScanLine(j));
            auto* out = reinterpret_cast<uint32_t*>(frame.scanLine(y));
            const auto* under = reinterpret_cast<const uint32_t*>(base.constScanLine(y));
            for (int i = 0; i < n; ++i) {
                const int x = right ? rect.right() - i : rect.left() + i;
                if (x < 0 || x >= frame.width()) continue;
                const uint32_t a = cov[i] >> 24;
                if (a == 255) break;              // the rest of this row is inside the shape
                const uint32_t w = a + (a >> 7);  // 0...256
                const uint32_t v = 256 - w, c = out[x], b = under[x];
                out[x] = ((((c & 0x00ff00ffu) * w + (b & 0x00ff00ffu) * v) >> 8) & 0x00ff00ffu) |
                         ((((c >> 8) & 0x00ff00ffu) * w + ((b >> 8) & 0x00ff00ffu) * v) & 0xff00ff00u);
            }
        }
    }
}

struct View {
    double scale = 1, left = 0, top = 0, inv = 1;
    QRectF screen;  // design coordinates
    double canvasHeight = 0;
    double pointScale = 1;  // output pixels per captured point at this zoom

    QPointF qtPoint(QPointF normalized) const {
        const QPointF p = canvasPoint(normalized, screen, left, top, inv);
        return {p.x(), canvasHeight - p.y()};
    }
};

void drawClicks(ContentPainter& content, const View& v, double t, const RenderSnapshot& snap) {
    const CursorStyle& style = snap.project.cursor;
    if (style.clickEffect == CursorStyle::ClickEffect::none) return;
    for (const auto& click : snap.cursor.clicks) {
        const double age = t - click.t;
        if (!(age >= 0 && age < clickSeconds)) continue;
        const double p = age / clickSeconds;
        const double q = std::clamp(p, 0.0, 1.0);
        const double radius =
            style.clickEffect == CursorStyle::ClickEffect::ring ? 8 + 22 * q * q * (3 - 2 * q) : 12 - 4 * p;
        const double rp = radius * v.pointScale;
        if (rp <= 0.5) continue;
        const QImage image = style.clickEffect == CursorStyle::ClickEffect::ring ? Shapes::ring(style.clickColor)
                                                                                 : Shapes::dot(style.clickColor);
        const QPointF c = v.qtPoint(click.point);
        const QRectF box(c.x() - rp, c.y() - rp, 2 * rp, 2 * rp);
        const double opacity = (1 - p) * 0.9;
        content.draw(box, [&](QPainter& painter) {
            painter.setOpacity(opacity);
            painter.drawImage(box, image);
        });
    }
}

const RenderAssets::Cursor* pointerImage(double t, const RenderSnapshot& snap) {
    const std::string* id = nullptr;
    for (const auto& shape : snap.cursor.shapes)
        if (shape.t <= t) id = &shape.id;
    if (id)
        if (auto it = snap.assets.cursors.find(*id); it != snap.assets.cursors.end() && !it->second.image.isNull())
            return &it->second;
    return snap.assets.arrow && !snap.assets.arrow->image.isNull() ? &*snap.assets.arrow : nullptr;
}

void drawPointer(ContentPainter& content, const View& v, double t, const RenderSnapshot& snap) {
    const CursorStyle& style = snap.project.cursor;
    const CursorTrack& track = snap.cursor;
    if (!style.show || !track.drawn) return;
    const auto position = track.position(t);
    if (!position) return;
    double opacity = 1;
    if (style.hideWhenIdle) {
        const double idle = t - track.lastActivity(t).value_or(0);
        if (idle > style.idleSeconds) opacity = 1 - (idle - style.idleSeconds) / idleFadeSeconds;
        if (opacity <= 0.01) return;
    }
    const RenderAssets::Cursor* cursor = pointerImage(t, snap);
    if (!cursor || !(cursor->size.width() > 0)) return;

    const double k = v.pointScale * style.size;
    const QPointF tip = v.qtPoint(*position);
    const double factor = cursor->size.width() * k / cursor->image.width();
    const QRectF placed(tip.x() - cursor->hotspot.x() * k, tip.y() - cursor->hotspot.y() * k,
                        cursor->image.width() * factor, cursor->image.height() * factor);

    double blur = 0;
    QPointF velocity;
    if (style.motionBlur > 0) {
        const auto ahead = track.position(t + trackStep), behind = track.position(t - trackStep);
        if (ahead && behind) velocity = (*ahead - *behind) * 15;
        const QRectF c = snap.contentRect;
        const double speed = std::hypot(c.width() * velocity.x(), c.height() * velocity.y());
        blur = std::min(style.motionBlur * v.scale * speed / 120, 24.0);
    }
    if (blur <= 1.5) {
        content.draw(placed, [&](QPainter& painter) {
            painter.setOpacity(opacity);
            painter.drawImage(placed, cursor->image);
        });
        return;
    }
    // The placed picture on a layer with room for the streak; normalized y
    // runs downward like Qt's rows, so the velocity is the streak's direction.
    const int margin = int(std::ceil(blur)) + 2;  // the streak reaches blur pixels to each side
    const QPoint corner(int(std::floor(placed.x())) - margin, int(std::floor(placed.y())) - margin);
    const QSize layerSize(int(std::ceil(placed.width())) + 2 * margin + 1,
                          int(std::ceil(placed.height())) + 2 * margin + 1);
    if (content.noting()) {  // the streak keeps the layer's size
        content.draw(QRectF(corner, layerSize), {});
        return;
    }
    QImage layer(layerSize, QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return;
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(placed.translated(-corner), cursor->image);
    }
    const QImage streak = Blur::motion(layer, blur, velocity);
    const QRectF bounds(corner, streak.size());
    content.draw(bounds, [&](QPainter& painter) {
        painter.setOpacity(opacity);
        painter.drawImage(corner, streak);
    });
}

}  // namespace

QRectF contentRect(QSizeF canvas, QSizeF source, double padding, std::optional<QRectF> area) {
    QRectF bounds = area.value_or(QRectF(QPointF(0, 0), canvas));
    double inset = padding * std::min(canvas.width(), canvas.height());
    QRectF inner = bounds.adjusted(inset, inset, -inset, -inset);
    if (source.width() <= 0 || source.height() <= 0 || inner.width() <= 0 || inner.height() <= 0) return inner;
    double scale = std::min(inner.width() / source.width(), inner.height() / source.height());
    // The size lands on whole pixels first and is centred as rounded. The
    // centre comes from the outer bounds (the inset is the same on every
    // side): the inset's own sum carries noise that turns an exact half down.
    double width = std::round(source.width() * scale);
    double height = std::round(source.height() * scale);
    double x = std::round(bounds.center().x() - width / 2);
    double y = std::round(bounds.center().y() - height / 2);
    return QRectF(x, y, width, height);
}

QColor color(const std::string& text, QColor fallback) {
    auto parsed = BubbleOutlineStyle::nsColor(text);
    if (!parsed) return fallback;
    return QColor::fromRgbF(float(parsed->red), float(parsed->green), float(parsed->blue));
}

QColor systemYellow() {
    return QColor(255, 204, 0);
}

QPointF canvasPoint(QPointF n, const QRectF& screen, double left, double top, double inv) {
    return {screen.x() + (n.x() - left) / inv * screen.width(),
            screen.y() + screen.height() - (n.y() - top) / inv * screen.height()};
}

namespace {

// The zoom at a time; a scale that is not a positive number is drawn as 1.
ZoomEvaluator::State zoomAt(double t, const RenderSnapshot& snap) {
    ZoomEvaluator::State state = snap.zoom.state(t);
    if (!(state.scale > 0) || !std::isfinite(state.scale)) state.scale = 1;
    return state;
}

View viewOf(const ZoomEvaluator::State& state, const Placement& p, const RenderSnapshot& snap) {
    View v;
    v.scale = state.scale;
    v.inv = 1 / v.scale;
    v.left = std::min(std::max(state.center.x - v.inv / 2, 0.0), 1 - v.inv);
    v.top = std::min(std::max(state.center.y - v.inv / 2, 0.0), 1 - v.inv);
    v.screen = p.screenRect;
    v.canvasHeight = snap.canvas.height();
    const double perPoint = snap.cursor.captureHeight > 0 ? p.screenRect.height() / snap.cursor.captureHeight
                                                          : p.screenRect.height() / 1000;
    v.pointScale = perPoint * v.scale;
    return v;
}

}  // namespace

namespace {

// What every way of drawing a frame derives from its time.
struct Frame {
    Placement placed;
    View v;
    QRectF screenQt;  // Qt rows
    double radius = 0;
};

// Nothing when no screen can be placed: the frame is the backdrop alone.
std::optional<Frame> frameAt(QSize screen, const QImage* camera, double sourceTime, const RenderSnapshot& snap) {
    const ZoomEvaluator::State state = zoomAt(sourceTime, snap);
    const double aspect = camera && camera->height() > 0 ? double(camera->width()) / camera->height() : 16.0 / 9.0;
    Frame f;
    f.placed = placementAt(sourceTime, snap, state.scale, aspect);
    if (screen.width() <= 0 || screen.height() <= 0 || f.placed.screenRect.width() <= 1 ||
        f.placed.screenRect.height() <= 1)
        return std::nullopt;
    f.v = viewOf(state, f.placed, snap);
    f.screenQt = toQt(f.placed.screenRect, snap.background.height());
    const double side = std::min(f.placed.screenRect.width(), f.placed.screenRect.height());
    f.radius = std::clamp(side * snap.project.canvas.cornerRadius, 0.0, side / 2);
    return f;
}

bool cameraShown(const QImage* camera, const Placement& placed) {
    return camera && placed.cameraAlpha > 0.01 && placed.cameraRect.width() > 2 && placed.cameraRect.height() > 2;
}

// Click effects and the pointer, cut to the rounded screen.
void drawContent(QPainter& painter, const Frame& f, double sourceTime, const RenderSnapshot& snap) {
    QPainterPath rounded;
    rounded.addRoundedRect(f.screenQt, f.radius, f.radius);
    ContentPainter content(painter, f.screenQt, f.radius, rounded);
    drawClicks(content, f.v, sourceTime, snap);
    drawPointer(content, f.v, sourceTime, snap);
}

// The camera and the caption, over everything else.
void drawTop(QImage& into, const Frame& f, const QImage* camera, double sourceTime, const RenderSnapshot& snap,
             MediaTime cameraTime) {
    if (cameraShown(camera, f.placed))
        drawCamera(into, *camera, f.placed, snap.project.camera, snap.cache.get(), cameraTime);
    CaptionRenderer::draw(into, sourceTime, snap.project, snap.canvas);
}

// A rectangle grown to even coordinates and sides, so each 2 x 2 chroma
// block lies wholly inside or outside it, and to sides of a multiple of 16
// (fewer sizes: each size has a conversion context of its own), kept on
// the canvas.
QRect evenOut(const QRect& r, const QRect& canvas) {
    int left = r.left() & ~1, top = r.top() & ~1;
    const int width = (((r.right() + 2) & ~1) - left + 15) & ~15;
    const int height = (((r.bottom() + 2) & ~1) - top + 15) & ~15;
    left = std::max(0, std::min(left, canvas.width() - width));
    top = std::max(0, std::min(top, canvas.height() - height));
    return QRect(left, top, width, height).intersected(canvas);
}

// The backdrop in the output's 4:2:0, as Yuv420Converter::fromBgraInPlace
// would give it: luma rows, then per chroma row Cb and Cr side by side.
QImage yuvOf(const QImage& base) {
    const int w = base.width(), h = base.height();
    QImage out(w, h + h / 2, QImage::Format_Grayscale8);
    if (out.isNull()) return out;
    Yuv420Converter converter(Yuv420Converter::Chroma::mean2x2);
    uint8_t* const planes[3] = {out.scanLine(0), out.scanLine(h), out.scanLine(h) + w / 2};
    const int strides[3] = {int(out.bytesPerLine()), int(out.bytesPerLine()), int(out.bytesPerLine())};
    converter.convert(base.constBits(), int(base.bytesPerLine()), w, h, 0, h, planes, strides);
    return out;
}

}  // namespace

void render(QImage& into, const QImage& screen, const QImage* camera, double sourceTime, const RenderSnapshot& snap,
            MediaTime cameraTime) {
    const std::optional<Frame> frame = frameAt(screen.size(), camera, sourceTime, snap);
    if (!frame || screen.isNull()) {
        copyPixels(into, snap.background);
        return;
    }
    const Frame& f = *frame;
    const View& v = f.v;
    const QRectF& screenQt = f.screenQt;
    const double radius = f.radius;
    const QImage base = baseFor(snap, f.placed.screenRect, radius);
    // The common case: the window lies inside the recording and the screen
    // on whole pixels. The recording is then scaled straight into the frame,
    // covering its rectangle, so the backdrop under it is not copied first.
    const bool straight = v.scale >= 1 && whole(screenQt.x()) && whole(screenQt.y()) && whole(screenQt.width()) &&
                          whole(screenQt.height());
    copyPixels(into, base, straight ? screenQt.toRect() : QRect());
    if (into.isNull()) return;

    {
        QPainter painter(&into);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

        // The visible window of the recording fills the screen rectangle.
        // Opaque RGB32 has the premultiplied layout already (alpha bytes 0xff).
        const QImage source =
            screen.format() == QImage::Format_ARGB32_Premultiplied || screen.format() == QImage::Format_RGB32
                ? screen
                : screen.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const double sx = f.placed.screenRect.width() / (source.width() * v.inv);
        const double sy = f.placed.screenRect.height() / (source.height() * v.inv);
        QTransform transform(sx, 0, 0, sy, screenQt.x() - source.width() * v.left * sx,
                             screenQt.y() - source.height() * v.top * sy);
        const QTransform full = transform;
        QImage reduced = source;
        double fx = sx, fy = sy;
        int halvings = 0;
        while (fx < 0.5 && fy < 0.5 && reduced.width() >= 2 && reduced.height() >= 2) {
            reduced = halve(reduced);
            transform = QTransform::fromScale(2, 2) * transform;
            fx *= 2, fy *= 2;
            ++halvings;
        }
        if (straight) {
            // Scale straight into the frame, then round the corners.
            const double k = std::ldexp(1.0, -halvings);
            const QRectF window(source.width() * v.left * k, source.height() * v.top * k, source.width() * v.inv * k,
                                source.height() * v.inv * k);
            const QRect target = screenQt.toRect();
            Resample::bilinear(reduced, window, into, target);
            roundCorners(into, base, target, radius);
        } else {
            QPainterPath shape;
            shape.addRoundedRect(screenQt, radius, radius);
            if (v.scale < 1) {
                // A window wider than the recording: outside it the backdrop shows.
                QPainterPath picture;
                picture.addRect(full.mapRect(QRectF(0, 0, source.width(), source.height())));
                shape = shape.intersected(picture);
            }
            QBrush brush(reduced);
            brush.setTransform(transform);
            painter.fillPath(shape, brush);
        }
        drawContent(painter, f, sourceTime, snap);
    }
    drawTop(into, f, camera, sourceTime, snap, cameraTime);
}

std::optional<Straight> straight(QSize screen, const QImage* camera, double sourceTime, const RenderSnapshot& snap,
                                 MediaTime cameraTime) {
    const QSize canvas = snap.background.size();
    if (canvas.isEmpty() || canvas.width() % 2 || canvas.height() % 2 || !snap.cache) return std::nullopt;
    const std::optional<Frame> frame = frameAt(screen, camera, sourceTime, snap);
    // A window past the picture's edges shows the backdrop around it.
    if (!frame || frame->v.scale < 1 - 1e-9) return std::nullopt;
    const QRectF& q = frame->screenQt;
    if (!whole(q.x()) || !whole(q.y()) || !whole(q.width()) || !whole(q.height())) return std::nullopt;
    Straight out;
    out.screen = q.toRect();
    const QRect& r = out.screen;
    const View& v = frame->v;
    out.window =
        QRectF(screen.width() * v.left, screen.height() * v.top, screen.width() * v.inv, screen.height() * v.inv);
    // Chroma is scaled on its own 2 x 2 blocks: they must start on the
    // frame's (an odd side's last blocks are shared with the backdrop).
    if (r.x() % 2 || r.y() % 2 || !QRect(QPoint(0, 0), canvas).contains(r)) return std::nullopt;
    // Shrunk to under half, bilinear sampling would alias (render() reduces first).
    if (r.width() < out.window.width() / 2 || r.height() < out.window.height() / 2) return std::nullopt;
    const auto near = [](double a, double b) { return std::abs(a - b) < 1e-6; };
    out.asDecoded = r.size() == screen && near(out.window.x(), 0) && near(out.window.y(), 0) &&
                    near(out.window.width(), screen.width()) && near(out.window.height(), screen.height());
    // A picture copied as decoded brings its own chroma blocks: whole ones only.
    if (out.asDecoded && (r.width() % 2 || r.height() % 2)) return std::nullopt;

    const QRect all(QPoint(0, 0), canvas);
    std::vector<QRect> touched;
    const int n = std::min({int(std::ceil(frame->radius)), r.width() / 2, r.height() / 2});
    if (n > 0)
        for (const QPoint& corner :
             {r.topLeft(), QPoint(r.right() + 1 - n, r.top()), QPoint(r.left(), r.bottom() + 1 - n),
              QPoint(r.right() + 1 - n, r.bottom() + 1 - n)})
            touched.emplace_back(corner, QSize(n, n));
    {
        ContentPainter content(touched, q);
        drawClicks(content, frame->v, sourceTime, snap);
        drawPointer(content, frame->v, sourceTime, snap);
    }
    const QRect caption = CaptionRenderer::bounds(sourceTime, snap.project, snap.canvas);
    if (cameraShown(camera, frame->placed)) {
        // The camera's shadow reaches past its rectangle: a bubble's by three
        // blur radii (0.035 of its height) and its drop (0.02) and a pixel or
        // two of rounding, a panel's by less. Every pixel of the margin is
        // converted both ways each frame, so it is no wider than that.
        const QRectF c = toQt(frame->placed.cameraRect, canvas.height());
        const double m = std::ceil(0.13 * std::max(c.width(), c.height())) + 6;
        const QRect area = c.adjusted(-m, -m, m, m).toAlignedRect();
        // Blended in its planes it is not converted at all, but it must come
        // last: the caption is drawn over it.
        const bool inPlanes =
            cameraTime.isValid() && cameraInPlanes(frame->placed) && !area.intersects(caption.adjusted(-1, -1, 1, 1));
        if (inPlanes)
            out.cameraArea = area.intersected(all);
        else
            touched.push_back(area);
    }
    if (!caption.isEmpty()) touched.push_back(caption.adjusted(-1, -1, 1, 1));
    for (const QRect& t : touched)
        if (const QRect e = evenOut(t, all); !e.isEmpty()) out.drawn.push_back(e);

    const std::string key = baseKey(snap, frame->placed.screenRect, frame->radius);
    out.base = baseFor(snap, frame->placed.screenRect, frame->radius);
    out.baseYuv =
        snap.cache->base((key.empty() ? std::string("background") : key) + "-yuv", [&] { return yuvOf(out.base); });
    if (out.base.size() != canvas || out.baseYuv.isNull()) return std::nullopt;
    return out;
}

void drawOver(QImage& into, const Straight& s, QSize screen, const QImage* camera, double sourceTime,
              const RenderSnapshot& snap, MediaTime cameraTime) {
    const std::optional<Frame> frame = frameAt(screen, camera, sourceTime, snap);
    if (!frame) return;
    roundCorners(into, s.base, s.screen, frame->radius);
    {
        QPainter painter(&into);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        drawContent(painter, *frame, sourceTime, snap);
    }
    drawTop(into, *frame, s.cameraArea.isEmpty() ? camera : nullptr, sourceTime, snap, cameraTime);
}

std::optional<CameraPlanes> cameraPlanes(const Straight& s, QSize screen, const QImage& camera, double sourceTime,
                                         const RenderSnapshot& snap, MediaTime cameraTime) {
    const std::optional<Frame> frame = frameAt(screen, &camera, sourceTime, snap);
    if (s.cameraArea.isEmpty() || !frame || !cameraShown(&camera, frame->placed)) return std::nullopt;
    return cameraPlanes(s.base.height(), camera, frame->placed, snap.project.camera, snap.cache.get(), cameraTime);
}

QImage render(const QImage& screen, const QImage* camera, double sourceTime, const RenderSnapshot& snapshot) {
    QImage frame;
    render(frame, screen, camera, sourceTime, snapshot);
    return frame;
}

std::optional<QPointF> sourcePoint(QPointF point, double sourceTime, const RenderSnapshot& snap) {
    const ZoomEvaluator::State state = zoomAt(sourceTime, snap);
    const Placement p = placementAt(sourceTime, snap, state.scale, 16.0 / 9.0);
    const QRectF r = p.screenRect;
    if (!(point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom()))
        return std::nullopt;
    const double u = (point.x() - r.x()) / r.width();
    const double w = (point.y() - r.y()) / r.height();
    const double inv = 1 / state.scale;
    const double left = std::min(std::max(state.center.x - inv / 2, 0.0), 1 - inv);
    const double bottom = std::min(std::max(1 - state.center.y - inv / 2, 0.0), 1 - inv);
    return QPointF(left + inv * u, 1 - (bottom + inv * w));
}

}  // namespace kivo::FrameRenderer
