/*
 * Measures free space at a folder or its nearest existing ancestor, and formats byte counts the
 * same in every locale.
 */
#include "platform/DiskSpace.h"

#include <QLocale>

#include <memory>
#include <system_error>

namespace kivo {

namespace {
class VolumeSpace : public DiskSpace {
public:
    std::optional<int64_t> freeBytes(const std::filesystem::path& folder) override {
        // A folder not made yet is measured where it will be made.
        std::filesystem::path probe = folder;
        std::error_code error;
        // With only /data present, /data/a/b is measured at /data. A relative path with no
        // existing part ends up empty, and the query then fails.
        while (!probe.empty() && !std::filesystem::exists(probe, error)) {
            // The root is its own parent, so climbing further would loop forever.
            if (probe == probe.parent_path()) break;
            probe = probe.parent_path();
        }
        auto info = std::filesystem::space(probe, error);
        if (error || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
        return static_cast<int64_t>(info.available);
    }
};
}  // namespace

std::unique_ptr<DiskSpace> DiskSpace::standard() {
    return std::make_unique<VolumeSpace>();
}

std::string DiskSpace::format(int64_t bytes) {
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat).toStdString();
}

}  // namespace kivo
