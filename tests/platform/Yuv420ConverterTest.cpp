#include "platform/media/Yuv420Converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/media/VideoConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace kivo {
namespace {

using Chroma = Yuv420Converter::Chroma;

std::string name(Chroma c) {
    return c == Chroma::mean2x2 ? "2x2 mean" : "1 3 3 1 rows";
}

// Planes of a 4:2:0 picture, written by the converter.
struct Planes {
    int width, height, chromaWidth, chromaHeight;
    std::vector<uint8_t> y, cb, cr;
    Planes(int w, int h)
        : width(w),
          height(h),
          chromaWidth((w + 1) / 2),
          chromaHeight((h + 1) / 2),
          y(size_t(w * h)),
          cb(size_t(chromaWidth * chromaHeight)),
          cr(size_t(chromaWidth * chromaHeight)) {}
    // The whole picture in bands `bandRows` high (even), one converter each.
    void convert(const VideoFrame& f, Chroma filter, int bandRows) {
        for (int top = 0; top < height; top += bandRows) {
            Yuv420Converter converter(filter);
            uint8_t* const planes[3] = {y.data() + size_t(top * width), cb.data() + size_t(top / 2 * chromaWidth),
                                        cr.data() + size_t(top / 2 * chromaWidth)};
            const int strides[3] = {width, chromaWidth, chromaWidth};
            converter.convert(f.pixels.get(), f.bytesPerRow, f.width, f.height, top, bandRows, planes, strides);
        }
    }
    int at(int plane, int x, int yy) const {
        const std::vector<uint8_t>& p = plane == 0 ? y : plane == 1 ? cb : cr;
        return p[size_t(yy * (plane ? chromaWidth : width) + x)];
    }
};

void setPixel(VideoFrame& f, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = f.row(y) + x * 4;
    p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
}

VideoFrame flat(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    VideoFrame f = VideoFrame::allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) setPixel(f, x, y, r, g, b);
    return f;
}

// Colours from a fixed sequence, so every channel takes many values.
VideoFrame noise(int w, int h, uint32_t seed) {
    VideoFrame f = VideoFrame::allocate(w, h);
    uint32_t state = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            setPixel(f, x, y, uint8_t(state >> 24), uint8_t(state >> 16), uint8_t(state >> 8));
        }
    return f;
}

// BT.709, limited range, as movies are tagged: luma and chroma of a colour.
struct Ycc {
    double y, cb, cr;
};

Ycc reference(double r, double g, double b) {
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double y = kr * r + kg * g + kb * b;
    return {16 + 219 * y / 255, 128 + 224 * (b - y) / (2 * (1 - kb)) / 255, 128 + 224 * (r - y) / (2 * (1 - kr)) / 255};
}

// Every sample against the formula: luma per pixel; chroma over a pair of
// columns and the filter's rows (1 1 or 1 3 3 1), edge pixels standing in
// for those past a side. Within half a level plus fixed-point noise.
void expectFormula(const VideoFrame& f, const Planes& out, Chroma filter) {
    auto channel = [&](int x, int y, int c) {
        return double(f.row(std::clamp(y, 0, f.height - 1))[std::min(x, f.width - 1) * 4 + c]);
    };
    int wrong = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const double want = reference(channel(x, y, 2), channel(x, y, 1), channel(x, y, 0)).y;
            if (std::abs(out.at(0, x, y) - want) > 0.6 && ++wrong < 5)
                ADD_FAILURE() << "luma at " << x << "," << y << ": " << out.at(0, x, y) << " for " << want;
        }
    const int taps = filter == Chroma::mean2x2 ? 2 : 4;
    const double weights2[] = {1, 1}, weights4[] = {1, 3, 3, 1};
    const double* weights = taps == 2 ? weights2 : weights4;
    const double total = taps == 2 ? 4 : 16;
    for (int cy = 0; cy < out.chromaHeight; ++cy)
        for (int cx = 0; cx < out.chromaWidth; ++cx) {
            double r = 0, g = 0, b = 0;
            for (int i = 0; i < taps; ++i) {
                const int y = 2 * cy + i - (taps == 4 ? 1 : 0);
                for (int dx = 0; dx < 2; ++dx) {
                    r += weights[i] * channel(2 * cx + dx, y, 2) / total;
                    g += weights[i] * channel(2 * cx + dx, y, 1) / total;
                    b += weights[i] * channel(2 * cx + dx, y, 0) / total;
                }
            }
            const Ycc want = reference(r, g, b);
            for (int plane = 1; plane < 3; ++plane) {
                const double expected = plane == 1 ? want.cb : want.cr;
                if (std::abs(out.at(plane, cx, cy) - expected) > 0.6 && ++wrong < 5)
                    ADD_FAILURE() << (plane == 1 ? "Cb" : "Cr") << " at " << cx << "," << cy << ": "
                                  << out.at(plane, cx, cy) << " for " << expected;
            }
        }
    EXPECT_EQ(wrong, 0);
}

