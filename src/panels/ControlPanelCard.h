#pragma once

#include <QFrame>
#include <QString>

namespace kivo {

// A titled container of the control panel: 12 padding, a faint rounded
// background of radius 14.
class ControlPanelCard : public QFrame {
public:
    ControlPanelCard(const QString& title, QWidget* content, const char* name);

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace kivo
