#pragma once

#include <optional>

#include "platform/PlayerItem.h"
#include "platform/media/AudioMix.h"
#include "platform/media/Composition.h"
#include "platform/media/VideoComposition.h"

namespace kivo {

// A composition as a player item: its pictures drawn by the video
// composition's compositor (on the reader's workers), its tracks mixed by the
// audio mix.
class CompositionItem final : public PlayerItem {
public:
    CompositionItem(Composition composition, std::optional<VideoComposition> video, AudioMix mix);

    MediaTime duration() const override { return composition_.duration(); }
    std::unique_ptr<PlayerItemReader> makeReader(MediaTime start, Stream stream) const override;

    const std::optional<VideoComposition>& videoComposition() const { return video_; }
    // The same composition drawn at another size (the canvas changed shape).
    std::shared_ptr<const CompositionItem> withRenderSize(int width, int height) const;

private:
    Composition composition_;
    std::optional<VideoComposition> video_;
    AudioMix mix_;
};

}  // namespace kivo
