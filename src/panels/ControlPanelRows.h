#pragma once

#include <QScrollArea>

namespace kivo {

// The control panel's rows: as tall as they are wherever room allows; they
// scroll only inside a panel shorter than them.
class ControlPanelRows : public QScrollArea {
public:
    QSize sizeHint() const override;
};

}  // namespace kivo
