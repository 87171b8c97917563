#pragma once

#include <cstddef>
#include <filesystem>

namespace kivo::FileNames {

// The longest file name, in bytes, that the file system holding `folder`
// takes (NAME_MAX there; 255 when it can't be asked).
std::size_t maxBytes(const std::filesystem::path& folder);

}  // namespace kivo::FileNames
