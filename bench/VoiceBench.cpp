// Voice clean-up of a recording's microphone track with every stage on
// (isolation, equaliser, dynamics, limiter), from the movie to the AAC file.
// Prints wall and CPU seconds and the speed against real time.
// Usage: bench_VoiceBench movie.mp4
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "CpuTime.h"

#include "model/ProjectFiles.h"
#include "platform/media/MediaAsset.h"
#include "render/VoiceCache.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_VoiceBench movie.mp4\n");
        return 2;
    }
    const std::filesystem::path movie = argv[1];
    try {
        const double seconds = kivo::MediaAsset::open(movie).duration().seconds();
        kivo::ProjectFiles::ensureFolder(movie);
        const kivo::VoiceStyle style{true, true, 1.0};
        std::filesystem::remove(kivo::VoiceCache::voiceFile(movie, style));
        double cpu0 = cpuSeconds();
        auto start = std::chrono::steady_clock::now();
        auto file = kivo::VoiceCache::prepareVoiceBlocking(movie, style, nullptr);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double cpu = cpuSeconds() - cpu0;
        if (!file) {
            std::fprintf(stderr, "no microphone track\n");
            return 1;
        }
        std::printf("kivo voice clean-up: %.2f s wall, %.2f s CPU for %.1f s of audio (%.0fx real time)\n", wall, cpu,
                    seconds, seconds / wall);
        std::printf("KIVO %.3f %.3f\n", wall, cpu);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
