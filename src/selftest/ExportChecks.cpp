/*
 * Renders a known edit of a movie through the export pipeline and measures the file that comes
 * out. The edit yields an expected length by arithmetic, the same project feeds the snapshot and
 * the composition, and the encoder's output is opened again for size, length, frame rate and
 * audio. A smaller test mixes the audio of a movie and checks the length written. Errors thrown on
 * the way aren't caught here, so they reach the caller.
 */
#include "selftest/ExportChecks.h"

#include <QSizeF>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/media/AudioMixdown.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/VideoInfo.h"
#include "render/EditorComposition.h"
#include "render/RenderAssets.h"
#include "render/RenderSettings.h"
#include "render/VideoEncoder.h"
#include "render/VoiceCache.h"
#include "selftest/SelfTest.h"
#include "selftest/SyntheticLog.h"

namespace kivo::SelfTest {

// The order matters: the cut comes first, so later positions count on the shortened output. Output
// 10 s is then source 12 s, since 2 s are gone before it.
EditProject exportEdit(double duration, const EventLog& log) {
    EditProject project = EditProject::make(duration);
    project.regenerateAutoZooms(&log);
    project.cut(4, 6);
    project.split(8);
    project.split(12);
    // No segment lies under 10 s when the source is too short, and the edit then has no speed
    // change.
    if (auto index = project.segmentIndex(10)) {
        // The id is copied so that no reference into the segment list is held while setSpeed
        // changes the project.
        std::string id = project.segments[*index].id;
        project.setSpeed(2, id);
    }
    return project;
}

// A segment of 4 s at speed 2 adds 2 s. Speeds must not be zero.
double expectedDuration(const EditProject& project) {
    double total = 0;
    for (const EditProject::Segment& s : project.segments) total += (s.end - s.start) / s.speed;
    return total;
}

// Integer division does the rounding down: 0.6 gives 60, 60 / 25 is 2, and the step is 50. A
// caller that starts `last` at -1 also gets the step 0. Repeated calls within one step return
// nothing, so a line is printed once per step.
std::optional<int> progressStep(double fraction, int& last) {
    int step = int(std::floor(fraction * 100)) / 25 * 25;
    if (step == last) return std::nullopt;
    last = step;
    return step;
}

QCoro::Task<bool> exportTest(std::filesystem::path source, std::filesystem::path output) {
    auto loadingFacts = VideoInfo::load(source);
    const VideoInfo facts = co_await std::move(loadingFacts);
    EventLog log = syntheticLog();
    log.duration = facts.duration;
    EditProject project = exportEdit(facts.duration, log);
    const double expected = expectedDuration(project);

    // The clock starts before the voice and the assets are prepared, so the printed time covers
    // these as well as encoding.
    const auto started = std::chrono::steady_clock::now();
    auto printed = std::make_shared<int>(-1);  // only the encoder's progress calls touch it, one at a time

    auto loadingDisplay = VideoInfo::load(source);
    const VideoInfo display = co_await std::move(loadingDisplay);
    auto preparing = VoiceCache::prepareVoice(source, project.voice, log);
    co_await std::move(preparing);

    RenderAssets assets = RenderAssets::load(source, &log);
    auto snapshot = RenderSnapshot::make(project, &log, 1080, QSizeF(display.width, display.height), display.duration,
                                         std::move(assets));
    auto settings = std::make_shared<RenderSettings>(snapshot);
    const QSizeF canvas = snapshot->canvas;

    auto making = EditorComposition::make(source, project, log, settings, 60);
    EditorComposition edit = co_await std::move(making);
    const auto codec = VideoEncoder::Codec::h264;
    auto encoding = VideoEncoder::encode(std::move(edit), canvas, VideoEncoder::bitrate(canvas, 60, codec), codec,
                                         output, [printed](double fraction) {
                                             if (auto step = progressStep(fraction, *printed))
                                                 info("  export " + std::to_string(*step) + "%");
                                         });
    co_await std::move(encoding);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Read back from the written file, so the checks below judge the result and not the settings
    // asked for.
    auto loadingResult = VideoInfo::load(output);
    const VideoInfo result = co_await std::move(loadingResult);
    MediaAsset asset = MediaAsset::open(output);
    auto video = asset.firstTrack(MediaTrack::Kind::video);
    // Without a video track the rate is 0 and the 60 fps check fails, with no null access.
    const double fps = video ? video->nominalFrameRate : 0;
    const int audioTracks = int(asset.tracks(MediaTrack::Kind::audio).size());
    info(format("  %s: %d×%d, %.2f s (expected %.2f), %.0f fps, %d audio track(s), %.1f MB, took %.1f s",
                output.filename().string().c_str(), result.width, result.height, result.duration, expected, fps,
                audioTracks, double(result.bytes) / 1'000'000, took));

    bool ok = check(result.width == 1920 && result.height == 1080, "1920×1080 canvas");
    // 0.15 s is 9 frames at 60 fps, enough for rounding at the ends. A cut that wasn't applied
    // would make the result 2 s too long and fail clearly.
    ok = check(std::abs(result.duration - expected) < 0.15, "duration matches the edit (cut and 2× applied)") && ok;
    // The nominal rate of a file can lie a little under 60, hence the margin.
    ok = check(fps > 55, "60 fps") && ok;
    ok = check(audioTracks >= 1, "has audio") && ok;
    co_return ok;
}

// VideoInfo supplies the length of the mixed file here; its picture size plays no part.
QCoro::Task<bool> mixAudio(std::filesystem::path input, std::filesystem::path output) {
    auto mixing = AudioMixdown::mixAudio(input, output);
    co_await std::move(mixing);
    auto loading = VideoInfo::load(output);
    const VideoInfo mixed = co_await std::move(loading);
    co_return check(mixed.duration > 2.5, format("mixed audio written (%.2f s)", mixed.duration));
}

}  // namespace kivo::SelfTest
