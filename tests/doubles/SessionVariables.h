#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kivo::test {

// The variables that tell the desktop session's kind, set as given while it
// lives (nothing: unset), then put back as they were.
class SessionVariables {
public:
    SessionVariables(std::optional<std::string> sessionType, std::optional<std::string> waylandDisplay)
        : type_(read("XDG_SESSION_TYPE")), wayland_(read("WAYLAND_DISPLAY")) {
        write("XDG_SESSION_TYPE", sessionType);
        write("WAYLAND_DISPLAY", waylandDisplay);
    }
    // A Wayland session as a desktop sets it up.
    static SessionVariables wayland() { return SessionVariables("wayland", "wayland-0"); }
    ~SessionVariables() {
        write("XDG_SESSION_TYPE", type_);
        write("WAYLAND_DISPLAY", wayland_);
    }
    SessionVariables(const SessionVariables&) = delete;
    SessionVariables& operator=(const SessionVariables&) = delete;

private:
    static std::optional<std::string> read(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void write(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> type_, wayland_;
};

}  // namespace kivo::test
