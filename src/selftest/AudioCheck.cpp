/*
 * Runs the audio path from end to end on one recording and judges it by measured levels. An
 * AudioRun carries the state from stage to stage: the fixture's log feeds speech detection, the
 * regions found there give the speech and pause windows, and later stages compare levels in those
 * windows before and after the work. The order of the stages matters, as later ones read what
 * earlier ones stored. A failed check is noted in the run's verdict and the stages go on, while an
 * exception ends the run.
 */
#include "selftest/AudioCheck.h"
#include "platform/ScopedLog.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QSizeF>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "model/CaptionLine.h"
#include "model/EditProject.h"
#include "model/EventLog.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/OnWorker.h"
#include "platform/RecorderError.h"
#include "platform/Uuid.h"
#include "platform/media/FrameGrabber.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/VideoInfo.h"
#include "render/AudioExtraction.h"
#include "render/EditorComposition.h"
#include "render/OnDeviceSpeech.h"
#include "render/RenderAssets.h"
#include "render/RenderSettings.h"
#include "render/SpeechDetection.h"
#include "render/VideoEncoder.h"
#include "render/VoiceCache.h"
#include "selftest/SelfTest.h"

namespace kivo::SelfTest {

namespace {
constexpr LogScope audioCheckLog("selftest audio");
}  // namespace

namespace fs = std::filesystem;

namespace {

// Seconds per level. The meter and averageLevel() must share this width, since a level's index
// times the width is its start time: index 40 starts at 2 s.
constexpr double kWindow = 0.05;

// The levels of a movie's or audio file's first audio track, through a
// temporary file in `folder`. Blocking: runs on a worker.
std::vector<double> levelsBlocking(const fs::path& file, const fs::path& folder) {
    const fs::path temporary = folder / ("levels-" + Uuid::make() + ".caf");
    // Removes the temporary file on every way out, also when the extraction throws. The error code
    // keeps remove() from throwing inside the destructor; a file that was never made gives false
    // without an error and isn't logged.
    struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code failed;
            if (!fs::remove(path, failed) && failed)
                audioCheckLog.warning(path.string() + " not removed: " + failed.message());
        }
    } remove{temporary};
    MediaAsset asset = MediaAsset::open(file);
    auto track = asset.firstTrack(MediaTrack::Kind::audio);
    if (!track) throw RecorderError::writerFailed(file.filename().string() + " has no audio track");
    AudioExtraction::extractBlocking(*track, asset, temporary);
    return AudioExtraction::rmsLevels(temporary, kWindow);
}

// The paths come by value and are copied into the work, so neither the coroutine nor the worker
// depends on the caller's arguments while the measuring runs.
QCoro::Task<std::vector<double>> levels(fs::path file, fs::path folder) {
    auto measuring = [file, folder] { return levelsBlocking(file, folder); };
    co_return co_await onWorker(measuring);
}

// A voice style under test, with the dB by which it must widen the gap between speech and
// background.
struct Style {
    VoiceStyle voice;
    double margin;
};

// What the stages of the check share: the fixture, the speech the first
// stage finds and the levels it measures, and the verdict so far.
struct AudioRun {
    fs::path folder;
    fs::path recording;
    fs::path project;
    double duration = 0;
    EventLog log;
    // A copy of log for the calls that take an optional one.
    std::optional<EventLog> fixtureLog;
    std::vector<TimeSpan> regions;
    std::optional<TimeSpan> speech;  // the first region
    TimeSpan pause;                  // between the first two regions
    TimeSpan speechWindow;           // where the speech is measured
    std::vector<double> before;      // the recording's levels
    double noiseBefore = 0;          // its level in the pause
    bool passed = true;

    // check() stands on the left of && so that it still runs and reports once passed is false.
    void record(bool condition, const std::string& label) { passed = check(condition, label) && passed; }
};

// Declared ahead so that audio() can come first and show the order of the stages.
QCoro::Task<void> openFixture(AudioRun& run);
QCoro::Task<void> findSpeech(AudioRun& run);
QCoro::Task<void> checkVoiceStyles(AudioRun& run, const std::vector<Style>& styles);
EditProject editWithMusic(const AudioRun& run, const VoiceStyle& voice);
QCoro::Task<void> addCaptions(AudioRun& run, EditProject& edit);
void checkDucking(AudioRun& run, const EditProject& edit);
QCoro::Task<fs::path> checkExport(AudioRun& run, const EditProject& edit);
QCoro::Task<void> checkBurnedCaptions(AudioRun& run, const EditProject& edit, fs::path exported);

}  // namespace

