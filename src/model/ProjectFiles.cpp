/*
 * Finds a movie's project folder from the movie's path and tells whether a file is too large to
 * read.
 */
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

std::optional<std::uintmax_t> oversize(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size <= maxFileBytes) return std::nullopt;
    return size;
}

// Rounds up to whole decimal megabytes: 80,000,001 bytes give "81 MB", and a single byte gives "1
// MB".
std::string megabytes(std::uintmax_t bytes) {
    return std::to_string((bytes + 999'999) / 1'000'000) + " MB";
}

}  // namespace kivo::ProjectFiles
