#pragma once

#include <filesystem>

namespace kivo::Folders {

// XDG places standing in for the design's folders. With KIVO_TEST_DIR set the
// library, application-support and cache folders lie under it; the log stays.
// None of these creates the folder.

std::filesystem::path videos();      // XDG videos folder, usually ~/Videos
std::filesystem::path library();     // <videos or test root>/KIVO
std::filesystem::path appSupport();  // $XDG_DATA_HOME/KIVO or <test root>/KIVO
std::filesystem::path caches();      // $XDG_CACHE_HOME/KIVO or <test root>/KIVO
std::filesystem::path logs();        // $XDG_STATE_HOME/KIVO
std::filesystem::path config();      // $XDG_CONFIG_HOME/KIVO (settings files)

// Creates the folder and its parents; failures are ignored (callers that
// need it find out when they write).
void ensure(const std::filesystem::path& folder);

}  // namespace kivo::Folders
