// The export of an edit against the ffmpeg command line re-encoding the same
// source plainly. The source is a 1920 x 1080, 60 fps recording with sound,
// a camera sidecar and a take's pointer log; the edit has the default style
// (wallpaper, padding, corners, shadow), automatic zooms, the pointer with
// click effects, the camera bubble, captions and a stretch at double speed.
// Both write 1080p60 H.264 (libx264, same preset, same bit rate) with AAC.
// Prints wall and CPU seconds of both, their ratio and the real-time factor.
// Usage: bench_ExportBench [seconds] [work folder]

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/EditProject.h"
#include "model/ProjectFiles.h"
#include "platform/media/VideoInfo.h"
#include "render/EditorComposition.h"
#include "render/RenderAssets.h"
#include "render/RenderSettings.h"
#include "render/VideoEncoder.h"
#include "selftest/SyntheticLog.h"

extern char** environ;

using namespace kivo;

namespace {

struct Cost {
    double wall = 0;
    double cpu = 0;
};

double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs a command to its end; its CPU time comes from wait4.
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

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
    const std::filesystem::path folder =
        argc > 2 ? argv[2] : std::filesystem::temp_directory_path() / "kivo-export-bench";
    std::filesystem::create_directories(folder);
    const std::filesystem::path source = folder / "recording.mp4";
    const std::filesystem::path project = ProjectFiles::folder(source);
    std::filesystem::create_directories(project);
    const int64_t bitrate = VideoEncoder::bitrate({1920, 1080}, 60, VideoEncoder::Codec::h264);
    const std::string preset = "veryfast";

    std::printf("making a %d s 1920x1080 60 fps source …\n", seconds);
    std::fflush(stdout);
    const std::string duration = std::to_string(seconds);
    run({"ffmpeg",    "-v",           "error",   "-y",
         "-f",        "lavfi",        "-i",      "testsrc2=size=1920x1080:rate=60:duration=" + duration,
         "-f",        "lavfi",        "-i",      "sine=frequency=330:sample_rate=48000:duration=" + duration,
         "-c:v",      "libx264",      "-preset", "veryfast",
         "-b:v",      "12M",          "-g",      "120",
         "-pix_fmt",  "yuv420p",      "-c:a",    "aac",
         "-shortest", source.string()});
    run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=30:duration=" + duration,
         "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", (project / "camera.mov").string()});

    // The peer: a plain re-encode of the same source at the same settings.
    const std::filesystem::path peerOut = folder / "peer.mp4";
    Cost peer =
        run({"ffmpeg",  "-v",      "error", "-y",         "-i",         source.string(), "-c:v",
             "libx264", "-preset", preset,  "-profile:v", "high",       "-b:v",          std::to_string(bitrate),
             "-g",      "120",     "-r",    "60",         "-pix_fmt",   "yuv420p",       "-c:a",
             "aac",     "-b:a",    "160k",  "-movflags",  "+faststart", peerOut.string()});

    // Ours: the full edit.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    EventLog log = SelfTest::syntheticLog();
    log.duration = seconds;
    EditProject edit = EditProject::make(seconds);
    edit.regenerateAutoZooms(&log);
    edit.captions.show = true;
    for (int i = 0; i + 3 < seconds; i += 4) {
        CaptionLine line;
        line.id = "LINE-" + std::to_string(i);
        for (int w = 0; w < 6; ++w)
            line.words.push_back({i + w * 0.5, i + w * 0.5 + 0.45, w % 2 ? "export" : "benchmark"});
        edit.captionLines.push_back(line);
    }
    edit.split(seconds / 3.0);
    edit.split(seconds / 2.0);
    if (auto index = edit.segmentIndex(seconds * 5.0 / 12)) edit.setSpeed(2, edit.segments[*index].id);
    VideoInfo facts = VideoInfo::read(source);
    auto snapshot =
        RenderSnapshot::make(edit, &log, 1080, QSizeF(facts.width, facts.height), facts.duration,
                             RenderAssets::load(source, &log));
    auto settings = std::make_shared<RenderSettings>(snapshot);
    EditorComposition composition = EditorComposition::makeBlocking(source, edit, &log, settings, 60);
    const double outputSeconds = composition.composition.duration().seconds();
    const std::filesystem::path ourOut = folder / "edited.mp4";
    VideoEncoder::encodeBlocking(composition, snapshot->canvas, bitrate, VideoEncoder::Codec::h264, ourOut, {});
    Cost ours{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0};
    getrusage(RUSAGE_SELF, &after);
    ours.cpu = cpuSeconds(after) - cpuSeconds(before);

    std::printf("source %d s, edit %.1f s of output (a stretch at 2x), 1080p60 H.264 %s at %lld bit/s\n", seconds,
                outputSeconds, preset.c_str(), (long long)bitrate);
    std::printf("ffmpeg re-encode : wall %6.2f s  cpu %7.2f s  (%.2fx real time)\n", peer.wall, peer.cpu,
                seconds / peer.wall);
    std::printf("kivo export      : wall %6.2f s  cpu %7.2f s  (%.2fx real time)\n", ours.wall, ours.cpu,
                outputSeconds / ours.wall);
    std::printf("ratio kivo/ffmpeg: wall %.2f  cpu %.2f\n", ours.wall / peer.wall, ours.cpu / peer.cpu);
    return 0;
}
