#include "platform/tflite/TfliteKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

// The hot loops get a second build for AVX2 with FMA, picked at load time
// where the processor has them.
// Not under ThreadSanitizer: the clones' resolvers run while the program is
// loaded, before the sanitizer is set up, and crash there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KIVO_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KIVO_VECTOR_CLONES
#endif

namespace kivo::tflite::kernels {

int outputSize(int in, int filter, int stride, int dilation, Padding padding) {
    int effective = (filter - 1) * dilation + 1;
    if (padding == Padding::same) return (in + stride - 1) / stride;
    return (in - effective + stride) / stride;
}

int paddingBefore(int in, int out, int filter, int stride, int dilation) {
    int effective = (filter - 1) * dilation + 1;
    int total = std::max(0, (out - 1) * stride + effective - in);
    return total / 2;
}

float halfToFloat(uint16_t h) {
    uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise it.
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400) == 0);
            bits = sign | uint32_t(127 - 15 - e) << 23 | (mantissa & 0x3FF) << 13;
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000 | mantissa << 13;
    } else {
        bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::vector<float> packConvWeights(const float* weights, int outC, int kh, int kw, int inC) {
    std::vector<float> packed(size_t(outC) * kh * kw * inC);
    for (int o = 0; o < outC; ++o)
        for (int y = 0; y < kh; ++y)
            for (int x = 0; x < kw; ++x)
                for (int i = 0; i < inC; ++i)
                    packed[((size_t(y) * kw + x) * inC + i) * outC + o] =
                        weights[((size_t(o) * kh + y) * kw + x) * inC + i];
    return packed;
}

void activate(float* data, size_t n, Activation activation) {
    switch (activation) {
        case Activation::none:
            return;
        case Activation::relu:
            for (size_t i = 0; i < n; ++i) data[i] = std::max(data[i], 0.0f);
            return;
        case Activation::relu6:
            for (size_t i = 0; i < n; ++i) data[i] = std::clamp(data[i], 0.0f, 6.0f);
            return;
        case Activation::reluN1To1:
            for (size_t i = 0; i < n; ++i) data[i] = std::clamp(data[i], -1.0f, 1.0f);
            return;
        case Activation::hardSwish:
            hardSwish(data, data, n);
            return;
    }
    throw std::runtime_error("unsupported fused activation");
}

namespace {

// Eight floats in one register where the processor has them (two otherwise).
using Floats8 = float __attribute__((vector_size(32)));

// Helpers are always inlined: each build of a caller then runs them with its
// own instructions.
#define KIVO_INLINE inline __attribute__((always_inline))

// By reference: a vector passed by value would change the calling
// convention between the two builds of the callers.
KIVO_INLINE void load8(Floats8& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
}

KIVO_INLINE void store8(float* p, const Floats8& v) {
    std::memcpy(p, &v, sizeof v);
}

// The fused activations on eight values, as activate() does them one by one.
KIVO_INLINE void activate8(Floats8& v, Activation activation) {
    const Floats8 zero{};
    switch (activation) {
        case Activation::none:
            return;
        case Activation::relu:
            v = v < zero ? zero : v;
            return;
        case Activation::relu6:
            v = v < zero ? zero : v;
            v = Floats8{} + 6.0f < v ? Floats8{} + 6.0f : v;
            return;
        case Activation::reluN1To1:
            v = v < Floats8{} - 1.0f ? Floats8{} - 1.0f : v;
            v = Floats8{} + 1.0f < v ? Floats8{} + 1.0f : v;
            return;
        case Activation::hardSwish: {
            // As hardSwish() does it: x * clamp(x + 3, 0, 6) / 6.
            Floats8 t = v + 3.0f;
            t = t < zero ? zero : t;
            t = Floats8{} + 6.0f < t ? Floats8{} + 6.0f : t;
            v = v * t / 6.0f;
            return;
        }
    }
}

KIVO_INLINE float sum8(const Floats8& v) {
    return ((v[0] + v[4]) + (v[1] + v[5])) + ((v[2] + v[6]) + (v[3] + v[7]));
}

// The totals of four vectors' lanes, added pairwise across them.
KIVO_INLINE void sum4(const Floats8& a, const Floats8& b, const Floats8& c, const Floats8& d, float* totals) {
    using Floats4 = float __attribute__((vector_size(16)));
    const Floats4 a4 = __builtin_shufflevector(a, a, 0, 1, 2, 3) + __builtin_shufflevector(a, a, 4, 5, 6, 7);
    const Floats4 b4 = __builtin_shufflevector(b, b, 0, 1, 2, 3) + __builtin_shufflevector(b, b, 4, 5, 6, 7);
    const Floats4 c4 = __builtin_shufflevector(c, c, 0, 1, 2, 3) + __builtin_shufflevector(c, c, 4, 5, 6, 7);
    const Floats4 d4 = __builtin_shufflevector(d, d, 0, 1, 2, 3) + __builtin_shufflevector(d, d, 4, 5, 6, 7);
    const Floats4 ab = __builtin_shufflevector(a4, b4, 0, 4, 1, 5) + __builtin_shufflevector(a4, b4, 2, 6, 3, 7);
    const Floats4 cd = __builtin_shufflevector(c4, d4, 0, 4, 1, 5) + __builtin_shufflevector(c4, d4, 2, 6, 3, 7);
    const Floats4 all = __builtin_shufflevector(ab, cd, 0, 1, 4, 5) + __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
    std::memcpy(totals, &all, sizeof all);
}

// The inputs of a row of output pixels as the register kernel reads them:
// pixel p's values come in `rows` runs of `length`, run r at
// in + p * pixelStep + r * rowStep, in the order of the weight rows. A
// 1 x 1 convolution has one run of ic; a k x k one inside the picture one
// run of k * ic per window row.
struct Runs {
    const float* in;
    size_t pixelStep;
    int rows;
    size_t rowStep;
    int length;
};

// P output pixels by 8 N output channels, all in registers: each weight row
// is loaded once for P pixels, each input value once for 8 N channels.
// Pixel p's outputs go to out + p * outStep, plus the values at the same
// place from `add` on where it is given, through the fused activation.
template <int P, int N, Activation A>
KIVO_INLINE void pointwiseBlock(const Runs& src, const float* __restrict wp, int oc, const float* __restrict bias,
                                int ob, float* __restrict out, const float* __restrict add, size_t outStep) {
    Floats8 acc[P][N];
    for (int j = 0; j < N; ++j) {
        Floats8 start{};
        if (bias) load8(start, bias + ob + 8 * j);
        for (int p = 0; p < P; ++p) acc[p][j] = start;
    }
    const float* __restrict w = wp + ob;
    const size_t step = src.pixelStep;
    for (int r = 0; r < src.rows; ++r) {
        // Pixels 0-2 from one pointer and 3-5 from another, each at 0, 1 and
        // 2 steps: addresses the processor forms itself, no pointer per pixel
        // held (and spilled) across the loop.
        const float* __restrict low = src.in + r * src.rowStep;
        const float* __restrict high = P > 3 ? low + 3 * step : low;
        for (int c = 0; c < src.length; ++c, w += oc, ++low, ++high) {
            Floats8 weights[N];
            for (int j = 0; j < N; ++j) load8(weights[j], w + 8 * j);
            for (int p = 0; p < P; ++p) {
                const float* __restrict at = p < 3 ? low + size_t(p) * step : high + size_t(p - 3) * step;
                // x - 0 is x for every x (x + 0 is not, for -0): one broadcast.
                const Floats8 x = *at - Floats8{};
                for (int j = 0; j < N; ++j) acc[p][j] += x * weights[j];
            }
        }
    }
    for (int p = 0; p < P; ++p)
        for (int j = 0; j < N; ++j) {
            if (add) {
                Floats8 a;
                load8(a, add + p * outStep + ob + 8 * j);
                acc[p][j] += a;
            }
            activate8(acc[p][j], A);
            store8(out + p * outStep + ob + 8 * j, acc[p][j]);
        }
}

// Output channels ob...ob + 8 N - 1 of `count` pixels (any number) from
// src, in groups of P and the rest together; their outputs from out on, oc
// apart.
template <int P, int N, Activation A>
KIVO_INLINE void pointwiseColumns(Runs src, const float* wp, int oc, const float* bias, int ob, float* out,
                                  const float* add, int count) {
    const size_t outStep = size_t(oc);
    int x = 0;
    for (; x + P <= count; x += P) {
        pointwiseBlock<P, N, A>(src, wp, oc, bias, ob, out, add, outStep);
        src.in += P * src.pixelStep;
        out += P * outStep;
        if (add) add += P * outStep;
    }
    switch (count - x) {
        case 5:
            if constexpr (P > 5) pointwiseBlock<5, N, A>(src, wp, oc, bias, ob, out, add, outStep);
            break;
        case 4:
            if constexpr (P > 4) pointwiseBlock<4, N, A>(src, wp, oc, bias, ob, out, add, outStep);
            break;
        case 3:
            pointwiseBlock<3, N, A>(src, wp, oc, bias, ob, out, add, outStep);
            break;
        case 2:
            pointwiseBlock<2, N, A>(src, wp, oc, bias, ob, out, add, outStep);
            break;
        case 1:
            pointwiseBlock<1, N, A>(src, wp, oc, bias, ob, out, add, outStep);
            break;
        default:
            break;
    }
}

// All oc output channels of `count` pixels: six pixels by 16 channels at a
// time (twelve accumulators, two weight rows and the input value fill the
// sixteen vector registers), or, where 16s leave 8 over, the first 24
// channels four pixels at a time, so that no input is broadcast for eight
// channels alone.
template <Activation A>
KIVO_INLINE void pointwiseRunAs(const Runs& src, const float* wp, int oc, const float* bias, float* out,
                                const float* add, int count) {
    int ob = 0;
    if (oc % 16 == 8 && oc >= 24) {
        pointwiseColumns<4, 3, A>(src, wp, oc, bias, 0, out, add, count);
        ob = 24;
    }
    for (; ob + 16 <= oc; ob += 16) pointwiseColumns<6, 2, A>(src, wp, oc, bias, ob, out, add, count);
    if (ob < oc) pointwiseColumns<6, 1, A>(src, wp, oc, bias, ob, out, add, count);
}

// The network's own activations built in; the rarer ones as a pass after.
KIVO_INLINE void pointwiseRun(const Runs& src, const float* wp, int oc, const float* bias, float* out, const float* add,
                              Activation activation, int count) {
    if (activation == Activation::relu) {
        pointwiseRunAs<Activation::relu>(src, wp, oc, bias, out, add, count);
        return;
    }
    if (activation == Activation::hardSwish) {
        pointwiseRunAs<Activation::hardSwish>(src, wp, oc, bias, out, add, count);
        return;
    }
    pointwiseRunAs<Activation::none>(src, wp, oc, bias, out, add, count);
    if (activation != Activation::none)
        for (int x = 0; x < count; ++x) activate(out + size_t(x) * oc, size_t(oc), activation);
}

// Pixels the gathering path of conv2d takes at a time.
constexpr int kPixels = 6;

// The longest window (kh * kw * ic) that conv2d gathers on the stack.
constexpr int kMaxWindow = 512;

// The most outputs of one input pixel that transposeConv2d places from a
// table on the stack (kh * kw * oc).
constexpr int kMaxDots = 256;

// Where a convolution's windows lie in its input.
struct Window {
    const float* in;
    Shape is;
    int kh, kw, padT, padL;
    const WindowParams& p;
};

// The windows of `count` output pixels of row oy from ox0 on, each as one
// row of kh * kw * ic values (zeros outside the picture) in rows.
KIVO_INLINE void gather(const Window& g, int oy, int ox0, int count, float* __restrict rows) {
    const int ic = g.is.c;
    for (int j = 0; j < count; ++j) {
        const int ox = ox0 + j;
        for (int ky = 0; ky < g.kh; ++ky) {
            const int iy = oy * g.p.strideH - g.padT + ky * g.p.dilationH;
            for (int kx = 0; kx < g.kw; ++kx) {
                const int ix = ox * g.p.strideW - g.padL + kx * g.p.dilationW;
                float* __restrict dst = rows;
                rows += ic;
                if (iy < 0 || iy >= g.is.h || ix < 0 || ix >= g.is.w) {
                    for (int c = 0; c < ic; ++c) dst[c] = 0.0f;
                } else {
                    const float* __restrict v = g.in + (size_t(iy) * g.is.w + ix) * ic;
                    for (int c = 0; c < ic; ++c) dst[c] = v[c];
                }
            }
        }
    }
}

// A depthwise convolution's input, weights and window (multiplier 1).
struct DepthwiseWindow {
    const float* in;
    Shape is;
    const float* weights;
    const float* bias;
    int kh, kw, padT, padL;
    const WindowParams& p;
    const float* addend;  // laid out as the output, or null
    int outW;
};

// Channels cb...cb + 7 of output pixel (oy, ox) into o, over the part of
// its window inside the picture.
KIVO_INLINE void depthwisePixel(const DepthwiseWindow& g, int oy, int ox, int cb, float* __restrict o) {
    const WindowParams& p = g.p;
    const int c = g.is.c;
    auto firstInside = [](int start, int dilation) { return start >= 0 ? 0 : (-start + dilation - 1) / dilation; };
    auto endInside = [](int start, int dilation, int k, int size) {
        return start >= size ? 0 : std::min(k, (size - 1 - start) / dilation + 1);
    };
    const int y0 = oy * p.strideH - g.padT, x0 = ox * p.strideW - g.padL;
    const int ky0 = firstInside(y0, p.dilationH), ky1 = endInside(y0, p.dilationH, g.kh, g.is.h);
    const int kx0 = firstInside(x0, p.dilationW), kx1 = endInside(x0, p.dilationW, g.kw, g.is.w);
    Floats8 acc{};
    if (g.bias) load8(acc, g.bias + cb);
    for (int ky = ky0; ky < ky1; ++ky) {
        const float* __restrict v =
            g.in + (size_t(y0 + ky * p.dilationH) * g.is.w + size_t(x0 + kx0 * p.dilationW)) * c + cb;
        const float* __restrict w = g.weights + (size_t(ky) * g.kw + kx0) * c + cb;
        for (int kx = kx0; kx < kx1; ++kx) {
            Floats8 x, f;
            load8(x, v);
            load8(f, w);
            acc += x * f;
            v += size_t(p.dilationW) * c;
            w += c;
        }
    }
    if (g.addend) {
        Floats8 a;
        load8(a, g.addend + (size_t(oy) * g.outW + ox) * c + cb);
        acc += a;
    }
    activate8(acc, p.activation);
    store8(o, acc);
}

// Channels cb...cb + 7 of P neighbouring output pixels at stride S whose
// K x K windows lie inside the picture across: `rows` window rows, the first
// pixel's from `in` on, rowStep apart, with the weights of those rows from
// `weights` (channel cb on). Each input value is loaded once for all the
// pixels whose windows hold it; each pixel's sum runs in the order
// depthwisePixel's does.
template <int K, int S, int P>
KIVO_INLINE void depthwiseBlock(const float* __restrict in, size_t rowStep, int rows, int c,
                                const float* __restrict weights, const Floats8& start, float* __restrict out,
                                const float* __restrict add, Activation activation) {
    Floats8 acc[P];
    // Unrolled in full, so that the sums and weights stay in registers.
#pragma GCC unroll 8
    for (int q = 0; q < P; ++q) acc[q] = start;
    for (int r = 0; r < rows; ++r, in += rowStep, weights += size_t(K) * c) {
        Floats8 f[K];
#pragma GCC unroll 8
        for (int kx = 0; kx < K; ++kx) load8(f[kx], weights + size_t(kx) * c);
#pragma GCC unroll 32
        for (int t = 0; t < (P - 1) * S + K; ++t) {
            Floats8 x;
            load8(x, in + size_t(t) * c);
#pragma GCC unroll 8
            for (int q = 0; q < P; ++q) {
                const int kx = t - q * S;
                if (kx >= 0 && kx < K) acc[q] += x * f[kx];
            }
        }
    }
#pragma GCC unroll 8
    for (int q = 0; q < P; ++q) {
        if (add) {
            Floats8 a;
            load8(a, add + size_t(q) * c);
            acc[q] += a;
        }
        activate8(acc[q], activation);
        store8(out + size_t(q) * c, acc[q]);
    }
}

// Channels cb...cb + 7 of `count` output pixels of a row, as depthwiseBlock
// takes them: eight at a time, then four, two and one.
template <int K, int S>
KIVO_INLINE void depthwiseRow(const float* __restrict in, size_t rowStep, int rows, int c,
                              const float* __restrict weights, const float* __restrict bias, float* __restrict out,
                              const float* __restrict add, int count, Activation activation) {
    Floats8 start{};
    if (bias) load8(start, bias);
    const size_t pixel = size_t(S) * c;
    int x = 0;
    for (; x + 8 <= count; x += 8)
        depthwiseBlock<K, S, 8>(in + x * pixel, rowStep, rows, c, weights, start, out + size_t(x) * c,
                                add ? add + size_t(x) * c : nullptr, activation);
    if (x + 4 <= count) {
        depthwiseBlock<K, S, 4>(in + x * pixel, rowStep, rows, c, weights, start, out + size_t(x) * c,
                                add ? add + size_t(x) * c : nullptr, activation);
        x += 4;
    }
    if (x + 2 <= count) {
        depthwiseBlock<K, S, 2>(in + x * pixel, rowStep, rows, c, weights, start, out + size_t(x) * c,
                                add ? add + size_t(x) * c : nullptr, activation);
        x += 2;
    }
    if (x < count)
        depthwiseBlock<K, S, 1>(in + x * pixel, rowStep, rows, c, weights, start, out + size_t(x) * c,
                                add ? add + size_t(x) * c : nullptr, activation);
}

}  // namespace

KIVO_VECTOR_CLONES
void conv2d(const float* __restrict in, Shape is, const float* __restrict wp, int kh, int kw,
            const float* __restrict bias, float* __restrict out, Shape os, const WindowParams& p,
            const float* __restrict addend) {
    const int ic = is.c;
    const int oc = os.c;
    auto addAt = [addend](size_t at) -> const float* { return addend ? addend + at : nullptr; };
    const int padT = paddingBefore(is.h, os.h, kh, p.strideH, p.dilationH);
    const int padL = paddingBefore(is.w, os.w, kw, p.strideW, p.dilationW);
    if (kh == 1 && kw == 1 && oc % 8 == 0 && padT == 0 && padL == 0 && (os.h - 1) * p.strideH < is.h &&
        (os.w - 1) * p.strideW < is.w) {
        // A 1 x 1 convolution (most of the network's work): a row of pixels
        // at a time through the register kernel.
        for (int oy = 0; oy < os.h; ++oy) {
            const Runs src{in + size_t(oy) * p.strideH * is.w * ic, size_t(p.strideW) * ic, 1, 0, ic};
            pointwiseRun(src, wp, oc, bias, out + size_t(oy) * os.w * oc, addAt(size_t(oy) * os.w * oc), p.activation,
                         os.w);
        }
        return;
    }
    const int window = kh * kw * ic;
    if (oc % 8 == 0 && window <= kMaxWindow) {
        // The packed weights are a window x oc matrix for the same register
        // kernel: inside the picture it reads each window row's kw * ic
        // values where they are; a window that hangs over the edge is
        // gathered first, zeros outside. The sums run in the same order.
        float windows[kPixels * kMaxWindow];
        const Window geometry{in, is, kh, kw, padT, padL, p};
        auto allGathered = [&](int oy, int from, int to) __attribute__((always_inline)) {
            for (int ox = from; ox < to; ox += kPixels) {
                const int count = std::min(kPixels, to - ox);
                gather(geometry, oy, ox, count, windows);
                const Runs src{windows, size_t(window), 1, 0, window};
                const size_t at = (size_t(oy) * os.w + ox) * oc;
                pointwiseRun(src, wp, oc, bias, out + at, addAt(at), p.activation, count);
            }
        };
        // The output columns whose windows lie inside the picture across.
        int insideFrom = 0, insideTo = 0;
        if (p.dilationW == 1) {
            insideFrom = std::min(os.w, (padL + p.strideW - 1) / p.strideW);
            const int last = is.w - kw + padL;  // the largest ox * strideW inside
            insideTo = last < 0 ? 0 : std::min(os.w, last / p.strideW + 1);
            insideTo = std::max(insideTo, insideFrom);
        }
        for (int oy = 0; oy < os.h; ++oy) {
            const int iy = oy * p.strideH - padT;
            if (iy < 0 || iy + (kh - 1) * p.dilationH >= is.h || insideFrom == insideTo) {
                allGathered(oy, 0, os.w);
                continue;
            }
            allGathered(oy, 0, insideFrom);
            const Runs src{in + (size_t(iy) * is.w + size_t(insideFrom * p.strideW - padL)) * ic,
                           size_t(p.strideW) * ic, kh, size_t(p.dilationH) * is.w * ic, kw * ic};
            const size_t at = (size_t(oy) * os.w + insideFrom) * oc;
            pointwiseRun(src, wp, oc, bias, out + at, addAt(at), p.activation, insideTo - insideFrom);
            allGathered(oy, insideTo, os.w);
        }
        return;
    }
    if (oc % 8 == 0) {
        // Windows too long to gather: eight output channels at a time in a
        // local accumulator that stays in registers across the whole window.
        for (int oy = 0; oy < os.h; ++oy) {
            for (int ox = 0; ox < os.w; ++ox) {
                float* __restrict o = out + (size_t(oy) * os.w + ox) * oc;
                for (int ob = 0; ob < oc; ob += 8) {
                    Floats8 acc{};
                    if (bias) load8(acc, bias + ob);
                    for (int ky = 0; ky < kh; ++ky) {
                        int iy = oy * p.strideH - padT + ky * p.dilationH;
                        if (iy < 0 || iy >= is.h) continue;
                        for (int kx = 0; kx < kw; ++kx) {
                            int ix = ox * p.strideW - padL + kx * p.dilationW;
                            if (ix < 0 || ix >= is.w) continue;
                            const float* __restrict v = in + (size_t(iy) * is.w + ix) * ic;
                            const float* __restrict w = wp + (size_t(ky) * kw + kx) * ic * oc + ob;
                            for (int c = 0; c < ic; ++c) {
                                Floats8 weights;
                                load8(weights, w + size_t(c) * oc);
                                acc += (Floats8{} + v[c]) * weights;
                            }
                        }
                    }
                    if (addend) {
                        Floats8 a;
                        load8(a, addend + (size_t(oy) * os.w + ox) * oc + ob);
                        acc += a;
                    }
                    store8(o + ob, acc);
                }
            }
        }
        activate(out, os.size(), p.activation);
        return;
    }
    for (int oy = 0; oy < os.h; ++oy) {
        for (int ox = 0; ox < os.w; ++ox) {
            float* __restrict o = out + (size_t(oy) * os.w + ox) * oc;
            if (bias)
                for (int k = 0; k < oc; ++k) o[k] = bias[k];
            else
                for (int k = 0; k < oc; ++k) o[k] = 0.0f;
            for (int ky = 0; ky < kh; ++ky) {
                int iy = oy * p.strideH - padT + ky * p.dilationH;
                if (iy < 0 || iy >= is.h) continue;
                for (int kx = 0; kx < kw; ++kx) {
                    int ix = ox * p.strideW - padL + kx * p.dilationW;
                    if (ix < 0 || ix >= is.w) continue;
                    const float* __restrict v = in + (size_t(iy) * is.w + ix) * ic;
                    const float* __restrict w = wp + (size_t(ky) * kw + kx) * ic * oc;
                    for (int c = 0; c < ic; ++c) {
                        const float x = v[c];
                        const float* __restrict wc = w + size_t(c) * oc;
                        for (int k = 0; k < oc; ++k) o[k] += x * wc[k];
                    }
                }
            }
        }
    }
    if (addend)
        for (size_t i = 0; i < os.size(); ++i) out[i] += addend[i];
    activate(out, os.size(), p.activation);
}

KIVO_VECTOR_CLONES
void depthwiseConv2d(const float* __restrict in, Shape is, const float* __restrict weights, int kh, int kw,
                     int multiplier, const float* __restrict bias, float* __restrict out, Shape os,
                     const WindowParams& p, const float* __restrict addend) {
    const int c = os.c;
    const int padT = paddingBefore(is.h, os.h, kh, p.strideH, p.dilationH);
    const int padL = paddingBefore(is.w, os.w, kw, p.strideW, p.dilationW);
    if (multiplier == 1 && c % 8 == 0) {
        // Eight channels at a time summed over the window in registers, the
        // same sums in the same order as below. Along a row, the pixels whose
        // windows lie inside the picture across go several at a time (3 x 3
        // and 5 x 5 windows at stride 1 or 2), over the window rows inside
        // the picture; the others work out their window's part inside one by
        // one.
        const DepthwiseWindow g{in, is, weights, bias, kh, kw, padT, padL, p, addend, os.w};
        int insideFrom = std::min(os.w, (padL + p.strideW - 1) / p.strideW);
        const int last = is.w - 1 - (kw - 1) * p.dilationW + padL;  // the largest ox * strideW inside
        const int insideTo = std::max(insideFrom, last < 0 ? 0 : std::min(os.w, last / p.strideW + 1));
        const bool blocks = kh == kw && (kh == 3 || kh == 5) && p.dilationW == 1 && (p.strideW == 1 || p.strideW == 2);
        const size_t rowStep = size_t(p.dilationH) * is.w * c;
        for (int oy = 0; oy < os.h; ++oy) {
            const int y0 = oy * p.strideH - padT;
            // The window rows inside the picture.
            const int ky0 = y0 >= 0 ? 0 : (-y0 + p.dilationH - 1) / p.dilationH;
            const int ky1 = y0 >= is.h ? 0 : std::min(kh, (is.h - 1 - y0) / p.dilationH + 1);
            float* __restrict row = out + size_t(oy) * os.w * c;
            for (int cb = 0; cb < c; cb += 8) {
                int ox = 0;
                if (blocks && ky1 > ky0) {
                    for (; ox < insideFrom; ++ox) depthwisePixel(g, oy, ox, cb, row + size_t(ox) * c + cb);
                    const float* start =
                        in + (size_t(y0 + ky0 * p.dilationH) * is.w + size_t(insideFrom * p.strideW - padL)) * c + cb;
                    const float* w = weights + size_t(ky0) * kw * c + cb;
                    const float* b = bias ? bias + cb : nullptr;
                    float* o = row + size_t(insideFrom) * c + cb;
                    const size_t at = (size_t(oy) * os.w + insideFrom) * c + cb;
                    const float* a = addend ? addend + at : nullptr;
                    const int count = insideTo - insideFrom, rows = ky1 - ky0;
                    if (kh == 3 && p.strideW == 1)
                        depthwiseRow<3, 1>(start, rowStep, rows, c, w, b, o, a, count, p.activation);
                    else if (kh == 3)
                        depthwiseRow<3, 2>(start, rowStep, rows, c, w, b, o, a, count, p.activation);
                    else if (p.strideW == 1)
                        depthwiseRow<5, 1>(start, rowStep, rows, c, w, b, o, a, count, p.activation);
                    else
                        depthwiseRow<5, 2>(start, rowStep, rows, c, w, b, o, a, count, p.activation);
                    ox = insideTo;
                }
                for (; ox < os.w; ++ox) depthwisePixel(g, oy, ox, cb, row + size_t(ox) * c + cb);
            }
        }
        return;
    }
    for (int oy = 0; oy < os.h; ++oy) {
        for (int ox = 0; ox < os.w; ++ox) {
            float* __restrict o = out + (size_t(oy) * os.w + ox) * c;
            if (bias)
                for (int k = 0; k < c; ++k) o[k] = bias[k];
            else
                for (int k = 0; k < c; ++k) o[k] = 0.0f;
            for (int ky = 0; ky < kh; ++ky) {
                int iy = oy * p.strideH - padT + ky * p.dilationH;
                if (iy < 0 || iy >= is.h) continue;
                for (int kx = 0; kx < kw; ++kx) {
                    int ix = ox * p.strideW - padL + kx * p.dilationW;
                    if (ix < 0 || ix >= is.w) continue;
                    const float* __restrict v = in + (size_t(iy) * is.w + ix) * is.c;
                    const float* __restrict w = weights + (size_t(ky) * kw + kx) * c;
                    if (multiplier == 1) {
                        for (int k = 0; k < c; ++k) o[k] += v[k] * w[k];
                    } else {
                        for (int k = 0; k < c; ++k) o[k] += v[k / multiplier] * w[k];
                    }
                }
            }
        }
    }
    if (addend)
        for (size_t i = 0; i < os.size(); ++i) out[i] += addend[i];
    activate(out, os.size(), p.activation);
}

KIVO_VECTOR_CLONES
void averagePool2d(const float* __restrict in, Shape is, int fw, int fh, float* __restrict out, Shape os,
                   const WindowParams& p) {
    const int c = os.c;
    const int padT = paddingBefore(is.h, os.h, fh, p.strideH, 1);
    const int padL = paddingBefore(is.w, os.w, fw, p.strideW, 1);
    if (c % 8 == 0) {
        // Eight channels at a time over the window's pixels in four sums side
        // by side, so that each addition need not wait for the one before
        // (a whole picture's mean is thousands of them).
        for (int oy = 0; oy < os.h; ++oy) {
            for (int ox = 0; ox < os.w; ++ox) {
                const int y0 = std::max(0, oy * p.strideH - padT), y1 = std::min(is.h, oy * p.strideH - padT + fh);
                const int x0 = std::max(0, ox * p.strideW - padL), x1 = std::min(is.w, ox * p.strideW - padL + fw);
                const float count = float(std::max(1, (y1 - y0) * (x1 - x0)));
                float* __restrict o = out + (size_t(oy) * os.w + ox) * c;
                for (int cb = 0; cb < c; cb += 8) {
                    Floats8 s0{}, s1{}, s2{}, s3{};
                    for (int y = y0; y < y1; ++y) {
                        const float* __restrict v = in + (size_t(y) * is.w + x0) * c + cb;
                        int x = x0;
                        for (; x + 4 <= x1; x += 4, v += 4 * size_t(c)) {
                            Floats8 a, b, d, e;
                            load8(a, v);
                            load8(b, v + c);
                            load8(d, v + 2 * size_t(c));
                            load8(e, v + 3 * size_t(c));
                            s0 += a;
                            s1 += b;
                            s2 += d;
                            s3 += e;
                        }
                        for (; x < x1; ++x, v += c) {
                            Floats8 a;
                            load8(a, v);
                            s0 += a;
                        }
                    }
                    Floats8 total = (s0 + s1) + (s2 + s3);
                    total = total / count;
                    activate8(total, p.activation);
                    store8(o + cb, total);
                }
            }
        }
        return;
    }
    for (int oy = 0; oy < os.h; ++oy) {
        for (int ox = 0; ox < os.w; ++ox) {
            // Summed in the output itself: nothing to allocate per frame.
            float* __restrict sum = out + (size_t(oy) * os.w + ox) * c;
            for (int k = 0; k < c; ++k) sum[k] = 0.0f;
            int y0 = std::max(0, oy * p.strideH - padT), y1 = std::min(is.h, oy * p.strideH - padT + fh);
            int x0 = std::max(0, ox * p.strideW - padL), x1 = std::min(is.w, ox * p.strideW - padL + fw);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const float* __restrict v = in + (size_t(y) * is.w + x) * c;
                    for (int k = 0; k < c; ++k) sum[k] += v[k];
                }
            int count = std::max(1, (y1 - y0) * (x1 - x0));
            for (int k = 0; k < c; ++k) sum[k] = sum[k] / float(count);
        }
    }
    activate(out, os.size(), p.activation);
}

