#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "model/EditProject.h"

namespace kivo {

// The saved edit of a recording as every reader that may write project.json
// afterwards reads it (the editor, the upload copy). A project.json that
// can't be read (it doesn't decode, or is larger than
// ProjectFiles::maxFileBytes) is moved aside as project.json.bad-<time>
// first, so no later save overwrites the user's edit. So is one whose clips
// all lie outside the movie, when the reader gives the movie's duration: its
// timeline gives way to one clip over the whole movie at the next save.
struct SavedEdit {
    std::optional<EditProject> project;  // nothing: none saved, or unreadable
    bool unreadable = false;
    // It reads, but none of its clips lies within the movie; `project` is
    // the edit as read.
    bool outsideMovie = false;
    std::optional<std::filesystem::path> setAside;  // where an unreadable one went
    // An unreadable project.json that couldn't be moved aside: don't save.
    bool keepUnsaved = false;

    // Blocking file work; call it on a worker, holding the recording's
    // project lock. `movieDuration` in seconds.
    static SavedEdit read(const std::filesystem::path& recording, std::optional<double> movieDuration = std::nullopt);

    // "project.json.bad-20261216-092300" for that UTC time.
    static std::string setAsideName(int64_t unixSeconds);
};

}  // namespace kivo
