#pragma once

#include <QColor>
#include <QWidget>

namespace kivo {

// A filled circle of one colour, as wide as it is tall: the control panel's
// account state.
class ControlPanelDot : public QWidget {
public:
    ControlPanelDot(QColor color, int side);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
};

}  // namespace kivo
