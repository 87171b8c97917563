/*
 * Each timer tick first asks the hooks whether a take runs, then reads the free space and takes at
 * most one action, testing the stop limit before the warning.
 */
#include "take/DiskSpaceWatch.h"

#include "platform/DiskSpace.h"
#include "platform/Log.h"

namespace kivo {

DiskSpaceWatch::DiskSpaceWatch(DiskSpace& space, std::filesystem::path folder, Hooks hooks)
    : space_(space), folder_(std::move(folder)), hooks_(std::move(hooks)) {
    timer_.setInterval(kIntervalMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &DiskSpaceWatch::tick);
    timer_.start();
}

bool DiskSpaceWatch::enoughToStart(std::optional<int64_t> freeBytes) {
    // Exactly 2'000'000'000 bytes still passes; 1'999'999'999 does not.
    return !freeBytes || *freeBytes >= kStartAlertBelow;
}

void DiskSpaceWatch::tick() {
    // Without a takeRunning hook no take counts as running, so the disk is not read.
    if (!hooks_.takeRunning || !hooks_.takeRunning()) return;
    std::optional<int64_t> free = space_.freeBytes(folder_);
    if (!free) return;  // unknown counts as enough
    if (*free <= kStopAtOrBelow) {
        Log::warning("disk almost full (" + std::to_string(*free) + " bytes); stopping");
        // The stop ends this watch; the hook may destroy it, so nothing
        // touches the members afterwards.
        if (hooks_.stop) hooks_.stop(QStringLiteral("Disk full — recording stopped and saved"));
        return;
    }
    // 800'000'000 bytes warns, a later 700'000'000 stays silent; a fall straight to 200'000'000
    // stops with no warning.
    if (*free <= kWarnAtOrBelow && !warned_) {
        warned_ = true;
        if (hooks_.toast)
            hooks_.toast(QStringLiteral("Low disk space: ") + QString::fromStdString(DiskSpace::format(*free)) +
                         QStringLiteral(" left"));
    }
}

}  // namespace kivo
