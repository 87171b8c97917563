#include "platform/Log.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/Folders.h"
#include "platform/SerialQueue.h"

namespace kivo::Log {

namespace {
// The file, and the queue that writes it.
constexpr const char* kName = "kivo.log";

SerialQueue& queue() {
    // Never destroyed: lines written from static destructors or late threads
    // must still find a queue.
    static SerialQueue* q = new SerialQueue(kName);
    return *q;
}
}  // namespace

const std::filesystem::path& url() {
    // Never destroyed either: a late line opens it after the statics went,
    // and a destroyed path would name a file of random bytes.
    static const std::filesystem::path* value = [] {
        auto folder = Folders::logs();
        Folders::ensure(folder);
        return new std::filesystem::path(folder / kName);
    }();
    return *value;
}

std::string timestamp(int64_t unixSeconds) {
    std::time_t t = std::time_t(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

const char* levelName(Level level) {
    switch (level) {
        case Level::error:
            return "error";
        case Level::warning:
            return "warning";
        case Level::info:
            break;
    }
    return "info";
}

void write(Level level, const std::string& message) {
    auto now = std::chrono::system_clock::now();
    int64_t unixSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    std::string line = timestamp(unixSeconds) + " " + levelName(level) + " ";
    line.reserve(line.size() + message.size() + 1);
    for (char c : message) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else if (c == '\\')
            line += "\\\\";
        else
            line += c;
    }
    line += '\n';
    queue().post([line = std::move(line)] {
        // "a" creates the file when it is missing and always appends.
        if (FILE* f = std::fopen(url().c_str(), "a")) {
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    });
}

void flush() {
    queue().drain();
}

std::string decimal(double value) {
    if (!std::isfinite(value)) return value > 0 ? "inf" : value < 0 ? "-inf" : "nan";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    std::string text = buffer;
    // Trailing zeros add nothing: "12.500" reads "12.5", "2.000" reads "2".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    if (text == "-0") text = "0";
    return text;
}

}  // namespace kivo::Log
