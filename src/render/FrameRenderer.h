#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

#include "model/CameraStyle.h"
#include "model/CanvasStyle.h"
#include "platform/MediaTime.h"

namespace kivo {

class FrameCache;
struct RenderSnapshot;

// Pure drawing functions that build one output frame. Geometry is in canvas
// pixels with the origin at the bottom left and y growing upward; it turns
// into Qt's y-down pixels only where pixels are drawn. Pictures are
// QImage::Format_ARGB32_Premultiplied (BGRA in memory, like VideoFrame).
// Every function may be called from several threads at once.
namespace FrameRenderer {

// Where the recording and the camera go in one frame.
struct Placement {
    QRectF screenRect;  // the zoomed recording
    QRectF cameraRect;
    double cameraAlpha = 0;   // 0...1
    double cameraRadius = 0;  // pixels; 0 for bubbles and the full layout
    bool isBubble = true;     // shaped bubble (hidden, pip) or rectangular panel (side, full)
    bool operator==(const Placement&) const = default;
};

// Where the unzoomed recording sits on the canvas: the area (the whole canvas
// when absent) inset on every side by padding x the canvas's shorter side,
// and inside it the largest rectangle of the source's aspect, centred, with
// size and origin rounded to whole pixels (halves away from zero). When the
// source or the inset area is empty, the inset area itself. Canvas pixels,
// origin at the bottom left.
QRectF contentRect(QSizeF canvas, QSizeF source, double padding, std::optional<QRectF> area = std::nullopt);

// --- Backdrop ---
// The canvas background of a style, exactly `size` pixels, blurred when the
// style asks. Never fails: what cannot be made falls back to a plain colour.
// Reads the picture file of the image kind: not per frame.
QImage backdrop(const CanvasStyle& style, QSizeF size);
// A linear gradient across the canvas corner to corner along the angle
// (degrees; 0 runs from the bottom edge up, 90 from left to right).
QImage gradient(const std::string& from, const std::string& to, double angleDegrees, QSizeF size);
// Start and end point of that gradient in canvas coordinates (y up).
std::pair<QPointF, QPointF> gradientLine(double angleDegrees, QSizeF size);

// --- Placement ---
// The rectangles of one camera layout at a zoom scale; cameraAspect is the
// camera frame's width / height (16/9 without a camera frame).
Placement placement(CameraStyle::Layout layout, const RenderSnapshot& snapshot, double zoomLevel, double cameraAspect);
// The layout in force at a recording time, blended over 0.7 s around a
// change of layout.
Placement placementAt(double seconds, const RenderSnapshot& snapshot, double zoomLevel, double cameraAspect);

// --- Camera ---
// Fills the placement's camera rectangle with the camera picture (aspect
// fill), masked as a bubble or a rounded panel with outline and shadow, faded
// by the placement's alpha, over `frame` (canvas-sized). With a cache and
// the camera frame's presentation time, the masked and outlined picture is
// kept there and reused while that frame, the size and the look stay (the
// output usually shows each camera frame more than once); without them it
// is made afresh.
void drawCamera(QImage& frame, const QImage& camera, const Placement& placement, const CameraStyle& style,
                FrameCache* cache = nullptr, MediaTime cameraTime = MediaTime::invalid());
// The same camera as a 4:2:0 layer (YuvLayer) to blend over a frame's planes
// (`frameHeight` rows) with its first pixel at the even point `at`, faded by
// alpha; kept in the cache beside the BGRA one. Nothing for the full layout,
// which has no layer (cameraInPlanes says so ahead), or without a picture.
struct CameraPlanes {
    QImage layer;
    QPoint at;
    double alpha = 0;
};
bool cameraInPlanes(const Placement& placement);
std::optional<CameraPlanes> cameraPlanes(int frameHeight, const QImage& camera, const Placement& placement,
                                         const CameraStyle& style, FrameCache* cache = nullptr,
                                         MediaTime cameraTime = MediaTime::invalid());

// --- The frame ---
// Draws one output frame into `into` (canvas-sized, Format_ARGB32_Premultiplied;
// reallocated when it is not): backdrop with the content's shadow, the zoomed
// screen with rounded corners, click effects, the restyled pointer, the
// camera and the caption. A screen that cannot be placed gives the backdrop
// alone. camera may be null; cameraTime is its presentation time, when
// known (see drawCamera). Never fails.
void render(QImage& into, const QImage& screen, const QImage* camera, double sourceTime, const RenderSnapshot& snapshot,
            MediaTime cameraTime = MediaTime::invalid());
QImage render(const QImage& screen, const QImage* camera, double sourceTime, const RenderSnapshot& snapshot);

// --- A frame around the screen picture, scaled in its own planes ---
// Where a frame shows the recording with its window inside the picture
// (zoomed in or not) on a rectangle of even whole pixels, everything but a
// few rectangles is the picture, scaled or as it is, or the backdrop.
struct Straight {
    QRect screen;              // Qt rows; even coordinates (sides even too when asDecoded)
    QRectF window;             // the part of the picture shown there, in its pixels
    bool asDecoded = false;    // the window is the whole picture at its size: copied, not scaled
    std::vector<QRect> drawn;  // what is drawn over: even coordinates and sides, inside the canvas
    QImage base;               // the backdrop with the content's shadow
    // The base in 4:2:0 (BT.709 limited, 2 x 2 mean chroma): Format_Grayscale8,
    // the luma rows, then per chroma row its Cb and Cr halves side by side.
    QImage baseYuv;
    // Where the camera with its shadow may cover, when it is blended into
    // the planes (cameraPlanes) after the drawn rectangles rather than drawn
    // with them; empty otherwise. Only with the camera frame's time (the
    // layer is kept per camera frame) and no caption over it.
    QRect cameraArea;
};
// Nothing when the frame needs render(): zoomed out past the picture or
// moving between layouts, shrunk to under half, on fractional pixels or odd
// coordinates, or no cache.
std::optional<Straight> straight(QSize screen, const QImage* camera, double sourceTime, const RenderSnapshot& snapshot,
                                 MediaTime cameraTime = MediaTime::invalid());
// The camera of such a frame with a cameraArea, ready to blend into its planes.
std::optional<CameraPlanes> cameraPlanes(const Straight& straight, QSize screen, const QImage& camera,
                                         double sourceTime, const RenderSnapshot& snapshot, MediaTime cameraTime);
// Finishes the drawn rectangles of such a frame in `into` (canvas-sized,
// Format_ARGB32_Premultiplied), which holds the screen picture and the base
// there already: the corners, click effects, pointer, camera (unless it goes
// into the planes) and caption, as render() draws them. Pixels outside the rectangles may be written too
// and are to be ignored.
void drawOver(QImage& into, const Straight& straight, QSize screen, const QImage* camera, double sourceTime,
              const RenderSnapshot& snapshot, MediaTime cameraTime = MediaTime::invalid());

// The normalized recording point (x from the left, y from the top) shown at
// a canvas point (y up) at that time; nothing outside the screen rectangle.
std::optional<QPointF> sourcePoint(QPointF canvasPoint, double sourceTime, const RenderSnapshot& snapshot);

// The canvas position (y up) of a normalized recording point, for a screen
// rectangle and the zoom's visible window.
QPointF canvasPoint(QPointF normalized, const QRectF& screenRect, double left, double top, double inv);

// Colour texts of the edit ("#RRGGBB", blanks and number signs ignored);
// `fallback` for anything else.
QColor color(const std::string& text, QColor fallback);
// The yellow that stands in for rejected click and highlight colours.
QColor systemYellow();

}  // namespace FrameRenderer
}  // namespace kivo
