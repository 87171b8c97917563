#pragma once

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kivo {

struct EventLog;

// The pointer images the composite redraws the pointer with: the shapes the
// take saved in the project folder's "cursors" folder, and the system arrow
// for shapes without an image. Immutable once loaded; shared by frames.
struct RenderAssets {
    struct Cursor {
        QImage image;     // Format_ARGB32_Premultiplied; any pixel size
        QSizeF size;      // points; the image is scaled to this
        QPointF hotspot;  // points from the image's top-left corner, y downward
    };

    std::map<std::string, Cursor> cursors;  // by shape id
    std::optional<Cursor> arrow;

    // No shape images and no arrow: frames show no restyled pointer.
    static const RenderAssets& empty();

    // <recording without extension>.kivo/cursors/<id>.png for every shape of
    // the log, with the log's size and hot spot, plus the arrow. Never fails:
    // what cannot be read is left out. Reads files: not on the main thread of
    // a running application.
    static RenderAssets load(const std::filesystem::path& recording, const EventLog* log);

    // The cursor theme's arrow at twice its point size; nothing when no
    // theme is installed and the drawn fallback fails too.
    static std::optional<Cursor> arrowCursor();
};

}  // namespace kivo
