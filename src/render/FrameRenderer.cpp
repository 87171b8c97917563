#include "render/FrameRenderer.h"

#include <algorithm>
#include <cmath>

namespace kivo::FrameRenderer {

QRectF contentRect(QSizeF canvas, QSizeF source, double padding, std::optional<QRectF> area) {
    QRectF bounds = area.value_or(QRectF(QPointF(0, 0), canvas));
    double inset = padding * std::min(canvas.width(), canvas.height());
    QRectF inner = bounds.adjusted(inset, inset, -inset, -inset);
    if (source.width() <= 0 || source.height() <= 0 || inner.width() <= 0 || inner.height() <= 0) return inner;
    double scale = std::min(inner.width() / source.width(), inner.height() / source.height());
    double width = source.width() * scale;
    double height = source.height() * scale;
    double x = inner.x() + (inner.width() - width) / 2;
    double y = inner.y() + (inner.height() - height) / 2;
    return QRectF(std::round(x), std::round(y), std::round(width), std::round(height));
}

}  // namespace kivo::FrameRenderer
