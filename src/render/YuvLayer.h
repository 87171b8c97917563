#pragma once

#include <QImage>
#include <QPoint>

#include "platform/VideoFrame.h"

// A picture with alpha blended straight into a frame's 4:2:0 planes (BT.709
// limited range, 2 x 2 mean chroma), as drawing it over the frame in BGRA
// and converting back would, within rounding: the frame's rectangle under it
// is never converted to BGRA and back. The export's compositor threads use
// it for the camera, which is made once per camera frame and blended into
// every output frame that shows it. Any thread.
namespace kivo::YuvLayer {

// The layer of a premultiplied BGRA picture whose first pixel lies at
// `offset` (0 or 1 on each axis) from an even point of the frame: chroma
// blocks are the frame's, so a block the picture covers only partly is
// blended by the part it covers. Premultiplied planes in one
// Format_Grayscale8 image of even width w and height 3 x h: luma rows, alpha
// rows, then h / 2 rows of Cb and Cr side by side and h / 2 rows of the
// blocks' mean alpha. Null for a null picture.
QImage make(const QImage& picture, QPoint offset);

// Blends such a layer over `planes` (yuv420) with its first pixel at the
// even point `at`, faded by `alpha` (0...1); what lies outside the frame is
// left out.
void blend(const QImage& layer, QPoint at, double alpha, VideoFrame& planes);

}  // namespace kivo::YuvLayer