KIVO_VECTOR_CLONES
void transposeConv2d(const float* __restrict in, Shape is, const float* __restrict weights, int kh, int kw,
                     const float* __restrict bias, float* __restrict out, Shape os, const WindowParams& p) {
    const int ic = is.c;
    const int oc = os.c;
    // The padding of the forward convolution that maps out back to in.
    const int padT = paddingBefore(os.h, is.h, kh, p.strideH, 1);
    const int padL = paddingBefore(os.w, is.w, kw, p.strideW, 1);
    const int dots = kh * kw * oc;
    if (p.strideH == kh && p.strideW == kw && padT == 0 && padL == 0 && os.h == is.h * kh && os.w == is.w * kw &&
        ic % 8 == 0 && dots <= kMaxDots) {
        // The windows tile the output: each output value is its bias plus one
        // dot product of an input pixel with a weight row, four of them at a
        // time. The weight rows follow each other as the outputs d = (k, ky,
        // kx) do; where each goes in the pixel's tile is worked out once.
        size_t place[kMaxDots];
        float start[kMaxDots];
        for (int d = 0; d < dots; ++d) {
            const int k = d / (kh * kw), ky = d / kw % kh, kx = d % kw;
            place[d] = (size_t(ky) * os.w + kx) * oc + k;
            start[d] = bias ? bias[k] : 0.0f;
        }
        for (int iy = 0; iy < is.h; ++iy) {
            for (int ix = 0; ix < is.w; ++ix) {
                const float* __restrict v = in + (size_t(iy) * is.w + ix) * ic;
                float* __restrict o = out + (size_t(iy) * kh * os.w + size_t(ix) * kw) * oc;
                int d = 0;
                for (; d + 4 <= dots; d += 4) {
                    const float* __restrict w = weights + size_t(d) * ic;
                    Floats8 s0{}, s1{}, s2{}, s3{};
                    for (int c = 0; c < ic; c += 8) {
                        Floats8 x, f;
                        load8(x, v + c);
                        load8(f, w + c);
                        s0 += x * f;
                        load8(f, w + ic + c);
                        s1 += x * f;
                        load8(f, w + 2 * ic + c);
                        s2 += x * f;
                        load8(f, w + 3 * ic + c);
                        s3 += x * f;
                    }
                    float totals[4];
                    sum4(s0, s1, s2, s3, totals);
                    for (int t = 0; t < 4; ++t) o[place[d + t]] = start[d + t] + totals[t];
                }
                for (; d < dots; ++d) {
                    const float* __restrict w = weights + size_t(d) * ic;
                    Floats8 partial{};
                    for (int c = 0; c < ic; c += 8) {
                        Floats8 x, f;
                        load8(x, v + c);
                        load8(f, w + c);
                        partial += x * f;
                    }
                    o[place[d]] = start[d] + sum8(partial);
                }
            }
        }
        activate(out, os.size(), p.activation);
        return;
    }
    for (size_t i = 0; i < os.size(); i += oc)
        for (int k = 0; k < oc; ++k) out[i + k] = bias ? bias[k] : 0.0f;
    for (int iy = 0; iy < is.h; ++iy) {
        for (int ix = 0; ix < is.w; ++ix) {
            const float* __restrict v = in + (size_t(iy) * is.w + ix) * ic;
            for (int ky = 0; ky < kh; ++ky) {
                int oy = iy * p.strideH - padT + ky;
                if (oy < 0 || oy >= os.h) continue;
                for (int kx = 0; kx < kw; ++kx) {
                    int ox = ix * p.strideW - padL + kx;
                    if (ox < 0 || ox >= os.w) continue;
                    float* __restrict o = out + (size_t(oy) * os.w + ox) * oc;
                    for (int k = 0; k < oc; ++k) {
                        const float* __restrict w = weights + ((size_t(k) * kh + ky) * kw + kx) * ic;
                        // Eight partial sums side by side, then their total.
                        Floats8 partial{};
                        int c = 0;
                        for (; c + 8 <= ic; c += 8) {
                            Floats8 x, f;
                            load8(x, v + c);
                            load8(f, w + c);
                            partial += x * f;
                        }
                        float s = sum8(partial);
                        for (; c < ic; ++c) s += v[c] * w[c];
                        o[k] += s;
                    }
                }
            }
        }
    }
    activate(out, os.size(), p.activation);
}

