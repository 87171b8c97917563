#include "platform/FileNames.h"

#include <unistd.h>

namespace kivo::FileNames {

std::size_t maxBytes(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? std::size_t(limit) : 255;
}

}  // namespace kivo::FileNames
