#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "model/EventLog.h"
#include "model/VoiceStyle.h"

namespace kivo {

// The voice clean-up of an editor session: the processed microphone track,
// made once per set of settings and cached.
class VoiceBackend {
public:
    virtual ~VoiceBackend() = default;

    // Any thread: the cached processed voice for these settings; nothing when
    // none is made yet or neither clean-up is on.
    virtual std::optional<std::filesystem::path> processedVoice(const VoiceStyle& voice) = 0;
    // Worker: makes that file, reporting progress 0...1 from the worker.
    virtual void prepareVoice(const VoiceStyle& voice, const std::optional<EventLog>& log,
                              const std::function<void(double)>& progress) = 0;
};

}  // namespace kivo
