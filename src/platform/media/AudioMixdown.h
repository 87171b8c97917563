#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>

namespace kivo::AudioMixdown {

// Mixes every audio track of a movie into one M4A file: AAC, 48 kHz stereo,
// 128 kbit/s, samples at their movie times. The destination is removed first.
// Throws RecorderError::writerFailed ("the recording has no audio" when the
// movie has none, the destination then untouched) or the MediaError of
// opening the movie. Runs on a worker thread and resumes on the caller's.
QCoro::Task<> mixAudio(std::filesystem::path movie, std::filesystem::path destination);

// The same, blocking; for workers and queues only.
void mixAudioBlocking(const std::filesystem::path& movie, const std::filesystem::path& destination);

}  // namespace kivo::AudioMixdown
