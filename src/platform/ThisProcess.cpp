#include "platform/ThisProcess.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

namespace kivo::ThisProcess {

int64_t id() {
    return static_cast<int64_t>(::getpid());
}

int allowedCores() {
    // Machines of more cores than a cpu_set_t holds need a larger set.
    for (int cores = CPU_SETSIZE; cores <= (1 << 16); cores *= 2) {
        const size_t bytes = CPU_ALLOC_SIZE(cores);
        std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cores), [](cpu_set_t* s) { CPU_FREE(s); });
        if (!set) break;
        CPU_ZERO_S(bytes, set.get());
        if (::sched_getaffinity(0, bytes, set.get()) == 0) return std::max(1, CPU_COUNT_S(bytes, set.get()));
        if (errno != EINVAL) break;
    }
    return std::max(1, int(std::thread::hardware_concurrency()));
}

void killNow() {
    ::kill(::getpid(), SIGKILL);
    std::_Exit(9);  // only if the signal could not be sent
}

}  // namespace kivo::ThisProcess
