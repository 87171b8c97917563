// The editor's filmstrip of a recording: every image the timeline's clips
// show, made as the editor makes them (one reader, key frames where the
// tolerance allows, a low-priority thread), with the CPU time they took and
// the pictures decoded. bench-filmstrip.sh runs ffmpeg beside it.
// Usage: bench_FilmstripBench <movie>

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <filesystem>

#include "CpuTime.h"
#include "editor/Filmstrip.h"
#include "platform/media/MediaAsset.h"

using namespace kivo;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <movie>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path movie = argv[1];
    const double duration = MediaAsset::open(movie).duration().seconds();
    const std::vector<double> times = Filmstrip::times(duration);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const Filmstrip::Made made = Filmstrip::make(movie, times);
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("kivo   filmstrip of %.0f s: %zu of %zu images, %lld pictures decoded, CPU %.2f s, wall %.2f s\n",
                duration, made.thumbnails.size(), times.size(), static_cast<long long>(made.framesDecoded), cpu,
                double(wall.nsecsElapsed()) / 1e9);
    return made.thumbnails.size() == times.size() ? 0 : 1;
}
