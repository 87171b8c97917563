#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/AudioBuffer.h"
#include "platform/media/MediaAsset.h"

namespace kivo::AudioMixdown {

// Mixes every audio track of a movie into one M4A file: AAC, 48 kHz stereo,
// 128 kbit/s, samples at their movie times. The destination is removed first.
// Throws RecorderError::writerFailed ("the recording has no audio" when the
// movie has none, the destination then untouched) or the MediaError of
// opening the movie. Runs on a thread of the long jobs' pool and resumes on the
// caller's.
QCoro::Task<> mixAudio(std::filesystem::path movie, std::filesystem::path destination);

// The same, blocking; for workers and queues only.
void mixAudioBlocking(const std::filesystem::path& movie, const std::filesystem::path& destination);

// The mixing itself: every track's samples placed at their movie times up to
// `duration` and summed (clipped to -1…1), handed to `sink` as 48 kHz stereo
// buffers in time order until it returns false. Gives the number of sample
// frames mixed. Blocking; throws MediaError.
int64_t mixTracks(const std::filesystem::path& movie, const std::vector<MediaTrack>& tracks, MediaTime duration,
                  const std::function<bool(AudioBuffer)>& sink);

}  // namespace kivo::AudioMixdown