// Averages power, not dB: -20 and -40 become 0.01 and 0.0001, whose mean of 0.00505 is about -23
// dB, where a plain mean would give -30.
double averageLevel(const std::vector<double>& levels, TimeSpan range) {
    double sum = 0;
    int count = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        double start = double(i) * kWindow;
        if (start < range.start || start > range.end) continue;
        sum += std::pow(10.0, levels[i] / 10);
        ++count;
    }
    // The range -1 to -1, used when no speech was found, matches no window because the starts
    // begin at 0, so it ends here with -100.
    return count == 0 ? -100 : 10 * std::log10(sum / count);
}

// The points must be in rising time order, as the search stops at the first one that isn't before
// the time.
double volumeAt(const std::vector<MusicTrack::Keyframe>& envelope, double time) {
    if (envelope.empty()) return 0;
    for (size_t i = 0; i < envelope.size(); ++i) {
        if (envelope[i].t < time) continue;
        if (i == 0) return envelope[0].volume;
        const auto& a = envelope[i - 1];
        const auto& b = envelope[i];
        // A straight line between the two points: from 0.5 at 2 s to 0.1 at 3 s, the time 2.25 s
        // gives 0.4. b.t is already above a.t here; the lower bound keeps the divisor from getting
        // tiny.
        return a.volume + (time - a.t) * (b.volume - a.volume) / std::max(b.t - a.t, 0.0001);
    }
    return envelope.back().volume;
}

int brightSamples(const QImage& frame) {
    QImage picture = frame;
    // Our frames carry no colour space and are sRGB already; convert only a
    // picture that says it is something else.
    if (picture.colorSpace().isValid() && picture.colorSpace() != QColorSpace(QColorSpace::SRgb))
        picture = picture.convertedToColorSpace(QColorSpace(QColorSpace::SRgb));
    // The grid has 184 columns and 40 rows, so the count can reach 7360.
    int count = 0;
    for (int x = 300; x < 850; x += 3)
        for (int y = 560; y < 678; y += 3) {
            if (!picture.valid(x, y)) continue;
            const QColor c = picture.pixelColor(x, y);
            if (c.redF() > 0.8f && c.greenF() > 0.8f && c.blueF() > 0.8f) ++count;  // 204/255 is not above
        }
    return count;
}

// A result of 0 has two meanings: the first level is already above the floor, or no level is.
int onsetIndex(const std::vector<double>& levels, double floor) {
    auto it = std::find_if(levels.begin(), levels.end(), [floor](double v) { return v > floor; });
    return it == levels.end() ? 0 : int(it - levels.begin());
}

QCoro::Task<bool> audio(std::string folderText) {
    AudioRun run;
    run.folder = folderText;
    run.recording = run.folder / "Test.mp4";
    co_await openFixture(run);
    co_await findSpeech(run);
    // The second style is held to 15 dB where the first needs 3, and it is also the one the export
    // is made with.
    const std::vector<Style> styles{{{true, false, 1.0}, 3}, {{true, true, 1.0}, 15}};
    co_await checkVoiceStyles(run, styles);
    EditProject edit = editWithMusic(run, styles[1].voice);
    co_await addCaptions(run, edit);
    checkDucking(run, edit);
    const fs::path exported = co_await checkExport(run, edit);
    co_await checkBurnedCaptions(run, edit, exported);
    co_return run.passed;
}

