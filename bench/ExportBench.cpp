// The export of edits of one recording against the ffmpeg command line
// writing the same frames. The source is a 1920 x 1080, 60 fps recording with
// sound, a camera sidecar and a take's pointer log. Every output is 1080p60
// H.264 (libx264, same preset, same bit rate) with stereo AAC (our export's
// sound is always stereo; the source's is mono, so the peer is told to write
// two channels too); the frames of every output are counted with ffprobe.
//   styled   the default style with automatic zooms, the pointer with click
//            effects, the camera bubble, captions, two cuts and a stretch at
//            double speed; the peer cuts and speeds up the same stretches
//            (trim, setpts, atempo, concat) so both write the same frames
//   default  a new edit in the default style, the whole recording; the peer
//            re-encodes it plainly; EXPORT_PAIRS pairs (5), each run back to
//            back with its peer, judged by the median of the pairs' ratios
//   start-up the fixed cost before the first frame: the CPU the process
//            spent from the call of the export until its first frame was
//            handed to the encoder (the export's first progress report,
//            made as the writer takes the frame). "only-startup" exports
//            1 s in the default style, the first export of a fresh process,
//            and prints "startup_cpu_s <value>"; bench-export.sh runs it
//            three times (EXPORT_STARTUP_RUNS) and judges the median. A
//            1-second export, as the sound is encoded on a thread of its own
//            and runs ahead of the pictures: at that moment a long export
//            has also encoded seconds of sound, which is not start-up. The
//            same moment in this process, after the other exports (their
//            caches filled), is printed for information
//   quality  10 s exported with no style (no padding, corners, shadow, zoom,
//            pointer or camera) and the peer's plain re-encode of those 10 s
//            are left in the work folder for bench-export.sh to compare
//            with the source
// Prints each comparison, then "measure <name> <value>" lines for the goals.
// Usage: bench_ExportBench [seconds] [work folder] [only-default|only-styled|only-startup]
// With "only-…" it exports that edit once, without peers, for
// a profiler to watch (or for the start-up), reusing the source a former run
// left in the folder.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FrameCount.h"
#include "model/EditProject.h"
#include "model/PresetStore.h"
#include "model/ProjectFiles.h"
#include "platform/media/VideoInfo.h"
#include "render/EditorComposition.h"
#include "render/RenderAssets.h"
#include "render/RenderSettings.h"
#include "render/VideoEncoder.h"
#include "selftest/SyntheticLog.h"

extern char** environ;

using namespace kivo;
namespace fs = std::filesystem;

namespace {

struct Cost {
    double wall = 0;
    double cpu = 0;
    long long frames = 0;  // of the output, counted by ffprobe
    // Ours: CPU seconds from the call until the first frame reached the
    // encoder; negative when no frame did.
    double startupCpu = -1;
    double builtCpu = 0;  // of that, until the edit's composition was built
};

double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double selfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

// Runs a command to its end; its CPU time comes from wait4. A failed command
// ends the bench: a comparison without its peer is no comparison.
Cost run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(2);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Cost cost{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpuSeconds(usage)};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(2);
    }
    return cost;
}

// The shared tail of every peer command: the encoder settings of our export.
std::vector<std::string> peerOutput(int64_t bitrate, const std::string& preset, const fs::path& out) {
    return {"-c:v", "libx264", "-preset", preset, "-profile:v", "high",       "-b:v",      std::to_string(bitrate),
            "-g",   "120",     "-r",      "60",   "-pix_fmt",   "yuv420p",    "-c:a",      "aac",
            "-ac",  "2",       "-b:a",    "160k", "-movflags",  "+faststart", out.string()};
}

Cost runPeer(std::vector<std::string> args, int64_t bitrate, const std::string& preset, const fs::path& out) {
    for (std::string& a : peerOutput(bitrate, preset, out)) args.push_back(std::move(a));
    Cost cost = run(args);
    cost.frames = countFrames(out);
    return cost;
}

