#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::FileNames {

// The longest file name, in bytes, that the file system holding `folder`
// takes (NAME_MAX there; 255 when it can't be asked).
std::size_t maxBytes(const std::filesystem::path& folder);

// What the longest file named after a library recording adds to the
// recording's name, in bytes: the hidden work file of its export,
// "." + name + " (edited)-" + a 36-character ID + ".mp4". A recording's
// name leaves room for it, so every file made from it fits where the
// recording does.
inline constexpr std::size_t recordingNameEndingBytes = 51;

// The longest start of `name` of at most `bytes` bytes, cut between UTF-8
// characters (never inside one, so the text stays readable).
std::string shortened(std::string_view name, std::size_t bytes);

}  // namespace kivo::FileNames
