#pragma once

#include <filesystem>

namespace kivo::FileReveal {

// Shows the file selected in the desktop's file manager
// (org.freedesktop.FileManager1), or opens its folder when no file manager
// answers. Any thread: the bus call runs on its own queue, so a slow or
// missing file manager never holds up the caller.
void reveal(const std::filesystem::path& file);

}  // namespace kivo::FileReveal
