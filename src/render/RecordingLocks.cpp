/*
 * Hands out one process-wide mutex per kind and recording, made at the first request for its key.
 */
#include "render/RecordingLocks.h"

#include <map>
#include <memory>
#include <string>
#include <system_error>

namespace kivo {

std::mutex& RecordingLocks::of(const std::filesystem::path& recording, std::string_view kind) {
    static std::mutex registryMutex;  // guards registry
    static std::map<std::string, std::unique_ptr<std::mutex>> registry;
    std::error_code error;
    // Resolved before registryMutex is taken, so slow file system access doesn't hold up other
    // callers; on an error the path serves as given.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(recording, error);
    std::string key = std::string(kind) + ":" + (error ? recording : canonical).string();
    std::lock_guard lock(registryMutex);
    auto& entry = registry[key];
    if (!entry) entry = std::make_unique<std::mutex>();
    return *entry;
}

}  // namespace kivo
