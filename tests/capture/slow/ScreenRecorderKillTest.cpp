// A take killed with SIGKILL while every core is busy: the recorder runs in
// a child copy of this program, the test kills it at a chosen moment and
// recovers what it left through Recovery, as the next launch would.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "capture/ScreenRecorder.h"
#include "doubles/ChildProcess.h"
#include "doubles/FakeAudioSource.h"
#include "doubles/FakeCaptureStream.h"
#include "doubles/FakeDesktop.h"
#include "doubles/TempDir.h"
#include "library/Recovery.h"
#include "platform/HostClock.h"
#include "platform/Log.h"
#include "platform/ThisProcess.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/Remuxer.h"
#include "platform/media/WorkMovie.h"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// A busy loop on every core the test may use, in processes of its own, until destroyed.
class CpuHog {
public:
    CpuHog() {
        const int cores = ThisProcess::allowedCores();
        for (int i = 0; i < cores; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                volatile uint64_t spins = 0;  // read and written each turn: never optimised away
                for (;;) spins = spins + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~CpuHog() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    CpuHog(const CpuHog&) = delete;
    CpuHog& operator=(const CpuHog&) = delete;

private:
    std::vector<pid_t> pids_;
};

void writeNumber(const fs::path& file, double value) {
    fs::path part = file;
    part += ".part";
    {
        std::ofstream out(part);
        out.precision(17);
        out << value;
    }
    fs::rename(part, file);
}

std::optional<double> readNumber(const fs::path& file) {
    std::ifstream in(file);
    double value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

ContentFilter display(int width, int height) {
    DisplayInfo d;
    d.id = 1;
    d.frame = QRectF(0, 0, width, height);
    d.pixelSize = QSize(width, height);
    return ContentFilter::displayExcluding(d, {});
}

// The recorder's stop() in its two steps, with "stopping" holding the host
// time of the command, "accepted" the moment the recorder has taken it (the
// call has handed it on and returned to the caller) and "written" the moment
// the first step ends: the work movie is closed on the disk.
QCoro::Task<void> stopQuietly(ScreenRecorder& recorder, fs::path folder) {
    try {
        const double command = HostClock::now();
        auto writing = recorder.stopWriting();
        const double accepted = HostClock::now();
        writeNumber(folder / "stopping", command);
        writeNumber(folder / "accepted", accepted);
        const fs::path work = co_await writing;
        writeNumber(folder / "written", HostClock::now());
        auto finalizing = WorkMovie::finalize(work, recorder.url());
        co_await finalizing;
    } catch (const std::exception& e) {
        std::cerr << "stop failed: " << e.what() << "\n";
    }
}

}  // namespace

// The child of the kill tests: a take of changing 720p pictures at 60 a second
// with system sound and microphone, into "Loaded.mp4" of the folder. Writes
// "start" with the host time of the first picture; with a stop time, stops
// the take that many seconds after the first picture (see stopQuietly for
// the marks it leaves). Then waits to be killed.
KIVO_TEST_CHILD(RecordsUnderLoadUntilKilled) {
    const auto bar = argument.find('|');
    const fs::path folder = argument.substr(0, bar);
    const double stopAfter = std::stod(argument.substr(bar + 1));
    auto stream = std::make_shared<test::FakeCaptureStream::Shared>();
    ScreenRecorder::Sources sources;
    sources.makeStream = [stream] { return std::make_unique<test::FakeCaptureStream>(stream); };
    sources.makeSystemAudio = [] { return std::make_unique<test::FakeAudioSource>(440.0, 0.5f, true); };
    sources.makeMicrophone = [](const std::string&) {
        return std::make_unique<test::FakeAudioSource>(880.0, 0.5f, true);
    };
    auto* recorder = new ScreenRecorder(folder / "Loaded.mp4", sources);  // never destroyed: the kill ends it
    std::atomic<double> firstFrame{0};
    recorder->onTimingChange = [&firstFrame, folder](const RecordingTiming& timing) {
        if (timing.start && firstFrame.load() == 0) {
            firstFrame = *timing.start;
            writeNumber(folder / "start", *timing.start);
        }
    };
    CaptureOptions options;
    options.systemAudio = true;
    options.microphone = true;
    options.maxLongSide = 1920;
    QCoro::waitFor(recorder->start(display(1280, 720), options));
    // Pictures as a screen gives them: taken at 60 Hz on the host clock, each
    // stamped when it is taken; ticks missed while the machine was busy are
    // skipped, never caught up with old stamps.
    std::thread([stream] {
        const int64_t startNs = HostClock::nowNanoseconds();
        for (int64_t tick = 0;; ++tick) {
            const int64_t due = startNs + tick * 1'000'000'000LL / 60;
            while (HostClock::nowNanoseconds() < due) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const int64_t now = HostClock::nowNanoseconds();
            tick = std::max<int64_t>(tick, (now - startNs) * 60 / 1'000'000'000LL);
            test::FakeCaptureStream::deliver(*stream, MediaTime(now, MediaTime::kDefaultTimescale),
                                             int(tick % 200) + 20);
        }
    }).detach();
    if (stopAfter > 0) {
        test::spinUntil([&] { return firstFrame.load() > 0 && HostClock::now() >= firstFrame.load() + stopAfter; },
                        120000);
        QCoro::waitFor(stopQuietly(*recorder, folder));
    }
    test::pump(600);  // until killed
    return 0;
}

namespace {

struct Outcome {
    double recorded = 0;  // seconds of the take up to the kill, or up to the stop
    double kept = 0;      // seconds of the recording recovered
    double onDisk = 0;    // seconds the work movie held just before the kill
    bool closed = false;  // the stop had closed the work movie before the kill
};

// Seconds a copy of the work movie's first `bytes` holds: what was in the
// file when it had that size (the movie only grows). 0 when nothing can be read.
double secondsIn(const fs::path& work, uintmax_t bytes) {
    test::TempDir scratch;
    const fs::path copy = scratch / "before.mov";
    std::error_code error;
    fs::copy_file(work, copy, error);
    if (error) return 0;
    fs::resize_file(copy, bytes, error);
    if (error) return 0;
    try {
        Remuxer::remux(copy, scratch / "before.mp4");
        return MediaAsset::open(scratch / "before.mp4").duration().seconds();
    } catch (const std::exception& e) {
        std::cout << "the work movie before the kill: " << e.what() << "\n";
        return 0;
    }
}

// Records under a CPU hog and kills the child `killAfter` seconds after the
// first picture or, with `stopAfter`, that long after the recorder accepted
// the stop, or after the work movie was closed when `afterWritten`.
Outcome killUnderLoad(double stopAfter, double killAfter, bool afterWritten = false) {
    test::TempDir dir;
    Outcome outcome;
    // The child's log is this program's: its stop lines tell where the time went.
    std::error_code noLog;
    const uintmax_t logBefore = fs::file_size(Log::url(), noLog);
    double closedAfter = 0;
    double acceptedAfter = 0;
    {
        CpuHog hog;
        pid_t pid =
            test::startChild("RecordsUnderLoadUntilKilled", dir.path().string() + "|" + std::to_string(stopAfter));
        EXPECT_GT(pid, 0);
        if (pid <= 0) return outcome;
        const fs::path mark = dir / (stopAfter > 0 ? "stopping" : "start");
        const fs::path killMark = afterWritten ? dir / "written" : stopAfter > 0 ? dir / "accepted" : mark;
        bool ready = test::spinUntil([&] { return fs::exists(killMark); }, 120000);
        std::optional<double> from = readNumber(killMark);
        if (ready && from) {
            const auto due = std::chrono::nanoseconds(int64_t((*from + killAfter) * 1e9));
            while (std::chrono::nanoseconds(HostClock::nowNanoseconds()) < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The size just before the kill tells what was on the disk then.
        std::error_code sizing;
        const uintmax_t bytesBefore = fs::file_size(ScreenRecorder::workURLFor(dir / "Loaded.mp4"), sizing);
        outcome.closed = fs::exists(dir / "written");
        const double killedAt = HostClock::now();
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const fs::path work = ScreenRecorder::workURLFor(dir / "Loaded.mp4");
        if (!sizing && !outcome.closed && fs::exists(work)) outcome.onDisk = secondsIn(work, bytesBefore);
        EXPECT_TRUE(ready && from) << "the child never got going";
        if (!ready || !from) return outcome;
        const double start = *readNumber(dir / "start");
        outcome.recorded = (stopAfter > 0 ? *readNumber(mark) : killedAt) - start;
        if (afterWritten) closedAfter = *from - *readNumber(mark);
        if (stopAfter > 0) acceptedAfter = *readNumber(dir / "accepted") - *readNumber(mark);
    }
    Recovery recovery(dir.path(), {});
    const int recovered = QCoro::waitFor(recovery.run());
    const fs::path movie = dir / "Loaded.mp4";
    EXPECT_TRUE(fs::exists(movie)) << recovered << " recovered";
    if (fs::exists(movie)) outcome.kept = MediaAsset::open(movie).duration().seconds();
    EXPECT_FALSE(fs::exists(ScreenRecorder::workURLFor(movie)));
    EXPECT_FALSE(fs::exists(dir / "Loaded 2.mp4")) << "recovered twice";
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(WorkMovie::isExportTargetName(entry.path().filename().string())) << entry.path();
    if (afterWritten) std::cout << "the work movie was closed " << closedAfter << " s after the stop; ";
    std::cout << (afterWritten ? std::string("killed as the work movie was closed")
                  : stopAfter > 0
                      ? "killed " + std::to_string(killAfter) + " s after the recorder accepted the stop (" +
                            std::to_string(acceptedAfter * 1000) + " ms after the command)"
                      : "killed " + std::to_string(killAfter) + " s into the take")
              << ": recorded " << outcome.recorded << " s, ";
    if (outcome.closed)
        std::cout << "the work movie was closed, ";
    else if (!afterWritten)
        std::cout << "on the disk " << outcome.onDisk << " s, ";
    std::cout << "recovered " << outcome.kept << " s, lost " << outcome.recorded - outcome.kept << " s" << std::endl;
    std::ifstream log(Log::url());
    log.seekg(std::streamoff(noLog ? 0 : logBefore));
    for (std::string line; std::getline(log, line);)
        if (line.find(" stop: ") != std::string::npos || line.find("open fragment") != std::string::npos ||
            line.find("capture stats") != std::string::npos)
            std::cout << "  " << line << "\n";
    return outcome;
}

// A fragment is cut at least at every key frame, 2 s apart.
constexpr double kFragmentSeconds = 2.0;

}  // namespace

TEST(ScreenRecorderKill, KillDuringALoadedTakeLosesAtMostAFragmentAndAQuarterSecond) {
    for (double killAfter : {3.1, 5.3}) {
        Outcome outcome = killUnderLoad(0, killAfter);
        EXPECT_GE(outcome.kept, outcome.recorded - kFragmentSeconds - 0.25) << "killed at " << killAfter << " s";
    }
}

// Right after the stop the open fragment goes to the disk at once and the
// pictures still being encoded follow one by one, so whatever the kill
// catches, recovery keeps all that was in the file before it, and never less
// than the take keeps when killed while it runs. How much a loaded machine
// had encoded by then is printed, not asserted.
TEST(ScreenRecorderKill, KillRightAfterTheStopOfALoadedTakeKeepsWhatReachedTheDisk) {
    for (double killAfter : {0.0, 0.05, 0.15, 0.3}) {
        Outcome outcome = killUnderLoad(4.0, killAfter);
        EXPECT_GT(outcome.kept, 0) << "killed " << killAfter << " s after";
        if (!outcome.closed) {
            EXPECT_GE(outcome.kept, outcome.onDisk - 1e-3) << "killed " << killAfter << " s after";
        }
        EXPECT_GE(outcome.kept, outcome.recorded - kFragmentSeconds - 0.25) << "killed " << killAfter << " s after";
    }
}

// Once the stop has closed the work movie, the take is whole on the disk up to
// the stop, whatever the finalisation had done when the kill came.
TEST(ScreenRecorderKill, KillAfterTheWorkMovieIsClosedKeepsTheWholeTake) {
    for (double stopAfter : {3.5, 5.0}) {
        Outcome outcome = killUnderLoad(stopAfter, 0, true);
        EXPECT_GE(outcome.kept, outcome.recorded - 1.0 / 60) << "stopped " << stopAfter << " s into the take";
    }
}
