#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kivo::ProjectFiles {

// The project folder beside a movie: its path with the extension "kivo".
std::filesystem::path folder(const std::filesystem::path& movie);

// The same, created with its parents when missing. A failure to create it is
// ignored: later writes into it fail in their own way.
std::filesystem::path ensureFolder(const std::filesystem::path& movie);

// File names inside the project folder.
inline constexpr const char* eventsFile = "events.json";
inline constexpr const char* eventsPartialFile = "events.partial.jsonl";
inline constexpr const char* rectsPartialFile = "rects.partial.json";
inline constexpr const char* timingPartialFile = "timing.partial.json";
inline constexpr const char* bubbleFile = "bubble.json";
inline constexpr const char* cursorsFolder = "cursors";
inline constexpr const char* cursorsFile = "cursors.json";
inline constexpr const char* cameraFile = "camera.mov";
inline constexpr const char* projectFile = "project.json";
inline constexpr const char* speechFile = "speech.json";

// The largest project.json or events.json that is read. An event log grows by
// about 4 KB for each second of pointer motion (60 samples a second), so this
// holds over an hour of it, and an edit is far smaller. The editor opens a
// file of this size in about three seconds (some 400 MB while it decodes);
// a larger one is refused rather than holding the opening for tens of
// seconds and gigabytes.
inline constexpr std::uintmax_t maxFileBytes = 16u * 1024 * 1024;

// The size of a file too large to read; nothing for one that may be read or
// doesn't exist.
std::optional<std::uintmax_t> oversize(const std::filesystem::path& file);
// "81 MB": a size in a sentence.
std::string megabytes(std::uintmax_t bytes);

}  // namespace kivo::ProjectFiles
