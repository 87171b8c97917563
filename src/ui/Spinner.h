/*
 * Declares a widget whose timer advances an angle that the paint event draws, started and stopped
 * by its visibility.
 */
#pragma once

#include <QTimer>
#include <QWidget>

namespace kivo {

// A small indeterminate activity indicator.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

}  // namespace kivo
