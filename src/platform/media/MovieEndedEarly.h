#pragma once

#include <filesystem>

#include "platform/MediaTime.h"
#include "platform/media/MediaAsset.h"

namespace kivo {

// A movie whose samples stop before the end its own index promises: the
// file was cut short, or reading or decoding failed part-way. Whoever needs
// the pictures or sound past that point fails with it instead of showing the
// last picture and silence. what() names the movie and the time.
class MovieEndedEarly : public MediaError {
public:
    MovieEndedEarly(const std::filesystem::path& movie, MediaTime stoppedAt);

    const std::filesystem::path& movie() const { return movie_; }
    // Movie time up to which it could be read.
    MediaTime stoppedAt() const { return stoppedAt_; }

    // "1:04.2": minutes, seconds and tenths, cut (not rounded) to the tenth.
    static std::string timeText(MediaTime t);

private:
    std::filesystem::path movie_;
    MediaTime stoppedAt_;
};

}  // namespace kivo
