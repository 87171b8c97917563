// The upload transcoder: one movie to the upload copy of a profile (H.264 at
// the profile's size and bit rate, audio mixed to stereo AAC, index first).
// Prints wall and CPU seconds and the speed against real time.
// Usage: bench_TranscodeBench movie.mp4 copy.mp4 [hd720|hd1080|uhd4k]
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "CpuTime.h"

#include "cloud/Transcoder.h"
#include "platform/media/MediaAsset.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_TranscodeBench movie.mp4 copy.mp4 [profile]\n");
        return 2;
    }
    const auto profile = kivo::UploadProfiles::fromRawValue(argc > 3 ? argv[3] : "hd720");
    if (!profile) {
        std::fprintf(stderr, "unknown profile\n");
        return 2;
    }
    try {
        const double seconds = kivo::MediaAsset::open(argv[1]).duration().seconds();
        const double cpu0 = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        kivo::Transcoder::transcodeBlocking(argv[1], argv[2], *profile, {});
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = cpuSeconds() - cpu0;
        std::printf("kivo transcode %s: %.2f s wall, %.2f s CPU for %.1f s of movie (%.1fx real time), %.1f MB\n",
                    argc > 3 ? argv[3] : "hd720", wall, cpu, seconds, seconds / wall,
                    double(std::filesystem::file_size(argv[2])) / 1e6);
        std::printf("KIVO %.3f %.3f\n", wall, cpu);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
