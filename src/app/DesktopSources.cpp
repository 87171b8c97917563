#include "app/DesktopSources.h"

#include "platform/CameraSource.h"

#include "platform/AudioSource.h"
#include "platform/CaptureError.h"
#include "platform/Log.h"
#include "platform/OnWorker.h"

namespace kivo {

namespace {
// Free of the catalog: a read still running when it goes reads on.
std::vector<DeviceInfo> cameraList() {
    std::vector<DeviceInfo> list;
    for (const auto& d : CameraSource::devices()) list.push_back({d.id, d.name});
    return list;
}

std::vector<DeviceInfo> microphoneList() {
    std::vector<DeviceInfo> list;
    for (const auto& d : SoundServer::microphones()) list.push_back({d.id, d.name});
    return list;
}
}  // namespace

QCoro::Task<std::optional<ShareableContent>> DesktopSources::readScreen() {
    // The X round trips run on a worker; the main thread keeps serving.
    auto reading = onWorker([]() -> std::optional<ShareableContent> {
        try {
            return ShareableContent::current(true);
        } catch (const std::exception& e) {
            Log::warning(std::string("screen content unreadable: ") + e.what());
            return std::nullopt;
        }
    });
    co_return co_await std::move(reading);
}

QCoro::Task<SourceCatalog::Devices> DesktopSources::readDevices() {
    auto reading = onWorker([] { return Devices{cameraList(), microphoneList()}; });
    co_return co_await std::move(reading);
}

std::vector<DeviceInfo> DesktopSources::cameras() {
    return cameraList();
}

std::vector<DeviceInfo> DesktopSources::microphones() {
    return microphoneList();
}

}  // namespace kivo