// Widths around the vector blocks of sixteen (their scalar tails), odd sides
// and the smallest pictures.
const int kSizes[][2] = {{1, 1},  {2, 2},   {3, 3},   {7, 5},   {15, 4},    {16, 2},  {17, 9},
                         {31, 6}, {33, 11}, {48, 48}, {50, 38}, {250, 141}, {1920, 8}};

// Flat colours land on the BT.709 limited-range values with either filter,
// whatever the size.
TEST(Yuv420Converter, FlatColoursGetTheirBt709LimitedRangeValues) {
    struct Colour {
        uint8_t r, g, b;
        int y, cb, cr;
    };
    const Colour colours[] = {
        {0, 0, 0, 16, 128, 128},     {255, 255, 255, 235, 128, 128}, {128, 128, 128, 126, 128, 128},
        {255, 0, 0, 63, 102, 240},   {0, 255, 0, 173, 42, 26},       {0, 0, 255, 32, 240, 118},
        {255, 255, 0, 219, 16, 138}, {40, 70, 120, 74, 153, 113},
    };
    for (Chroma filter : {Chroma::mean2x2, Chroma::rows1331})
        for (const auto& size : kSizes)
            for (const Colour& c : colours) {
                SCOPED_TRACE(name(filter) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]) + " rgb " +
                             std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
                const VideoFrame f = flat(size[0], size[1], c.r, c.g, c.b);
                Planes out(f.width, f.height);
                out.convert(f, filter, f.height + (f.height & 1));
                for (int y = 0; y < out.height; ++y)
                    for (int x = 0; x < out.width; ++x) ASSERT_EQ(out.at(0, x, y), c.y) << x << "," << y;
                for (int y = 0; y < out.chromaHeight; ++y)
                    for (int x = 0; x < out.chromaWidth; ++x) {
                        ASSERT_EQ(out.at(1, x, y), c.cb) << x << "," << y;
                        ASSERT_EQ(out.at(2, x, y), c.cr) << x << "," << y;
                    }
            }
}

// Busy pictures of every size, whole and in bands: each sample as the
// formula gives it, and bands that join without a seam (the 1 3 3 1 rows
// read across band edges).
TEST(Yuv420Converter, EverySampleOfAnySizeMatchesTheFormulaInBandsOrWhole) {
    for (Chroma filter : {Chroma::mean2x2, Chroma::rows1331})
        for (const auto& size : kSizes) {
            SCOPED_TRACE(name(filter) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
            const VideoFrame f = noise(size[0], size[1], uint32_t(size[0] * 31 + size[1]));
            Planes whole(f.width, f.height), banded(f.width, f.height);
            whole.convert(f, filter, f.height + (f.height & 1));
            expectFormula(f, whole, filter);
            banded.convert(f, filter, 2);
            EXPECT_EQ(banded.y, whole.y);
            EXPECT_EQ(banded.cb, whole.cb);
            EXPECT_EQ(banded.cr, whole.cr);
        }
}

// The compositor's conversion over the frame's own memory: the layout may
// overwrite rows not yet read if it is wrong, so every sample is checked.
TEST(Yuv420Converter, InPlaceConversionGivesTheSameSamples) {
    for (const auto& size : kSizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        const VideoFrame f = noise(size[0], size[1], 99);
        Planes expected(f.width, f.height);
        expected.convert(f, Chroma::mean2x2, f.height + (f.height & 1));
        VideoFrame copy = VideoFrame::allocate(f.width, f.height);
        std::memcpy(copy.pixels.get(), f.pixels.get(), size_t(f.bytesPerRow) * size_t(f.height));
        copy.time = MediaTime(7, 60);
        const VideoFrame out = Yuv420Converter::fromBgraInPlace(copy);
        ASSERT_EQ(out.format, VideoFrame::Format::yuv420);
        EXPECT_EQ(out.pixels.get(), copy.pixels.get());
        EXPECT_EQ(out.time, MediaTime(7, 60));
        int wrong = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) wrong += out.row(y)[x] != expected.at(0, x, y);
        for (int y = 0; y < expected.chromaHeight; ++y)
            for (int x = 0; x < expected.chromaWidth; ++x)
                for (int p = 0; p < 2; ++p)
                    wrong += out.chroma[p][size_t(y) * size_t(out.chromaBytesPerRow[p]) + size_t(x)] !=
                             expected.at(p + 1, x, y);
        EXPECT_EQ(wrong, 0);
    }
    VideoFrame yuv = VideoFrame::allocate(8, 8);
    yuv.format = VideoFrame::Format::yuv420;
    const VideoFrame left = Yuv420Converter::fromBgraInPlace(yuv);
    EXPECT_EQ(left.bytesPerRow, yuv.bytesPerRow);
    EXPECT_EQ(left.chroma[0], nullptr);
    EXPECT_FALSE(Yuv420Converter::fromBgraInPlace(VideoFrame{}).isValid());
}

