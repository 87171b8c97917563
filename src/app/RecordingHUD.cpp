/*
 * Drives three top-level windows, each built the first time it is needed and then reused: the
 * control bar, the countdown and the toast. show() places the bar and, with the countdown setting
 * on, covers the same screen with the countdown. toast() and dismissToast() share one timer and
 * one fade pointer, so a new message cuts off a running fade and starts the waiting time afresh.
 */
#include "app/RecordingHUD.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>

#include "app/AppState.h"
#include "app/CountdownView.h"
#include "app/FloatingWindow.h"
#include "app/HUDBar.h"
#include "app/ToastView.h"

namespace kivo {

RecordingHUD::RecordingHUD(AppState& state) : state_(state) {
    toastTimer_.setSingleShot(true);
    toastTimer_.setInterval(HUDLayout::toastMilliseconds);
    connect(&toastTimer_, &QTimer::timeout, this, &RecordingHUD::dismissToast);
}

RecordingHUD::~RecordingHUD() = default;

void RecordingHUD::show(QScreen* screen) {
    if (!panel_) {
        panel_ = std::make_unique<HUDBar>(state_);
        FloatingWindow::configure(panel_.get(), {.level = FloatingWindow::Level::controlBar});
    }
    // Asked again at each show, because the panel outlives a take and compositing can be switched
    // on or off in between.
    static_cast<HUDBar*>(panel_.get())->setShaped(!FloatingWindow::screenIsComposited());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) panel_->move(HUDLayout::barOrigin(screen->availableGeometry()));
    FloatingWindow::orderFront(panel_.get());
    if (state_.countdown() && screen) {
        if (!countdownPanel_) {
            countdownPanel_ = std::make_unique<CountdownView>(state_);
            FloatingWindow::configure(
                countdownPanel_.get(),
                {.transparentForInput = true, .bypassWindowManager = true, .level = FloatingWindow::Level::controlBar});
        }
        auto* countdown = static_cast<CountdownView*>(countdownPanel_.get());
        countdown->setShaped(!FloatingWindow::screenIsComposited());
        countdownPanel_->setGeometry(screen->geometry());
        FloatingWindow::orderFront(countdownPanel_.get());
    }
}

void RecordingHUD::toast(const QString& message) {
    auto* view = static_cast<ToastView*>(toastPanel_.get());
    if (!view) {
        toastPanel_ = std::make_unique<ToastView>();
        view = static_cast<ToastView*>(toastPanel_.get());
        FloatingWindow::configure(view, {.transparentForInput = true, .level = FloatingWindow::Level::controlBar});
    }
    toastText_ = message;
    view->text = message;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    QRect frame = HUDLayout::toastFrame(available, QFontMetricsF(ToastView::textFont()).horizontalAdvance(message));
    // Without a screen the frame came from an empty rectangle, so only its size is kept and the
    // position is reset.
    if (!screen) frame.moveTo(0, 0);
    view->setGeometry(frame);
    view->update();
    // A fade-out still running for an older toast must not take this one away.
    if (toastFade_) {
        toastFade_->disconnect();
        toastFade_->stop();
        toastFade_->deleteLater();
    }
    view->setWindowOpacity(0.0);
    FloatingWindow::orderFront(view);
    auto* fadeIn = new QPropertyAnimation(view, "windowOpacity", this);
    fadeIn->setDuration(200);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    toastFade_ = fadeIn;
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    // Starting a running timer restarts it, so the full time counts from the newest message, its
    // fade-in included.
    toastTimer_.start();
}

void RecordingHUD::dismissToast() {
    QWidget* view = toastPanel_.get();
    if (!view) return;
    if (toastFade_) {
        toastFade_->disconnect();
        toastFade_->stop();
        toastFade_->deleteLater();
    }
    auto* fadeOut = new QPropertyAnimation(view, "windowOpacity", this);
    fadeOut->setDuration(300);
    // Starts from the present opacity, so a toast caught halfway through its fade-in does not
    // flash to full first.
    fadeOut->setStartValue(view->windowOpacity());
    fadeOut->setEndValue(0.0);
    // With the view as context, the connection ends with the view and the captured pointer is not
    // used after that.
    connect(fadeOut, &QPropertyAnimation::finished, view, [view] { view->hide(); });
    toastFade_ = fadeOut;
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

std::vector<uint32_t> RecordingHUD::windowIDs() const {
    std::vector<uint32_t> ids;
    // Goes by whether a panel exists, not whether it is visible, so a hidden one is still listed.
    for (const auto* w : {panel_.get(), countdownPanel_.get(), toastPanel_.get()})
        if (w) ids.push_back(static_cast<uint32_t>(const_cast<QWidget*>(w)->winId()));
    return ids;
}

}  // namespace kivo
