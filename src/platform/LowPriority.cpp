#include "platform/LowPriority.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/Log.h"

namespace kivo::LowPriority {

namespace {
constexpr int kNice = 5;
}

void run(const std::string& label, const std::function<void()>& work) {
    std::exception_ptr error;
    // A thread of its own: an unprivileged thread can't raise its priority
    // again, so a pool thread lowered here would stay low for later work.
    std::thread thread([&] {
        pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
        // On Linux the nice value of one thread is set through its thread ID;
        // it starts as the caller's, so a nice process's work stays below it.
        const auto self = id_t(syscall(SYS_gettid));
        errno = 0;
        const int now = getpriority(PRIO_PROCESS, self);
        if (errno != 0 || setpriority(PRIO_PROCESS, self, std::min(now + kNice, 19)) != 0)
            Log::warning(label + ": priority not lowered (" + std::strerror(errno) + ")");
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    });
    thread.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace kivo::LowPriority
