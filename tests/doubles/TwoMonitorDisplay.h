#pragma once

#include <sys/types.h>

#include <QRect>

#include <filesystem>
#include <string>

namespace kivo::test {

// A second X server with two monitors side by side, the primary one on the
// right: the root origin lies on the other monitor, as on a desk whose main
// screen is not the leftmost. Xvfb has one monitor only (its RandR ignores
// --setmonitor), so this is Xorg with the dummy video driver, stopped by its
// PID at the end. When started as root it runs as "nobody" where it may, so
// it never touches a virtual terminal.
class TwoMonitorDisplay {
public:
    TwoMonitorDisplay();
    ~TwoMonitorDisplay();
    TwoMonitorDisplay(const TwoMonitorDisplay&) = delete;
    TwoMonitorDisplay& operator=(const TwoMonitorDisplay&) = delete;

    // Empty when the server runs with its monitors laid out; otherwise why not.
    const std::string& error() const { return error_; }
    // The DISPLAY value, e.g. ":5".
    const std::string& name() const { return name_; }

    static QRect primary() { return QRect(1280, 0, 1280, 1024); }
    static QRect other() { return QRect(0, 0, 1280, 1024); }

private:
    void start();
    // Starts the server; false (and error_ set) when it does not come up.
    bool launch(bool asNobody);
    void stop();

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::string name_;
    std::string error_;
};

}  // namespace kivo::test
