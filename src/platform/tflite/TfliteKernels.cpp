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
    }
    throw std::runtime_error("unsupported fused activation");
}

namespace {

// Eight floats in one register where the processor has them (two otherwise).
using Floats8 = float __attribute__((vector_size(32)));

// By reference: a vector passed by value would change the calling
// convention between the two builds of the callers.
inline void load8(Floats8& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
}

inline void store8(float* p, const Floats8& v) {
    std::memcpy(p, &v, sizeof v);
}

// P output pixels by 8 N output channels of a 1 x 1 convolution, all in
// registers: each weight row is loaded once for P pixels, each input value
// once for 8 N channels.
template <int P, int N>
inline void pointwiseBlock(const float* const* in, const float* __restrict wp, int ic, int oc, const float* bias,
                           int ob, float* const* out) {
    const float* src[P];
    for (int p = 0; p < P; ++p) src[p] = in[p];
    Floats8 acc[P][N];
    for (int j = 0; j < N; ++j) {
        Floats8 start{};
        if (bias) load8(start, bias + ob + 8 * j);
        for (int p = 0; p < P; ++p) acc[p][j] = start;
    }
    for (int c = 0; c < ic; ++c) {
        Floats8 w[N];
        for (int j = 0; j < N; ++j) load8(w[j], wp + size_t(c) * oc + ob + 8 * j);
        for (int p = 0; p < P; ++p) {
            const Floats8 x = Floats8{} + src[p][c];
            for (int j = 0; j < N; ++j) acc[p][j] += x * w[j];
        }
    }
    for (int p = 0; p < P; ++p)
        for (int j = 0; j < N; ++j) store8(out[p] + ob + 8 * j, acc[p][j]);
}

template <int P>
inline void pointwisePixels(const float* const* in, const float* __restrict wp, int ic, int oc, const float* bias,
                            float* const* out) {
    int ob = 0;
    for (; ob + 16 <= oc; ob += 16) pointwiseBlock<P, 2>(in, wp, ic, oc, bias, ob, out);
    for (; ob < oc; ob += 8) pointwiseBlock<P, 1>(in, wp, ic, oc, bias, ob, out);
}

}  // namespace

KIVO_VECTOR_CLONES
void conv2d(const float* __restrict in, Shape is, const float* __restrict wp, int kh, int kw,
            const float* __restrict bias, float* __restrict out, Shape os, const WindowParams& p) {
    const int ic = is.c;
    const int oc = os.c;
    const int padT = paddingBefore(is.h, os.h, kh, p.strideH, p.dilationH);
    const int padL = paddingBefore(is.w, os.w, kw, p.strideW, p.dilationW);
    if (kh == 1 && kw == 1 && oc % 8 == 0 && padT == 0 && padL == 0 && (os.h - 1) * p.strideH < is.h &&
        (os.w - 1) * p.strideW < is.w) {
        // A 1 x 1 convolution (most of the network's work): four pixels of a
        // row at a time.
        for (int oy = 0; oy < os.h; ++oy) {
            const float* row = in + size_t(oy) * p.strideH * is.w * ic;
            float* outRow = out + size_t(oy) * os.w * oc;
            int ox = 0;
            for (; ox + 4 <= os.w; ox += 4) {
                const float* src[4];
                float* dst[4];
                for (int k = 0; k < 4; ++k) {
                    src[k] = row + size_t(ox + k) * p.strideW * ic;
                    dst[k] = outRow + size_t(ox + k) * oc;
                }
                pointwisePixels<4>(src, wp, ic, oc, bias, dst);
            }
            for (; ox < os.w; ++ox) {
                const float* src[1] = {row + size_t(ox) * p.strideW * ic};
                float* dst[1] = {outRow + size_t(ox) * oc};
                pointwisePixels<1>(src, wp, ic, oc, bias, dst);
            }
        }
        activate(out, os.size(), p.activation);
        return;
    }
    if (oc % 8 == 0) {
        // Eight output channels at a time in a local accumulator that stays
        // in registers across the whole window.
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
    activate(out, os.size(), p.activation);
}

KIVO_VECTOR_CLONES
void depthwiseConv2d(const float* __restrict in, Shape is, const float* __restrict weights, int kh, int kw,
                     int multiplier, const float* __restrict bias, float* __restrict out, Shape os,
                     const WindowParams& p) {
    const int c = os.c;
    const int padT = paddingBefore(is.h, os.h, kh, p.strideH, p.dilationH);
    const int padL = paddingBefore(is.w, os.w, kw, p.strideW, p.dilationW);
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
    activate(out, os.size(), p.activation);
}

KIVO_VECTOR_CLONES
void averagePool2d(const float* in, Shape is, int fw, int fh, float* out, Shape os, const WindowParams& p) {
    const int c = os.c;
    const int padT = paddingBefore(is.h, os.h, fh, p.strideH, 1);
    const int padL = paddingBefore(is.w, os.w, fw, p.strideW, 1);
    std::vector<float> sum(static_cast<size_t>(c), 0.0f);
    for (int oy = 0; oy < os.h; ++oy) {
        for (int ox = 0; ox < os.w; ++ox) {
            std::fill(sum.begin(), sum.end(), 0.0f);
            int y0 = std::max(0, oy * p.strideH - padT), y1 = std::min(is.h, oy * p.strideH - padT + fh);
            int x0 = std::max(0, ox * p.strideW - padL), x1 = std::min(is.w, ox * p.strideW - padL + fw);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const float* v = in + (size_t(y) * is.w + x) * c;
                    for (int k = 0; k < c; ++k) sum[k] += v[k];
                }
            int count = std::max(1, (y1 - y0) * (x1 - x0));
            float* o = out + (size_t(oy) * os.w + ox) * c;
            for (int k = 0; k < c; ++k) o[k] = sum[k] / float(count);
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
                        float s = 0.0f;
                        for (int c = 0; c < ic; ++c) s += v[c] * w[c];
                        o[k] += s;
                    }
                }
            }
        }
    }
    activate(out, os.size(), p.activation);
}

namespace {
void interpolation(int value, float scale, bool halfPixel, int inSize, float& scaled, int& lower, int& upper) {
    scaled = halfPixel ? (float(value) + 0.5f) * scale - 0.5f : float(value) * scale;
    float fl = std::floor(scaled);
    lower = std::max(int(fl), 0);
    upper = std::min(int(std::ceil(scaled)), inSize - 1);
}
}  // namespace

KIVO_VECTOR_CLONES
void resizeBilinear(const float* in, Shape is, float* out, Shape os, bool alignCorners, bool halfPixelCenters) {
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
            for (int k = 0; k < c; ++k)
                o[k] = a[k] * (1 - dy) * (1 - dx) + b[k] * (1 - dy) * dx + d[k] * dy * (1 - dx) + e[k] * dy * dx;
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
                    if (op == Binary::add)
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

void logistic(const float* in, float* out, size_t n) {
    // Beyond +-20 the result is 0 or 1 in float anyway; clamping keeps exp
    // off its slow overflow path.
    for (size_t i = 0; i < n; ++i) out[i] = 1.0f / (1.0f + std::exp(-std::clamp(in[i], -20.0f, 20.0f)));
}

KIVO_VECTOR_CLONES
void hardSwish(const float* in, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = in[i] * std::clamp(in[i] + 3.0f, 0.0f, 6.0f) / 6.0f;
}

}  // namespace kivo::tflite::kernels
