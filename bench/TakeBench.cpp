// A whole-display take at 60 frames per second through the production path
// (capture stream, retiming, MovieWriter, finalisation), measured against the
// ffmpeg command line recording the same display with the same x264 settings.
// Run by bench/bench-take.sh, which provides the display, the sound server and
// the moving window. AREA is a part of the display, WxH+X+Y; without it, the
// whole 1920 x 1080 display. Modes:
//   bench_TakeBench mover [AREA]               a window moving across the area until killed
//   bench_TakeBench still                      a nearly still desktop (a few lines change once a
//                                              second) under a busy control bar, until killed
//   bench_TakeBench ours <seconds> <out.mp4> [title|-] [AREA]
//                                              our recorder, leaving out the window of that
//                                              title ("-": none); prints key=value lines
//   bench_TakeBench ffmpeg <seconds> <out.mov> <log> [AREA]
//                                              ffmpeg x11grab + pulse; prints key=value lines

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "FrameCount.h"
#include "capture/CaptureOptions.h"
#include "capture/ScreenRecorder.h"
#include "platform/CaptureStream.h"
#include "platform/Log.h"
#include "platform/ShareableContent.h"
#include "platform/ThisProcess.h"

extern char** environ;

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// The captured part of the display.
struct Area {
    int width = 1920, height = 1080, x = 0, y = 0;

    bool whole() const { return width == 1920 && height == 1080 && x == 0 && y == 0; }
    // "WxH+X+Y"; the whole display for an empty text, nothing for a bad one.
    static std::optional<Area> parse(const std::string& text) {
        Area area;
        if (text.empty()) return area;
        if (std::sscanf(text.c_str(), "%dx%d+%d+%d", &area.width, &area.height, &area.x, &area.y) != 4 ||
            area.width < 64 || area.height < 64 || area.x < 0 || area.y < 0 || area.x + area.width > 1920 ||
            area.y + area.height > 1080)
            return std::nullopt;
        return area;
    }
};

// ---- the moving window ------------------------------------------------------

// A still desktop under the moving window: a soft gradient, a panel and a
// column of icons, so the encoder has texture to keep, not a black screen.
class Desktop : public QWidget {
public:
    Desktop() {
        setWindowTitle("Bench Desktop");
        setGeometry(0, 0, 1920, 1080);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient gradient(0, 0, 1920, 1080);
        gradient.setColorAt(0, QColor(40, 70, 120));
        gradient.setColorAt(1, QColor(120, 60, 90));
        p.fillRect(rect(), gradient);
        p.fillRect(QRect(0, 0, 1920, 32), QColor(36, 36, 36));
        for (int i = 0; i < 7; ++i) {
            p.fillRect(QRect(40, 70 + i * 130, 64, 64), QColor(200 - i * 20, 180, 60 + i * 30));
            p.fillRect(QRect(30, 140 + i * 130, 84, 8), QColor(230, 230, 230));
        }
    }
};

// A document-like window whose position is a function of the time since the
// mover started, periodic over kPeriodSeconds, so any whole number of periods
// shows the same motion. It moves within the captured area, a third of its
// width and two fifths of its height (640 x 420 on the whole display).
class Mover : public QWidget {
public:
    static constexpr double kPeriodSeconds = 10;

    explicit Mover(Area area) : area_(area), width_(area.width / 3), height_(area.height * 7 / 18) {
        setWindowTitle("Bench Mover");
        setFixedSize(width_, height_);
        setAttribute(Qt::WA_OpaquePaintEvent);
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, [this] { step(); });
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(16);
        step();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(245, 245, 245));
        p.fillRect(QRect(0, 0, width_, 32), QColor(60, 90, 150));
        for (int line = 0; 52 + line * 22 + 9 < height_ && line < 16; ++line) {
            int length = std::min(80 + (line * 137) % 500, width_ - 48);
            p.fillRect(QRect(24, 52 + line * 22, length, 9), QColor(40, 40, 40));
        }
    }

private:
    void step() {
        // A Lissajous path over the display, one loop per period.
        double t = std::fmod(clock_.nsecsElapsed() / 1e9, kPeriodSeconds) / kPeriodSeconds;
        double x = (area_.width - width_) * (0.5 + 0.5 * std::sin(2 * M_PI * t));
        double y = (area_.height - height_) * (0.5 + 0.5 * std::sin(4 * M_PI * t + 0.7));
        move(area_.x + int(x), area_.y + int(y));
    }

    Area area_;
    int width_, height_;
    QElapsedTimer clock_;
    QTimer timer_;
};

