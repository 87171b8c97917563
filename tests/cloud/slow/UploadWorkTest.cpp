// An upload's long work beside the windows: Qt's raster painter splits large
// fills over Qt's global pool and waits for the pieces on the main thread, so
// the copy and the analysis must leave that pool alone, and short work must
// not queue behind them.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "MediaFixtures.h"
#include "cloud/Intelligence.h"
#include "cloud/Transcoder.h"
#include "cloud/UploadRenderer.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "model/EditProject.h"
#include "model/EventLog.h"
#include "model/PresetStore.h"
#include "platform/media/VideoInfo.h"

using namespace kivo;

namespace {

// Work that reaches the gate waits there until the gate opens.
class Gate {
public:
    ~Gate() { open(); }

    void pass() {
        std::unique_lock lock(mutex_);
        if (open_) return;
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }

    int held() {
        std::scoped_lock lock(mutex_);
        return held_;
    }

    void open() {
        std::scoped_lock lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;  // guards held_ and open_
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
};

// Opens the gate when the step it guards hasn't ended within a generous
// bound: a step stuck behind the held work then ends, and the case fails
// rather than hangs.
class Watchdog {
public:
    Watchdog(Gate& gate, std::chrono::seconds bound)
        : thread_([this, &gate, bound] {
              std::unique_lock lock(mutex_);
              if (changed_.wait_for(lock, bound, [&] { return ended_; })) return;
              fired_ = true;
              lock.unlock();
              gate.open();
          }) {}
    ~Watchdog() { stepEnded(); }

    // Whether the gate had to be opened for the step to end.
    bool stepEnded() {
        {
            std::scoped_lock lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::mutex mutex_;  // guards ended_
    std::condition_variable changed_;
    bool ended_ = false;
    bool fired_ = false;  // written before the gate opens, read after the join
    std::thread thread_;
};

constexpr std::chrono::seconds bound{60};

// Qt's global pool as a machine of two cores has it, restored afterwards.
class TwoCorePool {
public:
    TwoCorePool() : before_(QThreadPool::globalInstance()->maxThreadCount()) {
        QThreadPool::globalInstance()->setMaxThreadCount(2);
    }
    ~TwoCorePool() { QThreadPool::globalInstance()->setMaxThreadCount(before_); }

private:
    int before_;
};

// A toast's worth of translucent paint over a large picture: a fill Qt's
// raster engine splits over its global pool.
void paintLargeFill() {
    QImage canvas(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.fillRect(canvas.rect(), QColor(20, 40, 60, 128));
}

// One way an upload copy is made, its progress passing `gate`.
struct CopyKind {
    const char* name;
    std::function<QCoro::Task<void>(const std::filesystem::path& source, const std::filesystem::path& copy,
                                    std::function<void(double)> progress)>
        start;
};

class UploadWork : public ::testing::Test {
protected:
    test::TempDir dir;
    UploadRenderer renderer;
};

// What the main thread does while the upload's work is held; it must end
// before the gate opens.
struct Step {
    const char* name;
    std::function<void(const std::filesystem::path& source)> run;
};

TEST_F(UploadWork, PaintingAndShortWorkGoOnWhileTheCopyAndTheAnalysisAreHeld) {
    const TwoCorePool pool;
    const auto source = dir / "source.mp4";
    test::makeMovie(source, 640, 360, 2);
    const double duration = VideoInfo::read(source).duration;
    const CopyKind kinds[] = {
        {"transcoded",
         [](const std::filesystem::path& movie, const std::filesystem::path& copy,
            std::function<void(double)> progress) {
             return Transcoder::transcode(movie, copy, UploadProfile::hd720, std::move(progress));
         }},
        {"rendered",
         [&](const std::filesystem::path& movie, const std::filesystem::path& copy,
             std::function<void(double)> progress) {
             return renderer.render(movie, EditProject::makeDefault(duration, nullptr, NewEditSettings{}), std::nullopt,
                                    UploadProfile::hd720, copy, std::move(progress), {});
         }},
    };
    const Step steps[] = {
        {"a large fill painted", [](const std::filesystem::path&) { paintLargeFill(); }},
        {"a movie's facts read on the pool of short work",
         [](const std::filesystem::path& movie) { EXPECT_EQ(test::wait(VideoInfo::load(movie)).width, 640); }},
    };
    for (const CopyKind& kind : kinds) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(kind.name) + " copy, " + step.name);
            Gate gate;
            const auto copy = dir / (std::string(kind.name) + ".mp4");
            auto copying = kind.start(source, copy, [&gate](double) { gate.pass(); });
            auto analysis = Intelligence::analyze(source, {}, [&gate](const std::filesystem::path&, std::stop_token) {
                gate.pass();
                return OnDeviceSpeech::Transcript{};
            });
            const bool held = test::spinUntil([&] { return gate.held() == 2; });
            EXPECT_TRUE(held) << "the copy and the analysis never both started";
            if (held) {
                Watchdog watchdog(gate, bound);
                step.run(source);
                EXPECT_FALSE(watchdog.stepEnded()) << "the step waited for the upload's copy and analysis";
            }
            // Both end as usual once let go.
            gate.open();
            test::wait(std::move(copying));
            EXPECT_EQ(test::wait(std::move(analysis)), Insights{});
            EXPECT_GT(VideoInfo::read(copy).width, 0);
        }
    }
}

}  // namespace
