#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kivo {
class SettingsStore;

// The quality tier of an upload copy, lowest first. The raw value (the
// setting "uploadProfile") is the case's name.
enum class UploadProfile { hd720, hd1080, uhd4k };

namespace UploadProfiles {

inline constexpr std::array<UploadProfile, 3> all{UploadProfile::hd720, UploadProfile::hd1080, UploadProfile::uhd4k};

// The box a transcoded copy is fitted into (no orientation: the short side
// limits the frame's shorter side) and its video bit rate.
struct Box {
    int shortSide = 0;
    int longSide = 0;
    int64_t bitRate = 0;  // bits per second
};

std::string_view rawValue(UploadProfile profile);
// Exact, case-sensitive, no trimming.
std::optional<UploadProfile> fromRawValue(std::string_view text);
Box box(UploadProfile profile);
// "720p", "1080p", "4K" (log lines and checks).
std::string_view label(UploadProfile profile);
// The next tier down; nothing below hd720.
std::optional<UploadProfile> lower(UploadProfile profile);

// "uploadProfile" of the store, hd1080 when missing or not a raw value.
// Nothing is written back.
UploadProfile current(const SettingsStore& defaults);

}  // namespace UploadProfiles
}  // namespace kivo
