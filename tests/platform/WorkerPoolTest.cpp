/*
 * Checks how the worker pools behave: the thread names they give, the separation of short work
 * from long jobs, what happens when a task throws, and which sources may touch Qt's shared pool.
 * The shared pools come from WorkerPool::work() and WorkerPool::jobs(), while two cases build a
 * pool of their own with one thread. Results come back through a coroutine or a callback, so the
 * cases spin with a bound until a value shows up.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "doubles/LogText.h"
#include "doubles/Wait.h"
#include "platform/OnWorker.h"
#include "platform/WorkerPool.h"

using namespace kivo;

namespace {

std::string threadName() {
    // Linux thread names hold 15 characters and a terminating zero, so "kivo.test.a.long.name"
    // reads back as "kivo.test.a.lon".
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(WorkerPool, ThreadsCarryTheirPoolsName) {
    WorkerPool own("kivo.test.a.long.name", 1);
    struct Row {
        WorkerPool& pool;
        const char* name;
    };
    const Row rows[] = {{WorkerPool::work(), "kivo.work"}, {WorkerPool::jobs(), "kivo.jobs"}, {own, "kivo.test.a.lon"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(test::wait(onWorker(row.pool, [] { return threadName(); })), row.name);
        std::optional<std::string> started;
        startOnWorker(
            row.pool, [] { return threadName(); }, [&](Outcome<std::string> outcome) { started = outcome.take(); });
        ASSERT_TRUE(test::spinUntil([&] { return started.has_value(); }));
        EXPECT_EQ(*started, row.name);
    }
}

// Lets a case start a task and go on without blocking on it. The caller keeps the returned task,
// and the value pointed to has to outlive it.
QCoro::Task<void> into(QCoro::Task<std::string> task, std::optional<std::string>* value) {
    *value = co_await std::move(task);
}

TEST(WorkerPool, ShortWorkRunsWhileLongJobsHoldEveryThreadOfTheirs) {
    std::mutex mutex;  // guards held and open
    std::condition_variable changed;
    int held = 0;
    bool open = false;
    // A job waiting at the gate keeps its thread, so held reaches this number only when the whole
    // pool is occupied.
    const int threads = WorkerPool::jobs().threads();
    for (int i = 0; i < threads; ++i) {
        WorkerPool::jobs().start([&] {
            std::unique_lock lock(mutex);
            ++held;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
        });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return held == threads; }));
    }
    std::optional<std::string> ran;
    auto awaiting = into(onWorker([] { return threadName(); }), &ran);
    // A bound against a hang: the gate opens either way, so the case ends.
    const bool ranWhileHeld = test::spinUntil([&] { return ran.has_value(); });
    {
        // Set under the mutex, so a job between testing the gate and falling asleep can't miss the
        // notification.
        std::scoped_lock lock(mutex);
        open = true;
    }
    changed.notify_all();
    EXPECT_TRUE(ranWhileHeld);
    // The jobs refer to this case's locals, so they have to end before it returns.
    ASSERT_TRUE(WorkerPool::waitForAll(60000));
    // The value is stored when the coroutine resumes, not by the pool's task, so finished pools
    // alone don't prove it is there.
    ASSERT_TRUE(test::spinUntil([&] { return ran.has_value(); }));
    EXPECT_EQ(*ran, "kivo.work");
}

TEST(WorkerPool, AThrowingTaskIsLoggedWithThePoolsNameAndTheNextOneRuns) {
    // With a single thread the last task has to get past both throws to run.
    WorkerPool pool("kivo.test.throw", 1);
    std::atomic<bool> after = false;
    pool.start([] { throw std::runtime_error("the disk went away"); });
    // An int carries no what(), which leads to the log's other wording.
    pool.start([] { throw 7; });
    pool.start([&] { after = true; });
    ASSERT_TRUE(pool.waitForDone(60000));
    EXPECT_TRUE(after);
    const std::string log = test::logText();
    EXPECT_NE(log.find("kivo.test.throw: task failed: the disk went away"), std::string::npos);
    EXPECT_NE(log.find("kivo.test.throw: task failed with an unknown exception"), std::string::npos);
}

// Qt's raster painter splits large fills over Qt's global pool and waits
// for them on the main thread: work of ours there freezes the windows. Every
// run goes through WorkerPool, the one user of QtConcurrent.
TEST(WorkerPool, NothingInTheSourcesUsesQtsGlobalPool) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(KIVO_SOURCE_DIR) / "src";
    const fs::path pool = root / "platform" / "WorkerPool.h";
    std::vector<std::string> offenders;
    int read = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        ++read;
        const bool global = source.find("globalInstance") != std::string::npos;
        // WorkerPool.h is excused for QtConcurrent only; globalInstance counts against it too.
        const bool concurrent = entry.path() != pool && source.find("QtConcurrent") != std::string::npos;
        if (global || concurrent) offenders.push_back(fs::relative(entry.path(), root).string());
    }
    // Without a minimum, an almost empty tree would pass with no offenders.
    EXPECT_GT(read, 100) << "the sources weren't found under " << root;
    EXPECT_TRUE(offenders.empty()) << "Qt's global pool or QtConcurrent used in: "
                                   << ::testing::PrintToString(offenders);
}

}  // namespace