// Our export of an edit, timed from the edit to the file in place.
Cost exportEdit(const fs::path& source, EditProject edit, const EventLog& log, int64_t bitrate, const fs::path& out,
                double* outputSeconds = nullptr) {
    const double cpuBefore = selfCpu();
    const auto start = std::chrono::steady_clock::now();
    // The first progress report comes as the writer takes the first frame.
    double startupCpu = -1;
    const VideoEncoder::Progress firstFrame = [&startupCpu, cpuBefore](double) {
        if (startupCpu < 0) startupCpu = selfCpu() - cpuBefore;
    };
    VideoInfo facts = VideoInfo::read(source);
    auto snapshot = RenderSnapshot::make(edit, &log, 1080, QSizeF(facts.width, facts.height), facts.duration,
                                         RenderAssets::load(source, &log));
    auto settings = std::make_shared<RenderSettings>(snapshot);
    EditorComposition composition = EditorComposition::makeBlocking(source, edit, &log, settings, 60);
    const double builtCpu = selfCpu() - cpuBefore;
    if (outputSeconds) *outputSeconds = composition.composition.duration().seconds();
    VideoEncoder::encodeBlocking(composition, snapshot->canvas, bitrate, VideoEncoder::Codec::h264, out, firstFrame);
    Cost cost{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), selfCpu() - cpuBefore};
    cost.frames = countFrames(out);
    cost.startupCpu = startupCpu;
    cost.builtCpu = builtCpu;
    return cost;
}

// The run of median CPU (the upper one of an even count).
Cost medianByCpu(std::vector<Cost> runs) {
    std::sort(runs.begin(), runs.end(), [](const Cost& a, const Cost& b) { return a.cpu < b.cpu; });
    return runs.empty() ? Cost{} : runs[runs.size() / 2];
}

void printCost(const char* name, const Cost& c) {
    std::printf("%-26s wall %7.2f s  cpu %7.2f s  %5lld frames  %6.2f ms CPU a frame\n", name, c.wall, c.cpu, c.frames,
                c.frames > 0 ? 1000 * c.cpu / double(c.frames) : 0.0);
    if (c.startupCpu >= 0)
        std::printf("%-26s start-up %.3f s CPU to the first frame at the encoder (%.3f s to the composition built)\n",
                    "", c.startupCpu, c.builtCpu);
}

