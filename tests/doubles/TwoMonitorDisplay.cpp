#include "doubles/TwoMonitorDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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

namespace {

constexpr uid_t kNobody = 65534;

// One card with room for 2560 x 1024 at 32 bits, no input devices (the tests
// drive the pointer through XTest).
constexpr const char* kConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2560 1024
  EndSubSection
EndSection
)";

// Reads the display number the server writes once it accepts connections.
std::string readDisplayNumber(int fd, double seconds) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (text.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) return {};
        char buffer[32];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return {};
        text.append(buffer, size_t(n));
    }
    return text.substr(0, text.find('\n'));
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TwoMonitorDisplay::TwoMonitorDisplay() {
    start();
}

bool TwoMonitorDisplay::launch(bool asNobody) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        error_ = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    // Its banner would crowd the test's output; the log file keeps everything.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string logPath = (folder_ / "xorg.log").string();
    std::vector<std::string> args;
    if (asNobody) args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    // The server itself, not the wrapper in the PATH: with the legacy package
    // the wrapper turns away users who are not on a console.
    args.push_back(fs::exists("/usr/lib/xorg/Xorg") ? "/usr/lib/xorg/Xorg" : "Xorg");
    // A relative configuration path: the server refuses absolute ones from
    // ordinary users.
    for (const char* a : {"-displayfd", "3", "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts", "-config",
                          "xorg.conf", "-logfile"})
        args.push_back(a);
    args.push_back(logPath);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        pid_ = -1;
        error_ = "Xorg could not be started (is xserver-xorg-core installed?)";
        return false;
    }
    const std::string number = readDisplayNumber(pipeFds[0], 30);
    close(pipeFds[0]);
    if (number.empty()) {
        error_ = std::string("Xorg did not come up") + (asNobody ? " as nobody" : "") + "; its log:\n" +
                 readFile(folder_ / "xorg.log");
        stop();
        return false;
    }
    name_ = ":" + number;
    return true;
}

void TwoMonitorDisplay::start() {
    // Under /tmp rather than the suite's private folder: the server may run as
    // another user, who must read the configuration and write the log.
    char pattern[] = "/tmp/kivo-xorg-XXXXXX";
    if (!mkdtemp(pattern)) {
        error_ = "no folder for the X server";
        return;
    }
    folder_ = pattern;
    chmod(folder_.c_str(), 0755);
    std::ofstream(folder_ / "xorg.conf") << kConfig;
    // As root, first as "nobody"; where that is not allowed (a container
    // without the right to change users), as root, sharing the current
    // terminal and never switching it.
    const bool root = geteuid() == 0;
    bool up = root && chown(folder_.c_str(), kNobody, kNobody) == 0 && launch(true);
    if (!up) {
        const std::string first = error_;
        up = launch(false);
        if (!up && !first.empty()) error_ = first + "\n" + error_;
    }
    if (!up) return;
    error_.clear();

    // The second monitor to the left, the primary moved right of it.
    const std::string xrandr = "DISPLAY=" + name_ + " xrandr ";
    if (runCommand(xrandr + "--addmode DUMMY1 1280x1024") != 0 ||
        runCommand(xrandr + "--output DUMMY1 --mode 1280x1024 --pos 0x0 --output DUMMY0 --mode 1280x1024 --pos 1280x0 "
                            "--primary") != 0) {
        error_ = "xrandr could not lay out the two monitors";
        return;
    }
}

TwoMonitorDisplay::~TwoMonitorDisplay() {
    stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

void TwoMonitorDisplay::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

}  // namespace kivo::test
