#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kivo::test {

// A PulseAudio daemon of the test's own, for a test that kills it: its
// socket in `folder`, no D-Bus session (a second server on the suite's
// session would exit at once, its name taken) and the suite's sinks and
// sources ("system", "micsink", "mic" the default input). While it lives,
// PULSE_SERVER points this process's sound at it; the old value comes back
// when it goes.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const std::filesystem::path& folder);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Started and answering (waited for up to a minute).
    bool answers() const { return answers_; }
    // Killed at once (SIGKILL, as a crash); returns once it has ended. Its
    // socket stays behind, as a crashed server's does.
    void kill();
    // Unloads the module that made the sink or source `name`, as when the
    // device is unplugged. False when no module made it or pactl failed.
    bool removeDevice(const std::string& name);

    const std::filesystem::path& socket() const { return socket_; }

private:
    std::filesystem::path socket_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
    bool answers_ = false;
    std::optional<std::string> oldServer_;
};

}  // namespace kivo::test
