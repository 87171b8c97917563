/*
 * Turns a recording's microphone track into a cleaned-up voice file and a list of speech regions,
 * and caches both in the project folder. Both jobs look in the cache, take a per-recording lock,
 * look again, then copy the track to a temporary mono file and work from that. Cache entries carry
 * the recording's size and modification time, so a changed recording makes them stale. The
 * clean-up streams the sound through dsp::VoiceChain into a work file that is renamed into place;
 * speech detection compares windowed levels with a threshold. The Task functions run the blocking
 * ones on the pool from workers().
 */
#include "render/AudioProcessing.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/OnWorker.h"
#include "platform/PcmFile.h"
#include "platform/RecorderError.h"
#include "platform/Uuid.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/TrackReader.h"
#include "render/dsp/VoiceChain.h"

namespace kivo::AudioProcessing {

namespace fs = std::filesystem;

namespace {

// Frames per step of the voice chain, about 85 ms at 48 kHz. It also caps the size of the buffers
// handed to the movie writer.
constexpr int64_t kRenderFrames = 4096;
constexpr int64_t kReadFrames = 48000;

// ---- Which recording a cache was made from ---------------------------------

// The recording file as it was when a cache was made. A re-recorded take of
// the same name or a replaced file differs in size or modification time.
struct Source {
    // No real file has this size, so a default Source matches no recording.
    int64_t size = -1;
    int64_t modified = 0;  // file clock ticks
    double duration = 0;   // seconds of the microphone track; informative

    // The duration is left out: of() can't know it and leaves it 0, and the callers fill it in
    // after opening the track.
    bool sameFile(const Source& other) const { return size == other.size && modified == other.modified; }

    static std::optional<Source> of(const fs::path& recording) {
        std::error_code error;
        auto size = fs::file_size(recording, error);
        if (error) return std::nullopt;
        auto time = fs::last_write_time(recording, error);
        if (error) return std::nullopt;
        return Source{int64_t(size), int64_t(time.time_since_epoch().count()), 0};
    }

    Json::Value toJson() const { return {{"size", size}, {"modified", modified}, {"duration", duration}}; }

