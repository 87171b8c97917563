#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>

namespace kivo::Resample {

// Fills `target` (whole pixels inside `into`) with the source window
// (fractional source pixels) scaled bilinearly; samples beyond the source's
// edges repeat the edge. Both pictures Format_ARGB32_Premultiplied. The
// frame composite's hot path: an axis-aligned scale, no blending.
void bilinear(const QImage& source, const QRectF& window, QImage& into, const QRect& target);

}  // namespace kivo::Resample
