#include "platform/LibraryLoader.h"

#include <dlfcn.h>
#include <pthread.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/Log.h"

namespace kivo {

namespace {

bool onRunningMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The files KIVO_MISSING_LIBRARIES names are not opened; a file given by its
// path is named by its file name.
bool madeMissing(const std::string& file) {
    const char* names = std::getenv("KIVO_MISSING_LIBRARIES");
    if (!names) return false;
    const std::string fileName = std::filesystem::path(file).filename().string();
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ':');)
        if (name == file || name == fileName) return true;
    return false;
}

// Loads under way on their own threads. The process must not end while one
// runs: exit() would tear down libraries (GLib's type system among them)
// that a loading thread is still opening and initialising, which aborts.
struct LoadsUnderWay {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
};

LoadsUnderWay& loadsUnderWay() {
    static auto* const loads = new LoadsUnderWay;  // never destroyed: used until exit
    return *loads;
}

void waitForLoadsUnderWay() {
    LoadsUnderWay& loads = loadsUnderWay();
    std::unique_lock lock(loads.mutex);
    loads.done.wait(lock, [&] { return loads.count == 0; });
}

}  // namespace

LibraryLoader::LibraryLoader(std::string what, std::string thread, std::vector<std::string> files,
                             std::vector<std::string> functions, Fail fail)
    : what_(std::move(what)),
      thread_(std::move(thread)),
      files_(std::move(files)),
      functions_(std::move(functions)),
      fail_(fail) {}

LibraryLoader::~LibraryLoader() {
    // A load on its own thread uses this loader until it has told done_.
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return state_ != State::loading; });
}

void LibraryLoader::preload() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::idle) return;
        state_ = State::loading;
    }
    {
        LoadsUnderWay& loads = loadsUnderWay();
        std::lock_guard lock(loads.mutex);
        ++loads.count;
        static const bool waitsAtExit = std::atexit(waitForLoadsUnderWay) == 0;
        (void)waitsAtExit;
    }
    // Not joined: the loaders of the process live until it ends, and a
    // thread nobody joins would stay behind it. The destructor waits for the
    // load by its state instead, and nothing here touches the loader after
    // load() has set it.
    std::thread([this] {
        // The kernel keeps 15 characters of a thread's name.
        pthread_setname_np(pthread_self(), thread_.substr(0, 15).c_str());
        load("ahead of use");
        LoadsUnderWay& loads = loadsUnderWay();
        std::lock_guard lock(loads.mutex);
        --loads.count;
        loads.done.notify_all();
    }).detach();
}

void* const* LibraryLoader::waitForEntries() {
    std::unique_lock lock(mutex_);
    if (state_ == State::idle) {
        state_ = State::loading;
        lock.unlock();
        load(onRunningMainThread() ? "on first use, on the main thread, which waits meanwhile" : "on first use");
        lock.lock();
    }
    done_.wait(lock, [this] { return state_ == State::loaded || state_ == State::failed; });
    if (state_ == State::failed) throwFailure();
    return addresses_.data();
}

void LibraryLoader::throwFailure() const {
    if (fail_) fail_(failure_);
    throw LibraryMissing(failure_);
}

void LibraryLoader::load(const char* when) {
    const auto started = std::chrono::steady_clock::now();
    std::string failure;
    std::vector<void*> handles;
    // Opened libraries stay for the life of the process.
    for (const std::string& file : files_) {
        if (madeMissing(file)) {
            failure = file + ": cannot open shared object file: No such file or directory";
            break;
        }
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = dlerror();
            failure = reason ? reason : file + ": cannot be opened";
            break;
        }
        handles.push_back(handle);
    }
    std::vector<void*> found;
    for (size_t i = 0; failure.empty() && i < functions_.size(); ++i) {
        void* address = nullptr;
        for (void* handle : handles) {
            if ((address = dlsym(handle, functions_[i].c_str()))) break;
        }
        if (!address) failure = "the function " + functions_[i] + " is missing";
        found.push_back(address);
    }
    if (failure.empty()) addresses_ = std::move(found);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::lock_guard lock(mutex_);
    if (failure.empty()) {
        state_ = State::loaded;
        ready_.store(true, std::memory_order_release);
        Log::info(what_ + ": loaded " + std::string(when) + " in " + Log::decimal(ms) + " ms");
    } else {
        state_ = State::failed;
        failure_ = "The " + what_ + " couldn't be loaded: " + failure + ".";
        Log::error(what_ + ": " + failure_);
    }
    done_.notify_all();
}

}  // namespace kivo
