#pragma once

#include <functional>
#include <string>

namespace kivo::LowPriority {

// Runs `work` on a thread of its own, named `label`, at a lower scheduling
// priority (5 steps nicer than the caller, at most 19), and returns when it
// ends, rethrowing what it threw. Threads that `work` starts inherit it.
// For long optional work, such as the editor's filmstrip, that must give
// the processor up to playback. Blocking: never on the main thread.
void run(const std::string& label, const std::function<void()>& work);

}  // namespace kivo::LowPriority
