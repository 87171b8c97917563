/*
 * Gives a player separate readers for the pictures and the sound of a composition. Each reader
 * wraps a CompositionReader of its own with just one of the two streams switched on, already moved
 * to the start time. The item itself isn't changed by this, and another render size means a new
 * item.
 */
#include "platform/media/CompositionItem.h"

#include "platform/media/CompositionReader.h"

namespace kivo {

namespace {

class Reader final : public PlayerItemReader {
public:
    explicit Reader(std::unique_ptr<CompositionReader> reader) : reader_(std::move(reader)) {}
    std::optional<VideoFrame> nextVideoFrame() override { return reader_->nextVideoFrame(); }
    // 960 frames at 48 kHz are 20 ms of sound per buffer.
    std::optional<AudioBuffer> nextAudio() override { return reader_->nextAudio(960); }
    bool seek(MediaTime start) override {
        reader_->seek(start);
        return true;
    }
    void cancel() override { reader_->cancel(); }

private:
    std::unique_ptr<CompositionReader> reader_;
};

}  // namespace

CompositionItem::CompositionItem(Composition composition, std::optional<VideoComposition> video, AudioMix mix)
    : composition_(std::move(composition)), video_(std::move(video)), mix_(std::move(mix)) {}

std::unique_ptr<PlayerItemReader> CompositionItem::makeReader(MediaTime start, Stream stream) const {
    CompositionReader::Options options;
    options.video = stream == Stream::video;
    options.audio = stream == Stream::audio;
    // Null tells the caller that the item has no such stream.
    if (options.audio && composition_.tracks(MediaTrack::Kind::audio).empty()) return nullptr;
    if (options.video && !video_) return nullptr;
    auto reader =
        std::make_unique<CompositionReader>(composition_, options.video ? video_ : std::nullopt, mix_, options);
    // For video this also starts the decoding ahead, before the first frame is asked for.
    reader->seek(start);
    return std::make_unique<Reader>(std::move(reader));
}

std::shared_ptr<const CompositionItem> CompositionItem::withRenderSize(int width, int height) const {
    // The size is changed in a copy, so readers made from this item keep theirs.
    auto video = video_;
    if (video) {
        video->renderWidth = width;
        video->renderHeight = height;
    }
    return std::make_shared<CompositionItem>(composition_, std::move(video), mix_);
}

}  // namespace kivo
