#pragma once

#include <QColor>
#include <QImage>

#include <memory>

#include "model/EditProject.h"
#include "model/EventLog.h"
#include "render/RenderSettings.h"

namespace kivo::test {

// A take of `width` x `height` points recorded at the same pixel size, the
// capture rectangle at the origin, no events yet.
inline EventLog plainLog(double seconds, double width, double height) {
    EventLog log;
    log.duration = seconds;
    log.videoWidth = int64_t(width);
    log.videoHeight = int64_t(height);
    log.cursorInVideo = false;
    log.captureRects = {{0, 0, 0, width, height}};
    return log;
}

inline EventLog::Event event(double t, EventLog::Event::Kind kind, double x, double y,
                             std::optional<std::string> button = std::nullopt) {
    EventLog::Event e;
    e.t = t;
    e.type = kind;
    e.x = x;
    e.y = y;
    e.button = std::move(button);
    return e;
}

// A project whose canvas is the recording's own shape with nothing around
// it: no padding, corners, shadow, zoom, camera or captions.
inline EditProject bareProject(double seconds) {
    EditProject p = EditProject::make(seconds);
    p.autoZoom = false;
    p.canvas.aspect = CanvasStyle::Aspect::original;
    p.canvas.padding = 0;
    p.canvas.cornerRadius = 0;
    p.canvas.shadow = 0;
    p.canvas.backdrop = CanvasStyle::BackdropKind::solid;
    p.canvas.solid = "#000000";
    p.cursor.smoothing = 0;
    p.cursor.motionBlur = 0;
    p.cursor.hideWhenIdle = false;
    p.camera.layout = CameraStyle::Layout::hidden;
    return p;
}

inline QImage solid(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// A pointer picture of one colour and its entry in the assets.
inline RenderAssets::Cursor blockCursor(QSizeF points, QPointF hotspot, QColor color = Qt::black) {
    return {solid(int(points.width() * 2), int(points.height() * 2), color), points, hotspot};
}

inline QColor pixel(const QImage& image, double x, double y) {
    return image.pixelColor(int(x), int(y));
}

}  // namespace kivo::test

namespace kivo::test {

// A snapshot with the geometry given outright, for placement arithmetic.
inline std::shared_ptr<const RenderSnapshot> geometry(const EditProject& project, QSizeF canvas, QSizeF source,
                                                      QRectF content) {
    return std::make_shared<const RenderSnapshot>(RenderSnapshot{
        project, ZoomEvaluator(project, nullptr, 0), canvas, source,
        solid(int(canvas.width()), int(canvas.height()), Qt::black), content, CursorTrack{}, RenderAssets{}, nullptr});
}

}  // namespace kivo::test
