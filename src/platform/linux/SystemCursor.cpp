/*
 * Tries cursor themes in order and copies the first usable picture into a QImage. The cursor
 * library has to load before the first Xcursor call, so a failure there ends the search early. A
 * theme without the cursor, or with an empty picture, just passes the turn to the next one.
 */
#include "platform/linux/SystemCursor.h"

#include <X11/Xcursor/Xcursor.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/CaptureError.h"
#include "platform/ScopedLog.h"
#include "platform/linux/XExtensionLibraries.h"

namespace kivo::SystemCursor {

namespace {
constexpr LogScope cursorLog("cursor theme");
}  // namespace

std::optional<Picture> load(const std::string& name, int nominalSize) {
    try {
        XExtensionLibraries::loader().entries();
    } catch (const CaptureError& e) {
        cursorLog.warning(e.what());
        return std::nullopt;
    }
    std::vector<std::string> themes;
    // An unset or empty variable adds no entry, so the search then begins with "default".
    if (const char* chosen = std::getenv("XCURSOR_THEME"); chosen && *chosen) themes.emplace_back(chosen);
    for (const char* t : {"default", "Adwaita", "DMZ-White", "whiteglass", "redglass", "handhelds"})
        themes.emplace_back(t);
    for (const auto& theme : themes) {
        std::unique_ptr<XcursorImage, decltype(&XcursorImageDestroy)> image(
            XcursorLibraryLoadImage(name.c_str(), theme.c_str(), nominalSize), &XcursorImageDestroy);
        if (!image || image->width == 0 || image->height == 0) continue;
        // Xcursor pixels are premultiplied ARGB words, as Qt's format.
        QImage picture(int(image->width), int(image->height), QImage::Format_ARGB32_Premultiplied);
        if (picture.isNull()) return std::nullopt;
        // Copied row by row, as QImage sets its own row length, and copied at all because `image`
        // frees its pixels on return.
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(picture.scanLine(y), image->pixels + size_t(y) * image->width, size_t(image->width) * 4);
        return Picture{picture, QPointF(image->xhot, image->yhot), int(image->size)};
    }
    return std::nullopt;
}

}  // namespace kivo::SystemCursor
