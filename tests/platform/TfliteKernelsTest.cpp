/*
 * Runs the tensor kernels on small inputs and holds the results to slow, plain computations
 * written out in the tests, or to values worked out by hand. The larger tests go through a table
 * of cases: the output shape and the padding come from the kernels' own helpers, inputs are drawn
 * from numbered seeds, and kernel and reference then fill buffers of the same shape. Tensors are
 * flat arrays with the channel running fastest, then the column, then the row, so a value lies at
 * (y * w + x) * c + channel. The references add up in double and round once at the end, which
 * leaves the tolerance to the kernels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "doubles/RandomValues.h"
#include "platform/tflite/TfliteKernels.h"

namespace kivo::tflite::kernels {
namespace {

using test::randomValues;

// The tolerance is absolute, so it suits values of moderate size. The size check comes first
// because the loop indexes both vectors by the length of one. A failed ASSERT leaves only this
// helper: the calling test goes on to its next case.
void expectNear(const std::vector<float>& a, const std::vector<float>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-4) << "at " << i;
}

// Plain convolution straight from the definition; weights [oc][kh][kw][ic],
// or [1][kh][kw][ic * m] when depthwise.
std::vector<float> referenceConv(const std::vector<float>& in, Shape is, const std::vector<float>& w, int kh, int kw,
                                 const std::vector<float>& bias, Shape os, int stride, int dilation, int padT, int padL,
                                 int multiplier) {
    std::vector<float> out(os.size());
    for (int oy = 0; oy < os.h; ++oy)
        for (int ox = 0; ox < os.w; ++ox)
            for (int o = 0; o < os.c; ++o) {
                // The bias enters once per output, before any weight.
                double s = bias[size_t(o)];
                for (int ky = 0; ky < kh; ++ky)
                    for (int kx = 0; kx < kw; ++kx) {
                        // The input pixel under this weight. With stride 2, padT 1 and dilation 1,
                        // output row 0 covers input rows -1, 0 and 1, and output row 1 covers rows
                        // 1 to 3.
                        int iy = oy * stride - padT + ky * dilation, ix = ox * stride - padL + kx * dilation;
                        // Leaving out a pixel beyond the edge amounts to padding with zeros;
                        // without the test the index would leave the picture.
                        if (iy < 0 || ix < 0 || iy >= is.h || ix >= is.w) continue;
                        // A multiplier of 0 selects the ordinary convolution. When depthwise,
                        // output channel o reads a single input channel: with a multiplier of 2,
                        // outputs 0 and 1 read channel 0, outputs 2 and 3 channel 1.
                        if (multiplier > 0) {
                            s += in[(size_t(iy) * is.w + ix) * is.c + o / multiplier] *
                                 w[(size_t(ky) * kw + kx) * os.c + o];
                        } else {
                            // Each output channel has its own kh * kw * ic block of weights and
                            // sums over all the input channels.
                            for (int c = 0; c < is.c; ++c)
                                s += in[(size_t(iy) * is.w + ix) * is.c + c] *
                                     w[((size_t(o) * kh + ky) * kw + kx) * is.c + c];
                        }
                    }
                out[(size_t(oy) * os.w + ox) * os.c + o] = float(s);
            }
    return out;
}

// One window setup, used for both kinds of convolution. The window is k by k, and stride and
// dilation are the same in both directions. outC counts for the ordinary convolution only; the
// depthwise one derives its channels from the input.
struct ConvCase {
    const char* name;
    Shape in;
    int outC, k, stride, dilation;
    Padding padding;
};

// Every case runs under four activations, with and without an addend, and each of these once as an
// ordinary and twice as a depthwise convolution. The case names tell which path through the
// kernels a shape is meant to reach, so a changed shape may lose that path while the test still
// passes.
TEST(TfliteKernels, ConvolutionsMatchTheDefinitionForStridesAndPadding) {
    const ConvCase cases[] = {
        {"3x3 stride 2 same, odd size", {7, 9, 3}, 16, 3, 2, 1, Padding::same},
        {"3x3 stride 2 same, even size", {8, 8, 3}, 8, 3, 2, 1, Padding::same},
        {"1x1 stride 1", {5, 4, 16}, 24, 1, 1, 1, Padding::same},
        {"1x1 stride 1, rows not a multiple of four pixels", {3, 7, 5}, 8, 1, 1, 1, Padding::same},
        {"1x1 stride 2, odd size, many channels", {7, 9, 12}, 40, 1, 2, 1, Padding::same},
        {"5x5 stride 1 same, channels not a multiple of 8", {6, 6, 5}, 3, 5, 1, 1, Padding::same},
        {"3x3 valid", {6, 7, 4}, 8, 3, 1, 1, Padding::valid},
        {"3x3 dilation 2 same", {9, 9, 2}, 8, 3, 1, 2, Padding::same},
        {"2x2 stride 2 valid", {6, 6, 2}, 5, 2, 2, 1, Padding::valid},
        // Rows long enough for whole groups of pixels read in place, with
        // gathered windows at the right and bottom edges.
        {"3x3 stride 2 same, wide rows", {9, 31, 3}, 16, 3, 2, 1, Padding::same},
        {"3x3 stride 1 same, 16 channels", {5, 13, 16}, 24, 3, 1, 1, Padding::same},
        {"5x5 stride 2 same, 24 channels", {11, 12, 24}, 40, 5, 2, 1, Padding::same},
        {"3x3 dilation 2 same, 8 channels", {9, 10, 8}, 8, 3, 1, 2, Padding::same},
        // Depthwise rows of pixels eight, four, two and one at a time, the
        // window rows cut at the top and bottom.
        {"5x5 stride 1 same, 24 channels, rows of 12 inside", {16, 16, 24}, 8, 5, 1, 1, Padding::same},
        {"3x3 stride 2 same, 16 channels, even width", {9, 30, 16}, 8, 3, 2, 1, Padding::same},
        {"5x5 stride 2 valid, 8 channels", {12, 23, 8}, 8, 5, 2, 1, Padding::valid},
        {"3x3 stride 1 valid, 40 channels", {4, 15, 40}, 8, 3, 1, 1, Padding::valid},
        {"5x5 stride 2 same, 40 channels, odd size", {13, 21, 40}, 8, 5, 2, 1, Padding::same},
        {"5x5 stride 1 same, window wider than the picture", {3, 4, 8}, 8, 5, 1, 1, Padding::same},
        {"3x3 stride 1 same, 16 channels, one row", {1, 19, 16}, 16, 3, 1, 1, Padding::same},
    };
    // Moves on with each buffer drawn, so no two buffers of the test share a seed.
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Same padding rounds the size up: 7x9 at stride 2 gives 4x5. Valid counts only whole
        // windows: 6x7 with a 3x3 window at stride 1 gives 4x5.
        Shape os{outputSize(c.in.h, c.k, c.stride, c.dilation, c.padding),
                 outputSize(c.in.w, c.k, c.stride, c.dilation, c.padding), c.outC};
        // Half of what the windows need beyond the picture, rounded down. For 7 rows to 4 with k 3
        // and stride 2 that is 3 * 2 + 3 - 7 = 2, so 1 before; for 8 rows to 4 it is 1, so 0
        // before.
        int padT = paddingBefore(c.in.h, os.h, c.k, c.stride, c.dilation);
        int padL = paddingBefore(c.in.w, os.w, c.k, c.stride, c.dilation);
        // The helper isn't told the padding mode, so zero has to follow from the sizes. 12 rows
        // with a 5x5 window at stride 2 give 4, which reach over 3 * 2 + 5 = 11 rows: nothing is
        // lacking.
        if (c.padding == Padding::valid) {
            EXPECT_EQ(padT + padL, 0);
        }
        auto in = randomValues(c.in.size(), seed++);
        auto bias = randomValues(size_t(c.outC), seed++);
        auto w = randomValues(size_t(c.outC) * c.k * c.k * c.in.c, seed++);
        // conv2d reads the packed weights, the reference the plain ones, so a mistake in the
        // packing shows up as a wrong sum.
        auto packed = packConvWeights(w.data(), c.outC, c.k, c.k, c.in.c);
        // Each fused activation as the activation pass after the sums; with
        // an addend (an addition folded in), the sum plus the addend before
        // the activation.
        for (Activation a : {Activation::none, Activation::relu, Activation::relu6, Activation::hardSwish})
            for (bool adding : {false, true}) {
                SCOPED_TRACE(testing::Message() << "activation " << int(a) << (adding ? ", with an addend" : ""));
                // Finishes a reference in place. The order matters: with relu, a sum of -2 and an
                // addend of 3 give 1, whereas clamping first would give 3. The activation is the
                // kernels' own, so this test checks that it is applied, not its formula.
                auto plus = [&](std::vector<float>& want, const std::vector<float>& addend) {
                    if (adding)
                        for (size_t i = 0; i < want.size(); ++i) want[i] += addend[i];
                    activate(want.data(), want.size(), a);
                };
                WindowParams p{c.stride, c.stride, c.dilation, c.dilation, c.padding, a};
                // Drawn even when it isn't used, which keeps the seeds in step between the two
                // runs; a null pointer tells the kernel that there is nothing to add.
                const auto addend = randomValues(os.size(), seed++);
                std::vector<float> out(os.size());
                conv2d(in.data(), c.in, packed.data(), c.k, c.k, bias.data(), out.data(), os, p,
                       adding ? addend.data() : nullptr);
                auto want = referenceConv(in, c.in, w, c.k, c.k, bias, os, c.stride, c.dilation, padT, padL, 0);
                plus(want, addend);
                expectNear(out, want);

                // Depthwise with one and two outputs per input channel. The window and picture are
                // those of above, so os.h, os.w and the padding still hold; only the channels
                // change, for example from 3 to 6.
                for (int m : {1, 2}) {
                    Shape ds{os.h, os.w, c.in.c * m};
                    auto dw = randomValues(size_t(c.k) * c.k * ds.c, seed++);
                    auto dbias = randomValues(size_t(ds.c), seed++);
                    const auto daddend = randomValues(ds.size(), seed++);
                    std::vector<float> dout(ds.size());
                    // These weights go in as they are, without packing, in the layout the
                    // reference reads too.
                    depthwiseConv2d(in.data(), c.in, dw.data(), c.k, c.k, m, dbias.data(), dout.data(), ds, p,
                                    adding ? daddend.data() : nullptr);
                    auto dwant = referenceConv(in, c.in, dw, c.k, c.k, dbias, ds, c.stride, c.dilation, padT, padL, m);
                    plus(dwant, daddend);
                    expectNear(dout, dwant);
                }
            }
    }
}

TEST(TfliteKernels, SamePaddingPutsTheOddPixelAfter) {
    // 256 -> 128 with a 3x3 window at stride 2 needs one pixel of padding,
    // which goes to the bottom and right.
    EXPECT_EQ(outputSize(256, 3, 2, 1, Padding::same), 128);
    // The windows need (128 - 1) * 2 + 3 = 257 pixels, one more than there are; half of one,
    // rounded down, is 0 before.
    EXPECT_EQ(paddingBefore(256, 128, 3, 2, 1), 0);
    // An even amount splits equally: 15 + 5 - 16 = 4, so two before and two after.
    EXPECT_EQ(paddingBefore(16, 16, 5, 1, 1), 2);
    // Only whole windows count: they start at 0, 2 and 4, and the last ends on pixel 6.
    EXPECT_EQ(outputSize(7, 3, 2, 1, Padding::valid), 3);
}

// A single weight of 1 and no bias (a null pointer) pass the input through unchanged, so whatever
// differs in the output is the activation's work. The values stay whole, hence the exact
// comparison.
TEST(TfliteKernels, FusedReluClampsNegativeResults) {
    Shape is{2, 2, 1};
    std::vector<float> in{1, -2, 3, -4};
    std::vector<float> w{1};  // 1x1, one channel in and out
    std::vector<float> out(4);
    conv2d(in.data(), is, w.data(), 1, 1, nullptr, out.data(), is, {1, 1, 1, 1, Padding::same, Activation::relu});
    EXPECT_EQ(out, (std::vector<float>{1, 0, 3, 0}));
}

TEST(TfliteKernels, TransposedConvolutionScattersEachInputOverItsWindow) {
    // Against the definition: out(oy, ox, o) = bias + sum of in(iy, ix) * w(o, ky, kx)
    // over oy = iy * s - pad + ky.
    struct Case {
        Shape in;
        int outC, k, stride;
        Padding padding;
    };
    // The last three tile the output (stride = window): each output is one
    // dot product, four at a time, the rest one by one.
    for (const Case& c : {Case{{3, 4, 5}, 1, 2, 2, Padding::same}, Case{{3, 3, 2}, 3, 3, 2, Padding::valid},
                          Case{{4, 2, 3}, 2, 3, 2, Padding::same}, Case{{5, 6, 16}, 1, 2, 2, Padding::same},
                          Case{{3, 4, 8}, 3, 2, 2, Padding::valid}, Case{{2, 3, 24}, 1, 3, 3, Padding::same}}) {
        // The caller chooses the output size. Same padding gives input times stride; valid gives
        // room to every window in full: 3 rows with stride 2 and k 3 make 2 * 2 + 3 = 7.
        Shape os{c.padding == Padding::same ? c.in.h * c.stride : (c.in.h - 1) * c.stride + c.k,
                 c.padding == Padding::same ? c.in.w * c.stride : (c.in.w - 1) * c.stride + c.k, c.outC};
        auto in = randomValues(c.in.size(), 11);
        auto w = randomValues(size_t(c.outC) * c.k * c.k * c.in.c, 12);
        auto bias = randomValues(size_t(c.outC), 13);
        std::vector<float> out(os.size());
        transposeConv2d(in.data(), c.in, w.data(), c.k, c.k, bias.data(), out.data(), os,
                        {c.stride, c.stride, 1, 1, c.padding, Activation::none});
        // Output and input change places here: the padding is that of the forward convolution
        // which would lead from the output back to the input. 8 rows to 4 with k 3 and stride 2
        // lack 1, so 0 before and the surplus row falls off at the bottom.
        int padT = paddingBefore(os.h, c.in.h, c.k, c.stride, 1);
        int padL = paddingBefore(os.w, c.in.w, c.k, c.stride, 1);
        std::vector<double> want(os.size());
        // The bias is laid down before the scattering, once per output, however many windows
        // overlap there. Channels run fastest, so i % outC is the channel.
        for (size_t i = 0; i < want.size(); ++i) want[i] = bias[i % size_t(c.outC)];
        for (int iy = 0; iy < c.in.h; ++iy)
            for (int ix = 0; ix < c.in.w; ++ix)
                for (int ky = 0; ky < c.k; ++ky)
                    for (int kx = 0; kx < c.k; ++kx) {
                        int oy = iy * c.stride - padT + ky, ox = ix * c.stride - padL + kx;
                        // Parts of a window outside the output are dropped. In the 4x2 case, input
                        // row 3 reaches output rows 6 to 8, and only 6 and 7 exist.
                        if (oy < 0 || ox < 0 || oy >= os.h || ox >= os.w) continue;
                        for (int o = 0; o < c.outC; ++o)
                            for (int ch = 0; ch < c.in.c; ++ch)
                                want[(size_t(oy) * os.w + ox) * c.outC + o] +=
                                    in[(size_t(iy) * c.in.w + ix) * c.in.c + ch] *
                                    w[((size_t(o) * c.k + ky) * c.k + kx) * c.in.c + ch];
                    }
        expectNear(out, std::vector<float>(want.begin(), want.end()));
    }
}

TEST(TfliteKernels, BilinearResizeFollowsTheSamplingMode) {
    // One row 0, 10 widened to four columns.
    std::vector<float> in{0, 10};
    std::vector<float> out(4);
    struct Case {
        bool align, half;
        std::vector<float> want;
    };
    // Where the four columns read the source: plain at 0, 0.5, 1 and 1.5; with half-pixel centres
    // at -0.25, 0.25, 0.75 and 1.25; with aligned corners at 0, 1/3, 2/3 and 1. Positions outside
    // 0 to 1 take the nearest end value.
    for (const Case& c : {Case{false, false, {0, 5, 10, 10}}, Case{false, true, {0, 2.5f, 7.5f, 10}},
                          Case{true, false, {0, 10.0f / 3, 20.0f / 3, 10}}}) {
        resizeBilinear(in.data(), {1, 2, 1}, out.data(), {1, 4, 1}, c.align, c.half);
        expectNear(out, c.want);
    }
    // Both axes, two channels kept apart.
    std::vector<float> square{0, 100, 10, 100, 20, 100, 30, 100};
    std::vector<float> big(4 * 4 * 2);
    resizeBilinear(square.data(), {2, 2, 2}, big.data(), {4, 4, 2}, false, true);
    EXPECT_NEAR(big[0], 0, 1e-5);
    // Output pixel (1, 1) reads the source at (0.25, 0.25), so the near row and column weigh 0.75
    // each and the far ones 0.25; the sum is 7.5.
    EXPECT_NEAR(big[(1 * 4 + 1) * 2], 0.75f * 0.75f * 0 + 0.75f * 0.25f * 10 + 0.25f * 0.75f * 20 + 0.25f * 0.25f * 30,
                1e-4);
    // The second channel is 100 throughout, so a value mixed in from the first one would pull it
    // down.
    for (size_t i = 1; i < big.size(); i += 2) EXPECT_NEAR(big[i], 100, 1e-4);
}

TEST(TfliteKernels, BilinearResizeMatchesThePlainInterpolation) {
    // Against the interpolation in double from its definition, for each
    // sampling mode: doubling as the network does, odd sizes, shrinking.
    struct Case {
        Shape in, out;
    };
    unsigned seed = 60;
    for (const Case& c : {Case{{8, 8, 16}, {16, 16, 16}}, Case{{5, 7, 24}, {10, 14, 24}}, Case{{3, 4, 12}, {7, 9, 12}},
                          Case{{9, 6, 8}, {4, 5, 8}}})
        for (bool align : {false, true})
            for (bool half : {false, true}) {
                // Aligned corners and half-pixel centres are two different mappings, so the pair
                // is left out.
                if (align && half) continue;
                SCOPED_TRACE(testing::Message()
                             << c.in.h << "x" << c.in.w << "x" << c.in.c << " align " << align << " half " << half);
                const auto in = randomValues(c.in.size(), seed++);
                std::vector<float> out(c.out.size());
                resizeBilinear(in.data(), c.in, out.data(), c.out, align, half);
                // Maps an output index to a source position. Aligned corners put last upon last: 5
                // rows to 10 have a scale of 4/9, and row 9 lands on 4. A single output row would
                // divide by zero there, so it takes the plain scale.
                auto source = [&](int o, int inSize, int outSize) {
                    const double scale =
                        align && outSize > 1 ? double(inSize - 1) / (outSize - 1) : double(inSize) / outSize;
                    return half ? (o + 0.5) * scale - 0.5 : o * scale;
                };
                std::vector<float> want(c.out.size());
                for (int y = 0; y < c.out.h; ++y)
                    for (int x = 0; x < c.out.w; ++x) {
                        const double fy = source(y, c.in.h, c.out.h), fx = source(x, c.in.w, c.out.w);
                        // A position of -0.25 has floor -1, raised to 0, and ceil 0. Both
                        // neighbours are then pixel 0, whose weights 1.25 and -0.25 still add up
                        // to 1, so the edge value comes out unchanged. The same happens at the far
                        // end, where ceil is held to the last pixel.
                        const int y0 = std::max(0, int(std::floor(fy))), x0 = std::max(0, int(std::floor(fx)));
                        const int y1 = std::min(c.in.h - 1, int(std::ceil(fy)));
                        const int x1 = std::min(c.in.w - 1, int(std::ceil(fx)));
                        const double dy = fy - y0, dx = fx - x0;
                        for (int k = 0; k < c.in.c; ++k) {
                            auto at = [&](int yy, int xx) {
                                return double(in[(size_t(yy) * c.in.w + xx) * c.in.c + k]);
                            };
                            want[(size_t(y) * c.out.w + x) * c.out.c + k] =
                                float(at(y0, x0) * (1 - dy) * (1 - dx) + at(y0, x1) * (1 - dy) * dx +
                                      at(y1, x0) * dy * (1 - dx) + at(y1, x1) * dy * dx);
                        }
                    }
                expectNear(out, want);
            }
}

// The inputs lie on and around the points where the formulas change. Hard swish is x * min(max(x +
// 3, 0), 6) / 6: at -1 it gives -1 * 2 / 6 = -1/3, at 1 it gives 4/6, and from 3 upwards x itself.
TEST(TfliteKernels, ActivationsAtTheirKnees) {
    std::vector<float> in{-4, -3, -1, 0, 1, 3, 4};
    std::vector<float> out(in.size());
    hardSwish(in.data(), out.data(), in.size());
    expectNear(out, {0, 0, -1.0f / 3, 0, 2.0f / 3, 3, 4});
    relu(in.data(), out.data(), in.size());
    expectNear(out, {0, 0, 0, 0, 1, 3, 4});
    // The large values must settle at 0 and 1 instead of overflowing in the exponential; log 3
    // gives 1 / (1 + 1/3) = 0.75.
    std::vector<float> wide{-1000, 0, 1000, std::log(3.0f)};
    std::vector<float> sig(wide.size());
    logistic(wide.data(), sig.data(), wide.size());
    expectNear(sig, {0, 0.5f, 1, 0.75f});
}

TEST(TfliteKernels, LogisticHoldsItsPrecisionAcrossTheRange) {
    // Eight at a time through the vector exponential, the rest one by one.
    std::vector<float> in(1003);
    // Even steps from -30 to 30 with both ends included. 1003 values are 125 groups of eight and
    // three left over.
    for (size_t i = 0; i < in.size(); ++i) in[i] = -30.0f + 60.0f * float(i) / float(in.size() - 1);
    std::vector<float> out(in.size());
    logistic(in.data(), out.data(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // Beyond 20 either way the curve is flat to within the tolerance: at -20 it is about 2e-9,
        // well under 2e-7. A kernel that limits its input and one that doesn't both pass.
        const double want = 1.0 / (1.0 + std::exp(-double(std::clamp(in[i], -20.0f, 20.0f))));
        // The allowance grows with the value, from 2e-7 near 0 to 6e-7 near 1, as float rounding
        // does.
        ASSERT_NEAR(out[i], want, 2e-7 + 4e-7 * want) << "at " << in[i];
    }
}

TEST(TfliteKernels, BilinearResizeGivesEachChannelWhatItGetsAlone) {
    // Many channels go eight at a time: the very values of one channel alone.
    const Shape is{3, 5, 19}, os{7, 9, 19};
    auto in = randomValues(is.size(), 21);
    std::vector<float> all(os.size());
    resizeBilinear(in.data(), is, all.data(), os, false, true);
    for (int k = 0; k < is.c; ++k) {
        std::vector<float> one(size_t(is.h) * is.w), alone(size_t(os.h) * os.w);
        for (size_t i = 0; i < one.size(); ++i) one[i] = in[i * size_t(is.c) + size_t(k)];
        resizeBilinear(one.data(), {is.h, is.w, 1}, alone.data(), {os.h, os.w, 1}, false, true);
        // Exact equality on purpose: 19 channels are two groups of eight and three left over, and
        // both ways must round alike, or a channel's result would depend on its place.
        for (size_t i = 0; i < alone.size(); ++i) ASSERT_EQ(all[i * size_t(os.c) + size_t(k)], alone[i]) << k;
    }
}

TEST(TfliteKernels, AveragePoolsMatchThePlainMean) {
    // Channels eight at a time over the window in four sums: against the mean
    // of the pixels inside, one channel at a time.
    struct Case {
        const char* name;
        Shape in;
        int f, stride;
        Padding padding;
    };
    // An f of 0 stands for a window as large as the picture, which gives a single output pixel.
    const Case cases[] = {
        {"whole picture, odd size", {13, 11, 24}, 0, 1, Padding::valid},
        {"whole picture, one column", {7, 1, 8}, 0, 1, Padding::valid},
        {"3x3 stride 2 same, edges", {9, 10, 16}, 3, 2, Padding::same},
        {"5x5 stride 1 same", {6, 7, 8}, 5, 1, Padding::same},
        {"2x2 stride 2 valid, channels not a multiple of 8", {6, 6, 12}, 2, 2, Padding::valid},
    };
    unsigned seed = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fh = c.f ? c.f : c.in.h, fw = c.f ? c.f : c.in.w;
        const Shape os{outputSize(c.in.h, fh, c.stride, 1, c.padding), outputSize(c.in.w, fw, c.stride, 1, c.padding),
                       c.in.c};
        const int padT = paddingBefore(c.in.h, os.h, fh, c.stride, 1);
        const int padL = paddingBefore(c.in.w, os.w, fw, c.stride, 1);
        auto in = randomValues(c.in.size(), seed++);
        for (Activation a : {Activation::none, Activation::relu}) {
            std::vector<float> out(os.size());
            // The window's width goes in before its height, the reverse of the order in Shape. The
            // 13x11 case tells the two apart.
            averagePool2d(in.data(), c.in, fw, fh, out.data(), os, {c.stride, c.stride, 1, 1, c.padding, a});
            std::vector<float> want(os.size());
            for (int oy = 0; oy < os.h; ++oy)
                for (int ox = 0; ox < os.w; ++ox)
                    for (int k = 0; k < os.c; ++k) {
                        double sum = 0;
                        int count = 0;
                        for (int y = oy * c.stride - padT; y < oy * c.stride - padT + fh; ++y)
                            for (int x = ox * c.stride - padL; x < ox * c.stride - padL + fw; ++x) {
                                // Pixels outside count neither in the sum nor in the divisor. In
                                // the 9x10 case padT is 1 and padL 0, so the first window holds
                                // rows 0 and 1 and columns 0 to 2: a mean of 6 pixels, not 9.
                                if (y < 0 || x < 0 || y >= c.in.h || x >= c.in.w) continue;
                                sum += in[(size_t(y) * c.in.w + x) * c.in.c + k];
                                ++count;
                            }
                        want[(size_t(oy) * os.w + ox) * os.c + k] = float(sum / count);
                    }
            activate(want.data(), want.size(), a);
            expectNear(out, want);
        }
    }
}

TEST(TfliteKernels, AveragePoolCountsOnlyPixelsInside) {
    // 3x3 picture, 2x2 window at stride 2 with same padding: the last row and
    // column windows hang over the edge.
    std::vector<float> in{1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<float> out(4);
    averagePool2d(in.data(), {3, 3, 1}, 2, 2, out.data(), {2, 2, 1}, {2, 2, 1, 1, Padding::same, Activation::none});
    // The windows hold {1, 2, 4, 5}, {3, 6}, {7, 8} and {9}. Dividing by four each time would give
    // 2.25 for the last one instead of 9.
    expectNear(out, {3, 4.5f, 7.5f, 9});
    std::vector<float> global(1);
    averagePool2d(in.data(), {3, 3, 1}, 3, 3, global.data(), {1, 1, 1}, {3, 3, 1, 1, Padding::valid, Activation::none});
    EXPECT_NEAR(global[0], 5, 1e-6);
}

TEST(TfliteKernels, BinaryBroadcastsPerChannelScales) {
    std::vector<float> a{1, 2, 3, 4, 5, 6};  // 1x1x3x2
    std::vector<float> b{10, 100};           // 1x1x1x2
    int as[4] = {1, 1, 3, 2}, bs[4] = {1, 1, 1, 2};
    std::vector<float> out(6);
    // An axis of size 1 is repeated to fit the other operand, so the two factors serve each of the
    // three pixels: 1 * 10, 2 * 100, 3 * 10 and so on.
    binary(Binary::mul, a.data(), as, b.data(), bs, out.data(), as, Activation::none);
    expectNear(out, {10, 200, 30, 400, 50, 600});
    binary(Binary::add, a.data(), as, a.data(), as, out.data(), as, Activation::none);
    expectNear(out, {2, 4, 6, 8, 10, 12});
}

TEST(TfliteKernels, HalfPrecisionWeightsConvert) {
    struct Case {
        uint16_t half;
        float value;
    };
    // Ordinary values of both signs, a rounded third, zero, the smallest subnormal (2 to the -24)
    // and the largest finite half. A float holds every half exactly, so the comparison needs no
    // tolerance.
    for (const Case& c : {Case{0x3C00, 1.0f}, Case{0xC000, -2.0f}, Case{0x3555, 0.333251953125f}, Case{0x0000, 0.0f},
                          Case{0x0001, 5.9604645e-8f}, Case{0x7BFF, 65504.0f}}) {
        EXPECT_EQ(halfToFloat(c.half), c.value) << std::hex << c.half;
    }
    // One step above the largest finite half is infinity, which must not turn into 65536.
    EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)));
}

}  // namespace
}  // namespace kivo::tflite::kernels