    // A missing or malformed entry gives nullopt, which madeFrom() treats as a stale cache, so the
    // work is done again rather than failing.
    static std::optional<Source> fromJson(const Json::Value* v) {
        if (!v) return std::nullopt;
        try {
            Json::object(*v, "source");
            return Source{Json::requireInt(*v, "size"), Json::requireInt(*v, "modified"),
                          Json::numberOr(*v, "duration", 0)};
        } catch (const JsonError&) {
            return std::nullopt;
        }
    }
};

bool madeFrom(const std::optional<Source>& stored, const fs::path& recording) {
    // The recording is looked at anew on each call. If it can't be read now, the answer is false
    // even when a stored source exists.
    auto now = Source::of(recording);
    return stored && now && stored->sameFile(*now);
}

// ---- One preparation at a time per recording -------------------------------

// Each recording has one lock per kind of work. Entries stay for the
// process's life: a few bytes per recording opened.
std::mutex& recordingLock(const fs::path& recording, const char* kind) {
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> registry;
    std::error_code error;
    // Different spellings of one path must lead to the same lock. If the path can't be resolved,
    // it is used as given. The kind in the key lets voice and speech work on one recording run
    // side by side.
    fs::path canonical = fs::weakly_canonical(recording, error);
    std::string key = std::string(kind) + ":" + (error ? recording : canonical).string();
    // Held only for the look-up, so a long run on one recording doesn't keep others from getting
    // their locks. Entries are never erased, which keeps the returned reference valid.
    std::lock_guard lock(registryMutex);
    auto& entry = registry[key];
    if (!entry) entry = std::make_unique<std::mutex>();
    return *entry;
}

// Voice work waits on the per-recording lock; its own pool keeps that wait
// away from the threads that decode and draw.
QThreadPool& workers() {
    // The pool is never deleted, since QThreadPool's destructor would wait for tasks still running
    // at exit. At most four jobs run at once; further ones queue.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

// Removes a file when the scope ends, ignoring failures.
struct TemporaryFile {
    fs::path path;
    // Only chooses a name; the file appears when something writes to it. The fresh ID keeps
    // simultaneous runs from sharing a file.
    explicit TemporaryFile(const std::string& prefix)
        : path(fs::temp_directory_path() / (prefix + Uuid::make() + ".caf")) {}
    ~TemporaryFile() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
};

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Collects the entries first, so callers can delete files without changing a folder that is still
// being iterated. A folder that can't be read gives an empty list, and an error midway ends the
// list there.
std::vector<fs::path> folderEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    return entries;
}

// Up to `want` frames of the file as mono (channels averaged); fewer at its end.
int64_t readMono(PcmFileReader& reader, std::vector<float>& scratch, float* out, int64_t want) {
    // scratch receives interleaved frames, while out needs room for want mono samples. Only the
    // first got samples of out are written; process() relies on the rest keeping their silence.
    int64_t got = reader.read(scratch, want);
    const int channels = reader.channels();
    for (int64_t i = 0; i < got; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += scratch[size_t(i * channels + c)];
        out[i] = sum / float(channels);
    }
    return got;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// ---- Levels ----------------------------------------------------------------

// Mean squares over windows of a fixed number of samples, fed in pieces.
class LevelMeter {
public:
    // The window is cut down to whole samples but never below one, which keeps the mean's divisor
    // above zero. At 48000 Hz, 0.05 s is 2400 samples.
    LevelMeter(int rate, double window) : frames_(std::max<int64_t>(1, int64_t(double(rate) * window))) {}

    void add(const float* samples, int64_t count, int stride) {
        for (int64_t i = 0; i < count; ++i) {
            float v = samples[i * stride];
            sum_ += double(v * v);
            // The sum and fill count live across calls, so a window may span two blocks. A last
            // window that never fills gives no level.
            if (++filled_ < frames_) continue;
            double mean = sum_ / double(frames_);
            // Digital silence has no finite logarithm, so means below 1e-10 are reported as -100
            // dB, the value the formula gives at that limit.
            levels_.push_back(mean >= 1e-10 ? 10 * std::log10(mean) : -100.0);
            sum_ = 0;
            filled_ = 0;
        }
    }

    // Moves the levels out, so it is called once, after the last add().
    std::vector<double> take() { return std::move(levels_); }

private:
    int64_t frames_;
    int64_t filled_ = 0;
    double sum_ = 0;
    std::vector<double> levels_;
};

// ---- speech.json -------------------------------------------------------------

struct SpeechFile {
    std::vector<TimeSpan> regions;
    // Absent when the file names no usable source; the regions are then not trusted by
    // speechRegionsBlocking().
    std::optional<Source> source;
};

// Anything unreadable gives nullopt, so the caller detects speech again. A region holding a
// non-number rejects the whole file, whereas one without exactly two numbers, or with its end
// before its start, is only left out.
std::optional<SpeechFile> readSpeechFile(const fs::path& path) {
    auto text = AtomicFile::read(path);
    if (!text) return std::nullopt;
    try {
        Json::Value v = Json::parse(*text);
        Json::object(v, "speech");
        Json::requireInt(v, "version");
        SpeechFile file;
        for (const Json::Value& entry : Json::requireArray(v, "regions")) {
            Json::array(entry, "region");
            for (const Json::Value& n : entry)
                if (!Json::isNumber(n)) throw JsonError("a region holds something else than numbers");
            if (entry.size() != 2) continue;
            double start = Json::toNumber(entry[0], "region"), end = Json::toNumber(entry[1], "region");
            if (end >= start) file.regions.push_back({start, end});
        }
        file.source = Source::fromJson(Json::find(v, "source"));
        return file;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

// A failed write is logged and otherwise ignored: the regions are still returned to the caller,
// and a later call computes them again if no matching cache is found.
void writeSpeechFile(const fs::path& path, const std::vector<TimeSpan>& regions, const Source& source) {
    Json::Value list = Json::Value::array();
    for (const TimeSpan& r : regions) list.push_back(Json::Value::array({r.start, r.end}));
    Json::Value v{{"version", 1}, {"regions", list}, {"source", source.toJson()}};
    try {
        AtomicFile::write(path, Json::compact(v));
    } catch (const std::exception& error) {
        Log::write(std::string("speech regions not cached: ") + error.what());
    }
}

// ---- Voice files ---------------------------------------------------------------

fs::path sourceNote(const fs::path& voice) {
    // Appends to the whole name, so "voice-x.m4a" has the note "voice-x.m4a.json". The note
    // therefore also begins with "voice-", which the clean-up of old files has to allow for.
    return fs::path(voice.string() + ".json");
}

// What a voice file's note says: the recording it was made from (with the
// microphone track's length) and the voice file's own size when it was put
// in place.
struct VoiceNote {
    Source source;
    std::optional<int64_t> voiceBytes;  // absent in notes of older runs
};

std::optional<VoiceNote> readVoiceNote(const fs::path& voice) {
    auto text = AtomicFile::read(sourceNote(voice));
    if (!text) return std::nullopt;
    try {
        Json::Value v = Json::parse(*text);
        // The source's fields sit at the top level of the note, beside "voiceBytes"; in the speech
        // file they are nested under "source".
        auto source = Source::fromJson(&v);
        if (!source) return std::nullopt;
        return VoiceNote{*source, Json::optionalInt(v, "voiceBytes")};
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

bool hasVoiceWork(const VoiceStyle& voice) {
    return voice.enhance || voice.isolate;
}

// The processed voice is as long as the microphone track it came from; an
// AAC file may differ by its last frame.
constexpr double voiceLengthTolerance = 0.1;

// Voice files found whole in this process, by path, size and modification
// time, so each version is opened once rather than at every look-up.
class WholeVoices {
public:
    bool contains(const std::string& identity) {
        std::lock_guard lock(mutex_);
        return identities_.count(identity) > 0;
    }
    void insert(std::string identity) {
        std::lock_guard lock(mutex_);
        identities_.insert(std::move(identity));
    }

private:
    std::mutex mutex_;  // guards identities_
    std::set<std::string> identities_;
};

WholeVoices& wholeVoices() {
    // Initialised once even when several threads arrive together; later access is guarded by the
    // object's own mutex.
    static WholeVoices voices;
    return voices;
}

// Whether the voice file is what its note says was put in place: the same
// size, and a movie that opens with an audio track as long as the
// microphone track it was made from. A damaged file is logged.
bool voiceIsWhole(const fs::path& file, const VoiceNote& note) {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    if (error) return false;
    const auto modified = fs::last_write_time(file, error);
    if (error) return false;
    // Size and modification time are part of the identity, so a voice file replaced under the same
    // name is checked again.
    const std::string identity =
        file.string() + "|" + std::to_string(bytes) + "|" + std::to_string(modified.time_since_epoch().count());
    if (wholeVoices().contains(identity)) return true;

    // Logs the reason and returns false, so each failed check below can return its result
    // directly.
    auto damaged = [&file](const std::string& why) {
        Log::write("cached voice " + file.filename().string() + " is damaged (" + why + "); making it again");
        return false;
    };
    // The cheap size comparison comes before opening the movie. Notes without the size skip it and
    // rely on the length check.
    if (note.voiceBytes && *note.voiceBytes != int64_t(bytes))
        return damaged(std::to_string(bytes) + " bytes, " + std::to_string(*note.voiceBytes) + " expected");
    std::optional<MediaTrack> track;
    try {
        track = MediaAsset::open(file).firstTrack(MediaTrack::Kind::audio);
    } catch (const MediaError& e) {
        return damaged(e.what());
    }
    if (!track) return damaged("no audio track");
    const double seconds = track->timeRange.duration.isValid() ? track->timeRange.duration.seconds() : 0;
    // A note without the track's length only asks for some sound.
    const bool lengthKnown = note.source.duration > 0;
    // With a noted length of 10 s, a track of 10.02 s passes and one of 9.5 s does not. Without a
    // noted length, a track of zero or unknown length fails.
    if (lengthKnown ? std::abs(seconds - note.source.duration) > voiceLengthTolerance : !(seconds > 0))
        return damaged(std::to_string(seconds) + " s long, " + std::to_string(note.source.duration) + " s expected");
    // Only files that passed are remembered; a damaged one is examined again at the next look-up.
    wholeVoices().insert(identity);
    return true;
}

// Runs the cheap checks first: the file exists, its note matches the recording as it is now, and
// only then is the file itself examined. Failing one of them means the voice has to be made again.
std::optional<fs::path> cachedVoice(const fs::path& recording, const VoiceStyle& voice) {
    fs::path file = voiceFile(recording, voice);
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    const auto note = readVoiceNote(file);
    if (!note || !madeFrom(note->source, recording)) return std::nullopt;
    if (!voiceIsWhole(file, *note)) return std::nullopt;
    return file;
}

RecorderError fileFailure(const std::string& what, const std::error_code& error) {
    return RecorderError::writerFailed(what + " (" + error.message() + ")");
}

}  // namespace

// ---- Files -------------------------------------------------------------------

fs::path voiceFile(const fs::path& recording, const VoiceStyle& voice) {
    return ProjectFiles::folder(recording) / ("voice-" + voice.key() + ".m4a");
}

// Looks only, never makes the file. A style with neither enhancement nor isolation has no
// processed voice.
std::optional<fs::path> processedVoice(const fs::path& recording, const VoiceStyle& voice) {
    if (!hasVoiceWork(voice)) return std::nullopt;
    return cachedVoice(recording, voice);
}

// ---- Voice clean-up -------------------------------------------------------

std::optional<int> voiceTrackIndex(const EventLog* log, int trackCount) {
    if (log) {
        const auto& names = log->audioTracks;
        auto mic = std::find(names.begin(), names.end(), "mic");
        // An entry beyond the file's tracks is ignored. With names "system", "mic" and two tracks
        // the result is 1; with one track it falls through and gives 0.
        if (mic != names.end() && mic - names.begin() < trackCount) return int(mic - names.begin());
    }
    if (trackCount == 1) return 0;
    return std::nullopt;
}

std::optional<fs::path> prepareVoiceBlocking(const fs::path& recording, const VoiceStyle& voice, const EventLog* log,
                                             const Progress& progress) {
    if (!hasVoiceWork(voice)) return std::nullopt;
    if (auto cached = cachedVoice(recording, voice)) return cached;

    // Runs for one recording take turns; one that waited for a run of the same
    // style finds its file made.
    std::lock_guard turn(recordingLock(recording, "voice"));
    // Looked up again under the lock, because the run waited for may have made this very file.
    if (auto cached = cachedVoice(recording, voice)) return cached;

    const std::string key = voice.key();
    const fs::path final = voiceFile(recording, voice);
    const fs::path folder = final.parent_path();
    // Read before the work so that a file replaced meanwhile is not mistaken
    // for the one processed.
    std::optional<Source> source = Source::of(recording);

    MediaAsset asset = MediaAsset::open(recording);
    std::vector<MediaTrack> tracks = asset.tracks(MediaTrack::Kind::audio);
    auto index = voiceTrackIndex(log, int(tracks.size()));
    // With several tracks and no usable "mic" entry there is nothing to choose by, so no voice is
    // made. That is not an error.
    if (!index) return std::nullopt;
    const MediaTrack& track = tracks[size_t(*index)];

    auto started = std::chrono::steady_clock::now();
    TemporaryFile extracted("kivo-voice-");
    extractBlocking(track, asset, extracted.path);
    if (progress) progress(0.1);

    // Each run writes its own work file; leftovers of earlier runs for this
    // style go first.
    const std::string workPrefix = ".voice-" + key + "-";
    for (const fs::path& entry : folderEntries(folder)) {
        std::string name = entry.filename().string();
        // The lock is held, so no other voice run for this recording in this process is still
        // writing one of these files.
        if (startsWith(name, workPrefix) || name == "." + final.filename().string()) removeQuietly(entry);
    }
    // In the same folder as the final file, so the rename stays within one file system. The
    // leading dot keeps the name from matching the "voice-" files removed at the end.
    const fs::path work = folder / (workPrefix + Uuid::make().substr(0, 8) + ".m4a");
    // Extraction counts as the first tenth of the progress, and processing fills the rest: half
    // done is reported as 0.55.
    process(extracted.path, work, voice, [&progress](double fraction) {
        if (progress) progress(0.1 + 0.9 * fraction);
    });

    if (source) {
        // The microphone track's length, not the movie's: voiceIsWhole() compares the finished
        // voice with it. Zero stands for unknown.
        source->duration = track.timeRange.duration.isValid() ? track.timeRange.duration.seconds() : 0;
        Json::Value note = source->toJson();
        std::error_code sized;
        // Measured on the finished work file; renaming doesn't change its size, so voiceIsWhole()
        // can compare it with the file in place.
        if (const auto bytes = fs::file_size(work, sized); !sized) note["voiceBytes"] = int64_t(bytes);
        try {
            AtomicFile::write(sourceNote(final), Json::compact(note));
        } catch (const FileError& error) {
            Log::write(std::string("voice source not noted: ") + error.what());
        }
    }
    // A rename replaces the old file in one step: a crash here never leaves
    // the style without its cached voice.
    std::error_code moved;
    fs::rename(work, final, moved);
    if (moved) throw fileFailure("the cleaned-up voice couldn't be put in place", moved);

    const std::string keep = final.filename().string(), keepNote = sourceNote(final).filename().string();
    for (const fs::path& entry : folderEntries(folder)) {
        std::string name = entry.filename().string();
        // Removes the voices of other styles and their notes, so the folder keeps only the style
        // just made. It runs after the rename, when the new voice is already in place.
        if (startsWith(name, "voice-") && name != keep && name != keepNote) removeQuietly(entry);
    }

    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    Log::write("voice processed (" + key + ") in " + std::to_string(seconds.count()) + "s");
    return final;
}

QCoro::Task<std::optional<fs::path>> prepareVoice(fs::path recording, VoiceStyle voice, std::optional<EventLog> log,
                                                  Progress progress) {
    if (!hasVoiceWork(voice)) co_return std::nullopt;
    // The closure owns the copied arguments. The log pointer passed on below points into the
    // closure's own copy and stays valid for the whole blocking call.
    auto work = [recording, voice, log = std::move(log), progress = std::move(progress)] {
        return prepareVoiceBlocking(recording, voice, log ? &*log : nullptr, progress);
    };
    auto running = onWorker(workers(), std::move(work));
    co_return co_await std::move(running);
}

void extractBlocking(const MediaTrack& track, const MediaAsset& asset, const fs::path& destination) {
    TrackReader reader(asset.path(), track.trackID);
    PcmFileWriter out(destination, sampleRate, 1);
    // Samples are placed by their time from the track's start, so a gap in
    // the stream stays a gap and the voice stays in step with the picture.
    std::optional<MediaTime> origin;
    // With the track's own start as origin, sound that begins late is preceded by silence. Without
    // a valid range, the first non-empty buffer sets the origin.
    if (track.timeRange.isValid()) origin = track.timeRange.start;
    int64_t written = 0;
    std::vector<float> mono, silence;
    while (auto buffer = reader.nextAudio()) {
        int64_t count = buffer->frameCount();
        if (count == 0) continue;
        if (!origin) origin = buffer->time.isValid() ? buffer->time : MediaTime::zero();
        // The buffer's position in output frames. A buffer without a valid time simply follows
        // what is already written.
        int64_t at = buffer->time.isValid() ? (buffer->time - *origin).convertScale(sampleRate).value : written;
        // Frames already covered, or from before the origin, are cut off. At position -200 with
        // nothing written, 200 frames go; a buffer covered entirely adds nothing.
        int64_t skip = std::clamp<int64_t>(written - at, 0, count);
        if (at > written + 1) {  // a sample of rounding is no gap
            // The silence buffer is capped at kReadFrames, so a very long gap costs time but not
            // memory: 100000 missing frames are written as 48000, 48000 and 4000.
            silence.assign(size_t(std::min<int64_t>(at - written, kReadFrames)), 0.0f);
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
            // Averaging rather than summing keeps the mix within the range of its channels.
            mono[size_t(i - skip)] = sum / float(channels);
        }
        out.append(mono.data(), int64_t(mono.size()));
        written += int64_t(mono.size());
    }
    out.close();
}

QCoro::Task<> extract(MediaTrack track, MediaAsset asset, fs::path destination) {
    auto work = [track, asset, destination] {
        extractBlocking(track, asset, destination);
        return true;
    };
    auto running = onWorker(workers(), std::move(work));
    co_await std::move(running);
}

std::vector<double> rmsLevels(const std::vector<float>& samples, int rate, double window) {
    LevelMeter meter(rate, window);
    meter.add(samples.data(), int64_t(samples.size()), 1);
    return meter.take();
}

std::vector<double> rmsLevels(const fs::path& file, double window) {
    try {
        PcmFileReader reader(file);
        // One meter serves the whole file, so block borders don't affect the windows. The channel
        // count is passed as its stride, which measures the first channel only.
        LevelMeter meter(reader.sampleRate(), window);
        std::vector<float> buffer;
        while (int64_t frames = reader.read(buffer, kReadFrames)) meter.add(buffer.data(), frames, reader.channels());
        return meter.take();
    } catch (const FileError& error) {
        Log::write(std::string("no levels: ") + error.what());
        return {};
    }
}

// An unreadable file reaches measure() as an empty list of levels, not as an exception.
Loudness loudness(const fs::path& file) {
    return Loudness::measure(rmsLevels(file, levelWindow));
}

void process(const fs::path& input, const fs::path& output, const VoiceStyle& voice, const Progress& progress) {
    PcmFileReader reader(input);
    const int rate = reader.sampleRate();
    // The input has to be a file at the extraction rate; no resampling is done here.
    if (rate != sampleRate) throw RecorderError::writerFailed("audio format");
    // Measuring takes a full pass over the input before the chain is built, and is spared when the
    // style doesn't enhance.
    Loudness measured = voice.enhance ? loudness(input) : Loudness{};
    dsp::VoiceChain chain(rate, voice, measured);
    if (chain.learns()) {
        // A second reader, because learning reads to the end while the main reader must still
        // stand at the first frame.
        PcmFileReader ahead(input);
        std::vector<float> scratch, block(static_cast<size_t>(kReadFrames));
        while (int64_t got = readMono(ahead, scratch, block.data(), kReadFrames)) chain.learn(block.data(), got);
    }
    const int64_t latency = chain.latency();
    // The chain gives its output latency frames late, so that many extra frames are pushed through
    // to get the end of the voice out.
    const int64_t total = reader.frames() + latency;

    MovieWriter writer(MovieWriter::Settings::audioFile(output, 128'000, 1));
    writer.start();
    writer.startSession(MediaTime::zero());

    std::vector<float> in;
    std::vector<float> block;
    int64_t position = 0, written = 0;
    double last = 0;
    while (position < total) {
        int64_t want = std::min(total - position, kRenderFrames);
        // The chain works in place, so the block still holds the previous output and has to be
        // cleared before a read that may fall short.
        block.assign(size_t(want), 0.0f);  // past the input's end: silence to flush the delay
        readMono(reader, in, block.data(), want);
        chain.process(block.data(), want);
        // The chain's first `latency` frames are its delay, not the voice.
        int64_t skip = std::clamp<int64_t>(latency - position, 0, want);
        position += want;
        // A delay longer than one block drops whole blocks. With a latency of 5000, the first 4096
        // frames are skipped, then 904 of the next block, leaving 3192 that start at time 0.
        if (skip < want) {
            AudioBuffer buffer;
            buffer.channels = 1;
            buffer.samples.assign(block.begin() + skip, block.end());
            // Time counts the frames written, not those processed, so the voice starts at zero and
            // ends up as long as the input.
            buffer.time = MediaTime{written, rate};
            written += want - skip;
            if (!writer.appendAudio(0, std::move(buffer)))
                throw RecorderError::writerFailed(writer.error().empty() ? "voice processing failed" : writer.error());
        }
        double fraction = double(position) / double(std::max<int64_t>(total, 1));
        // Reports only after a step of more than two percent, so short blocks don't flood the
        // receiver. The final 1.0 is sent separately once the file is finished.
        if (progress && fraction - last > 0.02) {
            progress(fraction);
            last = fraction;
        }
    }
    // Waits for the file to be finished, since prepareVoiceBlocking() measures and renames it
    // right after this returns.
    writer.finish(MediaTime{written, rate}).get();
    if (progress) progress(1.0);
}

// ---- Speech detection -------------------------------------------------------

std::vector<TimeSpan> detectSpeech(const std::vector<double>& levels, double window) {
    if (levels.empty() || !(window > 0)) return {};
    // The quiet end of the levels stands for the background, and speech must exceed it by 10 dB. A
    // background of -45 gives a threshold of -35; one of -80 gives -50, the lowest threshold
    // allowed.
    const double threshold = std::max(dsp::percentile(levels, 0.15, -100) + 10, -50.0);
    // Window counts, not seconds: a sum of window lengths drifts off the
    // boundary that decides whether a pause splits a region.
    const auto maxGap = int64_t(std::floor(0.5 / window + 1e-9));
    // The small term stops rounding in the division from adding a window; in maxGap it stops one
    // from being lost. Windows of 0.05 s give a minimum of 5 and a maxGap of 10.
    const auto minLength = int64_t(std::ceil(0.25 / window - 1e-9));
    std::vector<TimeSpan> regions;
    bool inside = false;
    int64_t start = 0, end = 0;  // windows: the region is [start, end)
    auto close = [&] {
        // A region shorter than the minimum is dropped as a click rather than speech. Windows 20
        // to 30 at 0.05 s become 1.0 to 1.5 s.
        if (end - start >= minLength) regions.push_back({double(start) * window, double(end) * window});
        inside = false;
    };
    for (int64_t i = 0; i < int64_t(levels.size()); ++i) {
        if (levels[size_t(i)] > threshold) {
            if (!inside) {
                inside = true;
                start = i;
            }
            // Moves only on loud windows, so the pause that closes a region isn't counted in its
            // length.
            end = i + 1;
        } else if (inside && i - end > maxGap) {
            close();
        }
    }
    // Sound that lasts until the last window has no pause after it to close its region.
    if (inside) close();
    return regions;
}

std::vector<TimeSpan> speechRegionsBlocking(const fs::path& recording, const EventLog* log) {
    const fs::path cache = ProjectFiles::folder(recording) / ProjectFiles::speechFile;
    auto cached = [&]() -> std::optional<std::vector<TimeSpan>> {
        auto file = readSpeechFile(cache);
        if (file && madeFrom(file->source, recording)) return file->regions;
        return std::nullopt;
    };
    if (auto regions = cached()) return *regions;
    std::lock_guard turn(recordingLock(recording, "speech"));
    if (auto regions = cached()) return *regions;

    // Taken before the track is read, so a recording replaced during detection doesn't match the
    // cached regions.
    std::optional<Source> source = Source::of(recording);
    try {
        MediaAsset asset = MediaAsset::open(recording);
        std::vector<MediaTrack> tracks = asset.tracks(MediaTrack::Kind::audio);
        auto index = voiceTrackIndex(log, int(tracks.size()));
        if (!index) return {};
        const MediaTrack& track = tracks[size_t(*index)];
        double offset = track.timeRange.isValid() ? track.timeRange.start.seconds() : 0;
        // A start time that isn't finite would spoil every region, so it counts as zero.
        if (!std::isfinite(offset)) offset = 0;

        TemporaryFile extracted("kivo-speech-");
        extractBlocking(track, asset, extracted.path);
        std::vector<TimeSpan> regions = detectSpeech(rmsLevels(extracted.path, levelWindow), levelWindow);
        // The extracted file starts at the track's start, so the regions are moved back to the
        // recording's time. With a track starting at 1.5 s, 2 to 3 s becomes 3.5 to 4.5 s.
        for (TimeSpan& r : regions) {
            r.start += offset;
            r.end += offset;
        }
        if (source) {
            source->duration = track.timeRange.duration.isValid() ? track.timeRange.duration.seconds() : 0;
            writeSpeechFile(cache, regions, *source);
        }
        return regions;
    } catch (const std::exception& error) {
        // A failure looks like a recording without speech to the caller. Nothing is cached on this
        // path, so the next call tries again.
        Log::write(std::string("speech detection failed: ") + error.what());
        return {};
    }
}

QCoro::Task<std::vector<TimeSpan>> speechRegions(fs::path recording, std::optional<EventLog> log) {
    auto work = [recording, log = std::move(log)] { return speechRegionsBlocking(recording, log ? &*log : nullptr); };
    auto running = onWorker(workers(), std::move(work));
    co_return co_await std::move(running);
}

}  // namespace kivo::AudioProcessing
