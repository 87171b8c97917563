#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace kivo::FrameRenderer {

// Where the unzoomed recording sits on the canvas: the area (the whole canvas
// when absent) inset on every side by padding x the canvas's shorter side,
// and inside it the largest rectangle of the source's aspect, centred, with
// size and origin rounded to whole pixels (halves away from zero). When the
// source or the inset area is empty, the inset area itself. Canvas pixels,
// origin at the bottom left.
QRectF contentRect(QSizeF canvas, QSizeF source, double padding, std::optional<QRectF> area = std::nullopt);

}  // namespace kivo::FrameRenderer
