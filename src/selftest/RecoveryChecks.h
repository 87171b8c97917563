#pragma once

#include <string>

#include <qcoro/qcorotask.h>

namespace kivo::SelfTest {

// "crash-write": writes a fragmented work movie of 13 s and the partial
// event files of a take for the final file `finalPath`, then kills its own
// process without finishing the movie. Never returns.
[[noreturn]] void crashWrite(const std::string& finalPath);

// "recover": runs the application's recovery on the library and checks what
// it left: no work movie, at least 9.9 s kept, events at 1.0 and 6.0 s.
QCoro::Task<bool> recover();

}  // namespace kivo::SelfTest
