#include "platform/HeldFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/Log.h"

namespace kivo {

namespace {

// True while `path` still names the file open as `fd`.
bool sameFile(int fd, const std::filesystem::path& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

int lock(int fd, int how) {
    int result;
    do {
        result = ::flock(fd, how);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

std::optional<HeldFile> HeldFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), path.filename().string());
    // Waits only for a clean-up pass that has it open this moment.
    if (lock(fd, LOCK_EX) != 0)
        // Without a lock the writer goes on unguarded rather than not at all
        // (a file system without flock).
        Log::warning("no lock on " + path.filename().string() + ": " + std::strerror(errno));
    if (sameFile(fd, path)) return HeldFile(fd);
    ::close(fd);
    return std::nullopt;
}

std::optional<HeldFile> HeldFile::tryHold(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), path.filename().string());
    if (lock(fd, LOCK_EX | LOCK_NB) == 0) return HeldFile(fd);
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(error, std::generic_category(), path.filename().string());
}

bool HeldFile::removeIfAbandoned(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool removed = false;
    struct stat facts {};
    // Unlinked while held: a writer creating it finds it gone and starts
    // again under a new name.
    if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && lock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, path))
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

HeldFile::HeldFile(HeldFile&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (fd_ >= 0) ::close(fd_);  // the last descriptor of this open file: the lock goes with it
}

}  // namespace kivo
