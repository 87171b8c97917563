// The per-frame composite at 1920 x 1080 with the full style (wallpaper,
// zoom 2, rounded corners and shadow, pointer with motion blur and a click
// ring, camera bubble, a two-line caption), beside a plain ffmpeg filter graph
// of the same size (crop and scale of the screen for the zoom, overlay on a
// backdrop). Both start from the same eight decoded BGRA screens held in
// memory (ffmpeg reads them once and loops them with its loop filter) and
// make BGRA pictures. The peer does less (no corners, shadow, pointer,
// camera or caption) and scales through swscale's packed-RGB path, so the
// ratio is information, not a goal. Mode "one" renders on the calling thread
// (the peer with one thread too); mode "all" on as many threads as this
// process has cores it may use.
// Usage: bench_FrameCompositeBench one|all [frames] [output folder]

#include <QGuiApplication>
#include <QImage>

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "model/EditProject.h"
#include "model/EventLog.h"
#include "render/FrameRenderer.h"
#include "render/RenderSettings.h"

extern char** environ;

using namespace kivo;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kDistinct = 8;  // different screen pictures, reused in turn
constexpr double kFps = 60;

// A desktop with a window whose position changes with i.
QImage screen(int i) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            uint32_t r = 40 + (x + y) / 40, g = 60 + x / 20, b = 120 + y / 12;
            const int wx = 300 + i * 40, wy = 150 + i * 20;
            if (x >= wx && x < wx + 900 && y >= wy && y < wy + 600) {
                const int ly = y - wy, lx = x - wx;
                r = g = b = ly < 36 ? 210 : (ly % 22 > 14 && lx > 24 && (lx / 7) % 6 != 0 ? 30 : 245);
            }
            row[x] = 0xff000000u | r << 16 | g << 8 | b;
        }
    }
    return image;
}

QImage cameraPicture() {
    QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 120, 90));
    return image;
}

EventLog pointerLog(double seconds) {
    EventLog log;
    log.duration = seconds;
    log.videoWidth = kWidth;
    log.videoHeight = kHeight;
    log.cursorInVideo = false;
    log.captureRects = {{0, 0, 0, kWidth, kHeight}};
    // The pointer sweeps across the screen and back once a second and
    // clicks every 0.4 s, so every frame has a blur streak and a ring.
    for (double t = 0; t < seconds; t += 1.0 / 60) {
        EventLog::Event e;
        e.t = t;
        const double phase = std::fmod(t, 1.0);
        e.x = 600 + 700 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase);
        e.y = 450 + 120 * std::sin(t * 3);  // above the caption
        e.type = std::fmod(t, 0.4) < 1.0 / 60 ? EventLog::Event::Kind::down : EventLog::Event::Kind::move;
        if (e.type == EventLog::Event::Kind::down) e.button = "left";
        log.events.push_back(e);
    }
    return log;
}

std::shared_ptr<const RenderSnapshot> fullStyle(double seconds) {
    const EventLog log = pointerLog(seconds);
    EditProject project = EditProject::make(seconds);
    project.autoZoom = false;
    EditProject::Zoom zoom;
    zoom.id = "Z";
    zoom.start = -1;
    zoom.end = seconds + 1;
    zoom.scale = 2;
    zoom.focus = {{0, 0.5, 0.5}};
    project.zooms = {zoom};
    project.canvas.backdrop = CanvasStyle::BackdropKind::wallpaper;
    project.canvas.padding = 0.08;
    project.canvas.cornerRadius = 0.025;
    project.canvas.shadow = 0.5;
    project.cursor.motionBlur = 1;
    project.cursor.smoothing = 0;
    project.cursor.hideWhenIdle = false;
    project.camera.layout = CameraStyle::Layout::pip;
    project.captions.show = true;
    project.captions.look = CaptionStyle::Look::bold;
    CaptionLine line;
    line.id = "C";
    const char* words[] = {"Here", "we",  "open",  "the", "settings", "window,", "pick", "the",  "export",
                           "size", "and", "press", "the", "big",      "button",  "to",   "start"};
    double t = 0;
    for (const char* w : words) {
        line.words.push_back({t, t + 0.1, w});
        t += seconds / std::size(words);
    }
    project.captionLines = {line};
    return RenderSnapshot::make(project, &log, kHeight, QSizeF(kWidth, kHeight), seconds, RenderAssets::load({}, &log));
}

struct Result {
    double seconds = 0;
    double cpu = 0;
};

