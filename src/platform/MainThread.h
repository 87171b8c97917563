#pragma once

#include <functional>

namespace kivo {

// The Qt main thread and its event loop.
namespace MainThread {

// Any thread: runs fn later on the main thread's event loop, in post order.
// Before a QCoreApplication exists the task is kept and runs once one does.
void post(std::function<void()> fn);

bool isCurrent();

}  // namespace MainThread
}  // namespace kivo
