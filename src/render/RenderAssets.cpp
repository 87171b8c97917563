#include "render/RenderAssets.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "model/EventLog.h"
#include "model/ProjectFiles.h"
#include "platform/linux/SystemCursor.h"

namespace kivo {

namespace {

// X cursor sizes are in pixels that stand for points; 24 is the usual size.
constexpr int arrowPoints = 24;

// The classic arrow of our own, for machines without any cursor theme:
// 12 x 19 points, tip at the top-left corner.
RenderAssets::Cursor drawnArrow() {
    const QSizeF points(12, 19);
    QImage image(int(points.width() * 2), int(points.height() * 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 16);
    arrow.lineTo(4.5, 12.5);
    arrow.lineTo(7, 18);
    arrow.lineTo(9, 17);
    arrow.lineTo(6.5, 11.5);
    arrow.lineTo(11, 11.5);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::black);
    p.drawPath(arrow);
    p.end();
    return {image, points, QPointF(1, 1)};
}

}  // namespace

const RenderAssets& RenderAssets::empty() {
    static const RenderAssets none;
    return none;
}

std::optional<RenderAssets::Cursor> RenderAssets::arrowCursor() {
    auto base = SystemCursor::load("left_ptr", arrowPoints);
    if (!base) return drawnArrow();
    // One theme pixel is one point; the picture has twice as many pixels,
    // from the theme's own larger drawing when it has one.
    const QSizeF points(base->image.width(), base->image.height());
    const QPointF hotspot = base->hotspot;
    QImage doubled;
    if (auto large = SystemCursor::load("left_ptr", 2 * base->nominalSize);
        large && large->image.width() == 2 * base->image.width() && large->image.height() == 2 * base->image.height())
        doubled = large->image;
    else
        doubled = base->image.scaled(base->image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (doubled.isNull() || !(points.width() > 0)) return std::nullopt;
    return Cursor{doubled.convertToFormat(QImage::Format_ARGB32_Premultiplied), points, hotspot};
}

RenderAssets RenderAssets::load(const std::filesystem::path& recording, const EventLog* log) {
    RenderAssets assets;
    const std::filesystem::path folder = ProjectFiles::folder(recording) / ProjectFiles::cursorsFolder;
    if (log && log->cursors) {
        for (const auto& shape : *log->cursors) {
            QImageReader reader(QString::fromStdString((folder / (shape.id + ".png")).string()));
            QImage image = reader.read();
            if (image.isNull()) continue;
            assets.cursors[shape.id] = Cursor{image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                              QSizeF(shape.width, shape.height), QPointF(shape.hotX, shape.hotY)};
        }
    }
    assets.arrow = arrowCursor();
    return assets;
}

}  // namespace kivo
