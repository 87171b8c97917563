#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kivo::PulseAudioRetry {

// Pauses before each new try of a refused connect. The server takes new
// connections from a queue of five; a connect that finds it full (a busy
// server that has not run for a moment, other clients connecting at the same
// time) is refused at once, just as when no server listens.
inline constexpr std::chrono::milliseconds pauses[] = {std::chrono::milliseconds(25),  std::chrono::milliseconds(50),
                                                       std::chrono::milliseconds(100), std::chrono::milliseconds(200),
                                                       std::chrono::milliseconds(400), std::chrono::milliseconds(800)};

// Waits that long; false when the caller gave up meanwhile.
using Pause = std::function<bool(std::chrono::milliseconds)>;

// A pause that always waits it out.
bool sleep(std::chrono::milliseconds pause);

// Calls attempt() (0 when connected, else the sound library's error code)
// until it connects, fails for another reason than a refusal, no server is
// running or the pauses run out; each new try is logged under `who`. The last
// code, or -1 when `pause` gave up.
int connect(const std::string& who, const std::function<int()>& attempt, const Pause& pause);

// A connect is refused alike when the server is busy and when there is none:
// "no sound server is running (no socket at …)" when no socket is where the
// client looks ($PULSE_SERVER's, else $XDG_RUNTIME_DIR/pulse/native and the
// system-wide one); nothing when a server may be there (a socket exists, or
// the server is named by a network address).
std::optional<std::string> missingServer();

// Why a connect failed with `error`, for the log: the missing server when
// that is the reason, else `detail`.
std::string why(int error, const std::string& detail);

}  // namespace kivo::PulseAudioRetry