// A terminal-like window where a few lines change once a second, the nearly
// still screen of a talk over a document.
class Ticker : public QWidget {
public:
    Ticker() {
        setWindowTitle("Bench Ticker");
        setGeometry(300, 200, 900, 560);
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&timer_, &QTimer::timeout, this, [this] {
            ++second_;
            update(QRect(0, 40, width(), 5 * 22));
        });
        timer_.start(1000);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(20, 20, 24));
        p.setPen(QColor(200, 220, 200));
        for (int line = 0; line < 24; ++line) {
            int value = line < 5 ? (second_ * 7919 + line * 104729) % 100000 : line * 31;
            p.drawText(16, 56 + line * 22, QString("%1  process %2  %3%").arg(line, 2).arg(value).arg(value % 97));
        }
    }

private:
    QTimer timer_;
    int second_ = 0;
};

// Our own control bar during a take: a small window redrawing itself at
// 60 Hz, which our take leaves out of the capture.
class Bar : public QWidget {
public:
    Bar() {
        setWindowTitle("Bench Bar");
        setGeometry(760, 980, 400, 48);
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&timer_, &QTimer::timeout, this, [this] {
            ++step_;
            update();
        });
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(16);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(30, 30, 30));
        p.setBrush(QColor(230, 40, 40, 100 + (step_ * 5) % 155));
        p.drawEllipse(QPoint(24, 24), 10, 10);
    }

private:
    QTimer timer_;
    int step_ = 0;
};

// ---- measurement helpers ----------------------------------------------------

double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double selfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

// Resident set size of a process in MiB from /proc/<pid>/status; -1 when gone.
double residentMiB(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

// Samples a process's resident memory once a second on a thread of its own.
class MemorySampler {
public:
    explicit MemorySampler(std::string pid) : pid_(std::move(pid)) {
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            while (!stop_) {
                double mib = residentMiB(pid_);
                if (mib >= 0) samples_.push_back(mib);
                wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
            }
        });
    }
    ~MemorySampler() { finish(); }

    std::vector<double> finish() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        return samples_;
    }

private:
    std::string pid_;
    std::mutex mutex_;  // guards stop_ and samples_
    std::condition_variable wake_;
    bool stop_ = false;
    std::vector<double> samples_;
    std::thread thread_;
};

void printMemory(const std::string& who, const std::vector<double>& samples) {
    if (samples.empty()) return;
    auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    // The first samples are taken while the encoder warms up; the tail says
    // whether memory stays flat.
    size_t half = samples.size() / 2;
    double secondHalfMax = *std::max_element(samples.begin() + long(half), samples.end());
    std::printf("%s.rss_mib_min=%.1f\n%s.rss_mib_max=%.1f\n%s.rss_mib_last=%.1f\n%s.rss_mib_second_half_max=%.1f\n",
                who.c_str(), *lo, who.c_str(), *hi, who.c_str(), samples.back(), who.c_str(), secondHalfMax);
    std::string series;
    for (double mib : samples) series += (series.empty() ? "" : " ") + std::to_string(int(std::lround(mib)));
    std::printf("%s.rss_mib_each_second=%s\n", who.c_str(), series.c_str());
}

// CPU seconds of every thread of this process, by thread id, with its name.
struct ThreadCpu {
    std::string name;
    double seconds = 0;
};
std::map<long, ThreadCpu> threadTimes() {
    std::map<long, ThreadCpu> result;
    const double tick = double(sysconf(_SC_CLK_TCK));
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        std::vector<std::string> fields;
        while (rest >> field) fields.push_back(field);
        if (fields.size() < 13) continue;
        // Fields after the name start at "state" (3); utime is 14, stime 15.
        double seconds = (std::stod(fields[11]) + std::stod(fields[12])) / tick;
        result[std::stol(entry.path().filename())] = {stat.substr(open + 1, close - open - 1), seconds};
    }
    return result;
}

long currentThreadId() {
    return long(syscall(SYS_gettid));
}

