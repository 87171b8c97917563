/*
 * Assembles an edited recording: the kept segments of screen, camera and audio laid end to end at
 * their speeds, with music over them, plus the picture instructions and volumes. makeBlocking()
 * adds the tracks first, then inserts and scales one segment at a time while a cursor carries the
 * output time; the final cursor is the length that the music and the picture span. The screen is
 * required and its errors reach the caller, whereas camera, voice and music that cannot be opened
 * or inserted are logged and left out. make() passes the same work to onWorker().
 */
#include "render/EditorComposition.h"
#include "platform/ScopedLog.h"

#include <cmath>
#include <exception>

#include "model/ProjectFiles.h"
#include "platform/Log.h"
#include "platform/OnWorker.h"
#include "platform/RecorderError.h"
#include "render/AudioExtraction.h"
#include "render/EditorCompositor.h"
#include "render/RenderSettings.h"
#include "render/SpeechDetection.h"
#include "render/VoiceCache.h"

namespace kivo {

namespace {
constexpr LogScope compositionLog("editor");
}  // namespace

namespace {

constexpr int32_t kEditScale = 600;  // segment and envelope times

// Rounds to 1/600 s, a step that frame boundaries at 24, 25, 30 and 60 fps fall on exactly: 1.25 s
// becomes 750/600.
MediaTime editTime(double seconds) {
    return MediaTime::fromSeconds(seconds, kEditScale);
}

// Where one recording audio track's pieces come from: the track itself, or
// the cleaned-up voice standing in for the microphone.
struct Placement {
    int track = 0;  // composition track
    std::filesystem::path source;
    int sourceTrackID = 0;
    TimeRange range;   // recording time the source covers
    MediaTime offset;  // subtracted from a recording time to get the source's time
};

struct Source {
    std::filesystem::path path;
    MediaTrack track;
};

// The first track of a kind in a movie; nothing when it cannot be read or has none.
std::optional<Source> firstTrack(const std::filesystem::path& movie, MediaTrack::Kind kind) {
    // An exception becomes a warning and an empty result, so a damaged optional file costs its own
    // track and not the whole edit.
    try {
        auto track = MediaAsset::open(movie).firstTrack(kind);
        if (track) return Source{movie, *track};
    } catch (const std::exception& e) {
        compositionLog.warning(movie.filename().string() + " not used: " + e.what());
    }
    return std::nullopt;
}

// A time multiplied by a float, rounded in its own timescale.
MediaTime multiplied(MediaTime t, double factor) {
    // 1500/600 times 2/3 gives 1000/600: only the value changes, so the result stays on the same
    // time grid as its input.
    return MediaTime{int64_t(std::llround(double(t.value) * factor)), t.timescale};
}

// The camera sidecar of a recording's folder, when it holds a picture.
std::optional<Source> cameraSidecar(const std::filesystem::path& folder) {
    std::filesystem::path cameraPath = folder / ProjectFiles::cameraFile;
    std::error_code exists;
    // With the error code, a failed check counts as a missing file instead of throwing.
    if (!std::filesystem::exists(cameraPath, exists)) return std::nullopt;
    std::optional<Source> camera = firstTrack(cameraPath, MediaTrack::Kind::video);
    if (camera && !(camera->track.timeRange.isValid() && camera->track.timeRange.duration > MediaTime::zero()))
        camera.reset();
    return camera;
}

// One composition track per recorded audio track, the cleaned-up voice in
// place of the microphone.
std::vector<Placement> audioPlacements(Composition& c, const std::filesystem::path& recording,
                                       const std::vector<MediaTrack>& audioTracks, const EditProject& project,
                                       const EventLog* log) {
    std::optional<int> voiceIndex = AudioExtraction::voiceTrackIndex(log, int(audioTracks.size()));
    std::optional<Source> voice;
    if (voiceIndex) {
        // When there is no processed file, or it cannot be read, voice stays empty and the
        // recorded microphone track is used below.
        if (auto file = VoiceCache::processedVoice(recording, project.voice))
            voice = firstTrack(*file, MediaTrack::Kind::audio);
    }
    std::vector<Placement> placements;
    for (size_t i = 0; i < audioTracks.size(); ++i) {
        const MediaTrack& track = audioTracks[i];
        // Every recorded track gets a placement, in recording order; trackVolumes() relies on this
        // when it matches names by index.
        int id = c.addTrack(MediaTrack::Kind::audio).trackID();
        TimeRange r = track.timeRange;
        if (voiceIndex && size_t(*voiceIndex) == i && voice && voice->track.timeRange.isValid()) {
            // The voice file's own time begins at 0 where the microphone track begins at r.start,
            // so that start is the offset: with a microphone starting at 0.5 s, recording time 2 s
            // is read at 1.5 s in the file. The length is the voice file's, which may differ from
            // the microphone's.
            placements.push_back(
                {id, voice->path, voice->track.trackID, TimeRange(r.start, voice->track.timeRange.duration), r.start});
        } else {
            // The recording's own tracks are read at recording times, so nothing is subtracted.
            placements.push_back({id, recording, track.trackID, r, MediaTime::zero()});
        }
    }
    return placements;
}

// The music on a track of its own over the whole output, looped when asked,
// with its volume envelope (ducked under speech when asked). Laid after the
// speed changes, so it is never sped up. Nothing when there is no usable song.
std::optional<AudioMixInputParameters> layMusic(Composition& c, const std::filesystem::path& recording,
                                                const std::filesystem::path& folder, const EditProject& project,
                                                const EventLog* log, MediaTime length) {
    if (!project.music) return std::nullopt;
    const MusicTrack& music = *project.music;
    std::filesystem::path file = folder / music.file;
    std::optional<Source> song;
    std::error_code exists;
    if (std::filesystem::exists(file, exists)) song = firstTrack(file, MediaTrack::Kind::audio);
    // The song must be longer than half a second. The loop below advances by its duration, so this
    // also guarantees progress and limits the number of pieces.
    if (!song || !song->track.timeRange.isValid() || !(song->track.timeRange.duration > MediaTime{1, 2}))
        return std::nullopt;
    const TimeRange songRange = song->track.timeRange;
    int id = c.addTrack(MediaTrack::Kind::audio).trackID();
    if (length > MediaTime::zero()) {
        MediaTime at = MediaTime::zero();
        do {
            // The last piece is cut to what remains: a looped 60 s song under 150 s of output is
            // laid as 60, 60 and 30 s. Without looping, the first piece is the only one.
            MediaTime piece = min(length - at, songRange.duration);
            try {
                c.track(id)->insert(song->path, song->track.trackID, TimeRange(songRange.start, piece), at);
            } catch (const std::exception& e) {
                compositionLog.warning(std::string("music piece left out: ") + e.what());
            }
            // Moves on even after a failed insert, which leaves a silent gap rather than repeating
            // the same attempt forever.
            at += piece;
        } while (music.loop && at < length);
    }
    std::vector<TimeSpan> speech;
    // Speech is detected in the recording but the envelope runs on output time, so the regions are
    // mapped through the edit first. Detection is skipped when ducking is off.
    if (music.duck) speech = project.outputRegions(SpeechDetection::speechRegionsBlocking(recording, log));
    std::vector<MusicTrack::Keyframe> envelope = music.envelope(length.seconds(), speech);
    AudioMixInputParameters parameters(id);
    parameters.setVolume(float(envelope.empty() ? music.volume : envelope.front().volume), MediaTime::zero());
    for (size_t k = 1; k < envelope.size(); ++k) {
        const auto& a = envelope[k - 1];
        const auto& b = envelope[k];
        // Two keyframes at the same time leave no room for a ramp. The pair is skipped, and the
        // next ramp starts from the later keyframe's volume, which makes a jump.
        if (!(b.t > a.t)) continue;
        parameters.setVolumeRamp(float(a.volume), float(b.volume),
                                 TimeRange::fromStartEnd(editTime(a.t), editTime(b.t)));
    }
    return parameters;
}

// The recording's tracks at the volumes of their logged names (the
// microphone's, the system audio's).
std::vector<AudioMixInputParameters> trackVolumes(const std::vector<Placement>& placements, const EditProject& project,
                                                  const EventLog* log) {
    // Gives the reference below something to bind to when there is no log; it has to live as long
    // as names does.
    const std::vector<std::string> noNames;
    const std::vector<std::string>& names = log ? log->audioTracks : noNames;
    std::vector<AudioMixInputParameters> volumes;
    for (size_t p = 0; p < placements.size(); ++p) {
        // Full volume holds for a track that has no logged name or one other than the two below.
        double volume = 1.0;
        if (p < names.size() && names[p] == "mic") volume = project.micVolume;
        if (p < names.size() && names[p] == "system") volume = project.systemVolume;
        AudioMixInputParameters parameters(placements[p].track);
        parameters.setVolume(float(volume), MediaTime::zero());
        volumes.push_back(std::move(parameters));
    }
    return volumes;
}

}  // namespace

EditorComposition EditorComposition::makeBlocking(const std::filesystem::path& recording, const EditProject& project,
                                                  const EventLog* log, std::shared_ptr<RenderSettings> settings,
                                                  int fps) {
    if (fps <= 0 || !settings) throw RecorderError::writerFailed("couldn't build the edit");
    // The speed is a divisor further down. The negated comparison rejects 0, negative values and
    // not-a-number; infinity needs its own test, as it would shrink a segment to nothing.
    for (const EditProject::Segment& segment : project.segments)
        if (!(segment.speed > 0) || !std::isfinite(segment.speed))
            throw RecorderError::writerFailed("couldn't build the edit");

    // The recording and its camera sidecar.
    MediaAsset asset = MediaAsset::open(recording);
    auto screenSource = asset.firstTrack(MediaTrack::Kind::video);
    if (!screenSource) throw RecorderError::writerFailed("the recording has no video");
    std::vector<MediaTrack> audioTracks = asset.tracks(MediaTrack::Kind::audio);
    const TimeRange videoRange = screenSource->timeRange;
    const std::filesystem::path folder = ProjectFiles::folder(recording);
    const std::optional<Source> camera = cameraSidecar(folder);

    EditorComposition out;
    Composition& c = out.composition;
    const int screenTrack = c.addTrack(MediaTrack::Kind::video).trackID();
    std::optional<int> cameraTrack;
    if (camera) cameraTrack = c.addTrack(MediaTrack::Kind::video).trackID();
    const std::vector<Placement> placements = audioPlacements(c, recording, audioTracks, project, log);

    // The segments, one after another with no gap, each at its speed.
    MediaTime cursor = MediaTime::zero();
    for (const EditProject::Segment& segment : project.segments) {
        // Trimmed to the time the video covers. A segment wholly outside it is skipped and takes
        // no output time, so the next one closes up.
        TimeRange clip =
            TimeRange::fromStartEnd(editTime(segment.start), editTime(segment.end)).intersection(videoRange);
        if (!clip.isValid() || clip.duration <= MediaTime::zero()) continue;
        c.track(screenTrack)->insert(recording, screenSource->trackID, clip, cursor);
        if (cameraTrack) {
            // The camera may cover only part of the clip and keeps its delay: for a clip from 10 s
            // and a camera starting at 12 s, the piece lands 2 s after the cursor. The audio
            // pieces below are placed the same way.
            TimeRange part = clip.intersection(camera->track.timeRange);
            if (part.isValid() && part.duration > MediaTime::zero()) {
                try {
                    c.track(*cameraTrack)
                        ->insert(camera->path, camera->track.trackID, part, cursor + (part.start - clip.start));
                } catch (const std::exception& e) {
                    compositionLog.warning(std::string("camera track not added: ") + e.what());
                }
            }
        }
        for (const Placement& p : placements) {
            TimeRange part = clip.intersection(p.range);
            if (!part.isValid() || part.duration <= MediaTime::zero()) continue;
            try {
                c.track(p.track)->insert(p.source, p.sourceTrackID, TimeRange(part.start - p.offset, part.duration),
                                         cursor + (part.start - clip.start));
            } catch (const std::exception& e) {
                compositionLog.warning(std::string("audio piece left out: ") + e.what());
            }
        }
        if (segment.speed == 1.0) {
            cursor += clip.duration;
            continue;
        }
        // The pieces go in at normal speed and are then stretched together, so delays inside the
        // segment scale too. A 6 s clip at speed 2 becomes 3 s. This has to happen before the next
        // segment is inserted, because that one starts at the scaled end.
        MediaTime scaled = multiplied(clip.duration, 1.0 / segment.speed);
        TimeRange range(cursor, clip.duration);
        c.track(screenTrack)->scale(range, scaled);
        // Each track is scaled over the same range, even one that received no piece in this
        // segment, to keep them aligned for the segments that follow.
        if (cameraTrack) c.track(*cameraTrack)->scale(range, scaled);
        for (const Placement& p : placements) c.track(p.track)->scale(range, scaled);
        cursor += scaled;
    }
    const MediaTime length = cursor;

    std::optional<AudioMixInputParameters> musicParameters = layMusic(c, recording, folder, project, log, length);

    // The picture, drawn by the editor's compositor at the canvas size.
    VideoComposition& video = out.videoComposition;
    // Must be read before settings is moved into the instruction below. The size is fixed here
    // from this one snapshot, and is 0 by 0 when there is none.
    std::shared_ptr<const RenderSnapshot> snapshot = settings->current();
    video.renderWidth = snapshot ? int(snapshot->canvas.width()) : 0;
    video.renderHeight = snapshot ? int(snapshot->canvas.height()) : 0;
    video.frameDuration = MediaTime{1, fps};
    video.sourceTrackIDForFrameTiming = 0;
    // A single instruction covers the whole output; cameraTrack is empty when there is no usable
    // camera file.
    video.instructions = {std::make_shared<EditorInstruction>(TimeRange(MediaTime::zero(), length), screenTrack,
                                                              cameraTrack, std::move(settings))};
    video.compositor = std::make_shared<EditorCompositor>();

    // Volumes: the recording's tracks, then the music.
    out.audioMix.inputParameters = trackVolumes(placements, project, log);
    if (musicParameters) out.audioMix.inputParameters.push_back(std::move(*musicParameters));
    return out;
}

QCoro::Task<EditorComposition> EditorComposition::make(std::filesystem::path recording, EditProject project,
                                                       std::optional<EventLog> log,
                                                       std::shared_ptr<RenderSettings> settings, int fps) {
    // The closure owns its data, because the caller's objects may be gone by the time the work
    // runs. The log pointer given to makeBlocking() points into the closure's own copy and is null
    // when no log was passed.
    auto building = onWorker([recording = std::move(recording), project = std::move(project), log = std::move(log),
                              settings = std::move(settings),
                              fps] { return makeBlocking(recording, project, log ? &*log : nullptr, settings, fps); });
    co_return co_await std::move(building);
}

}  // namespace kivo
