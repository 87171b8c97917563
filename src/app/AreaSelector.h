#pragma once

#include <QPixmap>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "model/RecordingChoices.h"

class QScreen;

namespace kivo {

// One dimmed window per screen while the user drags the area to record.
class AreaSelectView : public QWidget {
    Q_OBJECT
public:
    AreaSelectView();
    // Called with the finished rectangle (view coordinates) or nothing on Escape.
    std::function<void(std::optional<QRectF>)> onDone;

    // The rectangle two corner points span.
    static QRectF spanned(QPointF a, QPointF b);
    // A drag counts when it is at least 80 wide and 60 high.
    static bool largeEnough(const QRectF& r);
    // Live size text " × " with spaces; the stored label has none.
    static QString sizeText(const QRectF& r);

    std::optional<QPointF> start, current;
    // Without a compositing manager the dimming would come out black: the
    // view then shows this picture of its screen, taken as it opened, dimmed.
    QPixmap still;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
};

namespace AreaSelector {

// The hint shown before a drag.
inline constexpr const char* hint = "Drag to select the area to record \u00B7 Esc to cancel";

// The area of a rectangle drawn on a screen (view coordinates, top-left
// origin), rounded to whole points, halves away from zero.
AreaSelection areaFromView(const QRectF& rect, uint32_t displayID);

// Dims every screen and waits for one drag (or Escape). Nothing when the
// user cancels, there is no screen, or the screen has no display ID.
// Main thread; does not block it.
QCoro::Task<std::optional<AreaSelection>> select(std::function<std::optional<uint32_t>(const QScreen*)> displayID);

}  // namespace AreaSelector
}  // namespace kivo
