#include "platform/ThisThread.h"

#include <pthread.h>

namespace kivo::ThisThread {

void name(const std::string& label) {
    // A longer name is refused as a whole: keep what fits.
    pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
}

}  // namespace kivo::ThisThread
