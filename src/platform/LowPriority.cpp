#include "platform/LowPriority.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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
        // On Linux the nice value of one thread is set through its thread ID.
        if (setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kNice) != 0)
            Log::write(label + ": priority not lowered (" + std::strerror(errno) + ")");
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
