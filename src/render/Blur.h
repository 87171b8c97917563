#pragma once

#include <QImage>
#include <QPointF>

namespace kivo::Blur {

// A Gaussian blur of standard deviation sigma (pixels) with clamped edges:
// pixels beyond an edge repeat it, so the borders do not darken. Same size and
// format (Format_ARGB32_Premultiplied) as given; sigma <= 0 returns the
// picture itself. Large sigmas are computed on a reduced copy, which a blur of
// that size cannot tell apart.
QImage gaussian(const QImage& image, double sigma);

// A blur along one direction (Qt's y-down pixels), spread over `radius`
// pixels to both sides, like a moving shutter; edges are transparent.
QImage motion(const QImage& image, double radius, QPointF direction);

}  // namespace kivo::Blur
