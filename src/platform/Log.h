#pragma once

#include <filesystem>
#include <string>

namespace kivo::Log {

// $XDG_STATE_HOME/KIVO/kivo.log; the folder is created on first use.
const std::filesystem::path& url();

// How much a line matters, the word after its time stamp: a failure (a
// take, a save, an upload, a device that didn't work), something that went
// wrong and was worked around or that the user may want to know (a damaged
// file set aside, a retry), or an account of what happened.
enum class Level { error, warning, info };

// "error", "warning" or "info".
const char* levelName(Level level);

// Any thread; never blocks, never fails visibly. The UTC time stamp is taken
// now; the line is appended later on the "kivo.log" queue, in call order, as
// the time stamp, the level and the message separated by blanks:
// "2025-03-01T09:15:00Z error camera: the device went away". Line breaks and
// backslashes in the message (a file name may hold them) are written as \n,
// \r and \\, so one call is always one line.
void write(Level level, const std::string& message);
inline void error(const std::string& message) {
    write(Level::error, message);
}
inline void warning(const std::string& message) {
    write(Level::warning, message);
}
inline void info(const std::string& message) {
    write(Level::info, message);
}

// A number as the log shows it (times, sizes): plain decimals to the
// millisecond without trailing zeros ("1234567.891", "12.5", "2"), never an
// exponent.
std::string decimal(double value);

// Blocks until every line written so far is in the file. For tests and
// process exit; never on the main thread of a running application.
void flush();

// The time stamp form of the log: 2025-03-01T09:15:00Z.
std::string timestamp(int64_t unixSeconds);

}  // namespace kivo::Log
