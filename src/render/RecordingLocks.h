#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

namespace kivo {

// One lock per recording and kind of derived work ("voice", "speech"), so
// runs of one kind for one recording take turns while other recordings go
// on. Any thread.
class RecordingLocks {
public:
    RecordingLocks() = delete;

    // The recording's lock for `kind`, whatever path names it. Entries stay
    // for the process's life: a few bytes per recording opened.
    static std::mutex& of(const std::filesystem::path& recording, std::string_view kind);
};

}  // namespace kivo