void measure(const char* name, double value) {
    std::printf("measure %s %.3f\n", name, value);
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// The styled edit: the default look with automatic zooms, captions, two cuts
// and the middle stretch at 2x.
EditProject styledEdit(int seconds, const EventLog& log, double cutA, double cutB) {
    EditProject styled = EditProject::make(seconds);
    styled.regenerateAutoZooms(&log);
    styled.captions.show = true;
    for (int i = 0; i + 3 < seconds; i += 4) {
        CaptionLine line;
        line.id = "LINE-" + std::to_string(i);
        for (int w = 0; w < 6; ++w)
            line.words.push_back({i + w * 0.5, i + w * 0.5 + 0.45, w % 2 ? "export" : "benchmark"});
        styled.captionLines.push_back(line);
    }
    styled.split(cutA);
    styled.split(cutB);
    const auto fast = styled.segmentIndex((cutA + cutB) / 2);
    if (!fast) {
        std::fprintf(stderr, "the edit has no middle stretch\n");
        std::exit(2);
    }
    styled.setSpeed(2, styled.segments[*fast].id);
    return styled;
}

// Like a recording of ours: BT.709 limited range, tagged so. Left untagged,
// testsrc2's BT.601 colours read as BT.709 (what an untagged HD movie is taken
// for) fall partly outside the RGB cube, and every export drawn in RGB loses
// them to clipping, which the quality comparison would blame on the export.
void makeSource(const fs::path& source, const fs::path& project, int seconds) {
    std::printf("making a %d s 1920x1080 60 fps source …\n", seconds);
    std::fflush(stdout);
    const std::string duration = std::to_string(seconds);
    run({"ffmpeg",
         "-v",
         "error",
         "-y",
         "-f",
         "lavfi",
         "-i",
         "testsrc2=size=1920x1080:rate=60:duration=" + duration,
         "-f",
         "lavfi",
         "-i",
         "sine=frequency=330:sample_rate=48000:duration=" + duration,
         "-vf",
         "format=rgb24,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
         "-colorspace",
         "bt709",
         "-color_primaries",
         "bt709",
         "-color_trc",
         "bt709",
         "-color_range",
         "tv",
         "-c:v",
         "libx264",
         "-preset",
         "veryfast",
         "-b:v",
         "12M",
         "-g",
         "120",
         "-pix_fmt",
         "yuv420p",
         "-c:a",
         "aac",
         "-shortest",
         source.string()});
    run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=30:duration=" + duration,
         "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", (project / "camera.mov").string()});
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(12, std::atoi(argv[1])) : 60;
    const fs::path folder = argc > 2 ? argv[2] : fs::temp_directory_path() / "kivo-export-bench";
    fs::create_directories(folder);
    const fs::path source = folder / "recording.mp4";
    const fs::path project = ProjectFiles::folder(source);
    fs::create_directories(project);
    const int64_t bitrate = VideoEncoder::bitrate({1920, 1080}, 60, VideoEncoder::Codec::h264);
    const std::string preset = "veryfast";

    // A profiling run reuses the source a former run left in the folder, so
    // the profiler sees the export alone.
    const std::string only = argc > 3 ? argv[3] : "";
    const bool profiling = only == "only-default" || only == "only-styled" || only == "only-startup";
    const bool reuse = profiling && fs::exists(source) && fs::exists(project / "camera.mov");
    if (!reuse) makeSource(source, project, seconds);
    EventLog log = SelfTest::syntheticLog();
    log.duration = seconds;
    if (only == "only-styled") {
        printCost("kivo styled export", exportEdit(source, styledEdit(seconds, log, seconds / 3.0, seconds / 2.0), log,
                                                   bitrate, folder / "styled.mp4"));
        return 0;
    }
    if (only == "only-startup") {
        // The start-up of a first export in a fresh process.
        EditProject second = EditProject::makeDefault(seconds, &log, {});
        second.cut(1, seconds);
        const Cost cost = exportEdit(source, second, log, bitrate, folder / "short.mp4");
        printCost("kivo 1 s default export", cost);
        if (cost.startupCpu < 0) return 1;
        std::printf("startup_cpu_s %.3f\n", cost.startupCpu);
        return 0;
    }
    if (profiling) {
        printCost("kivo default-style export", exportEdit(source, EditProject::makeDefault(seconds, &log, {}), log,
                                                          bitrate, folder / "default.mp4"));
        return 0;
    }
    std::printf("1080p60 H.264 %s at %lld bit/s, stereo AAC 160 kbit/s; frames counted by ffprobe\n", preset.c_str(),
                (long long)bitrate);

    // ---- the styled edit: two cuts, the middle stretch at 2x -------------
    const double cutA = seconds / 3.0, cutB = seconds / 2.0;
    const EditProject styled = styledEdit(seconds, log, cutA, cutB);
    // The peer: the same three stretches, the middle one at double speed
    // (every other picture, the sound tempo doubled), joined and re-encoded.
    const std::string a = number(cutA), b = number(cutB);
    const std::string graph =
        "[0:v]split=3[va][vb][vc];[0:a]asplit=3[aa][ab][ac];"
        "[va]trim=0:" +
        a +
        ",setpts=PTS-STARTPTS[v0];"
        "[vb]trim=" +
        a + ":" + b +
        ",setpts=(PTS-STARTPTS)/2[v1];"
        "[vc]trim=start=" +
        b +
        ",setpts=PTS-STARTPTS[v2];"
        "[aa]atrim=0:" +
        a +
        ",asetpts=PTS-STARTPTS[a0];"
        "[ab]atrim=" +
        a + ":" + b +
        ",asetpts=PTS-STARTPTS,atempo=2[a1];"
        "[ac]atrim=start=" +
        b +
        ",asetpts=PTS-STARTPTS[a2];"
        "[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[v][a];[v]fps=60[vo]";
    std::printf("styled edit: %d s source cut at %s s and %s s, the middle at 2x\n", seconds, a.c_str(), b.c_str());
    std::printf("  peer: ffmpeg -i recording.mp4 -filter_complex '%s' -map [vo] -map [a] <encoder settings>\n",
                graph.c_str());
    std::fflush(stdout);
    const Cost peerStyled = runPeer(
        {"ffmpeg", "-v", "error", "-y", "-i", source.string(), "-filter_complex", graph, "-map", "[vo]", "-map", "[a]"},
        bitrate, preset, folder / "peer-styled.mp4");
    double outputSeconds = 0;
    const Cost oursStyled = exportEdit(source, styled, log, bitrate, folder / "styled.mp4", &outputSeconds);
    printCost("ffmpeg same cuts and 2x", peerStyled);
    printCost("kivo styled export", oursStyled);
    std::printf("  edit %.2f s of output (%.0f frames due); ratio kivo/ffmpeg: wall %.2f  cpu %.2f  cpu a frame %.2f\n",
                outputSeconds, outputSeconds * 60, oursStyled.wall / peerStyled.wall, oursStyled.cpu / peerStyled.cpu,
                (oursStyled.cpu / double(oursStyled.frames)) / (peerStyled.cpu / double(peerStyled.frames)));
    if (oursStyled.frames <= 0 || peerStyled.frames <= 0) {
        std::fprintf(stderr, "an output has no frames\n");
        return 1;
    }
    if (std::abs(oursStyled.frames - peerStyled.frames) > 2)
        std::printf("  frame counts differ (%lld against %lld): compare the CPU a frame\n", oursStyled.frames,
                    peerStyled.frames);
    std::fflush(stdout);

    // ---- the default style, the whole recording ---------------------------
    // The goal with the least room, and this machine's speed drifts by
    // several per cent within minutes (one run of the same export against
    // the next: up to a tenth): ours and the peer run in pairs, back to back,
    // each pair in the other order. A pair shares the machine's state of
    // those minutes, so its ratio is judged: the median of the pairs'. The
    // medians of each side's runs are printed beside it.
    const int pairs = std::max(1, std::atoi(std::getenv("EXPORT_PAIRS") ? std::getenv("EXPORT_PAIRS") : "5"));
    std::printf("default style, the whole %d s, %d pairs\n  peer: ffmpeg -i recording.mp4 <encoder settings>\n",
                seconds, pairs);
    std::vector<Cost> peerRuns, ourRuns;
    std::vector<double> pairRatios;
    for (int i = 0; i < pairs; ++i) {
        const auto peer = [&] {
            peerRuns.push_back(runPeer({"ffmpeg", "-v", "error", "-y", "-i", source.string()}, bitrate, preset,
                                       folder / "peer-plain.mp4"));
        };
        const auto ours = [&] {
            ourRuns.push_back(
                exportEdit(source, EditProject::makeDefault(seconds, &log, {}), log, bitrate, folder / "default.mp4"));
        };
        if (i % 2 == 0) {
            peer();
            ours();
        } else {
            ours();
            peer();
        }
        pairRatios.push_back(ourRuns.back().cpu / peerRuns.back().cpu);
        std::printf("  pair %d: ffmpeg %.2f s CPU, kivo %.2f s CPU (%.3f)\n", i + 1, peerRuns.back().cpu,
                    ourRuns.back().cpu, pairRatios.back());
        std::fflush(stdout);
    }
    const Cost peerPlain = medianByCpu(peerRuns), oursDefault = medianByCpu(ourRuns);
    printCost("ffmpeg re-encode", peerPlain);
    printCost("kivo default-style export", oursDefault);
    std::sort(pairRatios.begin(), pairRatios.end());
    const double defaultRatio = pairRatios[pairRatios.size() / 2];
    std::printf("  ratio kivo/ffmpeg: cpu %.3f (median of the pairs), %.3f (of the medians); wall %.2f\n", defaultRatio,
                oursDefault.cpu / peerPlain.cpu, oursDefault.wall / peerPlain.wall);
    std::fflush(stdout);

    // ---- start-up, in this process (information) ---------------------------
    // Judged in fresh processes ("only-startup", run by bench-export.sh):
    // here the exports before it have filled the process's caches.
    EditProject second = EditProject::makeDefault(seconds, &log, {});
    second.cut(1, seconds);
    const Cost warm = exportEdit(source, second, log, bitrate, folder / "short.mp4");
    std::printf(
        "  start-up after the exports above, in the same process: a 1 s default-style export %.3f s CPU until "
        "its first frame reached the encoder (%.3f s until its composition was built); the %d s exports, "
        "sound encoded ahead of the pictures included: default style",
        warm.startupCpu, warm.builtCpu, seconds);
    for (const Cost& run : ourRuns) std::printf(" %.3f", run.startupCpu);
    std::printf(" s, styled %.3f s\n", oursStyled.startupCpu);
    std::fflush(stdout);

    // ---- quality: no style, 10 s, against the source ----------------------
    EditProject plain = EditProject::make(seconds);
    plain.autoZoom = false;
    plain.zooms.clear();
    plain.canvas.padding = 0;
    plain.canvas.cornerRadius = 0;
    plain.canvas.shadow = 0;
    plain.cursor.show = false;
    plain.camera.layout = CameraStyle::Layout::hidden;
    plain.cut(10, seconds);
    const Cost oursPlain = exportEdit(source, plain, log, bitrate, folder / "plain.mp4");
    const Cost peerTen = runPeer({"ffmpeg", "-v", "error", "-y", "-i", source.string(), "-t", "10"}, bitrate, preset,
                                 folder / "peer-ten.mp4");
    std::printf(
        "quality: 10 s at the same bit rate, no style: kivo plain.mp4 (%lld frames), ffmpeg peer-ten.mp4 "
        "(%lld frames), against recording.mp4\n",
        oursPlain.frames, peerTen.frames);

    measure("export.styled.cpu_per_frame_ratio",
            (oursStyled.cpu / double(oursStyled.frames)) / (peerStyled.cpu / double(peerStyled.frames)));
    measure("export.styled.wall_ratio", oursStyled.wall / peerStyled.wall);
    measure("export.default.cpu_ratio", defaultRatio);
    return 0;
}
