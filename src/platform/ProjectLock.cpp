#include "platform/ProjectLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Log.h"

namespace kivo {

std::optional<ProjectLock> ProjectLock::acquire(const std::filesystem::path& movie) {
    while (true) {
        const int fd = ::open(movie.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            // Without a lock there is no guard at all; say so and go on
            // rather than stop every save on a file system without flock.
            Log::warning("no lock on " + movie.filename().string() + ": " + std::strerror(errno));
            return ProjectLock(fd);
        }
        // The name may have moved on while we waited: renamed or trashed
        // (nothing to write under it any more) or replaced by a trim (lock
        // the new file instead).
        struct stat held {
        }, now{};
        if (::fstat(fd, &held) == 0 && ::stat(movie.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino)
            return ProjectLock(fd);
        ::close(fd);
        std::error_code error;
        if (!std::filesystem::exists(movie, error)) return std::nullopt;
    }
}

ProjectLock::ProjectLock(ProjectLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

ProjectLock& ProjectLock::operator=(ProjectLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ProjectLock::~ProjectLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace kivo
