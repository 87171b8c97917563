#pragma once

#include <filesystem>
#include <optional>

namespace kivo {

// The right to write a recording's project folder (and to move or replace its
// movie). Whoever writes there holds one: the editor's saves, the library's
// rename, trim and trash, the upload copy's plan and recovery, so no two of
// them write one folder at a time. The lock is the kernel's (flock on the
// movie file), so it needs no shared object and follows the movie's inode.
class ProjectLock {
public:
    // Blocks until nobody else holds the recording. Nothing when no movie is
    // at `movie` (renamed, trashed or never made): then nothing may be
    // written under its name. A movie replaced while waiting (a trim) is
    // locked afresh. Worker threads only: it can wait for seconds.
    static std::optional<ProjectLock> acquire(const std::filesystem::path& movie);

    ProjectLock(ProjectLock&& other) noexcept;
    ProjectLock& operator=(ProjectLock&& other) noexcept;
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;
    ~ProjectLock();

private:
    explicit ProjectLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace kivo
