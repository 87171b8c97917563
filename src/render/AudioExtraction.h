#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/EventLog.h"
#include "platform/media/MediaAsset.h"
#include "render/dsp/Loudness.h"

namespace kivo {

class PcmFileReader;

// The microphone's sound as the voice clean-up and speech detection read it:
// which of a recording's tracks it is, that track copied out of the movie as
// float mono, and levels over short windows. Blocking; any thread but the
// main one.
class AudioExtraction {
public:
    AudioExtraction() = delete;

    // Extracted and intermediate audio: 32-bit float mono at this rate.
    static constexpr int sampleRate = 48000;
    // Window of the level measurements in seconds.
    static constexpr double levelWindow = 0.05;

    // The microphone among the recording's audio tracks (index in file
    // order): the log's "mic" entry when it lies within the tracks, else the
    // only track.
    static std::optional<int> voiceTrackIndex(const EventLog* log, int trackCount);

    // Writes one audio track of the asset to `destination` as 48 kHz float
    // mono in a CAF file. Throws.
    static void extractBlocking(const MediaTrack& track, const MediaAsset& asset,
                                const std::filesystem::path& destination);

    // Levels in dB of every full window of the file's first channel; empty
    // when the file cannot be read.
    static std::vector<double> rmsLevels(const std::filesystem::path& file, double window);
    // The same over samples in memory.
    static std::vector<double> rmsLevels(const std::vector<float>& samples, int rate, double window);

    // The equaliser gain and background level measured over short windows.
    static dsp::Loudness loudness(const std::filesystem::path& file);

    // Up to `want` frames of the file as mono (channels averaged) into `out`;
    // fewer at its end. `scratch` is the caller's buffer for the raw frames.
    static int64_t readMono(PcmFileReader& reader, std::vector<float>& scratch, float* out, int64_t want);

    // Frames read from a work file at a time.
    static constexpr int64_t readFrames = 48000;

    // A work file for extracted audio in the temporary folder, "<prefix><ID>.caf";
    // removed when it goes, whatever happened.
    class ScratchFile {
    public:
        explicit ScratchFile(const std::string& prefix);
        ~ScratchFile();
        ScratchFile(const ScratchFile&) = delete;
        ScratchFile& operator=(const ScratchFile&) = delete;

        const std::filesystem::path& path() const { return path_; }

    private:
        std::filesystem::path path_;
    };
};

}  // namespace kivo
