#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string_view>
#include <vector>

#include "model/ShapePath.h"

namespace kivo {

// The outline of the camera bubble. Raw values are the case names.
enum class BubbleShape { circle, square, squircle, roundedRect, wide, portrait, hexagon, heart };

const std::vector<BubbleShape>& allBubbleShapes();
std::string_view toString(BubbleShape shape);
std::optional<BubbleShape> bubbleShapeFromString(std::string_view text);

namespace BubbleShapes {

// The name the pickers and checks show, e.g. "Rounded (4:3)".
std::string_view label(BubbleShape shape);

// Frame (whole points) of the shape for a nominal height.
QSizeF frameSize(BubbleShape shape, double height);

// The closed outline inside a rectangle, in the rectangle's own coordinates
// (y grows downward here: the heart's point is at the bottom edge).
ShapePath path(BubbleShape shape, const QRectF& in);

// The shape's outline fitted into any rectangle, keeping its proportions
// (those of a 100-point-high frame), centred.
ShapePath fitted(BubbleShape shape, const QRectF& in);

}  // namespace BubbleShapes
}  // namespace kivo
