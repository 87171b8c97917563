/*
 * Runs posted tasks one after another on a thread of its own. post() adds to the deque under the
 * mutex and wakes loop(), which takes tasks from the front until the destructor sets stopping_ and
 * the deque is empty.
 */
#include "platform/SerialQueue.h"

#include <pthread.h>

#include "platform/Log.h"

namespace kivo {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    // thread_ is declared last in the class, so the mutex and deque exist before loop() touches
    // them.
    thread_ = std::thread([this] { loop(); });
    // Linux limits thread names to 15 characters.
    pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::drain() {
    // On the queue's own thread the marker task below could never run, and the wait would not end.
    if (isCurrent()) return;
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    post([&] {
        // Notifying under the lock keeps drain() from returning and destroying doneWake while it
        // is still in use.
        std::lock_guard lock(doneMutex);
        done = true;
        doneWake.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneWake.wait(lock, [&] { return done; });
}

void SerialQueue::loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping and nothing left
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // One failing task must not end the process nor stop the tasks after it.
        try {
            task();
        } catch (const std::exception& e) {
            Log::error(label_ + ": task failed: " + e.what());
        } catch (...) {
            Log::error(label_ + ": task failed with an unknown exception");
        }
    }
}

SerialQueue& SerialQueue::io() {
    static SerialQueue queue("kivo.io");
    return queue;
}

}  // namespace kivo