// Key frames of the video track: a take and its peer should have one every 2 s.
int64_t countKeyFrames(const fs::path& movie) {
    std::string command =
        "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + movie.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[64] = {};
    int64_t keys = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        if (line[0] == 'K') ++keys;
    }
    pclose(pipe);
    return keys;
}

void pump(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- our recorder -----------------------------------------------------------

struct StreamCounts {
    std::atomic<int64_t> ticks{0};
    std::atomic<int64_t> complete{0};  // ticks the display had changed: a picture was grabbed
    std::atomic<long> streamThread{0};
    std::atomic<long> queueThread{0};
};

// The real X11 stream with a count of its ticks on the way through.
class CountingStream final : public CaptureStream {
public:
    CountingStream(StreamCounts& counts) : counts_(counts), inner_(CaptureStream::create()) {}

    void start(const ContentFilter& filter, const CaptureConfiguration& configuration, FrameHandler onFrame,
               StopHandler onStop) override {
        StreamCounts& counts = counts_;
        inner_->start(
            filter, configuration,
            [&counts, onFrame = std::move(onFrame)](const CaptureFrame& frame) {
                if (counts.ticks++ == 0) counts.streamThread = currentThreadId();
                if (frame.status == CaptureFrame::Status::complete) ++counts.complete;
                onFrame(frame);
            },
            std::move(onStop));
    }
    void updateSourceRect(std::optional<QRectF> sourceRect) override { inner_->updateSourceRect(sourceRect); }
    void updateFilter(const ContentFilter& filter) override { inner_->updateFilter(filter); }
    void stop() override { inner_->stop(); }
    int64_t missedTicks() const override { return inner_->missedTicks(); }

private:
    StreamCounts& counts_;
    std::unique_ptr<CaptureStream> inner_;
};

// QCoro::waitFor never returns from a task that throws: the error is caught
// inside a coroutine, handed out (in a struct: a task can't carry an
// exception_ptr as its value) and thrown here.
struct Outcome {
    std::exception_ptr error;
};

template <class T>
QCoro::Task<Outcome> outcomeOf(QCoro::Task<T> task) {
    Outcome outcome;
    try {
        co_await task;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

template <class T>
void await(QCoro::Task<T> task) {
    if (std::exception_ptr error = QCoro::waitFor(outcomeOf(std::move(task))).error) std::rethrow_exception(error);
}

int runOurs(double seconds, const fs::path& out, const std::string& excludedTitle, const Area& area) {
    StreamCounts counts;
    ScreenRecorder::Sources sources = ScreenRecorder::Sources::standard();
    sources.makeStream = [&counts]() -> std::unique_ptr<CaptureStream> {
        counts.queueThread = currentThreadId();  // called on the recorder's queue
        return std::make_unique<CountingStream>(counts);
    };
    auto content = ShareableContent::current();
    if (content.displays.empty()) {
        std::fprintf(stderr, "no display to record\n");
        return 1;
    }
    std::vector<uint32_t> excluded;
    for (const WindowInfo& w : content.windows) {
        if (!excludedTitle.empty() && w.title == excludedTitle) excluded.push_back(w.id);
    }
    ContentFilter filter = ContentFilter::displayExcluding(content.displays.front(), excluded);
    CaptureOptions options;
    options.systemAudio = true;
    if (!area.whole()) options.sourceRect = QRectF(area.x, area.y, area.width, area.height);

    auto threadsBefore = threadTimes();
    double cpuBefore = selfCpu();
    MemorySampler memory(std::to_string(getpid()));
    auto wallStart = std::chrono::steady_clock::now();
    std::string failure;
    double cpuAtStop = 0, cpuAfterWrite = 0, stopWall = 0;
    std::map<long, ThreadCpu> threadsAtStop;
    {
        ScreenRecorder recorder(out, sources);
        recorder.onUnexpectedStop = [&failure](const std::string& reason) { failure = reason; };
        try {
            await(recorder.start(filter, options));
            pump(seconds);
            threadsAtStop = threadTimes();
            cpuAtStop = selfCpu();
            auto stopStart = std::chrono::steady_clock::now();
            await(recorder.stop());
            stopWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopStart).count();
            cpuAfterWrite = selfCpu();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "take failed: %s\n", e.what());
            return 1;
        }
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    double cpuAfter = selfCpu();
    std::vector<double> rss = memory.finish();
    if (!failure.empty()) std::fprintf(stderr, "take ended early: %s\n", failure.c_str());

    std::printf("ours.cpu_take_s=%.2f\n", cpuAtStop - cpuBefore);
    std::printf("ours.cpu_stop_and_finalize_s=%.2f\n", cpuAfterWrite - cpuAtStop);
    std::printf("ours.cpu_total_s=%.2f\n", cpuAfter - cpuBefore);
    std::printf("ours.wall_s=%.2f\n", wall);
    std::printf("ours.stop_wall_s=%.2f\n", stopWall);
    std::printf("ours.capture_ticks=%lld\n", (long long)counts.ticks.load());
    std::printf("ours.capture_changed=%lld\n", (long long)counts.complete.load());
    std::printf("ours.frames_written=%lld\n", (long long)countFrames(out));
    std::printf("ours.key_frames=%lld\n", (long long)countKeyFrames(out));
    std::error_code error;
    std::printf("ours.file_bytes=%lld\n", (long long)fs::file_size(out, error));
    printMemory("ours", rss);

    // The recorder's own account of the take (frames saved and dropped): the
    // log's last, as the log also holds the takes of earlier runs.
    Log::flush();
    std::ifstream log(Log::url());
    std::string line, stats;
    while (std::getline(log, line)) {
        auto at = line.find("capture stats: ");
        if (at != std::string::npos) stats = line.substr(at + 15);
    }
    if (!stats.empty()) std::printf("ours.log=%s\n", stats.c_str());
    // "…, N ticks missed": capture ticks the stream's thread never made.
    if (auto end = stats.rfind(" ticks missed"); end != std::string::npos) {
        auto start = stats.rfind(' ', end - 1);
        std::printf("ours.ticks_missed=%s\n", stats.substr(start + 1, end - start - 1).c_str());
    }

    // Where the CPU went during the take, by thread (names as the threads set
    // them; encoder threads inherit the name of the thread that opened it).
    std::map<std::string, double> byStage;
    for (const auto& [tid, now] : threadsAtStop) {
        double before = threadsBefore.count(tid) ? threadsBefore[tid].seconds : 0;
        std::string stage = now.name;
        if (tid == counts.streamThread)
            stage = "capture stream";
        else if (tid == counts.queueThread)
            stage = "recorder queue";
        else if (now.name == "kivo.capture")
            stage = "x264 workers";
        byStage[stage] += now.seconds - before;
    }
    for (const auto& [stage, cpu] : byStage) {
        if (cpu >= 0.05) std::printf("ours.stage[%s]=%.2f\n", stage.c_str(), cpu);
    }
    return 0;
}

// ---- ffmpeg -----------------------------------------------------------------

int runFfmpeg(double seconds, const fs::path& out, const fs::path& log, const Area& area) {
    const char* display = getenv("DISPLAY");
    if (!display) {
        std::fprintf(stderr, "DISPLAY is not set\n");
        return 1;
    }
    // The same settings as our writer for a take of the area: x264 "veryfast",
    // high profile, no B-frames, our take's bit rate for its size, a key
    // frame every 2 s, a live take's threading (one slice per thread, as
    // many threads as cores up to 8, no look-ahead: each picture leaves the
    // encoder as soon as it is done), a quantiser floor of 12, bilinear
    // conversion to 4:2:0,
    // fragmented QuickTime; AAC 160 kb/s stereo 48 kHz from the default
    // sink's monitor; no cursor (our default). The output is held to the
    // capture rate: left to guess it from the first grabs' times, ffmpeg
    // took 80 fps for one area.
    const int fps = 60;
    const VideoSizing sizing =
        VideoSizing::forContent(QSizeF(area.width, area.height), 1, CaptureOptions().maxLongSide);
    const std::string bitRate = std::to_string(sizing.bitRate);
    const std::string input = std::string(display) + "+" + std::to_string(area.x) + "," + std::to_string(area.y);
    // The thread count our live encoder picks (from the cores this process
    // may use, as it does), so both sides encode alike.
    const std::string threads = std::to_string(std::clamp(ThisProcess::allowedCores(), 1, 8));
    const char* x264Params = "sliced-threads=1:rc-lookahead=0:sync-lookahead=0";
    // ffmpeg's own account of the ticks it repeated (dup) or dropped.
    const fs::path progress = log.string() + ".progress";
    std::vector<std::string> args = {
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
        // picture
        "-thread_queue_size", "64", "-f", "x11grab", "-draw_mouse", "0", "-framerate", std::to_string(fps),
        "-video_size", std::to_string(sizing.width) + "x" + std::to_string(sizing.height), "-i", input,
        // sound
        "-thread_queue_size", "1024", "-f", "pulse", "-sample_rate", "48000", "-channels", "2", "-i", "system.monitor",
        // output
        "-t", std::to_string(seconds), "-r", std::to_string(fps), "-c:v", "libx264", "-preset", "veryfast",
        "-profile:v", "high", "-b:v", bitRate, "-g", std::to_string(2 * fps), "-bf", "0", "-qmin", "12", "-threads",
        threads, "-x264-params", x264Params, "-pix_fmt", "yuv420p", "-sws_flags", "bilinear", "-c:a", "aac", "-b:a",
        "160k", "-ar", "48000", "-ac", "2", "-movflags", "frag_keyframe+empty_moov+default_base_moof", "-progress",
        progress.string(), out.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    auto wallStart = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "ffmpeg could not be started\n");
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    MemorySampler memory(std::to_string(pid));
    int status = 0;
    rusage usage{};
    // ffmpeg stops itself after the take; a hang is cut short.
    auto deadline = wallStart + std::chrono::duration<double>(seconds + 60);
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            std::fprintf(stderr, "ffmpeg did not finish; killed\n");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::vector<double> rss = memory.finish();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "ffmpeg failed (status %d); see %s\n", status, log.c_str());
        return 1;
    }
    std::printf("ffmpeg.cpu_total_s=%.2f\n", cpuSeconds(usage));
    {
        std::ifstream in(progress);
        std::string line, dup, drop;
        while (std::getline(in, line)) {
            if (line.rfind("dup_frames=", 0) == 0) dup = line.substr(11);
            if (line.rfind("drop_frames=", 0) == 0) drop = line.substr(12);
        }
        if (!dup.empty()) std::printf("ffmpeg.dup_frames=%s\n", dup.c_str());
        if (!drop.empty()) std::printf("ffmpeg.drop_frames=%s\n", drop.c_str());
    }
    std::printf("ffmpeg.wall_s=%.2f\n", wall);
    std::printf("ffmpeg.frames_written=%lld\n", (long long)countFrames(out));
    std::printf("ffmpeg.key_frames=%lld\n", (long long)countKeyFrames(out));
    std::error_code error;
    std::printf("ffmpeg.file_bytes=%lld\n", (long long)fs::file_size(out, error));
    printMemory("ffmpeg", rss);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench_TakeBench mover [WxH+X+Y] | still | ours <seconds> <out.mp4> [title|-] [WxH+X+Y] | "
                 "ffmpeg <seconds> <out.mov> <log> [WxH+X+Y]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string mode = argv[1];
    if (mode == "mover") {
        const std::optional<Area> area = Area::parse(argc > 2 ? argv[2] : "");
        if (!area) return usage();
        QApplication app(argc, argv);
        Desktop desktop;
        desktop.show();
        Mover mover(*area);
        mover.show();
        mover.raise();
        return app.exec();
    }
    if (mode == "still") {
        QApplication app(argc, argv);
        Desktop desktop;
        desktop.show();
        Ticker ticker;
        ticker.show();
        Bar bar;
        bar.show();
        bar.raise();
        return app.exec();
    }
    if (argc < 4) return usage();
    double seconds = std::atof(argv[2]);
    if (!(seconds > 0)) return usage();
    if (mode == "ours") {
        const std::string title = argc >= 5 && std::string(argv[4]) != "-" ? argv[4] : "";
        const std::optional<Area> area = Area::parse(argc >= 6 ? argv[5] : "");
        if (!area) return usage();
        QCoreApplication app(argc, argv);
        setenv("KIVO_CAPTURE_STATS", "1", 1);
        return runOurs(seconds, argv[3], title, *area);
    }
    if (mode == "ffmpeg" && argc >= 5) {
        const std::optional<Area> area = Area::parse(argc >= 6 ? argv[5] : "");
        if (!area) return usage();
        return runFfmpeg(seconds, argv[3], argv[4], *area);
    }
    return usage();
}
