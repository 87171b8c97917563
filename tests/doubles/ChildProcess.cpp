#include "doubles/ChildProcess.h"

#include <spawn.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

extern char** environ;

namespace kivo::test {

namespace {
constexpr const char* kPrefix = "--kivo-child=";

std::map<std::string, ChildEntry>& entries() {
    static std::map<std::string, ChildEntry> all;
    return all;
}
}  // namespace

bool registerChild(const char* name, ChildEntry entry) {
    entries()[name] = entry;
    return true;
}

pid_t startChild(const std::string& name, const std::string& argument) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string which = kPrefix + name;
    std::string arg = argument;
    char* argv[] = {self.data(), which.data(), arg.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

std::optional<int> runChildIfAsked(int argc, char** argv) {
    if (argc < 2 || std::strncmp(argv[1], kPrefix, std::strlen(kPrefix)) != 0) return std::nullopt;
    auto found = entries().find(argv[1] + std::strlen(kPrefix));
    if (found == entries().end()) return 127;
    return found->second(argc > 2 ? argv[2] : "");
}

}  // namespace kivo::test
