#include "platform/linux/PulseAudioRetry.h"

#include <thread>

#include <pulse/def.h>
#include <pulse/error.h>

#include "platform/Log.h"

namespace kivo::PulseAudioRetry {

bool sleep(std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
    return true;
}

int connect(const std::string& who, const std::function<int()>& attempt, const Pause& pause) {
    int error = attempt();
    int tries = 1;
    for (auto wait : pauses) {
        if (error != PA_ERR_CONNECTIONREFUSED) break;
        Log::write("sound: " + who + ": the server refused the connection (" + pa_strerror(error) +
                   "), trying again in " + std::to_string(wait.count()) + " ms");
        if (!pause(wait)) return -1;
        error = attempt();
        ++tries;
    }
    if (error == 0 && tries > 1) Log::write("sound: " + who + ": connected at try " + std::to_string(tries));
    return error;
}

}  // namespace kivo::PulseAudioRetry
