#pragma once

#include <string>
#include <string_view>

#include "platform/Log.h"

namespace kivo {

// The log lines of one module, each starting with the module's name
// ("camera: …"): one constant per file instead of a prefix typed in each
// call. Any thread, as Log::write.
class LogScope {
public:
    constexpr explicit LogScope(std::string_view name) : name_(name) {}

    void write(std::string_view message) const {
        std::string line;
        line.reserve(name_.size() + 2 + message.size());
        line.append(name_).append(": ").append(message);
        Log::write(line);
    }

private:
    std::string_view name_;
};

}  // namespace kivo
