// The preview player on a recording. "open" measures the time from opening
// the movie to its first picture on screen; "play" plays it for some seconds
// as a 1920 x 1080, 60 fps composition drawn by the reader's workers, with
// its sound on the sound server, and reports pictures shown against pictures
// due and the process's CPU use. bench-preview.sh runs ffmpeg on the same
// movie beside it. Usage: bench_PreviewBench open|play <movie> [seconds]

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/AudioSink.h"
#include "platform/media/CompositionItem.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaPlayer.h"

using namespace kivo;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

std::shared_ptr<const PlayerItem> previewOf(const std::filesystem::path& movie) {
    Composition composition = Composition::ofMovie(MediaAsset::open(movie));
    return std::make_shared<CompositionItem>(composition, VideoComposition::passthrough(composition, 60, 1920, 1080),
                                             AudioMix{});
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s open|play <movie> [seconds]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::filesystem::path movie = argv[2];
    const double seconds = argc > 3 ? std::stod(argv[3]) : 10;

    MediaPlayer::Options options;
    options.openSound = makeAudioSink;
    MediaPlayer player(options);
    QElapsedTimer opening;
    opening.start();
    player.replaceItem(previewOf(movie));
    if (!spinUntil([&] { return player.currentFrame().isValid(); }, 30000)) {
        std::fprintf(stderr, "no first picture\n");
        return 1;
    }
    if (mode == "open") {
        std::printf("kivo   open to first preview picture: %.0f ms\n", double(opening.nsecsElapsed()) / 1e6);
        return 0;
    }

    player.resetStats();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    player.play();
    spinUntil([&] { return wall.elapsed() >= int(seconds * 1000); }, int(seconds * 1000) + 1000);
    const double played = player.currentTime();
    player.pause();
    const double cpu = cpuSeconds() - cpuBefore;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const auto stats = player.stats();
    std::printf("kivo   preview %.1f s at 60 fps: %lld pictures shown of %lld due (%lld passed over), CPU %.0f%% of one "
                "core\n",
                played, static_cast<long long>(stats.shown), static_cast<long long>(played * 60),
                static_cast<long long>(stats.skipped), 100 * cpu / elapsed);
    return 0;
}