struct Picture {
    AVFrame* frame = nullptr;
    Picture(int width, int height) {
        frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame, 0) < 0) av_frame_free(&frame);
    }
    ~Picture() { av_frame_free(&frame); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    int at(int plane, int x, int y) const { return frame->data[plane][y * frame->linesize[plane] + x]; }
};

// What swscale makes of the frame with the settings a take used before the
// hand-written path: bilinear, full-range BGRA in, BT.709 limited range out.
void swscaleReference(const VideoFrame& f, AVFrame* out) {
    SwsContext* sws = sws_getContext(f.width, f.height, AV_PIX_FMT_BGRA, f.width, f.height, AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    const uint8_t* source[1] = {f.pixels.get()};
    const int stride[1] = {f.bytesPerRow};
    sws_scale(sws, source, stride, 0, f.height, out->data, out->linesize);
    sws_freeContext(sws);
}

// A take's pictures through the writer's converter, in bands on helper
// threads or in one, stay within a level of swscale at every sample. Only
// even sizes (a take's always are): for odd ones swscale takes the last
// chroma column from past the row's end and spreads the rows' filter
// differently, where ours repeats the edge. The 2 x 2 mean agrees with it
// where the picture is flat around each chroma block.
TEST(Yuv420Converter, MatchesSwscaleWithinOneLevel) {
    struct Case {
        int width, height, bandThreads;
    };
    const Case cases[] = {{1920, 1080, 3}, {2560, 1600, 1}, {640, 360, 0}, {96, 64, 1}, {50, 38, 0}};
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        VideoFrame f = VideoFrame::allocate(c.width, c.height);
        // Smooth areas with sharp edges and speckles, like text on a desktop.
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                uint8_t r = uint8_t(x * 255 / c.width), g = uint8_t(y * 255 / c.height), b = uint8_t((x + y) % 256);
                if ((x / 7 + y / 5) % 3 == 0) r = g = b = uint8_t(random() % 256);
                setPixel(f, x, y, r, g, b);
            }
        Picture ours(c.width, c.height), theirs(c.width, c.height);
        ASSERT_NE(ours.frame, nullptr);
        ASSERT_NE(theirs.frame, nullptr);
        VideoConverter converter(c.width, c.height, AV_PIX_FMT_YUV420P, true, c.bandThreads);
        ASSERT_TRUE(converter.convert(f, ours.frame));
        swscaleReference(f, theirs.frame);
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane ? c.width / 2 : c.width, h = plane ? c.height / 2 : c.height;
            int worst = 0, worstX = 0, worstY = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int d = std::abs(ours.at(plane, x, y) - theirs.at(plane, x, y));
                    if (d > worst) worst = d, worstX = x, worstY = y;
                }
            EXPECT_LE(worst, 1) << "plane " << plane << " at " << worstX << "," << worstY;
        }
    }
    // Blocks of flat colour, sixteen pixels square.
    const uint8_t colours[][3] = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                                  {0, 0, 255}, {255, 204, 0},   {30, 60, 200}, {250, 250, 10}};
    VideoFrame blocks = VideoFrame::allocate(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* c = colours[(y / 16) * 4 + x / 16];
            setPixel(blocks, x, y, c[0], c[1], c[2]);
        }
    Planes ours(64, 32);
    ours.convert(blocks, Chroma::mean2x2, 32);
    Picture theirs(64, 32);
    ASSERT_NE(theirs.frame, nullptr);
    swscaleReference(blocks, theirs.frame);
    for (int i = 0; i < 8; ++i) {
        const int x = (i % 4) * 16 + 8, y = (i / 4) * 16 + 8;
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_NEAR(ours.at(0, x, y), theirs.at(0, x, y), 1);
        for (int plane = 1; plane < 3; ++plane)
            EXPECT_NEAR(ours.at(plane, x / 2, y / 2), theirs.at(plane, x / 2, y / 2), 1);
    }
}

