/*
 * Helpers for tests on a real X display: windows to look at, waits that keep the event loop
 * running, a lock between test processes, and a shell call. The waits must run on the thread whose
 * event loop serves the windows.
 */
#include "doubles/FakeDesktop.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QThread>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "platform/MainThread.h"

namespace kivo::test {

SolidWindow::SolidWindow(const QRect& frame, QColor colour, const QString& title) : colour_(colour) {
    setWindowTitle(title);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(frame);
}

void SolidWindow::setColour(QColor colour) {
    colour_ = colour;
    update();
}

void SolidWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), colour_);
}

void pump(double seconds) {
    spinFor(static_cast<int>(seconds * 1000));
}

bool waitShown(QWidget& window) {
    return spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
}

bool settle() {
    // The flag is shared with the posted closure, which may still run after the wait has given up
    // and this function has returned.
    auto done = std::make_shared<bool>(false);
    kivo::MainThread::post([done] { *done = true; });
    return spinUntil([&] { return *done; });
}

bool haveDisplay() {
    return QGuiApplication::platformName() == "xcb";
}

InputLock::InputLock() {
    std::string path = (QDir::tempPath() + "/kivo-test-input.lock").toStdString();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    // The kernel drops the lock when its holder exits, so a crashed test doesn't block the others.
    if (fd_ >= 0) flock(fd_, LOCK_EX);
}

InputLock::~InputLock() {
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

int runCommand(const std::string& command) {
    int status = std::system(command.c_str());
    // A command killed by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kivo::test
