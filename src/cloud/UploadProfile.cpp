/*
 * Maps each quality tier to its stored text, size and bit-rate limits, label and next tier down,
 * and reads the chosen tier from the settings. The functions keep no state. Reading goes from
 * current through fromRawValue, which compares against rawValue, so a tier's text is spelled in
 * one switch for both directions.
 */
#include "cloud/UploadProfile.h"

#include "platform/SettingsStore.h"

namespace kivo::UploadProfiles {

std::string_view rawValue(UploadProfile profile) {
    switch (profile) {
        case UploadProfile::hd720:
            return "hd720";
        case UploadProfile::hd1080:
            return "hd1080";
        case UploadProfile::uhd4k:
            return "uhd4k";
    }
    // Reached only by a value that is no enumerator, such as a cast integer.
    return "hd1080";
}

std::optional<UploadProfile> fromRawValue(std::string_view text) {
    for (UploadProfile p : all)
        if (rawValue(p) == text) return p;
    return std::nullopt;
}

Box box(UploadProfile profile) {
    switch (profile) {
        case UploadProfile::hd720:
            return {720, 1280, 2'000'000};
        case UploadProfile::hd1080:
            return {1080, 1920, 4'000'000};
        case UploadProfile::uhd4k:
            return {2160, 3840, 12'000'000};
    }
    return {1080, 1920, 4'000'000};
}

std::string_view label(UploadProfile profile) {
    switch (profile) {
        case UploadProfile::hd720:
            return "720p";
        case UploadProfile::hd1080:
            return "1080p";
        case UploadProfile::uhd4k:
            return "4K";
    }
    return "1080p";
}

// Repeated calls end: uhd4k gives hd1080, then hd720, then nothing.
std::optional<UploadProfile> lower(UploadProfile profile) {
    switch (profile) {
        case UploadProfile::uhd4k:
            return UploadProfile::hd1080;
        case UploadProfile::hd1080:
            return UploadProfile::hd720;
        case UploadProfile::hd720:
            return std::nullopt;
    }
    return std::nullopt;
}

UploadProfile current(const SettingsStore& defaults) {
    const auto stored = defaults.string("uploadProfile");
    if (!stored) return UploadProfile::hd1080;
    // A stored "HD720" differs in case from "hd720", so it matches no tier and becomes hd1080.
    return fromRawValue(*stored).value_or(UploadProfile::hd1080);
}

}  // namespace kivo::UploadProfiles
