#pragma once

#include <filesystem>
#include <system_error>

namespace kivo::DurableFiles {

// Pushes a file, or a folder's list of names, to the disk; false when it
// couldn't.
bool syncToDisk(const std::filesystem::path& path, bool folder = false);

// Renames without replacing: false, with `error` set (EEXIST when `to`
// exists), when it didn't. Falls back on a check first where the file system
// has no such rename.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

}  // namespace kivo::DurableFiles
