#pragma once

#include <string>
#include <string_view>

#include "platform/Log.h"

namespace kivo {

// The log lines of one module, each starting with the module's name
// ("camera: …"): one constant per file instead of a prefix typed in each
// call. Any thread, as Log::write; each line says how much it matters.
class LogScope {
public:
    constexpr explicit LogScope(std::string_view name) : name_(name) {}

    // A failure: something the user asked for, or the recording, didn't work.
    void error(std::string_view message) const { write(Log::Level::error, message); }
    // Went wrong and was worked around, or worth a look.
    void warning(std::string_view message) const { write(Log::Level::warning, message); }
    // What happened.
    void info(std::string_view message) const { write(Log::Level::info, message); }

    void write(Log::Level level, std::string_view message) const {
        std::string line;
        line.reserve(name_.size() + 2 + message.size());
        line.append(name_).append(": ").append(message);
        Log::write(level, line);
    }

private:
    std::string_view name_;
};

}  // namespace kivo
