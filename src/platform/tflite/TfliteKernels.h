#pragma once

#include <cstdint>
#include <vector>

#include "platform/tflite/TfliteModel.h"

// Float kernels of the interpreter on one picture (batch 1) in NHWC order:
// element (y, x, c) of a tensor of shape h x w x c is at (y * w + x) * c + c.
// Pointers never alias between inputs and outputs unless stated.
namespace kivo::tflite::kernels {

struct Shape {
    int h = 1;
    int w = 1;
    int c = 1;
    size_t size() const { return size_t(h) * size_t(w) * size_t(c); }
    bool operator==(const Shape&) const = default;
};

struct WindowParams {
    int strideW = 1;
    int strideH = 1;
    int dilationW = 1;
    int dilationH = 1;
    Padding padding = Padding::same;
    Activation activation = Activation::none;
};

// Output length along one axis and the padding before its first element, as
// the .tflite format defines them for convolutions and pooling.
int outputSize(int in, int filter, int stride, int dilation, Padding padding);
int paddingBefore(int in, int out, int filter, int stride, int dilation);

float halfToFloat(uint16_t half);

// Model weights [outC][kh][kw][inC] reordered to [kh][kw][inC][outC] so that
// the inner loop of conv2d runs over contiguous output channels.
std::vector<float> packConvWeights(const float* weights, int outC, int kh, int kw, int inC);

// weightsPacked from packConvWeights; bias may be null. An addend, laid out
// as the output, is added to each sum before the activation: a convolution
// and the addition after it in one pass.
void conv2d(const float* in, Shape inShape, const float* weightsPacked, int kh, int kw, const float* bias, float* out,
            Shape outShape, const WindowParams& p, const float* addend = nullptr);

// Weights [1][kh][kw][inC * multiplier]; output channel c * multiplier + m
// reads input channel c. The addend as conv2d's.
void depthwiseConv2d(const float* in, Shape inShape, const float* weights, int kh, int kw, int multiplier,
                     const float* bias, float* out, Shape outShape, const WindowParams& p,
                     const float* addend = nullptr);

// Averages only the in-bounds part of each window.
void averagePool2d(const float* in, Shape inShape, int filterW, int filterH, float* out, Shape outShape,
                   const WindowParams& p);

// Weights [outC][kh][kw][inC] (the model's order); out grows by `stride` per
// input step. Padding same: out = in * stride; valid: (in - 1) * stride + k.
void transposeConv2d(const float* in, Shape inShape, const float* weights, int kh, int kw, const float* bias,
                     float* out, Shape outShape, const WindowParams& p);

void resizeBilinear(const float* in, Shape inShape, float* out, Shape outShape, bool alignCorners,
                    bool halfPixelCenters);

// Elementwise a op b with broadcasting over 4-D shapes (a dimension of 1
// repeats). Shapes are given as four dimensions each; out may alias a or b.
enum class Binary { add, mul };
void binary(Binary op, const float* a, const int aShape[4], const float* b, const int bShape[4], float* out,
            const int outShape[4], Activation activation);

// In place is fine for these.
void relu(const float* in, float* out, size_t n);
void logistic(const float* in, float* out, size_t n);
void hardSwish(const float* in, float* out, size_t n);
void activate(float* data, size_t n, Activation activation);

}  // namespace kivo::tflite::kernels
