#include "library/Recovery.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "capture/ScreenRecorder.h"
#include "library/EventLogBuilder.h"
#include "library/TakeFiles.h"
#include "model/ProjectFiles.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

namespace kivo {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kWorkSuffix = ".recording.mov";
}

Recovery::Recovery(fs::path folder, Hooks hooks) : folder_(std::move(folder)), hooks_(std::move(hooks)) {}

std::optional<std::string> Recovery::baseName(const std::string& name) {
    if (name.size() <= kWorkSuffix.size() || name.front() != '.') return std::nullopt;
    if (name.compare(name.size() - kWorkSuffix.size(), kWorkSuffix.size(), kWorkSuffix) != 0) return std::nullopt;
    return name.substr(1, name.size() - 1 - kWorkSuffix.size());
}

std::vector<std::string> Recovery::audioTrackNames(const std::optional<std::vector<std::string>>& saved,
                                                   int movieAudioTracks) {
    if (saved && int(saved->size()) == movieAudioTracks) return *saved;
    if (movieAudioTracks == 2) return {"system", "mic"};
    return {};
}

QCoro::Task<int> Recovery::run() {
    QPointer<Recovery> self(this);
    while (running_) {
        co_await qCoro(this, &Recovery::passFinished);
        if (!self) co_return 0;
    }
    running_ = true;

    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());

    int count = 0;
    for (const auto& name : names) {
        auto base = baseName(name);
        if (!base) continue;
        const fs::path work = folder_ / name;
        const fs::path final = folder_ / (*base + ".mp4");
        if (hooks_.isBusy && hooks_.isBusy(work)) continue;
        std::error_code gone;
        if (!fs::exists(work, gone)) continue;
        const bool recovered = co_await recoverOne(work, final);
        if (!self) co_return count;
        if (recovered) ++count;
    }

    if (count >= 1) {
        if (hooks_.reloadLibrary) hooks_.reloadLibrary();
        if (hooks_.toast)
            hooks_.toast(count == 1 ? QStringLiteral("Recovered a recording that was interrupted")
                                    : QStringLiteral("Recovered %1 interrupted recordings").arg(count));
    }
    running_ = false;
    emit passFinished();
    co_return count;
}

QCoro::Task<bool> Recovery::recoverOne(fs::path work, fs::path final) {
    const fs::path folder = ProjectFiles::folder(final);
    // Read before the rebuild removes the partial files.
    const auto savedTracks = TakeFiles::savedAudioTracks(folder);
    TakeFiles::MovieFacts facts;
    try {
        auto finalizing = ScreenRecorder::finalize(work, final);
        co_await finalizing;
        auto loading = TakeFiles::load(final);
        facts = co_await loading;
    } catch (const std::exception& e) {
        Log::write("couldn't recover " + work.filename().string() + ": " + e.what());
        co_return false;
    }
    const auto tracks = audioTrackNames(savedTracks, facts.audioTracks);
    SerialQueue worker("kivo.recover");
    auto rebuilding = worker.run(
        [folder, facts, tracks] { return EventLogBuilder::recover(folder, facts.duration, facts.size, tracks); });
    co_await rebuilding;
    const double seconds = std::isfinite(facts.duration) ? std::floor(facts.duration) : 0;
    Log::write("recovered " + final.filename().string() + " (" + std::to_string(int64_t(seconds)) + " s)");
    co_return true;
}

}  // namespace kivo
