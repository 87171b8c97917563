#include "model/ProjectFiles.h"

#include <system_error>

namespace kivo::ProjectFiles {

std::filesystem::path folder(const std::filesystem::path& movie) {
    auto path = movie;
    return path.replace_extension("kivo");
}

std::filesystem::path ensureFolder(const std::filesystem::path& movie) {
    auto path = folder(movie);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return path;
}

}  // namespace kivo::ProjectFiles
