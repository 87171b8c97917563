#include "render/VoiceCache.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/OnWorker.h"
#include "platform/PcmFile.h"
#include "platform/RecorderError.h"
#include "platform/SerialQueue.h"
#include "platform/Uuid.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/TrackReader.h"
#include "render/AudioExtraction.h"
#include "render/RecordingLocks.h"
#include "render/RecordingStamp.h"
#include "render/dsp/VoiceChain.h"

namespace kivo {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kRenderFrames = 4096;

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

std::vector<fs::path> folderEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    return entries;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

fs::path sourceNote(const fs::path& voice) {
    return fs::path(voice.string() + ".json");
}

// What a voice file's note says: the recording it was made from (with the
// microphone track's length) and the voice file's own size when it was put
// in place.
struct VoiceNote {
    RecordingStamp source;
    std::optional<int64_t> voiceBytes;  // absent in notes of older runs
};

std::optional<VoiceNote> readVoiceNote(const fs::path& voice) {
    auto text = AtomicFile::read(sourceNote(voice));
    if (!text) return std::nullopt;
    try {
        Json::Value v = Json::parse(*text);
        auto source = RecordingStamp::fromJson(&v);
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
    static WholeVoices voices;
    return voices;
}

// Voice files that decoded to their end in this process.
WholeVoices& decodedVoices() {
    static WholeVoices voices;
    return voices;
}

// A version of a file: its path, size and modification time.
std::optional<std::string> identityOf(const fs::path& file) {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    if (error) return std::nullopt;
    const auto modified = fs::last_write_time(file, error);
    if (error) return std::nullopt;
    return file.string() + "|" + std::to_string(bytes) + "|" + std::to_string(modified.time_since_epoch().count());
}

// Whether all the sound a voice file's index lists decodes: damaged bytes
// within it open fine but cost their samples (or end the reading), which an
// export would carry as gaps or fail on.
bool decodesWhole(const fs::path& file) {
    const auto identity = identityOf(file);
    if (!identity) return false;
    if (decodedVoices().contains(*identity)) return true;
    try {
        const std::optional<MediaTrack> track = MediaAsset::open(file).firstTrack(MediaTrack::Kind::audio);
        if (!track || !track->timeRange.duration.isValid()) return false;
        TrackReader reader(file, track->trackID);
        int64_t frames = 0;
        int rate = 0;
        while (auto buffer = reader.nextAudio()) {
            frames += buffer->frameCount();
            rate = buffer->sampleRateHz;
        }
        if (reader.endedEarly() || rate <= 0) return false;
        if (std::abs(double(frames) / rate - track->timeRange.duration.seconds()) > voiceLengthTolerance) return false;
    } catch (const std::exception&) {
        return false;
    }
    decodedVoices().insert(*identity);
    return true;
}

bool names(const std::exception_ptr& error, const fs::path& file) {
    return whatOf(error).find(file.filename().string()) != std::string::npos;
}

// Whether the voice file is what its note says was put in place: the same
// size, and a movie that opens with an audio track as long as the
// microphone track it was made from. A damaged file is logged.
bool voiceIsWhole(const fs::path& file, const VoiceNote& note) {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    if (error) return false;
    const auto identity = identityOf(file);
    if (!identity) return false;
    if (wholeVoices().contains(*identity)) return true;

    auto damaged = [&file](const std::string& why) {
        Log::warning("cached voice " + file.filename().string() + " is damaged (" + why + "); making it again");
        return false;
    };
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
    if (lengthKnown ? std::abs(seconds - note.source.duration) > voiceLengthTolerance : !(seconds > 0))
        return damaged(std::to_string(seconds) + " s long, " + std::to_string(note.source.duration) + " s expected");
    wholeVoices().insert(*identity);
    return true;
}

std::optional<fs::path> cachedVoice(const fs::path& recording, const VoiceStyle& voice) {
    fs::path file = VoiceCache::voiceFile(recording, voice);
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    const auto note = readVoiceNote(file);
    if (!note || !RecordingStamp::matches(note->source, recording)) return std::nullopt;
    if (!voiceIsWhole(file, *note)) return std::nullopt;
    return file;
}

RecorderError fileFailure(const std::string& what, const std::error_code& error) {
    return RecorderError::writerFailed(what + " (" + error.message() + ")");
}

}  // namespace

fs::path VoiceCache::voiceFile(const fs::path& recording, const VoiceStyle& voice) {
    return ProjectFiles::folder(recording) / ("voice-" + voice.key() + ".m4a");
}

std::optional<fs::path> VoiceCache::processedVoice(const fs::path& recording, const VoiceStyle& voice) {
    if (!hasVoiceWork(voice)) return std::nullopt;
    return cachedVoice(recording, voice);
}

std::optional<fs::path> VoiceCache::prepareVoiceBlocking(const fs::path& recording, const VoiceStyle& voice,
                                                         const EventLog* log, const Progress& progress) {
    if (!hasVoiceWork(voice)) return std::nullopt;
    if (auto cached = cachedVoice(recording, voice)) return cached;

    // Runs for one recording take turns; one that waited for a run of the same
    // style finds its file made.
    std::lock_guard turn(RecordingLocks::of(recording, "voice"));
    if (auto cached = cachedVoice(recording, voice)) return cached;

    const std::string key = voice.key();
    const fs::path final = voiceFile(recording, voice);
    const fs::path folder = final.parent_path();
    // Read before the work so that a file replaced meanwhile is not mistaken
    // for the one processed.
    std::optional<RecordingStamp> source = RecordingStamp::of(recording);

    MediaAsset asset = MediaAsset::open(recording);
    std::vector<MediaTrack> tracks = asset.tracks(MediaTrack::Kind::audio);
    auto index = AudioExtraction::voiceTrackIndex(log, int(tracks.size()));
    if (!index) return std::nullopt;
    const MediaTrack& track = tracks[size_t(*index)];

    auto started = std::chrono::steady_clock::now();
    AudioExtraction::ScratchFile extracted("kivo-voice-");
    AudioExtraction::extractBlocking(track, asset, extracted.path());
    if (progress) progress(0.1);

    // A movie copied into the library has no project folder until something
    // is written for it.
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) throw fileFailure("the cleaned-up voice couldn't be written", made);