// A 4:2:0 frame of the encoder's size goes to the encoder as it is: the
// picture takes its planes and holds its memory until it lets go. A picture
// that held a frame gets memory of its own before a BGRA frame is converted
// into it, so a frame still shown elsewhere is never written over.
TEST(Yuv420Converter, WritersFramesOfTheEncodersSizeAreLentWithoutACopy) {
    VideoFrame composed = Yuv420Converter::fromBgraInPlace(noise(64, 36, 5));
    ASSERT_EQ(composed.format, VideoFrame::Format::yuv420);
    const std::vector<uint8_t> before(composed.pixels.get(), composed.pixels.get() + composed.bytesPerRow * 36);
    Picture picture(64, 36);
    ASSERT_NE(picture.frame, nullptr);
    VideoConverter converter(64, 36, AV_PIX_FMT_YUV420P, true, 1);
    ASSERT_TRUE(converter.convert(composed, picture.frame));
    EXPECT_EQ(picture.frame->data[0], composed.pixels.get());
    EXPECT_EQ(picture.frame->data[1], composed.chroma[0]);
    EXPECT_EQ(picture.frame->data[2], composed.chroma[1]);
    EXPECT_EQ(picture.frame->linesize[1], composed.chromaBytesPerRow[0]);
    EXPECT_EQ(composed.pixels.use_count(), 2);

    // A BGRA frame into the same picture: the lent memory is let go, untouched.
    const VideoFrame white = flat(64, 36, 255, 255, 255);
    ASSERT_TRUE(converter.convert(white, picture.frame));
    EXPECT_EQ(composed.pixels.use_count(), 1);
    EXPECT_NE(picture.frame->data[0], composed.pixels.get());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), composed.pixels.get()));
    EXPECT_EQ(picture.at(0, 63, 35), 235);
    EXPECT_EQ(picture.at(2, 31, 17), 128);

    // Another size is scaled, not lent.
    VideoConverter smaller(32, 18, AV_PIX_FMT_YUV420P, true, 0);
    Picture small(32, 18);
    ASSERT_NE(small.frame, nullptr);
    ASSERT_TRUE(smaller.convert(composed, small.frame));
    EXPECT_EQ(composed.pixels.use_count(), 1);
}

// A smaller copy made off line keeps fine detail: stripes six source pixels
// apart (four in the copy, well inside what it can show) keep their contrast
// and land where an ideal scaler puts them. The take's cheaper filter blurs
// them; copies are held to the sharper one, as the ffmpeg tool's default.
TEST(Yuv420Converter, SmallerCopiesMadeOffLineKeepFineDetail) {
    constexpr int w = 384, h = 216, outW = 256, outH = 144;
    constexpr double kPi = 3.14159265358979323846;
    VideoFrame stripes = VideoFrame::allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = uint8_t(std::lround(128 + 100 * std::sin(2 * kPi * (x + 0.5) / 6)));
            setPixel(stripes, x, y, v, v, v);
        }
    auto errorOf = [&](bool sharp) {
        VideoConverter converter(outW, outH, AV_PIX_FMT_YUV420P, true, 0, sharp);
        Picture out(outW, outH);
        EXPECT_NE(out.frame, nullptr);
        if (!out.frame || !converter.convert(stripes, out.frame)) return 1e9;
        // The ideal: the same wave at the copy's pixel centres, in limited-range luma.
        double squares = 0;
        for (int y = 8; y < outH - 8; ++y)
            for (int x = 8; x < outW - 8; ++x) {
                const double grey = 128 + 100 * std::sin(2 * kPi * (x + 0.5) * w / outW / 6);
                const double d = out.at(0, x, y) - reference(grey, grey, grey).y;
                squares += d * d;
            }
        return std::sqrt(squares / ((outW - 16) * (outH - 16)));
    };
    const double offLine = errorOf(true), take = errorOf(false);
    EXPECT_LT(offLine, 6.0) << "off line " << offLine << ", take " << take;
    EXPECT_LT(offLine, take * 0.7) << "off line " << offLine << ", take " << take;
}

}  // namespace
}  // namespace kivo
