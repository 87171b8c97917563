#include "platform/media/VideoConverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace kivo {
namespace {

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

void setPixel(VideoFrame& f, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = f.row(y) + x * 4;
    p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
}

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

// Flat colours land on the BT.709 limited-range values, whatever the size:
// wide pictures go through the vector path, odd ones through the edges.
TEST(VideoConverter, FlatColoursGetTheirBt709LimitedRangeValues) {
    struct Colour {
        uint8_t r, g, b;
        int y, u, v;
    };
    const Colour colours[] = {
        {0, 0, 0, 16, 128, 128},     {255, 255, 255, 235, 128, 128}, {128, 128, 128, 126, 128, 128},
        {255, 0, 0, 63, 102, 240},   {0, 255, 0, 173, 42, 26},       {0, 0, 255, 32, 240, 118},
        {255, 255, 0, 219, 16, 138}, {40, 70, 120, 74, 153, 113},
    };
    const int sizes[][2] = {{64, 4}, {1920, 6}, {33, 5}, {17, 3}, {1, 1}, {2, 2}};
    for (const auto& size : sizes) {
        for (const Colour& c : colours) {
            SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + " rgb " + std::to_string(c.r) + "," +
                         std::to_string(c.g) + "," + std::to_string(c.b));
            VideoFrame f = VideoFrame::allocate(size[0], size[1]);
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) setPixel(f, x, y, c.r, c.g, c.b);
            Picture out(f.width, f.height);
            ASSERT_NE(out.frame, nullptr);
            VideoConverter converter(f.width, f.height, AV_PIX_FMT_YUV420P, true, 0);
            ASSERT_TRUE(converter.convert(f, out.frame));
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) ASSERT_EQ(out.at(0, x, y), c.y) << x << "," << y;
            for (int y = 0; y < (f.height + 1) / 2; ++y)
                for (int x = 0; x < (f.width + 1) / 2; ++x) {
                    ASSERT_EQ(out.at(1, x, y), c.u) << x << "," << y;
                    ASSERT_EQ(out.at(2, x, y), c.v) << x << "," << y;
                }
        }
    }
}

// Busy pictures, in bands on helper threads or in one, stay within a level
// of swscale's result at every sample. Only even sizes (a take's always are):
// for odd ones swscale takes the last chroma column from past the row's end
// and spreads the rows' filter differently, where ours repeats the edge.
TEST(VideoConverter, MatchesSwscaleWithinOneLevel) {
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
}

}  // namespace
}  // namespace kivo
