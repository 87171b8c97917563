#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>

#include <filesystem>
#include <string>

#include <qcoro/qcorotask.h>

namespace kivo::SelfTest {

// "layouts": two synthetic recordings (a red camera in a round bubble, and a
// cut-out camera whose right half is green), each exported with a stretch of
// the full-camera layout; single pixels of three frames of each export are
// checked. Writes the recordings, exports and six PNGs into the folder.
QCoro::Task<bool> layouts(std::filesystem::path folder);

// Empties the folder for a new run, or makes it. Refuses (throws with the
// reason) a folder that holds anything besides what this group writes there,
// so a mistyped path never loses someone's files.
void prepareLayoutsFolder(const std::filesystem::path& folder);

// The colour at a point (truncated to whole pixels, y from the top) as whole
// 0...255 components; black outside the picture.
struct Rgb {
    int r = 0, g = 0, b = 0;
    std::string text() const;  // "(r: 128, g: 128, b: 128)"
};
Rgb rgb(const QImage& image, QPointF point);

}  // namespace kivo::SelfTest
