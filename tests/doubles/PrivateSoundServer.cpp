/*
 * Runs a PulseAudio daemon as a child process and points this process at it through PULSE_SERVER.
 * The constructor writes a startup script, spawns the daemon with a filtered environment, then
 * polls until it answers, ends or runs out of tries. pid_ ties the methods together: above zero it
 * names a child still to be reaped, which kill() and the destructor both act on. The old
 * PULSE_SERVER comes back in the destructor, not in kill().
 */
#include "doubles/PrivateSoundServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "doubles/FakeDesktop.h"

extern char** environ;

namespace kivo::test {

namespace fs = std::filesystem;

PrivateSoundServer::PrivateSoundServer(const fs::path& folder) {
    const fs::path runtime = folder / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    socket_ = runtime / "pulse" / "native";
    log_ = folder / "pulse.log";
    const fs::path script = folder / "sound.pa";
    // The stream is a temporary, so the script is flushed and closed when this statement ends,
    // before the daemon is spawned to read it.
    std::ofstream(script)
        << "load-module module-native-protocol-unix\n"
           "load-module module-null-sink sink_name=system sink_properties=device.description=System\n"
           "load-module module-null-sink sink_name=micsink sink_properties=device.description=MicFeed\n"
           "load-module module-remap-source source_name=mic master=micsink.monitor "
           "source_properties=device.description=Microphone\n"
           "set-default-sink system\n"
           "set-default-source mic\n";

    // This process's environment without the session bus and the display
    // (which D-Bus would start a session for), with the private runtime folder.
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DBUS_SESSION_BUS_ADDRESS" || name == "DISPLAY" || name == "XDG_RUNTIME_DIR" ||
            name == "PULSE_SERVER")
            continue;
        variables.push_back(entry);
    }
    variables.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    std::vector<char*> envp;
    // These pointers lead into the strings of variables, so that vector must stay unchanged until
    // the spawn.
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{"pulseaudio",      "-n", "--daemonize=no", "--exit-idle-time=-1",
                                  "--disallow-exit", "-F", script.string(),  "--log-target=stderr"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes after the open above, so that stderr, where the daemon logs, goes to the same file.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    if (posix_spawnp(&pid_, "pulseaudio", &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);

    if (const char* old = std::getenv("PULSE_SERVER")) oldServer_ = old;
    const std::string server = "unix:" + socket_.string();
    setenv("PULSE_SERVER", server.c_str(), 1);
    // A loaded machine starts it slowly.
    for (int i = 0; pid_ > 0 && i < 1200 && !answers_; ++i) {
        // A daemon that ended early is reaped here, and clearing pid_ keeps the destructor from
        // signalling a PID that is no longer its child.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        answers_ = runCommand("pactl info >/dev/null 2>&1") == 0;
        if (!answers_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PrivateSoundServer::~PrivateSoundServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (oldServer_)
        setenv("PULSE_SERVER", oldServer_->c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

void PrivateSoundServer::kill() {
    // Nothing to do after a failed start or an earlier kill().
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// The name must be followed by a blank or the line's end: "mic" matches source_name=mic but not
// sink_name=micsink. Without a match i stays empty, and the test on it fails before pactl unloads
// anything.
bool PrivateSoundServer::removeDevice(const std::string& name) {
    // `pactl list short modules`: index, module name, arguments. PULSE_SERVER
    // points at this server while it lives.
    const std::string index =
        "pactl list short modules | awk '$0 ~ /(sink|source)_name=" + name + "([ \t]|$)/ { print $1; exit }'";
    return runCommand("i=$(" + index + ") && [ -n \"$i\" ] && pactl unload-module \"$i\"") == 0;
}

}  // namespace kivo::test
