/*
 * Picks the microphone track of a recording, copies it to a mono work file and measures levels
 * over short windows. The extraction mixes each decoded buffer down and places it on a 48 kHz
 * timeline that begins at the track's start. The file-based level functions then read such a file
 * in blocks through one LevelMeter, and loudness() hands those levels on to dsp::Loudness.
 * ScratchFile supplies a name for the work file and removes it afterwards.
 */
#include "render/AudioExtraction.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/PcmFile.h"
#include "platform/Uuid.h"
#include "platform/media/TrackReader.h"

namespace kivo {

namespace fs = std::filesystem;

namespace {

// Mean squares over windows of a fixed number of samples, fed in pieces.
class LevelMeter {
public:
    // At least one sample per window, so the mean never divides by zero. 48000 Hz and 0.05 s give
    // 2400 samples.
    LevelMeter(int rate, double window) : frames_(std::max<int64_t>(1, int64_t(double(rate) * window))) {}

    void add(const float* samples, int64_t count, int stride) {
        for (int64_t i = 0; i < count; ++i) {
            float v = samples[i * stride];
            sum_ += double(v * v);
            // An unfinished window carries over to the next add(); one still unfinished at take()
            // gives no level. 5000 samples in windows of 2400 give two levels.
            if (++filled_ < frames_) continue;
            double mean = sum_ / double(frames_);
            // Silence would give minus infinity, so the scale stops at -100 dB, which is where a
            // mean of 1e-10 lies. A mean of 0.01 gives -20 dB.
            levels_.push_back(mean >= 1e-10 ? 10 * std::log10(mean) : -100.0);
            sum_ = 0;
            filled_ = 0;
        }
    }

    std::vector<double> take() { return std::move(levels_); }

private:
    int64_t frames_;
    int64_t filled_ = 0;
    double sum_ = 0;
    std::vector<double> levels_;
};

}  // namespace

std::optional<int> AudioExtraction::voiceTrackIndex(const EventLog* log, int trackCount) {
    if (log) {
        const auto& names = log->audioTracks;
        auto mic = std::find(names.begin(), names.end(), "mic");
        // A "mic" entry beyond the file's tracks is passed over, and the single-track rule below
        // still applies.
        if (mic != names.end() && mic - names.begin() < trackCount) return int(mic - names.begin());
    }
    if (trackCount == 1) return 0;
    return std::nullopt;
}

void AudioExtraction::extractBlocking(const MediaTrack& track, const MediaAsset& asset, const fs::path& destination) {
    TrackReader reader(asset.path(), track.trackID);
    PcmFileWriter out(destination, sampleRate, 1);
    // Samples are placed by their time from the track's start, so a gap in
    // the stream stays a gap and the voice stays in step with the picture.
    std::optional<MediaTime> origin;
    if (track.timeRange.isValid()) origin = track.timeRange.start;
    int64_t written = 0;
    std::vector<float> mono, silence;
    while (auto buffer = reader.nextAudio()) {
        int64_t count = buffer->frameCount();
        if (count == 0) continue;
        if (!origin) origin = buffer->time.isValid() ? buffer->time : MediaTime::zero();
        int64_t at = buffer->time.isValid() ? (buffer->time - *origin).convertScale(sampleRate).value : written;
        // Frames that overlap what is written, or lie before the origin, are dropped. With 1000
        // written, a buffer of 1024 frames at 900 loses 100 and adds 924.
        int64_t skip = std::clamp<int64_t>(written - at, 0, count);
        if (at > written + 1) {  // a sample of rounding is no gap
            // Long gaps are written in pieces of at most readFrames: 100000 frames go out as
            // 48000, 48000 and 4000.
            silence.assign(size_t(std::min<int64_t>(at - written, readFrames)), 0.0f);
            while (written < at) {
                int64_t n = std::min<int64_t>(at - written, int64_t(silence.size()));
                out.append(silence.data(), n);
                written += n;
            }
        }
        mono.resize(size_t(count - skip));
        const int channels = buffer->channels;
        for (int64_t i = skip; i < count; ++i) {
            const float* frame = buffer->samples.data() + i * channels;
            float sum = 0;
            for (int c = 0; c < channels; ++c) sum += frame[c];
            mono[size_t(i - skip)] = sum / float(channels);
        }
        out.append(mono.data(), int64_t(mono.size()));
        written += int64_t(mono.size());
    }
    out.close();
}

std::vector<double> AudioExtraction::rmsLevels(const std::vector<float>& samples, int rate, double window) {
    LevelMeter meter(rate, window);
    meter.add(samples.data(), int64_t(samples.size()), 1);
    return meter.take();
}

std::vector<double> AudioExtraction::rmsLevels(const fs::path& file, double window) {
    try {
        PcmFileReader reader(file);
        LevelMeter meter(reader.sampleRate(), window);
        // The samples are interleaved, so stepping by the channel count keeps the meter on the
        // first channel.
        std::vector<float> buffer;
        while (int64_t frames = reader.read(buffer, readFrames)) meter.add(buffer.data(), frames, reader.channels());
        return meter.take();
    } catch (const FileError& error) {
        Log::warning(std::string("no levels: ") + error.what());
        return {};
    }
}

dsp::Loudness AudioExtraction::loudness(const fs::path& file) {
    return dsp::Loudness::measure(rmsLevels(file, levelWindow));
}

int64_t AudioExtraction::readMono(PcmFileReader& reader, std::vector<float>& scratch, float* out, int64_t want) {
    int64_t got = reader.read(scratch, want);
    const int channels = reader.channels();
    for (int64_t i = 0; i < got; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += scratch[size_t(i * channels + c)];
        out[i] = sum / float(channels);
    }
    return got;
}

AudioExtraction::ScratchFile::ScratchFile(const std::string& prefix)
    : path_(fs::temp_directory_path() / (prefix + Uuid::make() + ".caf")) {}

AudioExtraction::ScratchFile::~ScratchFile() {
    // With an error code, remove() reports failure without throwing, as a destructor must.
    std::error_code ignored;
    fs::remove(path_, ignored);
}

}  // namespace kivo
