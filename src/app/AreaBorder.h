#pragma once

#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

#include "model/RecordingChoices.h"

namespace kivo {

// The dashed yellow frame around a recorded area. It never appears in the
// recording and lets the pointer through.
class AreaBorder {
public:
    AreaBorder();
    ~AreaBorder();
    // `area` in global desktop coordinates; the window covers it grown by 4.
    void show(const QRect& area);
    void hide();
    static QRect frameFor(const QRect& area) { return area.adjusted(-4, -4, 4, 4); }
    // A drawn area (measured from its display's top-left corner) in global
    // desktop coordinates, for the display's geometry.
    static QRect globalRect(const AreaSelection& area, const QRect& displayGeometry);
    QWidget* panel() const { return panel_.get(); }
    std::optional<uint32_t> windowID() const;

private:
    std::unique_ptr<QWidget> panel_;  // made on the first show
};

}  // namespace kivo
