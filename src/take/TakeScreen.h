#pragma once

class QScreen;
class QString;

namespace kivo {

// The on-screen tools a take shows and hides: the control bar with its
// countdown, the drawing overlay with the border around a recorded area, and
// short notices. Every member is required, main thread only, and returns at
// once.
class TakeScreen {
public:
    virtual ~TakeScreen() = default;

    // Where the control bar, the countdown and the overlay go: the screen of
    // the recorded display, window or area, else the primary one.
    virtual QScreen* targetScreen() = 0;
    // The control bar with its countdown on `screen`, the bubble as the phase
    // wants it, and the border around a recorded area.
    virtual void showCountdown(QScreen* screen) = 0;
    virtual void hideCountdown() = 0;
    virtual void showOverlay(QScreen* screen) = 0;
    virtual void hideOverlay() = 0;
    // Everything of the take off the screen; the bubble as the phase wants it.
    virtual void hideTakeTools() = 0;
    // A short notice in the take's control bar.
    virtual void toast(const QString& text) = 0;
};

}  // namespace kivo