    // Each run writes its own work file; leftovers of earlier runs for this
    // style go first.
    const std::string workPrefix = ".voice-" + key + "-";
    for (const fs::path& entry : folderEntries(folder)) {
        std::string name = entry.filename().string();
        if (startsWith(name, workPrefix) || name == "." + final.filename().string()) removeQuietly(entry);
    }
    const fs::path work = folder / (workPrefix + Uuid::make().substr(0, 8) + ".m4a");
    process(extracted.path(), work, voice, [&progress](double fraction) {
        if (progress) progress(0.1 + 0.9 * fraction);
    });

    if (source) {
        source->duration = track.timeRange.duration.isValid() ? track.timeRange.duration.seconds() : 0;
        Json::Value note = source->toJson();
        std::error_code sized;
        if (const auto bytes = fs::file_size(work, sized); !sized) note["voiceBytes"] = int64_t(bytes);
        try {
            AtomicFile::write(sourceNote(final), Json::compact(note));
        } catch (const FileError& error) {
            Log::warning(std::string("voice source not noted: ") + error.what());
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
        if (startsWith(name, "voice-") && name != keep && name != keepNote) removeQuietly(entry);
    }

    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    Log::info("voice processed (" + key + ") in " + std::to_string(seconds.count()) + "s");
    return final;
}

void VoiceCache::whileReading(const fs::path& recording, const VoiceStyle& voice, const EventLog* log,
                              const std::function<void()>& read) {
    std::optional<fs::path> file = processedVoice(recording, voice);
    bool madeAgain = false;
    auto makeAgain = [&](const std::string& why) {
        Log::warning("cached voice " + file->filename().string() + " " + why + "; making it again");
        {
            // Not while a preparation of this recording writes it.
            std::lock_guard turn(RecordingLocks::of(recording, "voice"));
            removeQuietly(*file);
            removeQuietly(sourceNote(*file));
        }
        madeAgain = true;
        file = prepareVoiceBlocking(recording, voice, log);
    };
    if (file && !decodesWhole(*file)) makeAgain("doesn't decode to its end");

    std::exception_ptr failure;
    try {
        read();
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (file && !madeAgain && (names(failure, *file) || !decodesWhole(*file))) {
        makeAgain("couldn't be read (" + whatOf(failure) + ")");
        try {
            read();
            return;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (names(failure, voiceFile(recording, voice))) {
        Log::warning("cached voice of " + recording.filename().string() + " couldn't be read: " + whatOf(failure));
        throw RecorderError::writerFailed("the cleaned-up voice couldn't be read");
    }
    std::rethrow_exception(failure);
}

QCoro::Task<std::optional<fs::path>> VoiceCache::prepareVoice(fs::path recording, VoiceStyle voice,
                                                              std::optional<EventLog> log, Progress progress) {
    if (!hasVoiceWork(voice)) co_return std::nullopt;
    // A thread of its own: the preparation may wait for another one of the
    // same recording, and must not hold up the pool that decodes and draws.
    auto worker = std::make_unique<SerialQueue>("kivo.voice");
    // A named awaiter: GCC 12 destroys a temporary one twice.
    auto job = worker->run([recording, voice, log = std::move(log), progress = std::move(progress)] {
        return prepareVoiceBlocking(recording, voice, log ? &*log : nullptr, progress);
    });
    std::optional<fs::path> file = co_await job;
    co_return file;
}

void VoiceCache::process(const fs::path& input, const fs::path& output, const VoiceStyle& voice,
                         const Progress& progress) {
    PcmFileReader reader(input);
    const int rate = reader.sampleRate();
    if (rate != AudioExtraction::sampleRate) throw RecorderError::writerFailed("audio format");
    dsp::Loudness measured = voice.enhance ? AudioExtraction::loudness(input) : dsp::Loudness{};
    dsp::VoiceChain chain(rate, voice, measured);
    const int64_t readFrames = AudioExtraction::readFrames;
    if (chain.learns()) {
        PcmFileReader ahead(input);
        std::vector<float> scratch, block(static_cast<size_t>(readFrames));
        while (int64_t got = AudioExtraction::readMono(ahead, scratch, block.data(), readFrames))
            chain.learn(block.data(), got);
    }
    const int64_t latency = chain.latency();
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
        block.assign(size_t(want), 0.0f);  // past the input's end: silence to flush the delay
        AudioExtraction::readMono(reader, in, block.data(), want);
        chain.process(block.data(), want);
        // The chain's first `latency` frames are its delay, not the voice.
        int64_t skip = std::clamp<int64_t>(latency - position, 0, want);
        position += want;
        if (skip < want) {
            AudioBuffer buffer;
            buffer.channels = 1;
            buffer.samples.assign(block.begin() + skip, block.end());
            buffer.time = MediaTime{written, rate};
            written += want - skip;
            if (!writer.appendAudio(0, std::move(buffer)))
                throw RecorderError::writerFailed(writer.error().empty() ? "voice processing failed" : writer.error());
        }
        double fraction = double(position) / double(std::max<int64_t>(total, 1));
        if (progress && fraction - last > 0.02) {
            progress(fraction);
            last = fraction;
        }
    }
    writer.finish(MediaTime{written, rate}).get();
    if (progress) progress(1.0);
}

}  // namespace kivo
