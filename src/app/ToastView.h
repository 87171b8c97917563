#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

namespace kivo {

// The toast's pill: white text on a dark rounded capsule.
class ToastView : public QWidget {
public:
    QString text;

    // The text's font, which also sizes the pill.
    static QFont textFont();

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace kivo
