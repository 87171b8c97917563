/*
 * Reads both device lists in turn on the calling thread, and narrows a raw window list to those
 * offered for recording.
 */
#include "app/SourceCatalog.h"

#include <algorithm>

namespace kivo {

QCoro::Task<SourceCatalog::Devices> SourceCatalog::readDevices() {
    co_return Devices{cameras(), microphones()};
}

std::vector<WindowInfo> offeredWindows(std::vector<WindowInfo> all, int64_t ownPid) {
    std::vector<WindowInfo> offered;
    for (auto& w : all) {
        if (w.layer != 0) continue;
        if (!(w.frame.width() > 120 && w.frame.height() > 80)) continue;
        if (w.title.empty()) continue;
        if (w.pid != 0 && w.pid == ownPid) continue;
        offered.push_back(std::move(w));
    }
    // Stable, so windows with the same application name keep the order they arrived in.
    std::stable_sort(offered.begin(), offered.end(),
                     [](const WindowInfo& a, const WindowInfo& b) { return a.appName < b.appName; });
    return offered;
}

}  // namespace kivo
