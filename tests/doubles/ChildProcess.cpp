/*
 * Runs registered functions in a fresh copy of the current test program. Entries join a map keyed
 * by name, startChild spawns the program with the prefixed name as its first argument, and
 * runChildIfAsked in the new process looks that name up and returns the entry's result. The parent
 * collects the exit code through waitForChild.
 */
#include "doubles/ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

extern char** environ;

namespace kivo::test {

namespace {
constexpr const char* kPrefix = "--kivo-child=";

// Built on first use, because registrations run from static initializers in other source files,
// whose order against this one isn't fixed.
std::map<std::string, ChildEntry>& entries() {
    static std::map<std::string, ChildEntry> all;
    return all;
}
}  // namespace

bool registerChild(const char* name, ChildEntry entry) {
    entries()[name] = entry;
    return true;
}

pid_t startChild(const std::string& name, const std::string& argument,
                 const std::map<std::string, std::string>& environment) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string which = kPrefix + name;
    std::string arg = argument;
    char* argv[] = {self.data(), which.data(), arg.data(), nullptr};

    // The parent's environment with the given variables replaced.
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos && environment.count(entry.substr(0, eq))) continue;
        variables.push_back(std::move(entry));
    }
    for (const auto& [key, value] : environment) variables.push_back(key + "=" + value);
    std::vector<char*> envp;
    // These pointers reach into the strings, so `variables` must not grow or change from here
    // until the spawn.
    for (auto& entry : variables) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

int waitForChild(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<int> runChildIfAsked(int argc, char** argv) {
    if (argc < 2 || std::strncmp(argv[1], kPrefix, std::strlen(kPrefix)) != 0) return std::nullopt;
    auto found = entries().find(argv[1] + std::strlen(kPrefix));
    // An unknown name still yields an exit code, so the caller doesn't take this for an ordinary
    // test run.
    if (found == entries().end()) return 127;
    return found->second(argc > 2 ? argv[2] : "");
}

}  // namespace kivo::test
