// The library window's cards: the picture (a frame at 0.5 s within 320 x 200)
// and the duration of every movie in a folder, first made and stored in the
// thumbnail cache, then read back from it as on the next opening.
// Prints wall and CPU seconds of both passes.
// Usage: bench_LibraryBench folder cache
#include <sys/resource.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "library/ThumbnailCache.h"

namespace fs = std::filesystem;

namespace {
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Loads every movie once; false when one gave no picture.
bool pass(const kivo::ThumbnailCache& cache, const std::vector<fs::path>& movies, double& wall, double& cpu) {
    const double cpu0 = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    bool all = true;
    for (const auto& m : movies) all = cache.load(m).image.has_value() && all;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = cpuSeconds() - cpu0;
    return all;
}
}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_LibraryBench folder cache\n");
        return 2;
    }
    std::vector<fs::path> movies;
    for (const auto& e : fs::directory_iterator(argv[1]))
        if (e.path().extension() == ".mp4") movies.push_back(e.path());
    kivo::ThumbnailCache cache(argv[2]);
    double coldWall = 0, coldCpu = 0, warmWall = 0, warmCpu = 0;
    if (!pass(cache, movies, coldWall, coldCpu) || !pass(cache, movies, warmWall, warmCpu)) {
        std::fprintf(stderr, "a movie gave no picture\n");
        return 1;
    }
    std::printf("kivo cards of %zu movies: made %.2f s wall, %.2f s CPU; from the cache %.3f s wall (%.1f ms a card)\n",
                movies.size(), coldWall, coldCpu, warmWall, warmWall * 1000 / double(movies.size()));
    std::printf("KIVO %.3f %.3f %.3f\n", coldWall, coldCpu, warmWall);
    return 0;
}
