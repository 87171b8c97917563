#pragma once

#include <filesystem>

#include "doubles/TempDir.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/Remuxer.h"

namespace kivo::test {

// What a recorder's unfinished work movie holds now, as recovery would find
// it after a kill: a copy, remuxed. All zero while it holds no sample yet.
// Inline: only the programs that link the media library use it.
struct UnfinishedMovie {
    double seconds = 0;   // the longest track
    int audioTracks = 0;  // sound tracks that hold samples

    static UnfinishedMovie read(const std::filesystem::path& work) {
        TempDir scratch;
        std::error_code error;
        std::filesystem::copy_file(work, scratch / "copy.mov", error);
        if (error) return {};
        try {
            Remuxer::remux(scratch / "copy.mov", scratch / "copy.mp4");
            const MediaAsset asset = MediaAsset::open(scratch / "copy.mp4");
            UnfinishedMovie held;
            held.seconds = asset.duration().seconds();
            held.audioTracks = int(asset.tracks(MediaTrack::Kind::audio).size());
            return held;
        } catch (const std::exception&) {
            return {};
        }
    }
};

}  // namespace kivo::test
