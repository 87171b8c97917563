#include "app/SourceCatalog.h"

#include <algorithm>

namespace kivo {

std::vector<WindowInfo> offeredWindows(std::vector<WindowInfo> all, int64_t ownPid) {
    std::vector<WindowInfo> offered;
    for (auto& w : all) {
        if (!w.normal) continue;
        if (!(w.width > 120 && w.height > 80)) continue;
        if (!w.title || w.title->empty()) continue;
        // A window whose process is unknown is not ours.
        if (w.ownerPid && *w.ownerPid == ownPid) continue;
        offered.push_back(std::move(w));
    }
    std::stable_sort(offered.begin(), offered.end(), [](const WindowInfo& a, const WindowInfo& b) {
        return a.ownerName.value_or("") < b.ownerName.value_or("");
    });
    return offered;
}

}  // namespace kivo