double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Result renderFrames(const std::vector<QImage>& screens, const QImage& camera, const RenderSnapshot& snap, int count,
                    int threads) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> next{0};
    auto worker = [&] {
        QImage frame;  // reused like a compositor's output buffer
        for (int k = next++; k < count; k = next++)
            FrameRenderer::render(frame, screens[size_t(k % kDistinct)], &camera, 0.5 + k / kFps, snap);
    };
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; ++i) pool.emplace_back(worker);
        for (auto& t : pool) t.join();
    }
    const auto end = std::chrono::steady_clock::now();
    getrusage(RUSAGE_SELF, &after);
    return {std::chrono::duration<double>(end - start).count(), cpuSeconds(after) - cpuSeconds(before)};
}

// The peer: the same screens (raw BGRA, read once and looped in memory)
// cropped to the zoom's window, scaled into the content rectangle and laid
// over a backdrop, as BGRA pictures to nowhere. Fails (zero time) when ffmpeg
// does.
Result runFfmpeg(const std::filesystem::path& raw, int count, bool oneCore) {
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string graph = "[0:v]loop=loop=-1:size=" + std::to_string(kDistinct) +
                              ":start=0,crop=960:540:480:270,scale=1733:975:flags=bilinear,format=bgra[s];"
                              "[1:v][s]overlay=94:53:format=auto,format=bgra[o]";
    std::vector<std::string> args = {
        "ffmpeg",   "-v",         "error", "-nostdin", "-f", "rawvideo",
        "-pix_fmt", "bgra",       "-s",    size,       "-r", "60",
        "-i",       raw.string(), "-f",    "lavfi",    "-i", "color=c=0x1D4ED8:s=" + size + ":r=60,format=bgra"};
    if (oneCore) args.insert(args.end(), {"-filter_threads", "1", "-filter_complex_threads", "1", "-threads", "1"});
    args.insert(args.end(),
                {"-filter_complex", graph, "-map", "[o]", "-frames:v", std::to_string(count), "-f", "null", "-"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "ffmpeg could not be started\n");
        return {};
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "ffmpeg failed (status %d)\n", status);
        return {};
    }
    return {std::chrono::duration<double>(end - start).count(), cpuSeconds(usage)};
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);  // fonts for the caption
    const bool oneCore = argc < 2 || std::string(argv[1]) != "all";
    const int count = argc > 2 ? std::atoi(argv[2]) : 600;
    const std::filesystem::path folder = argc > 3 ? argv[3] : std::filesystem::temp_directory_path();

    std::vector<QImage> screens;
    for (int i = 0; i < kDistinct; ++i) screens.push_back(screen(i));
    const QImage camera = cameraPicture();
    const auto snap = fullStyle(count / kFps + 2);
    // One frame first: the caches (shadow, shapes, caption) fill once per snapshot.
    QImage first = FrameRenderer::render(screens[0], &camera, 0.6, *snap);
    first.save(QString::fromStdString((folder / "bench-composite.png").string()));

    const std::filesystem::path raw = folder / "bench-composite-screens.raw";
    {
        std::ofstream out(raw, std::ios::binary);
        for (const auto& s : screens)
            for (int y = 0; y < kHeight; ++y) out.write(reinterpret_cast<const char*>(s.constScanLine(y)), kWidth * 4);
    }
    // The cores this process may use, not the machine's: a caller that holds
    // it to a few gets no more threads than those.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    const int threads = oneCore ? 1 : std::max(1, cores);
    std::printf("frame composite vs ffmpeg crop+scale+overlay: %d frames %dx%d, %s\n", count, kWidth, kHeight,
                oneCore ? "one thread" : (std::to_string(threads) + " threads").c_str());
    const Result ours = renderFrames(screens, camera, *snap, count, threads);
    const Result theirs = runFfmpeg(raw, count, oneCore);
    std::filesystem::remove(raw);
    if (theirs.seconds <= 0) return 1;  // no peer, no comparison
    auto line = [&](const char* name, Result r) {
        std::printf("%-16s %8.1f frames/s  %6.2f ms/frame wall  %6.2f ms CPU/frame\n", name, count / r.seconds,
                    1000 * r.seconds / count, 1000 * r.cpu / count);
    };
    line("FrameRenderer", ours);
    line("ffmpeg", theirs);
    std::printf("speed ratio FrameRenderer/ffmpeg: %.2f, CPU per frame ratio %.2f (information: unlike work)\n",
                theirs.seconds / ours.seconds, ours.cpu / theirs.cpu);
    return 0;
}
