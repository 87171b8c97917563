#include "app/DesktopSources.h"

#include "platform/CameraSource.h"

#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

#include "platform/AudioSource.h"
#include "platform/CaptureError.h"
#include "platform/Log.h"

namespace kivo {

QCoro::Task<std::optional<ShareableContent>> DesktopSources::readScreen() {
    // The X round trips run on a worker; the main thread keeps serving.
    auto future = QtConcurrent::run([]() -> std::optional<ShareableContent> {
        try {
            return ShareableContent::current(true);
        } catch (const std::exception& e) {
            Log::warning(std::string("screen content unreadable: ") + e.what());
            return std::nullopt;
        }
    });
    co_return co_await future;
}

QCoro::Task<SourceCatalog::Devices> DesktopSources::readDevices() {
    auto future = QtConcurrent::run([this] { return Devices{cameras(), microphones()}; });
    co_return co_await future;
}

std::vector<DeviceInfo> DesktopSources::cameras() {
    std::vector<DeviceInfo> list;
    for (const auto& d : CameraSource::devices()) list.push_back({d.id, d.name});
    return list;
}

std::vector<DeviceInfo> DesktopSources::microphones() {
    std::vector<DeviceInfo> list;
    for (const auto& d : SoundServer::microphones()) list.push_back({d.id, d.name});
    return list;
}

}  // namespace kivo
