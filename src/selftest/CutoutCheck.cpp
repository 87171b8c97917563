/*
 * Segments the person in one photograph and composes the picture with that mask once for each of
 * two background modes, saving both results. The verdict rests on the removal picture alone, whose
 * lower-left corner must come out nearly transparent. An image that doesn't load or an empty mask
 * ends the run with false before anything is written.
 */
#include "selftest/CutoutCheck.h"
#include "platform/ScopedLog.h"

#include <QImage>
#include <QPainter>

#include <filesystem>

#include "capture/CameraProcessor.h"
#include "platform/Log.h"
#include "platform/PersonSegmenter.h"
#include "selftest/SelfTest.h"

namespace kivo::SelfTest {

namespace {
constexpr LogScope cutoutLog("selftest cutout");
}  // namespace

namespace {
// The backdrop the removal picture is laid on, so the cut-out shows.
const QColor kBackdrop = QColor::fromRgbF(0.98f, 0.8f, 0.08f);

// Mean alpha (0...255) of the 20 x 20 square at the picture's lower-left corner.
int cornerAlpha(const QImage& picture) {
    const int size = std::min({20, picture.width(), picture.height()});
    // An empty picture counts as opaque, which fails the removal check and avoids dividing by
    // zero.
    if (size <= 0) return 255;
    long sum = 0;
    for (int y = picture.height() - size; y < picture.height(); ++y) {
        // Rows are read as 32-bit pixels, so the picture must be in a 32-bit ARGB format.
        const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < size; ++x) sum += qAlpha(row[x]);
    }
    return int(std::lround(double(sum) / (size * size)));
}

void save(const QImage& picture, const std::string& folder, const std::string& mode) {
    // The error code goes unread: if the folder is missing, the save below fails and logs the
    // path.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto path = std::filesystem::path(folder) / ("camera-" + mode + ".png");
    if (!picture.save(QString::fromStdString(path.string()), "PNG"))
        cutoutLog.warning("couldn't write " + path.string());
}
}  // namespace

bool cutout(const std::string& image, const std::string& output) {
    QImage loaded(QString::fromStdString(image));
    if (loaded.isNull()) {
        info("  FAIL image loads");
        return false;
    }
    QImage picture = loaded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return false;

    PersonMask mask;
    try {
        mask = PersonSegmenter::make()->segment(picture);
    } catch (const SegmentationError& e) {
        // The mask stays empty after an error, so this ends like a picture without a person.
        cutoutLog.error(e.what());
    }
    if (mask.values.empty()) {
        info("  FAIL person found");
        return false;
    }

    bool removed = false;
    for (CameraBackground mode : {CameraBackground::blur, CameraBackground::remove}) {
        QImage composed = CameraProcessor::compose(picture, &mask, mode, true);
        QImage toSave = composed;
        if (mode == CameraBackground::remove) {
            int alpha = cornerAlpha(composed);
            // Judged before the backdrop is laid under the picture, as the fill makes every pixel
            // opaque.
            removed = check(alpha < 20, "background removed (corner alpha " + std::to_string(alpha) + ")");
            toSave = QImage(composed.size(), QImage::Format_ARGB32_Premultiplied);
            toSave.fill(kBackdrop);
            // The painter ends with this block, so the drawing is finished before the picture is
            // saved.
            QPainter painter(&toSave);
            painter.drawImage(0, 0, composed);
        }
        save(toSave, output, std::string(toString(mode)));
    }
    return removed;
}

}  // namespace kivo::SelfTest
