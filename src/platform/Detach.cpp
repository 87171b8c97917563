#include "platform/Detach.h"

#include <exception>

#include "platform/Log.h"

namespace kivo {

namespace {
QCoro::Task<void> guarded(QCoro::Task<void> task, std::string what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        Log::error(what + " failed: " + e.what());
    } catch (...) {
        Log::error(what + " failed with an unknown exception");
    }
}
}  // namespace

void detach(QCoro::Task<void> task, std::string what) {
    // The guard runs eagerly and owns the task; dropping its handle leaves it running.
    guarded(std::move(task), std::move(what));
}

}  // namespace kivo