namespace {

// A fresh project folder beside the recording, with the event log of a take
// that recorded the microphone.
QCoro::Task<void> openFixture(AudioRun& run) {
    {
        std::error_code failed;
        // Clears what an earlier run left behind. A folder that doesn't exist is no error, and a
        // failed removal is logged without ending the run.
        fs::remove_all(ProjectFiles::folder(run.recording), failed);
        if (failed) audioCheckLog.warning("old project folder not removed: " + failed.message());
    }
    run.project = ProjectFiles::ensureFolder(run.recording);

    VideoInfo facts = co_await VideoInfo::load(run.recording);
    run.duration = facts.duration;
    EventLog& log = run.log;
    // Length and size are taken from the recording itself, so the log agrees with the file it
    // describes.
    log.version = 1;
    log.duration = run.duration;
    log.videoWidth = facts.width;
    log.videoHeight = facts.height;
    log.audioTracks = {"mic"};
    log.cursorInVideo = true;
    log.captureRects = {{0, 0, 0, 1280, 800}};
    log.save(run.project / ProjectFiles::eventsFile);
    // Copied once the fields are filled: the optional holds its own log and wouldn't see later
    // changes to run.log.
    run.fixtureLog = log;
}

// Speech: its regions, the pause between them, and the recording's levels.
QCoro::Task<void> findSpeech(AudioRun& run) {
    // Arguments bound to locals before awaiting: GCC 12 mishandles
    // temporaries inside co_await.
    auto detecting = SpeechDetection::speechRegions(run.recording, run.fixtureLog);
    run.regions = co_await std::move(detecting);
    const std::vector<TimeSpan>& regions = run.regions;
    std::string listed;
    for (const TimeSpan& r : regions) listed += (listed.empty() ? "" : ", ") + format("%.1f–%.1f", r.start, r.end);
    info("  speech regions: " + listed);
    run.record(regions.size() >= 2, "speech detected in at least two stretches (the pause separates them)");
    run.speech = regions.empty() ? std::nullopt : std::optional(regions[0]);
    // The pause is drawn in by 0.4 s at both ends to keep the edges of the speech out of the noise
    // measure: regions ending at 3 s and starting at 5 s give 3.4 to 4.6 s. With fewer than two
    // regions a fixed second is measured instead, so the later stages still have a window.
    run.pause = regions.size() >= 2 ? TimeSpan{regions[0].end + 0.4, regions[1].start - 0.4} : TimeSpan{4.0, 5.0};
    // Without any region there is no speech to measure: those checks fail.
    run.speechWindow = run.speech.value_or(TimeSpan{-1, -1});

    run.before = co_await levels(run.recording, run.folder);
    // The baseline for the clean-up margins and for hearing the music in the export.
    run.noiseBefore = averageLevel(run.before, run.pause);
}

// Voice clean-up in each style: the length kept, the speech clearer above
// the background by the style's margin, and in sync.
QCoro::Task<void> checkVoiceStyles(AudioRun& run, const std::vector<Style>& styles) {
    for (const Style& style : styles) {
        const std::string key = style.voice.key();
        auto started = std::chrono::steady_clock::now();
        const VoiceCache::Progress ignore = [](double) {};
        auto preparing = VoiceCache::prepareVoice(run.recording, style.voice, run.fixtureLog, ignore);
        std::optional<fs::path> processed = co_await std::move(preparing);
        // Without a file there is nothing to measure, so the style counts as failed and the loop
        // goes on with the next one.
        if (!processed) {
            run.record(false, key + ": processed");
            continue;
        }
        const std::vector<double> after = co_await levels(*processed, run.folder);
        VideoInfo processedFacts = co_await VideoInfo::load(*processed);
        const double length = processedFacts.duration;
        // Taken after the levels and facts are read, so the printed time covers those as well as
        // the clean-up.
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        // The same windows are used before and after, which holds because the processed file is
        // expected to keep the recording's timing; the length and onset checks below test that.
        double speechBefore = averageLevel(run.before, run.speechWindow);
        double speechAfter = averageLevel(after, run.speechWindow);
        double noiseAfter = averageLevel(after, run.pause);
        info(format("  %s: %.1f s in %.1f s; speech %.1f → %.1f dB, pause noise %.1f → %.1f dB", key.c_str(), length,
                    elapsed, speechBefore, speechAfter, run.noiseBefore, noiseAfter));
        // Each onset is sought 10 dB above its own file's pause noise, since the clean-up changes
        // the levels and one shared floor would shift the onset by itself.
        int onsetBefore = onsetIndex(run.before, run.noiseBefore + 10);
        int onsetAfter = onsetIndex(after, noiseAfter + 10);
        run.record(std::abs(length - run.duration) < 0.3, key + ": same length as the recording");
        // Compares gaps, not levels. Speech at -30 over noise at -50 is a gap of 20, so a margin
        // of 15 asks for more than 35 afterwards; raising speech and noise together gains nothing.
        // Without speech both speech levels are -100, hence the test for a region first.
        run.record(run.speech.has_value() && speechAfter - noiseAfter > (speechBefore - run.noiseBefore) + style.margin,
                   key + ": speech stands out more from the background");
        // The onsets may lie at most 3 windows apart, which is 150 ms.
        run.record(std::abs(onsetBefore - onsetAfter) < 4, key + ": in sync (onset " + std::to_string(onsetBefore) +
                                                               " vs " + std::to_string(onsetAfter) + " × 50 ms)");
    }
}

// The edit the export renders: the whole recording with captions shown, the
// voice cleaned up and the song looped under it, ducked under speech.
EditProject editWithMusic(const AudioRun& run, const VoiceStyle& voice) {
    EditProject edit = EditProject::make(run.duration);
    // The original shape without padding turns a 1280 × 800 recording into a 1152 × 720 frame at
    // the export's height of 720. brightSamples() looks for the caption at fixed pixels of that
    // frame, so a change here moves the text away from its band.
    edit.canvas.aspect = CanvasStyle::Aspect::original;
    edit.canvas.padding = 0;
    edit.captions.show = true;
    edit.voice = voice;
    MusicTrack music;
    music.file = "song.m4a";
    music.name = "Tone";
    // The limits in checkDucking() depend on the volume and duck level set here: above 0.45 in the
    // pause, below 0.2 under speech. Change them together.
    music.volume = 0.5;
    music.duck = true;
    music.duckLevel = 0.3;
    // No fades, so the volume read in the speech and in the pause differs through ducking alone.
    music.fadeIn = 0;
    music.fadeOut = 0;
    music.loop = true;
    edit.music = music;
    return edit;
}

// Captions, where the speech model is installed.
QCoro::Task<void> addCaptions(AudioRun& run, EditProject& edit) {
    // Without the model the caption lines stay empty and checkBurnedCaptions() returns at once;
    // neither counts as a failure.
    if (!OnDeviceSpeech::available()) co_return;
    OnDeviceSpeech::Transcript transcript = co_await OnDeviceSpeech::transcribe(run.recording);
    edit.captionLines = CaptionLine::lines(transcript.words, 32);
    std::string items, text;
    for (const CaptionLine& line : edit.captionLines) {
        double start = line.words.empty() ? 0 : line.words.front().start;
        items += (items.empty() ? "" : " | ") + format("[%.1f] ", start) + line.text();
        text += (text.empty() ? "" : " ") + line.text();
    }
    info("  captions: " + items);
    run.record(edit.captionLines.size() >= 2, "caption lines made");
    // Lower case lets the search below find the word at the start of a sentence too. The lambda
    // takes an unsigned char because tolower() is undefined for the negative values that non-ASCII
    // bytes have in a signed char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    run.record(text.find("test") != std::string::npos, "transcript has the words");
}

// Music: the song goes into the project; its volume dips under speech.
void checkDucking(AudioRun& run, const EditProject& edit) {
    {
        std::error_code failed;
        // The music track names the song without a folder; this puts it into the project folder
        // ahead of the export. A failed copy is logged and the envelope is still checked, as it is
        // worked out from the edit and the regions.
        fs::copy_file(run.folder / "song.m4a", run.project / "song.m4a", fs::copy_options::overwrite_existing, failed);
        if (failed) audioCheckLog.warning("song.m4a not copied into the project: " + failed.message());
    }
    // editWithMusic() has set the music, so it is used without a test. The edit has no cuts or
    // speed changes, so source and output times agree and the recording's windows can be read off
    // the envelope directly.
    const auto envelope = edit.music->envelope(run.duration, edit.outputRegions(run.regions));
    // Read in the middle of the speech and of the pause, away from the ramps between the two
    // volumes. With no speech, 1.0 prints as undipped music and the check fails.
    const double talking = run.speech ? volumeAt(envelope, (run.speech->start + run.speech->end) / 2) : 1.0;
    const double quiet = volumeAt(envelope, (run.pause.start + run.pause.end) / 2);
    info(format("  music volume: %.2f while talking, %.2f in the pause", talking, quiet));
    run.record(run.speech.has_value() && talking < 0.2 && quiet > 0.45, "music ducks under speech");
}

// Export, as the editor does: the length kept and the music heard in the
// pause. The exported file.
QCoro::Task<fs::path> checkExport(AudioRun& run, const EditProject& edit) {
    const fs::path recording = run.recording;
    auto loadingDisplay = VideoInfo::load(recording);
    const VideoInfo display = co_await std::move(loadingDisplay);
    {
        const VoiceCache::Progress ignore = [](double) {};
        auto preparing = VoiceCache::prepareVoice(recording, edit.voice, run.fixtureLog, ignore);
        // The returned path goes unused: the call has the voice prepared before the composition is
        // built, and checkVoiceStyles() has already judged this style.
        co_await std::move(preparing);
    }
    const QSizeF source(display.width, display.height);
    // The log and the edit are captured by value, so &log points to the lambda's own copy and the
    // worker doesn't touch the run.
    auto snapshotWork = [recording, log = run.log, edit, source, duration = display.duration] {
        return RenderSnapshot::make(edit, &log, 720, source, duration, RenderAssets::load(recording, &log));
    };
    const std::shared_ptr<const RenderSnapshot> snapshot = co_await onWorker(snapshotWork);
    const auto settings = std::make_shared<RenderSettings>(snapshot);
    const QSizeF canvas = snapshot->canvas;
    const fs::path exported = run.folder / "audio-out.mp4";
    // The frame rate of 30 appears again in the bitrate below; the two belong together.
    auto building = EditorComposition::make(recording, edit, run.fixtureLog, settings, 30);
    EditorComposition composition = co_await std::move(building);
    const auto codec = VideoEncoder::Codec::h264;
    auto encoding = VideoEncoder::encode(std::move(composition), canvas, VideoEncoder::bitrate(canvas, 30, codec),
                                         codec, exported, [](double) {});
    co_await std::move(encoding);

    auto loadingExport = VideoInfo::load(exported);
    const VideoInfo out = co_await std::move(loadingExport);
    const std::vector<double> mixed = co_await levels(exported, run.folder);
    // The pause holds no speech, so what is heard there beyond the background is the music.
    const double pauseLevel = averageLevel(mixed, run.pause);
    info(format("  export: %.2f s, pause level %.1f dB (music), talking %.1f dB", out.duration, pauseLevel,
                averageLevel(mixed, run.speechWindow)));
    run.record(std::abs(out.duration - run.duration) < 0.2, "export keeps the length (music looped, not longer)");
    // With noise at -60 dB in the recording's pause, the export has to be above -54 dB there.
    run.record(pauseLevel > run.noiseBefore + 6, "music audible in the pause");
    co_return exported;
}

// Burned-in captions: the first line's middle frame, kept as a PNG, shows
// white text near the bottom.
QCoro::Task<void> checkBurnedCaptions(AudioRun& run, const EditProject& edit, fs::path exported) {
    if (edit.captionLines.empty()) co_return;
    const CaptionLine& first = edit.captionLines.front();
    // Halfway from the first word's start to the last word's end: 1.2 s and 3.0 s give 2.1 s. The
    // time fits the exported file as it stands, because the edit cuts nothing.
    const double middle = first.words.empty() ? 0 : (first.words.front().start + first.words.back().end) / 2;
    // Decoding the frame and writing the PNG both block, so they run on a worker with copies of
    // the paths.
    auto grab = [exported, middle, png = run.folder / "caption-frame.png"] {
        QImage frame = FrameGrabber::image(exported, MediaTime::fromSeconds(middle, 600), QSize(), MediaTime(0, 600));
        QByteArray bytes;
        // The PNG is made in memory first, so the file is written from complete bytes or not at
        // all.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (frame.save(&buffer, "PNG") && !bytes.isEmpty())
            AtomicFile::write(png, std::string_view(bytes.constData(), size_t(bytes.size())));
        else
            audioCheckLog.warning("the caption frame gave no PNG; the frame is still counted");
        return frame;
    };
    const QImage frame = co_await onWorker(grab);
    const int bright = brightSamples(frame);
    // The bound is in samples three pixels apart both ways, so 41 of them stand for roughly 370
    // pixels.
    run.record(bright >= 41, "caption text burned in near the bottom (" + std::to_string(bright) + " bright samples)");
}

}  // namespace

}  // namespace kivo::SelfTest
