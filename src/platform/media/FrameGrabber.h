#pragma once

#include <QImage>
#include <QSize>
#include <filesystem>

#include "platform/MediaTime.h"

namespace kivo::FrameGrabber {

// The picture of the first video track shown at `time` (or, past the end,
// the last one when it lies within `tolerance`; an invalid tolerance accepts
// any), turned upright by the track's display matrix and scaled down to fit
// maxSize with its aspect kept, never enlarged (an empty maxSize keeps the
// size). Format_ARGB32_Premultiplied. Blocking; never on the main thread.
// Throws MediaError.
QImage image(const std::filesystem::path& movie, MediaTime time, QSize maxSize,
             MediaTime tolerance = MediaTime::invalid());

}  // namespace kivo::FrameGrabber
