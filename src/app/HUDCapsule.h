#pragma once

#include <QPainterPath>
#include <QWidget>

#include <functional>

namespace kivo {

// A capsule of the control bar in the program's glass look: light material,
// a faint outline and a soft shadow.
class HUDCapsule : public QWidget {
public:
    explicit HUDCapsule(int height);
    // Told when the capsule gets its place (a shaped bar follows it).
    std::function<void()> onPlaced;

    QPainterPath outline() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void paintEvent(QPaintEvent*) override;
};

}  // namespace kivo
