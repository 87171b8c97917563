#pragma once

#include <cstdint>
#include <optional>

#include "platform/DiskSpace.h"

namespace kivo::test {

// Free space as the test sets it; nothing means unreadable.
class FakeDiskSpace : public DiskSpace {
public:
    explicit FakeDiskSpace(std::optional<int64_t>* value) : value_(value) {}
    std::optional<int64_t> freeBytes(const std::filesystem::path&) override { return *value_; }

private:
    std::optional<int64_t>* value_;
};

}  // namespace kivo::test
