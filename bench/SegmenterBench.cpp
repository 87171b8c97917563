// Milliseconds per 256 x 256 frame of the person segmenter on this thread,
// and the same work measured against this machine's own reference: OpenBLAS
// sgemm on one core at the GEMM shapes of the model's convolutions (a conv2d
// of an H x W x Cout output with kh x kw x Cin weights is an
// (H * W) x Cout x (kh * kw * Cin) product; a transposed convolution of an
// Hi x Wi x Cin input is an (Hi * Wi) x (Cout * kh * kw) x Cin one). Frames
// and reference passes alternate, so both see the same machine, and the
// figure judged is the fraction of the reference the segmenter reaches: the
// reference's CPU time over the segmenter's for one frame. They alternate in
// blocks of ten, each finding its own data in the caches. The depthwise
// convolutions and everything else the segmenter does are not in the
// reference, so a perfect segmenter would stay below 1.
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
#include <random>
#include <string>
#include <vector>

#include "capture/CameraProcessor.h"
#include "platform/PersonSegmenter.h"
#include "platform/tflite/TfliteModel.h"

#ifdef KIVO_BENCH_OPENBLAS
#include <cblas.h>
#endif

namespace {
// CPU time of this thread in milliseconds: steadier than the wall clock on a
// machine shared with others.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One convolution of the model as a matrix product C (m x n) = A (m x k) B (k x n).
struct Gemm {
    std::string name;
    long m = 0, n = 0, k = 0;
    std::vector<float> a, b, c;
};

// The model's convolutions (not the depthwise ones) as products.
std::vector<Gemm> convolutionGemms(const kivo::tflite::Model& model) {
    using kivo::tflite::OpCode;
    std::vector<Gemm> gemms;
    auto shape = [&](int tensor) -> const std::vector<int>& { return model.tensors.at(size_t(tensor)).shape; };
    for (const auto& op : model.operators) {
        const bool conv = OpCode(op.builtinCode) == OpCode::conv2d;
        const bool transposed =
            OpCode(op.builtinCode) == OpCode::custom && op.customCode == "Convolution2DTransposeBias";
        if ((!conv && !transposed) || op.inputs.size() < 2 || op.outputs.empty()) continue;
        const auto& in = shape(op.inputs[0]);
        const auto& w = shape(op.inputs[1]);  // Cout, kh, kw, Cin
        const auto& out = shape(op.outputs[0]);
        if (in.size() != 4 || w.size() != 4 || out.size() != 4) continue;
        Gemm g;
        g.name = model.tensors.at(size_t(op.outputs[0])).name;
        if (conv) {
            g.m = long(out[1]) * out[2];
            g.n = w[0];
            g.k = long(w[1]) * w[2] * w[3];
        } else {
            g.m = long(in[1]) * in[2];
            g.n = long(w[0]) * w[1] * w[2];
            g.k = w[3];
        }
        gemms.push_back(std::move(g));
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1, 1);
    for (Gemm& g : gemms) {
        g.a.resize(size_t(g.m * g.k));
        g.b.resize(size_t(g.k * g.n));
        g.c.assign(size_t(g.m * g.n), 0);
        for (float& v : g.a) v = value(random);
        for (float& v : g.b) v = value(random);
    }
    return gemms;
}

void referencePass(std::vector<Gemm>& gemms) {
#ifdef KIVO_BENCH_OPENBLAS
    for (Gemm& g : gemms)
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, g.m, g.n, g.k, 1.0f, g.a.data(), g.k, g.b.data(), g.n,
                    0.0f, g.c.data(), g.n);
#else
    (void)gemms;
#endif
}

// Per frame: CPU milliseconds of `work` and of a reference pass, and wall
// milliseconds of both. Blocks of ten frames alternate with blocks of ten
// reference passes (none without gemms), so that both see the same machine
// and each finds its own data in the caches.
struct Alternated {
    double cpu = 0, reference = 0, wall = 0;
};

template <typename Work>
Alternated alternate(int frames, std::vector<Gemm>* gemms, Work&& work) {
    Alternated a;
    const auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < frames; done += 10) {
        const int block = std::min(10, frames - done);
        const double t0 = threadCpuMs();
        for (int i = 0; i < block; ++i) work();
        const double t1 = threadCpuMs();
        a.cpu += t1 - t0;
        if (gemms) {
            for (int i = 0; i < block; ++i) referencePass(*gemms);
            a.reference += threadCpuMs() - t1;
        }
    }
    a.wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    a.cpu /= frames;
    a.reference /= frames;
    a.wall /= frames;
    return a;
}

#ifdef KIVO_BENCH_OPENBLAS
constexpr bool kReference = true;
#else
constexpr bool kReference = false;
#endif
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
        std::vector<Gemm> gemms;
        if (frames > 0) {
            gemms = convolutionGemms(kivo::tflite::Model::load(*kivo::PersonSegmenter::modelPath()));
            double flops = 0;
            std::string shapes;
            for (const Gemm& g : gemms) {
                flops += 2.0 * double(g.m) * double(g.n) * double(g.k);
                shapes += (shapes.empty() ? "" : " ") + std::to_string(g.m) + "x" + std::to_string(g.n) + "x" +
                          std::to_string(g.k);
            }
            std::printf("model convolutions as GEMMs (M x N x K, %zu, %.1f MFLOP a frame): %s\n", gemms.size(),
                        flops / 1e6, shapes.c_str());
#ifdef KIVO_BENCH_OPENBLAS
            openblas_set_num_threads(1);
            for (int i = 0; i < 10; ++i) referencePass(gemms);
#endif
            for (int i = 0; i < 10; ++i) segmenter->segment(picture);
            const Alternated a = alternate(frames, kReference ? &gemms : nullptr, [&] { segmenter->segment(picture); });
            std::printf("kivo segmenter: %.2f ms per frame with the reference between, CPU %.2f ms (%d frames)\n",
                        a.wall, a.cpu, frames);
#ifdef KIVO_BENCH_OPENBLAS
            std::printf(
                "reference: OpenBLAS sgemm on one core (%s), the model's convolutions: CPU %.2f ms a frame, "
                "%.1f GFLOP/s; kivo's segmentation at %.1f GFLOP/s of them\n",
                openblas_get_corename(), a.reference, flops / a.reference / 1e6, flops / a.cpu / 1e6);
            std::printf("kivo segmenter reaches %.3f of the reference (reference CPU / segmentation CPU)\n",
                        a.reference / a.cpu);
#else
            std::printf("reference: not measured (built without OpenBLAS: deps/debian.txt lists it)\n");
#endif
        }
        QImage camera = picture.scaled(1280, 720);
        kivo::PersonMask mask = segmenter->segment(camera);
        for (auto background : {kivo::CameraBackground::blur, kivo::CameraBackground::remove}) {
            // One untimed frame sizes the kept buffers.
            kivo::CameraProcessor::compose(camera, &mask, background, true);
            // Against the same reference as the segmentation, alternating
            // with it the same way (not while profiling the compose alone).
            const bool reference = kReference && !gemms.empty();
            const Alternated a = alternate(runs, reference ? &gemms : nullptr,
                                           [&] { kivo::CameraProcessor::compose(camera, &mask, background, true); });
            const std::string name(kivo::toString(background));
            std::printf("kivo camera compose 1280x720 %s: %.2f ms per frame, CPU %.2f ms (%d frames)\n", name.c_str(),
                        a.wall, a.cpu, runs);
            if (reference)
                std::printf(
                    "kivo camera compose %s reaches %.3f of the reference (reference CPU %.2f ms / compose CPU)\n",
                    name.c_str(), a.reference / a.cpu, a.reference);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
