#include "platform/FileNames.h"

#include <unistd.h>

namespace kivo::FileNames {

std::size_t maxBytes(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? std::size_t(limit) : 255;
}

std::string shortened(std::string_view name, std::size_t bytes) {
    if (name.size() <= bytes) return std::string(name);
    auto continues = [&](std::size_t i) { return (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80; };
    // A character takes at most four bytes, of which the last three begin
    // with 10xxxxxx; more of those in a row is no UTF-8 (a name made
    // elsewhere), cut at the byte then.
    std::size_t cut = bytes;
    while (cut > 0 && bytes - cut < 3 && continues(cut)) --cut;
    if (continues(cut)) cut = bytes;
    return std::string(name.substr(0, cut));
}

}  // namespace kivo::FileNames
