#include "platform/ThisProcess.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace kivo::ThisProcess {

int64_t id() {
    return static_cast<int64_t>(::getpid());
}

void killNow() {
    ::kill(::getpid(), SIGKILL);
    std::_Exit(9);  // only if the signal could not be sent
}

}  // namespace kivo::ThisProcess
