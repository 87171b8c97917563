// Where the recording and the camera go in one frame, per camera layout and
// blended around a change of layout.
#include <algorithm>
#include <cmath>

#include "model/BubbleShape.h"
#include "render/FrameRenderer.h"
#include "render/RenderSettings.h"

namespace kivo::FrameRenderer {

namespace {

using Layout = CameraStyle::Layout;

// The whole length of a blend, half of it on each side of the change.
constexpr double blendSeconds = 0.7;

// Width and height of a bubble shape, per cent of the base size.
QSizeF proportions(const std::string& shape) {
    switch (bubbleShapeFromString(shape).value_or(BubbleShape::circle)) {
        case BubbleShape::roundedRect:
            return {133, 100};
        case BubbleShape::wide:
            return {178, 100};
        case BubbleShape::portrait:
            return {79, 140};
        case BubbleShape::hexagon:
            return {90, 100};
        default:
            return {100, 100};
    }
}

// Nearest whole number, halves away from zero, after dropping the last bits
// of floating-point noise (86.4 + 585.6 - 585.5 is a half, not 86.4999...).
double wholeNumber(double v) {
    return std::round(std::round(v * 1e6) / 1e6);
}

double shortSide(QSizeF s) {
    return std::min(s.width(), s.height());
}

// Hidden and pip share this geometry and differ only in alpha, so a change between them fades the
// bubble where it stands.
Placement bubble(Layout layout, const RenderSnapshot& snap, double zoomLevel, double cameraAspect) {
    const CameraStyle& cam = snap.project.camera;
    const QRectF content = snap.contentRect;
    // How far the zoom has come from 1x to 2x: 1.5 gives 0.5, and anything from 2 up gives 1.
    const double p = std::clamp(zoomLevel - 1, 0.0, 1.0);
    double alpha = layout == Layout::pip ? 1 : 0;
    double base = cam.size * content.height();
    // At zoom 1.5 the base shrinks to 0.825 of its size, from 2 up to 0.65.
    if (cam.zoomBehavior == CameraStyle::ZoomBehavior::shrink) base *= 1 - 0.35 * p;
    if (cam.zoomBehavior == CameraStyle::ZoomBehavior::fade) alpha *= 1 - p;
    QSizeF size;
    if (cam.shape == "cutout") {
        // A cutout keeps the camera's own aspect and is a quarter larger: base 200 at 16/9 gives
        // about 444 x 250.
        size = {cameraAspect * base * 1.25, base * 1.25};
    } else {
        const QSizeF percent = proportions(cam.shape);
        size = {percent.width() * base / 100, percent.height() * base / 100};
    }
    const double cx = content.left() + cam.x * content.width();
    // cam.y counts down from the content's upper edge, hence the subtraction: content from y 100,
    // 800 high, with cam.y 0.25 puts the centre at 700.
    const double cy = content.top() + content.height() - cam.y * content.height();  // y up: top() is min y
    const double m = 0.01 * shortSide(snap.canvas);
    double x = cx - size.width() / 2, y = cy - size.height() / 2;
    // The far limit is applied last and wins when the bubble is too large: canvas 1000, margin 10,
    // width 1100 gives x = -110. std::clamp would be undefined there, as its bounds would be
    // reversed.
    x = std::min(std::max(x, m), snap.canvas.width() - size.width() - m);
    y = std::min(std::max(y, m), snap.canvas.height() - size.height() - m);
    return {content, QRectF(QPointF(x, y), size), alpha, 0, true};
}

// Takes no zoom level: the recording is fitted afresh into the area left of the panel, however far
// the zoom has gone.
Placement side(const RenderSnapshot& snap) {
    const double shortest = shortSide(snap.canvas);
    const double pad = snap.project.canvas.padding * shortest;
    // The panel keeps a margin even without padding: a shorter side of 1080 gives at least 43.2
    // pixels.
    const double margin = std::max(pad, 0.04 * shortest);
    const double panel = wholeNumber(snap.project.camera.sideRatio * snap.canvas.width());
    const QRectF area(0, 0, snap.canvas.width() - panel, snap.canvas.height());
    const QRectF inset = area.adjusted(pad, pad, -pad, -pad);
    QRectF screen = inset;
    const QSizeF source = snap.sourceSize;
    // An empty source or inset would mean dividing by zero or a negative scale; the screen then
    // stays the inset itself.
    if (source.width() > 0 && source.height() > 0 && inset.width() > 0 && inset.height() > 0) {
        const double scale = std::min(inset.height() / source.height(), inset.width() / source.width());
        const double w = wholeNumber(source.width() * scale), h = wholeNumber(source.height() * scale);
        // The origin follows from the rounded size: a 1920 x 1080 source in a 1000 x 1000 inset at
        // the origin becomes 1000 x 563 (from 562.5), with y = 219 (from 218.5).
        screen = QRectF(wholeNumber(inset.center().x() - w / 2), wholeNumber(inset.center().y() - h / 2), w, h);
    }
    // No margin on the left, where the panel meets the recording's area; that gap comes from the
    // area's padding.
    const QRectF camera(snap.canvas.width() - panel, margin, panel - margin, snap.canvas.height() - 2 * margin);
    const double radius =
        std::max(0.02 * shortest, snap.project.canvas.cornerRadius * std::min(camera.width(), camera.height()));
    return {screen, camera, 1, radius, false};
}

// Normalising first turns a rectangle of negative size, as padding larger than the area gives,
// into a positive one before position and size are blended separately.
QRectF mix(const QRectF& a, const QRectF& b, double k) {
    const QRectF na = a.normalized(), nb = b.normalized();
    auto lerp = [k](double u, double v) { return u + (v - u) * k; };
    return {lerp(na.x(), nb.x()), lerp(na.y(), nb.y()), lerp(na.width(), nb.width()), lerp(na.height(), nb.height())};
}

}  // namespace

Placement placement(CameraStyle::Layout layout, const RenderSnapshot& snap, double zoomLevel, double cameraAspect) {
    switch (layout) {
        case Layout::hidden:
        case Layout::pip:
            return bubble(layout, snap, zoomLevel, cameraAspect);
        case Layout::side:
            return side(snap);
        case Layout::full:
            return {snap.contentRect, QRectF(QPointF(0, 0), snap.canvas), 1, 0, false};
    }
    // Reached only by a value that none of the cases names; it is treated as pip.
    return bubble(Layout::pip, snap, zoomLevel, cameraAspect);
}

Placement placementAt(double t, const RenderSnapshot& snap, double zoomLevel, double cameraAspect) {
    const EditProject& project = snap.project;
    // Only the segment edge closest to t can cause a blend; on a tie the one found first stays.
    // Without segments this remains empty and the settled layout is used.
    std::optional<double> nearest;
    for (const auto& segment : project.cameraSegments)
        for (double b : {segment.start, segment.end})
            if (!nearest || std::abs(b - t) < std::abs(*nearest - t)) nearest = b;
    if (nearest && std::abs(*nearest - t) < blendSeconds / 2) {
        const double b = *nearest;
        // Sampling a millisecond to either side finds both layouts whichever one the edge itself
        // belongs to. Where they are equal, as when touching segments share a layout, nothing is
        // blended.
        const Layout before = project.cameraLayout(b - 0.001);
        const Layout after = project.cameraLayout(b + 0.001);
        if (before != after) {
            // For an edge at 10 s, p is 0 at 9.65, 0.5 at 10 and 1 at 10.35.
            const double p = std::clamp((t - (b - blendSeconds / 2)) / blendSeconds, 0.0, 1.0);
            // Eases in and out, with no speed at either end: p = 0.25 gives k = 0.156.
            const double k = p * p * (3 - 2 * p);
            const Placement a = placement(before, snap, zoomLevel, cameraAspect);
            const Placement z = placement(after, snap, zoomLevel, cameraAspect);
            Placement result;
            result.screenRect = mix(a.screenRect, z.screenRect, k);
            // A hidden camera has a rectangle too, but blending with it would make the camera
            // travel while fading; the visible side's rectangle is held instead.
            result.cameraRect = before == Layout::hidden  ? z.cameraRect
                                : after == Layout::hidden ? a.cameraRect
                                                          : mix(a.cameraRect, z.cameraRect, k);
            result.cameraAlpha = a.cameraAlpha + (z.cameraAlpha - a.cameraAlpha) * k;
            // Radius and kind of shape switch together halfway, at the edge itself, so a bubble
            // does not get a panel's radius.
            result.cameraRadius = k < 0.5 ? a.cameraRadius : z.cameraRadius;
            result.isBubble = k < 0.5 ? a.isBubble : z.isBubble;
            return result;
        }
    }
    return placement(project.cameraLayout(t), snap, zoomLevel, cameraAspect);
}

}  // namespace kivo::FrameRenderer
