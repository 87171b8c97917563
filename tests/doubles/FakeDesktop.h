#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QColor>
#include <QRect>
#include <QWidget>

#include "doubles/Wait.h"

namespace kivo::test {

// A plain top-level window of one colour at a fixed place on the test display.
class SolidWindow : public QWidget {
public:
    SolidWindow(const QRect& frame, QColor colour, const QString& title = "Solid");
    void setColour(QColor colour);
    QColor colour() const { return colour_; }
    uint32_t windowID() const { return uint32_t(winId()); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor colour_;
};

// Runs the event loop for a while: for a span that is itself the point of a
// test (a recording's length), not for waiting until something happens.
void pump(double seconds);
// Runs the event loop until the window is on the display (mapped and
// exposed). False when it never got there.
bool waitShown(QWidget& window);
// Runs the event loop until everything posted to the main thread before the
// call has run: the barrier before checking that something did not happen.
// False when the loop never got there.
bool settle();
// True when the test can reach an X display.
bool haveDisplay();
// Held by a test that drives the shared pointer and keyboard (xdotool):
// tests run in parallel processes on one display, and global input reaches
// every listener. Blocks until no other test holds it.
class InputLock {
public:
    InputLock();
    ~InputLock();
    InputLock(const InputLock&) = delete;
    InputLock& operator=(const InputLock&) = delete;

private:
    int fd_ = -1;
};

// Runs a command line (sh -c), waits for it, returns its exit status.
int runCommand(const std::string& command);

}  // namespace kivo::test
