#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace kivo {

class DiskSpace;

// Guards a running take against a full disk: every 5 s it reads the free
// space of the library's volume, warns once below 1 GB and stops (and so
// saves) the take below 300 MB, saying so once the take is saved. Main thread.
class DiskSpaceWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kStartAlertBelow = 2'000'000'000;  // confirmDiskSpace asks
    static constexpr int64_t kWarnAtOrBelow = 999'999'999;
    static constexpr int64_t kStopAtOrBelow = 299'999'999;
    static constexpr int kIntervalMilliseconds = 5000;

    struct Hooks {
        std::function<bool()> takeRunning;  // recording or paused
        std::function<void(const QString&)> toast;
        // The normal stop of the take; `onceSaved` is shown once the take is
        // saved, never before (a failed stop reports its failure instead).
        std::function<void(const QString& onceSaved)> stop;
    };

    // Starts at once; the first reading comes after one interval.
    DiskSpaceWatch(DiskSpace& space, std::filesystem::path folder, Hooks hooks);

    // True when a take may start without asking: unknown or enough space.
    static bool enoughToStart(std::optional<int64_t> freeBytes);

    // One reading (the timer's action; tests call it directly).
    void tick();
    bool warned() const { return warned_; }

private:
    DiskSpace& space_;
    std::filesystem::path folder_;
    Hooks hooks_;
    QTimer timer_;
    bool warned_ = false;  // the low-space toast of this take was shown
};

}  // namespace kivo
