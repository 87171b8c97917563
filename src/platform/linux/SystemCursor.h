#pragma once

#include <QImage>
#include <QPointF>

#include <optional>
#include <string>

namespace kivo::SystemCursor {

struct Picture {
    QImage image;         // Format_ARGB32_Premultiplied
    QPointF hotspot;      // pixels of `image` from its top-left corner
    int nominalSize = 0;  // the theme's size this picture was drawn for
};

// A named cursor ("left_ptr") of the X cursor theme (XCURSOR_THEME, then the
// default theme, then the themes Debian ships) at the nominal pixel size the
// theme offers nearest to `nominalSize`; nothing when no theme has it, or
// when the cursor library can't be loaded (logged). Reads files; needs no
// display.
std::optional<Picture> load(const std::string& name, int nominalSize);

}  // namespace kivo::SystemCursor
