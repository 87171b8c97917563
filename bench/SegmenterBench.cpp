// Milliseconds per 256 x 256 frame of the person segmenter on this thread.
// Also the camera processor's composition of one 1280 x 720 frame per
// background treatment. Usage:
//   bench_SegmenterBench [picture.png] [frames] [compose runs]
// With 0 frames only the compose is timed (for profiling it alone).
#include <time.h>

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/CameraProcessor.h"
#include "platform/PersonSegmenter.h"

namespace {
// CPU time of this thread in milliseconds: steadier than the wall clock on a
// machine shared with others.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QImage picture;
    if (argc > 1) picture.load(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        picture = QImage(256, 256, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::gray);
    }
    picture = picture.scaled(256, 256).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int frames = argc > 2 ? std::atoi(argv[2]) : 200;
    const int runs = std::max(1, argc > 3 ? std::atoi(argv[3]) : 100);
    try {
        auto segmenter = kivo::PersonSegmenter::make();
        if (frames > 0) {
            for (int i = 0; i < 10; ++i) segmenter->segment(picture);
            auto start = std::chrono::steady_clock::now();
            double cpuStart = threadCpuMs();
            for (int i = 0; i < frames; ++i) segmenter->segment(picture);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            double cpu = threadCpuMs() - cpuStart;
            std::printf("kivo segmenter: %.2f ms per frame, CPU %.2f ms (%d frames)\n", ms / frames, cpu / frames,
                        frames);
        }
        QImage camera = picture.scaled(1280, 720);
        kivo::PersonMask mask = segmenter->segment(camera);
        for (auto background : {kivo::CameraBackground::blur, kivo::CameraBackground::remove}) {
            // One untimed frame sizes the kept buffers.
            kivo::CameraProcessor::compose(camera, &mask, background, true);
            auto t0 = std::chrono::steady_clock::now();
            double cpu0 = threadCpuMs();
            for (int i = 0; i < runs; ++i) kivo::CameraProcessor::compose(camera, &mask, background, true);
            double each =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / runs;
            double eachCpu = (threadCpuMs() - cpu0) / runs;
            std::printf("kivo camera compose 1280x720 %s: %.2f ms per frame, CPU %.2f ms (%d frames)\n",
                        std::string(kivo::toString(background)).c_str(), each, eachCpu, runs);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
