// Milliseconds per 256 x 256 frame of the person segmenter on this thread.
// Usage: bench_SegmenterBench [picture.png] [frames]
#include <QCoreApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/PersonSegmenter.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QImage picture;
    if (argc > 1) picture.load(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        picture = QImage(256, 256, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::gray);
    }
    picture = picture.scaled(256, 256).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int frames = argc > 2 ? std::atoi(argv[2]) : 200;
    try {
        auto segmenter = kivo::PersonSegmenter::make();
        for (int i = 0; i < 10; ++i) segmenter->segment(picture);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) segmenter->segment(picture);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("kivo segmenter: %.2f ms per frame (%d frames)\n", ms / frames, frames);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
