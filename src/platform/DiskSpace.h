#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kivo {

// Free space on the volume that holds a folder. Tests hand in a fake.
class DiskSpace {
public:
    virtual ~DiskSpace() = default;
    // Bytes an ordinary process may still write there; nothing when unknown.
    virtual std::optional<int64_t> freeBytes(const std::filesystem::path& folder) = 0;

    // The real volume (statvfs through std::filesystem::space).
    static std::unique_ptr<DiskSpace> standard();

    // A byte count for people, in decimal units: "950 MB", "1.5 GB".
    static std::string format(int64_t bytes);
};

}  // namespace kivo
