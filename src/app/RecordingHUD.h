#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/HUDLayout.h"

class QPropertyAnimation;
class QScreen;
class QVariantAnimation;

namespace kivo {

class AppState;

// The control bar, the countdown over the recorded screen and short toasts.
// None of its windows appears in a recording (see windowIDs()).
class RecordingHUD : public QObject {
    Q_OBJECT
public:
    explicit RecordingHUD(AppState& state);
    ~RecordingHUD() override;

    // Shows the bar at the bottom of the screen (the primary one when
    // nothing is given) and, with the countdown setting on, the countdown
    // over that screen. Never activates the application.
    void show(QScreen* screen);
    // Shows a message near the bottom of the primary screen for 3.5 s; a
    // newer message replaces it at once.
    void toast(const QString& message);

    // X windows of the panels made so far: bar, countdown, toast.
    std::vector<uint32_t> windowIDs() const;

    QWidget* panel() const { return panel_.get(); }
    QWidget* countdownPanel() const { return countdownPanel_.get(); }
    QWidget* toastPanel() const { return toastPanel_.get(); }
    QString toastText() const { return toastText_; }

private:
    void dismissToast();

    AppState& state_;
    std::unique_ptr<QWidget> panel_;
    std::unique_ptr<QWidget> countdownPanel_;
    std::unique_ptr<QWidget> toastPanel_;
    QString toastText_;
    QTimer toastTimer_;  // the pending removal of the toast on screen
    QPointer<QPropertyAnimation> toastFade_;
};

}  // namespace kivo
