#pragma once

#include <QImage>
#include <QPoint>

// Two of Qt's compositions of premultiplied BGRA pictures
// (Format_ARGB32_Premultiplied) without a painter, with its rounding to the
// byte: the camera's layer is built with them once per camera frame, where
// a painter's set-up and generic paths cost more than the pixels. Any thread.
namespace kivo::Premultiplied {

// Each pixel of `picture` scaled by the alpha of `mask`'s pixel at the same
// place (destination-in), where both lie. The pictures written into must be
// Format_ARGB32_Premultiplied (others are left as they are); a mask or a
// layer of another format is converted first.
void keepInside(QImage& picture, const QImage& mask);

// `layer` drawn over `into` with its first pixel at `at` (source-over), clipped to `into`.
void over(QImage& into, QPoint at, const QImage& layer);

}  // namespace kivo::Premultiplied
