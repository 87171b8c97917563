/*
 * Wraps the system calls for flushing files to disk and for renaming without overwriting.
 */
#include "platform/DurableFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace kivo::DurableFiles {

bool syncToDisk(const std::filesystem::path& path, bool folder) {
    // A read-only descriptor is enough for fsync, and O_DIRECTORY makes the open fail when the
    // path is no folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    error.clear();
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two errors mean the no-replace rename isn't supported here, so the fallback below
    // runs; others, such as EEXIST, are final.
    if (errno != EINVAL && errno != ENOSYS) {
        error = std::error_code(errno, std::system_category());
        return false;
    }
    std::error_code unknown;
    if (std::filesystem::exists(to, unknown)) {
        error = std::make_error_code(std::errc::file_exists);
        return false;
    }
    std::filesystem::rename(from, to, error);
    return !error;
}

}  // namespace kivo::DurableFiles
