#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "doubles/Wait.h"
#include "platform/MainThread.h"
#include "platform/OnWorker.h"
#include "platform/SerialQueue.h"
#include "platform/WorkerPool.h"

using namespace kivo;

// Each crossing point of ours hands plain data (no atomics, no lock of ours)
// from one thread to another through Qt's pools or event queue. The values
// are checked in every build; under ThreadSanitizer (make test
// SANITIZE=thread) a crossing it isn't told of (ThreadHandOff) is reported as
// a race, which fails the program.
namespace {

struct Note {
    std::string text;
    int count = 0;
};

// The receiver must not reach the sender's writes through any other edge the
// sanitizer sees (a thread's start or join, a wait in the kernel): the main
// thread takes the posted call from the queue itself and the pool's one
// thread takes its second task while already running, each told when only by
// relaxed atomics, which order nothing. (A wait for a pool is seen: Qt's
// joins its threads.)
TEST(ThreadHandOff, APostToTheMainThreadSeesTheSendersWrites) {
    std::atomic<bool> posted = false;
    std::optional<Note> received;
    std::thread sender([&] {
        Note note{"written on the sender", 3};
        MainThread::post([note, &received] { received = note; });
        posted.store(true, std::memory_order_relaxed);
    });
    while (!posted.load(std::memory_order_relaxed)) std::this_thread::yield();
    QCoreApplication::sendPostedEvents();
    sender.join();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->text, "written on the sender");
    EXPECT_EQ(received->count, 3);
}

TEST(ThreadHandOff, ATaskQueuedBehindAnotherSeesTheStartersWrites) {
    WorkerPool pool("kivo.test.hand", 1);
    std::atomic<bool> go = false;
    pool.start([&] {
        while (!go.load(std::memory_order_relaxed)) std::this_thread::yield();
    });
    const Note before{"written by the starter", 1};
    Note made;
    pool.start([&] { made = {before.text + ", read by a task", before.count + 1}; });
    go.store(true, std::memory_order_relaxed);
    while (pool.busyThreads() > 0) std::this_thread::yield();
    ASSERT_TRUE(pool.waitForDone(60000));
    EXPECT_EQ(made.text, "written by the starter, read by a task");
    EXPECT_EQ(made.count, 2);
}

TEST(ThreadHandOff, AWaitForThePoolsSeesWhatTheirTasksWrote) {
    Note made;
    WorkerPool::work().start([&] { made = {"written by a task", 4}; });
    // Found idle, the pools are not waited for (nor their threads joined).
    while (WorkerPool::anyBusy()) std::this_thread::yield();
    ASSERT_TRUE(WorkerPool::waitForAll(60000));
    EXPECT_EQ(made.text, "written by a task");
    EXPECT_EQ(made.count, 4);
}

// The coroutine's value, taken by handling the main thread's queue directly,
// as above.
template <class T>
T takenFromTheQueue(QCoro::Task<T> task) {
    std::optional<T> value;
    auto taking = [&](QCoro::Task<T> t) -> QCoro::Task<void> { value = co_await std::move(t); };
    auto running = taking(std::move(task));
    while (!value) {
        QCoreApplication::sendPostedEvents();
        std::this_thread::yield();
    }
    return std::move(*value);
}

TEST(ThreadHandOff, AnAwaitedWorkerCarriesValuesBothWays) {
    const Note in{"to the worker", 5};
    const Note out = takenFromTheQueue(onWorker([&in] { return Note{in.text + " and back", in.count * 2}; }));
    EXPECT_EQ(out.text, "to the worker and back");
    EXPECT_EQ(out.count, 10);
}

TEST(ThreadHandOff, ASerialQueueResumesTheCoroutineWithWhatItsTaskMade) {
    SerialQueue queue("kivo.test.q");
    const Note in{"queued", 2};
    const Note out = takenFromTheQueue(queue.run([&in] { return Note{in.text + " and run", in.count + 1}; }));
    EXPECT_EQ(out.text, "queued and run");
    EXPECT_EQ(out.count, 3);
}

}  // namespace
