#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QSizeF>

#include <cstddef>
#include <string>

#include "model/CaptionLine.h"
#include "model/CaptionStyle.h"

namespace kivo {

struct EditProject;

// Burns the caption line being spoken into a frame. Lines are drawn once per
// look, size, canvas and spoken word and kept in a bounded cache (120 lines),
// so most frames only place a cached picture. Any thread.
namespace CaptionRenderer {

// The caption at the recording time, over `frame` (canvas-sized, Qt rows);
// the frame is left as it is when no caption shows.
void draw(QImage& frame, double seconds, const EditProject& project, QSizeF canvas);
// The pixels draw() covers at that time (Qt rows); empty when no caption shows.
QRect bounds(double seconds, const EditProject& project, QSizeF canvas);

// One line as a picture of its own size; spoken is how many words have
// begun (the last of them is highlighted in the bold look). A null picture
// when it cannot be drawn (nothing to draw, or a size of 0).
QImage render(const CaptionLine& line, int spoken, const CaptionStyle& style, QSizeF canvas);

// The cache key of a line drawn with these values.
std::string cacheKey(const CaptionLine& line, int spoken, const CaptionStyle& style, QSizeF canvas);

// Inter in the look's weight at a pixel size, DejaVu Sans where Inter is
// missing: the same metrics on every machine that has them.
QFont font(CaptionStyle::Look look, int pixelSize);

// Where the picture's top-left corner goes (Qt rows) for its size.
QPointF position(QSizeF picture, CaptionStyle::Position position, QSizeF canvas);

std::size_t cacheSize();

}  // namespace CaptionRenderer
}  // namespace kivo
