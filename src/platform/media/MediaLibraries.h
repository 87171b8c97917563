#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/MediaAsset.h"

namespace kivo {

// The media libraries couldn't be opened, or lack a function we call; what()
// names the reason ("The media libraries couldn't be loaded: libavcodec.so.59:
// cannot open shared object file: No such file or directory.").
class MediaLibrariesMissing : public MediaError {
public:
    using MediaError::MediaError;
};

// Shared libraries opened when first needed rather than when the program
// starts. FFmpeg and the hundred libraries it pulls in cost most of the
// dynamic loader's work at launch, so the program doesn't link them: the
// FFmpeg functions this folder calls are small forwarders (in
// MediaLibraries.cpp) that go through the table this class fills. The
// application starts the load on a thread of its own once its first window
// is on screen; a media call that comes earlier, or while the load runs,
// waits for it on the caller's own thread.
class MediaLibraries {
public:
    // `files` are opened in order (dlopen names); each of `functions` is
    // looked up in them, in that order. Nothing is opened yet.
    MediaLibraries(std::vector<std::string> files, std::vector<std::string> functions);
    ~MediaLibraries();  // waits for a load under way
    MediaLibraries(const MediaLibraries&) = delete;
    MediaLibraries& operator=(const MediaLibraries&) = delete;

    // The process's FFmpeg (the libraries of the headers compiled against);
    // lives until the process ends.
    static MediaLibraries& ffmpeg();

    // Any thread; returns at once. Starts the load on a thread of its own
    // unless it has started already; a failure is logged here and thrown by
    // the next call of entries().
    void preload();

    // The address of each function, in the order given. Any thread except
    // the main one of a running application (it is logged there): loads on
    // the calling thread when nobody has started, otherwise waits for the
    // load under way. Throws MediaLibrariesMissing, and again on every later
    // call: a failed load is not retried.
    void* const* entries() {
        if (ready_.load(std::memory_order_acquire)) return addresses_.data();
        return waitForEntries();
    }

private:
    void* const* waitForEntries();
    // Opens and looks up everything; on the loading thread, without the lock.
    // `when` is for the log.
    void load(const char* when);

    const std::vector<std::string> files_;
    const std::vector<std::string> functions_;
    std::thread loader_;

    // Written by the loading thread only, before ready_ turns true; read
    // after it is.
    std::vector<void*> addresses_;
    std::atomic<bool> ready_{false};

    enum class State { idle, loading, loaded, failed };
    std::mutex mutex_;  // guards state_ and failure_
    std::condition_variable done_;
    State state_ = State::idle;
    std::string failure_;
};

}  // namespace kivo
