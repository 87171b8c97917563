#pragma once

#include <filesystem>
#include <string>

namespace kivo::Log {

// $XDG_STATE_HOME/KIVO/kivo.log; the folder is created on first use.
const std::filesystem::path& url();

// Any thread; never blocks, never fails visibly. The UTC time stamp is taken
// now; the line is appended later on the "kivo.log" queue, in call order.
// Line breaks and backslashes in the message (a file name may hold them) are
// written as \n, \r and \\, so one call is always one line.
void write(const std::string& message);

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
