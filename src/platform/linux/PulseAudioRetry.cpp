/*
 * Retries a refused connection to the sound server and words the reason when it stays refused.
 * `connect` repeats an attempt after each of a fixed series of pauses, but gives up at once if
 * `missingServer` finds that no local socket exists. `why` uses the same check to replace a
 * general error text with a clearer one.
 */
#include "platform/linux/PulseAudioRetry.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include <pulse/def.h>
#include <pulse/error.h>

#include "platform/ScopedLog.h"

namespace kivo::PulseAudioRetry {

namespace {
constexpr LogScope retryLog("sound");
}  // namespace

bool sleep(std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
    return true;
}

// Returns 0 on success, the last attempt's error, or -1 when `pause` returns false to call the
// retries off. Only a refusal is retried; success and other errors leave the loop at once.
int connect(const std::string& who, const std::function<int()>& attempt, const Pause& pause) {
    int error = attempt();
    int tries = 1;
    for (auto wait : pauses) {
        // Without a server nothing comes of waiting: the caller says why.
        if (error != PA_ERR_CONNECTIONREFUSED || missingServer()) break;
        retryLog.warning(who + ": the server refused the connection (" + pa_strerror(error) + "), trying again in " +
                         std::to_string(wait.count()) + " ms");
        if (!pause(wait)) return -1;
        error = attempt();
        ++tries;
    }
    if (error == 0 && tries > 1) retryLog.info(who + ": connected at try " + std::to_string(tries));
    return error;
}

// Gives a sentence only when every candidate is a local path with nothing there; any doubt gives
// no value, so retries go on.
std::optional<std::string> missingServer() {
    namespace fs = std::filesystem;
    std::vector<fs::path> sockets;
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) {
        // A list of servers tried in turn, each "unix:PATH", a bare PATH or a
        // network address, perhaps after "{machine id}".
        std::istringstream entries(server);
        for (std::string entry; entries >> entry;) {
            // For example, "{id}unix:/run/a" becomes "unix:/run/a", then "/run/a".
            if (entry.front() == '{') {
                const size_t close = entry.find('}');
                if (close == std::string::npos) return std::nullopt;
                entry.erase(0, close + 1);
            }
            if (entry.rfind("unix:", 0) == 0) entry.erase(0, 5);
            if (entry.empty() || entry.front() != '/') return std::nullopt;
            sockets.emplace_back(entry);
        }
    } else {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return std::nullopt;
        sockets.push_back(fs::path(runtime) / "pulse" / "native");
        sockets.emplace_back("/var/run/pulse/native");
    }
    // Reached with an empty list when the variable holds only blanks.
    if (sockets.empty()) return std::nullopt;
    for (const auto& socket : sockets) {
        std::error_code error;  // a socket that can't be looked at may be there
        if (fs::status(socket, error).type() != fs::file_type::not_found) return std::nullopt;
    }
    return "no sound server is running (no socket at " + sockets.front().string() + ")";
}

std::string why(int error, const std::string& detail) {
    if (error == PA_ERR_CONNECTIONREFUSED)
        if (auto missing = missingServer()) return *missing;
    return detail;
}

}  // namespace kivo::PulseAudioRetry
