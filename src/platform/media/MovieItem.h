#pragma once

#include <filesystem>
#include <memory>

#include "platform/PlayerItem.h"
#include "platform/media/MediaAsset.h"

namespace kivo {

// A movie file as a player item: its first video track, and all of its audio
// tracks heard together (a recording keeps system audio and microphone apart).
class MovieItem final : public PlayerItem {
public:
    // Reads the file's facts: blocking, off the main thread. Throws MediaError.
    static std::shared_ptr<const MovieItem> open(const std::filesystem::path& movie);

    MediaTime duration() const override { return asset_.duration(); }
    std::unique_ptr<PlayerItemReader> makeReader(MediaTime start, Stream stream) const override;

private:
    explicit MovieItem(MediaAsset asset);
    MediaAsset asset_;
};

}  // namespace kivo