namespace {
KIVO_INLINE void interpolation(int value, float scale, bool halfPixel, int inSize, float& scaled, int& lower,
                               int& upper) {
    scaled = halfPixel ? (float(value) + 0.5f) * scale - 0.5f : float(value) * scale;
    float fl = std::floor(scaled);
    lower = std::max(int(fl), 0);
    upper = std::min(int(std::ceil(scaled)), inSize - 1);
}
}  // namespace

KIVO_VECTOR_CLONES
void resizeBilinear(const float* __restrict in, Shape is, float* __restrict out, Shape os, bool alignCorners,
                    bool halfPixelCenters) {
    auto scaleOf = [&](int inSize, int outSize) {
        return alignCorners && outSize > 1 ? float(inSize - 1) / float(outSize - 1) : float(inSize) / float(outSize);
    };
    const float sy = scaleOf(is.h, os.h), sx = scaleOf(is.w, os.w);
    const int c = os.c;
    for (int y = 0; y < os.h; ++y) {
        float fy;
        int y0, y1;
        interpolation(y, sy, halfPixelCenters, is.h, fy, y0, y1);
        float dy = fy - float(y0);
        for (int x = 0; x < os.w; ++x) {
            float fx;
            int x0, x1;
            interpolation(x, sx, halfPixelCenters, is.w, fx, x0, x1);
            float dx = fx - float(x0);
            const float* a = in + (size_t(y0) * is.w + x0) * c;
            const float* b = in + (size_t(y0) * is.w + x1) * c;
            const float* d = in + (size_t(y1) * is.w + x0) * c;
            const float* e = in + (size_t(y1) * is.w + x1) * c;
            float* o = out + (size_t(y) * os.w + x) * c;
            // The four corners' weights once per pixel, not per channel.
            const float wa = (1 - dy) * (1 - dx), wb = (1 - dy) * dx, wd = dy * (1 - dx), we = dy * dx;
            int k = 0;
            for (; k + 8 <= c; k += 8) {
                // The same sum as below, eight channels at a time.
                Floats8 va, vb, vd, ve;
                load8(va, a + k);
                load8(vb, b + k);
                load8(vd, d + k);
                load8(ve, e + k);
                store8(o + k, va * wa + vb * wb + vd * wd + ve * we);
            }
            for (; k < c; ++k) o[k] = a[k] * wa + b[k] * wb + d[k] * wd + e[k] * we;
        }
    }
}

