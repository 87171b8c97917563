#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "model/EventLog.h"
#include "model/TimeSpan.h"
#include "model/VoiceStyle.h"
#include "platform/media/MediaAsset.h"
#include "render/dsp/Loudness.h"

// The sound side of an edit: the cleaned-up voice of a recording (cached in
// its project folder, one file per voice style) and the stretches in which
// somebody speaks (cached as speech.json), with the small audio operations
// they share. Both caches remember the recording they were made from and are
// made again when it changed.
//
// The coroutines run their work on worker threads and resume on the caller's
// thread; the *Blocking forms are for workers and queues, never the main
// thread. Preparations for one recording never overlap: a second one waits
// for the first, and one for the same style then finds its file made.
namespace kivo::AudioProcessing {

// A fraction 0...1; called on a worker thread.
using Progress = std::function<void(double fraction)>;

using Loudness = dsp::Loudness;

// Extracted and intermediate audio: 32-bit float mono at this rate.
inline constexpr int sampleRate = 48000;
// Window of the level measurements in seconds.
inline constexpr double levelWindow = 0.05;

// ---- Files -------------------------------------------------------------------

// "voice-" + key + ".m4a" in the recording's project folder.
std::filesystem::path voiceFile(const std::filesystem::path& recording, const VoiceStyle& voice);

// The cached voice when enhancement or isolation is on, its file exists and
// it was made from the recording as it is now; otherwise nothing. Creates
// nothing; any thread.
std::optional<std::filesystem::path> processedVoice(const std::filesystem::path& recording, const VoiceStyle& voice);

// ---- Voice clean-up -------------------------------------------------------

// The cleaned-up voice for the style, made first when needed. Nothing when
// neither option is on or no microphone track can be chosen. Throws
// MediaError or RecorderError (what() is the user's sentence).
QCoro::Task<std::optional<std::filesystem::path>> prepareVoice(std::filesystem::path recording, VoiceStyle voice,
                                                               std::optional<EventLog> log, Progress progress = {});
std::optional<std::filesystem::path> prepareVoiceBlocking(const std::filesystem::path& recording,
                                                          const VoiceStyle& voice, const EventLog* log,
                                                          const Progress& progress = {});

// The microphone among the recording's audio tracks (index in file order):
// the log's "mic" entry when it lies within the tracks, else the only track.
std::optional<int> voiceTrackIndex(const EventLog* log, int trackCount);

// Writes one audio track of the asset to `destination` as 48 kHz float mono
// in a CAF file. Throws.
QCoro::Task<> extract(MediaTrack track, MediaAsset asset, std::filesystem::path destination);
void extractBlocking(const MediaTrack& track, const MediaAsset& asset, const std::filesystem::path& destination);

// Levels in dB of every full window of the file's first channel; empty when
// the file cannot be read.
std::vector<double> rmsLevels(const std::filesystem::path& file, double window);
// The same over samples in memory.
std::vector<double> rmsLevels(const std::vector<float>& samples, int rate, double window);

// The equaliser gain and background level measured over short windows.
Loudness loudness(const std::filesystem::path& file);

// Renders a file made by extract() through the clean-up chain of the style
// into an AAC mono file of exactly the input's length. Throws.
void process(const std::filesystem::path& input, const std::filesystem::path& output, const VoiceStyle& voice,
             const Progress& progress = {});

// ---- Speech detection -------------------------------------------------------

// Stretches of speech on the microphone track, in recording seconds; never
// throws (an unreadable recording gives no regions).
QCoro::Task<std::vector<TimeSpan>> speechRegions(std::filesystem::path recording, std::optional<EventLog> log);
std::vector<TimeSpan> speechRegionsBlocking(const std::filesystem::path& recording, const EventLog* log);

// Regions in seconds from the start of the measured audio, found in levels
// of `window` seconds each.
std::vector<TimeSpan> detectSpeech(const std::vector<double>& levels, double window);

}  // namespace kivo::AudioProcessing
