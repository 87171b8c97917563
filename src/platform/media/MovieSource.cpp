/*
 * Pictures are pulled one at a time from a reader opened at construction, while sound is pushed
 * from a separate pass over the same path; cancelled_ is all the two share.
 */
#include "platform/media/MovieSource.h"

#include "platform/media/AudioMixdown.h"
#include "platform/media/TrackReader.h"

namespace kivo {

MovieSource::MovieSource(const std::filesystem::path& movie) : movie_(movie) {
    const MediaAsset asset = MediaAsset::open(movie);
    const auto video = asset.firstTrack(MediaTrack::Kind::video);
    if (!video) throw MediaError("The movie \"" + movie.filename().string() + "\" has no video.");
    video_ = *video;
    audio_ = asset.tracks(MediaTrack::Kind::audio);
    duration_ = asset.duration();
    reader_ = std::make_unique<TrackReader>(movie, video_.trackID, TimeRange(MediaTime::zero(), duration_));
    reader_->setYuvAllowed(true);
}

// Defined here because unique_ptr needs the complete TrackReader, which the header only
// forward-declares.
MovieSource::~MovieSource() = default;

std::optional<VideoFrame> MovieSource::nextVideoFrame() {
    if (cancelled_) return std::nullopt;
    return reader_->nextVideoFrame();
}

void MovieSource::pumpAudio(const std::function<bool(AudioBuffer)>& append) {
    // Once cancelled, the callback returns false without calling append.
    AudioMixdown::mixTracks(movie_, audio_, duration_,
                            [&](AudioBuffer buffer) { return !cancelled_ && append(std::move(buffer)); });
}

}  // namespace kivo
