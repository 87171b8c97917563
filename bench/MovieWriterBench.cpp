// MovieWriter against the ffmpeg command line on the same 1080p60 screen-like
// frames (a still desktop with a window moving over it), with the same x264
// settings. Prints frames per second and CPU time per frame for both and
// their ratio. Usage: bench_MovieWriterBench [frames] [output folder]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/MovieWriter.h"

// Sixty pictures are drawn up front, then the same sequence goes first to MovieWriter in this
// process and afterwards to an ffmpeg child through a pipe, so drawing costs stay out of both
// timings. Both runs pick their pictures through frameIndex and return wall and CPU seconds in a
// Result, from which main forms the ratios. They run one after the other, so they do not compete
// for cores. A Result left at zero seconds marks a failed ffmpeg run and ends the program before a
// ratio is formed.
extern char** environ;

using namespace kivo;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr int kDistinct = 60;  // frames made once; the window moves there and back
const char* kPreset = getenv("KIVO_BENCH_PRESET") ? getenv("KIVO_BENCH_PRESET") : "veryfast";
const int64_t kBitRate = int64_t(kWidth) * kHeight * 3;  // the recorder's rate for this size

// A desktop: soft gradient, a panel, a grid of icons; then a window with a
// title bar and lines of "text" at a position that moves with i.
VideoFrame screen(int i) {
    VideoFrame f = VideoFrame::allocate(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = f.row(y);
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = row + 4 * x;
            // Bytes are in B, G, R, A order, which runFfmpeg declares to ffmpeg as bgra; the two
            // must change together.
            p[0] = uint8_t(120 + y / 12);
            p[1] = uint8_t(60 + x / 20);
            p[2] = uint8_t(40 + (x + y) / 40);
            p[3] = 255;
            if (y < 32) p[0] = p[1] = p[2] = 36;
            // Cells of 120 x 130 pixels each hold a 59 x 59 icon; x < 240 keeps them to two
            // columns.
            bool icon = x % 120 > 30 && x % 120 < 90 && y % 130 > 50 && y % 130 < 110 && x < 240;
            if (icon) p[0] = uint8_t(200 - (y / 130) * 20), p[1] = 180, p[2] = uint8_t(60 + (y / 130) * 30);
        }
    }
    // At the last picture, i = 59, the window starts at 1008, 445 and ends at 1908, 1045, still
    // inside the frame. The loop bounds clip it should the steps or kDistinct grow.
    int wx = 300 + i * 12, wy = 150 + i * 5, ww = 900, wh = 600;
    for (int y = wy; y < wy + wh && y < kHeight; ++y) {
        uint8_t* row = f.row(y);
        for (int x = wx; x < wx + ww && x < kWidth; ++x) {
            uint8_t* p = row + 4 * x;
            int ly = y - wy, lx = x - wx;
            uint8_t v = 245;
            if (ly < 36)
                v = 210;
            else if (ly % 22 > 14 && lx > 24 && lx < 24 + ((ly / 22) * 137) % 800 && (lx / 7) % 6 != 0)
                v = 30;
            p[0] = p[1] = p[2] = v;
        }
    }
    return f;
}

double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Folds k into a there-and-back walk with a period of 118: 59 gives 59, 60 gives 58, 117 gives 1
// and 118 gives 0. Neither end picture comes twice in a row, so the window never pauses.
int frameIndex(int k) {
    int period = 2 * (kDistinct - 1);
    int m = k % period;
    return m < kDistinct ? m : period - m;
}

struct Result {
    double seconds = 0;
    // Summed over all threads, so it can exceed the wall seconds.
    double cpu = 0;
};

Result runWriter(const std::vector<VideoFrame>& frames, int count, const std::filesystem::path& out) {
    MovieWriter::Settings settings;
    settings.url = out;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.frameRateHint = kFps;
    settings.averageBitRate = kBitRate;
    settings.x264Preset = kPreset;
    settings.realTime = false;  // measure throughput: wait instead of dropping
    rusage before{}, after{};
    // These counters run since the process began and include drawing the pictures, so only the
    // difference belongs to this run.
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime::zero());
    for (int k = 0; k < count; ++k) {
        // A copy, because the same picture returns later under another time and the vector is
        // shared with the ffmpeg run.
        VideoFrame frame = frames[size_t(frameIndex(k))];
        frame.time = MediaTime{k, kFps};
        writer.appendVideo(frame);
    }
    // Waiting before the clock is read counts the work still queued after the last append.
    writer.finish().get();
    auto end = std::chrono::steady_clock::now();
    getrusage(RUSAGE_SELF, &after);
    return {std::chrono::duration<double>(end - start).count(), cpuSeconds(after) - cpuSeconds(before)};
}