KIVO_VECTOR_CLONES
void binary(Binary op, const float* a, const int as[4], const float* b, const int bs[4], float* out, const int os[4],
            Activation activation) {
    size_t n = size_t(os[0]) * os[1] * os[2] * os[3];
    bool same = true;
    for (int i = 0; i < 4; ++i) same = same && as[i] == os[i] && bs[i] == os[i];
    if (same) {
        if (op == Binary::add)
            for (size_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
        else
            for (size_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
    } else {
        // Strides with 0 along repeated dimensions.
        size_t sa[4], sb[4];
        size_t ra = 1, rb = 1;
        for (int i = 3; i >= 0; --i) {
            sa[i] = as[i] == 1 ? 0 : ra;
            sb[i] = bs[i] == 1 ? 0 : rb;
            ra *= size_t(as[i]);
            rb *= size_t(bs[i]);
        }
        size_t k = 0;
        for (int i0 = 0; i0 < os[0]; ++i0)
            for (int i1 = 0; i1 < os[1]; ++i1)
                for (int i2 = 0; i2 < os[2]; ++i2) {
                    const float* pa = a + i0 * sa[0] + i1 * sa[1] + i2 * sa[2];
                    const float* pb = b + i0 * sb[0] + i1 * sb[1] + i2 * sb[2];
                    const int last = os[3];
                    if (sa[3] == 1 && sb[3] == 1) {
                        // Both run along the last dimension (a per-channel scale):
                        // plain loops the compiler can widen.
                        if (op == Binary::add)
                            for (int i3 = 0; i3 < last; ++i3) out[k + i3] = pa[i3] + pb[i3];
                        else
                            for (int i3 = 0; i3 < last; ++i3) out[k + i3] = pa[i3] * pb[i3];
                    } else if (op == Binary::add)
                        for (int i3 = 0; i3 < last; ++i3) out[k + i3] = pa[i3 * sa[3]] + pb[i3 * sb[3]];
                    else
                        for (int i3 = 0; i3 < last; ++i3) out[k + i3] = pa[i3 * sa[3]] * pb[i3 * sb[3]];
                    k += size_t(last);
                }
    }
    activate(out, n, activation);
}

KIVO_VECTOR_CLONES
void relu(const float* in, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = std::max(in[i], 0.0f);
}

namespace {

// x := e^x for |x| <= 20 on eight values: x = n ln 2 + r with |r| <= ln 2 / 2,
// e^r by its polynomial, 2^n put into the exponent; within 2 ulp of expf.
KIVO_INLINE void exp8(Floats8& x) {
    using Ints8 = int32_t __attribute__((vector_size(32)));
    const Floats8 t = x * 1.44269504088896341f + 0.5f;
    Floats8 n = __builtin_convertvector(__builtin_convertvector(t, Ints8), Floats8);
    n = t < n ? n - 1.0f : n;  // the conversion truncated towards zero: floor
    const Floats8 r = x - n * 0.693359375f - n * -2.12194440e-4f;
    Floats8 y = r * 1.9875691500e-4f + 1.3981999507e-3f;
    y = y * r + 8.3334519073e-3f;
    y = y * r + 4.1665795894e-2f;
    y = y * r + 1.6666665459e-1f;
    y = y * r + 5.0000001201e-1f;
    y = y * r * r + r + 1.0f;
    const Ints8 scale = (__builtin_convertvector(n, Ints8) + 127) << 23;
    Floats8 power;
    std::memcpy(&power, &scale, sizeof power);
    x = y * power;
}

KIVO_INLINE float logistic1(float x) {
    return 1.0f / (1.0f + std::exp(-std::clamp(x, -20.0f, 20.0f)));
}

}  // namespace

KIVO_VECTOR_CLONES
void logistic(const float* in, float* out, size_t n) {
    // Beyond +-20 the result is 0 or 1 in float anyway; clamping keeps exp
    // off its overflow path.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Floats8 x;
        load8(x, in + i);
        x = x < Floats8{} - 20.0f ? Floats8{} - 20.0f : x;
        x = Floats8{} + 20.0f < x ? Floats8{} + 20.0f : x;
        Floats8 e = -x;
        exp8(e);
        store8(out + i, 1.0f / (1.0f + e));
    }
    for (; i < n; ++i) out[i] = logistic1(in[i]);
}

KIVO_VECTOR_CLONES
void hardSwish(const float* in, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = in[i] * std::clamp(in[i] + 3.0f, 0.0f, 6.0f) / 6.0f;
}

}  // namespace kivo::tflite::kernels
