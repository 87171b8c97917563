#pragma once

#include <QAbstractButton>

namespace kivo {

// A borderless button of the control panel whose look is its child widgets.
class ControlPanelPlainButton : public QAbstractButton {
protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace kivo