// ffmpeg reads the same frames from a pipe; its CPU comes from wait4.
Result runFfmpeg(const std::vector<VideoFrame>& frames, int count, const std::filesystem::path& out) {
    std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    std::string rate = std::to_string(kFps), bitrate = std::to_string(kBitRate), keyint = std::to_string(2 * kFps);
    std::vector<std::string> args = {"ffmpeg",     "-v",
                                     "error",      "-y",
                                     "-f",         "rawvideo",
                                     "-pix_fmt",   "bgra",
                                     "-s",         size,
                                     "-r",         rate,
                                     "-i",         "pipe:0",
                                     "-c:v",       "libx264",
                                     "-preset",    kPreset,
                                     "-profile:v", "high",
                                     "-b:v",       bitrate,
                                     "-g",         keyint,
                                     "-bf",        "0",
                                     "-threads",   "0",
                                     "-pix_fmt",   "yuv420p",
                                     "-sws_flags", "bilinear",
                                     "-movflags",  "frag_keyframe+empty_moov+default_base_moof",
                                     out.string()};
    // These pointers borrow the characters of args, so args must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {};
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups for ffmpeg's reader
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // Without this the child would hold a write end of its own input and never see it end.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    // Started before the spawn, so ffmpeg's launch counts, as MovieWriter's construction does.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "ffmpeg could not be started\n");
        return {};
    }
    // With the parent's read end closed, writing to an ffmpeg that has quit fails instead of
    // blocking on a full pipe.
    close(fds[0]);
    size_t rowBytes = size_t(kWidth) * 4;
    std::vector<uint8_t> packed(rowBytes * kHeight);
    for (int k = 0; k < count; ++k) {
        const VideoFrame& f = frames[size_t(frameIndex(k))];
        // rawvideo has no padding between rows, so only the visible bytes are copied. This costs
        // wall time but is not in the CPU figure, which covers the child alone.
        for (int y = 0; y < kHeight; ++y) std::memcpy(packed.data() + rowBytes * size_t(y), f.row(y), rowBytes);
        size_t done = 0;
        while (done < packed.size()) {
            // A write may take only part of the frame, so the loop resumes at done.
            ssize_t n = write(fds[1], packed.data() + done, packed.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
    }
    // This ends ffmpeg's input; it must come before wait4, or each process would wait for the
    // other.
    close(fds[1]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "ffmpeg failed (status %d)\n", status);
        return {};
    }
    return {std::chrono::duration<double>(end - start).count(), cpuSeconds(usage)};
}

}  // namespace

int main(int argc, char** argv) {
    // A write to a closed pipe then returns an error instead of killing the benchmark.
    signal(SIGPIPE, SIG_IGN);
    int count = argc > 1 ? std::atoi(argv[1]) : 600;
    std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
    std::vector<VideoFrame> frames;
    // At 8,294,400 bytes a picture, the sixty take about 498 MB.
    for (int i = 0; i < kDistinct; ++i) frames.push_back(screen(i));

    std::printf(
        "MovieWriter vs ffmpeg: %d frames %dx%d@%d, libx264 preset %s, %lld bit/s, keyint %d, no B-frames, "
        "threads auto\n",
        count, kWidth, kHeight, kFps, kPreset, (long long)kBitRate, 2 * kFps);
    Result ours = runWriter(frames, count, folder / "bench-moviewriter.mov");
    Result theirs = runFfmpeg(frames, count, folder / "bench-ffmpeg.mov");
    if (theirs.seconds <= 0) return 1;  // no peer, no comparison
    auto line = [&](const char* name, Result r) {
        std::printf("%-12s %8.1f frames/s  %7.2f ms CPU/frame  (%.2f s wall)\n", name, count / r.seconds,
                    1000 * r.cpu / count, r.seconds);
    };
    line("MovieWriter", ours);
    line("ffmpeg", theirs);
    // Wall times are divided theirs by ours: 6 s against 5 s gives 1.20. The CPU ratio below is
    // ours by theirs, so there less than 1 favours MovieWriter.
    double ratio = theirs.seconds / ours.seconds;
    std::printf("speed ratio MovieWriter/ffmpeg: %.2f (>= 1 means MovieWriter is as fast or faster)\n", ratio);
    std::printf("CPU ratio MovieWriter/ffmpeg: %.2f\n", ours.cpu / theirs.cpu);
    std::printf("file sizes: MovieWriter %lld bytes, ffmpeg %lld bytes\n",
                (long long)std::filesystem::file_size(folder / "bench-moviewriter.mov"),
                (long long)std::filesystem::file_size(folder / "bench-ffmpeg.mov"));
    std::filesystem::remove(folder / "bench-moviewriter.mov");
    std::filesystem::remove(folder / "bench-ffmpeg.mov");
    return 0;
}
