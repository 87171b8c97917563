#include "platform/media/VideoConverter.h"

#include <latch>
#include <vector>

#include "platform/SerialQueue.h"
#include "platform/media/Ffmpeg.h"

namespace kivo {

struct VideoConverter::State {
    struct Band {
        int top = 0, rows = 0;
        ffmpeg::Sws sws;
    };

    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool bt709 = true;
    std::vector<Band> bands;
    int bandsFor[2] = {0, 0};  // the source size the bands were made for
    VideoFrame::Format bandsFormat = VideoFrame::Format::bgra;

    // Declared last: joined first, while the bands they convert live.
    std::vector<std::unique_ptr<SerialQueue>> converters;

    bool makeBands(const VideoFrame& frame);
    void convertBand(Band& band, const VideoFrame& frame, AVFrame* picture);
};

VideoConverter::VideoConverter(int width, int height, int format, bool bt709, int bandThreads)
    : state_(std::make_unique<State>()) {
    state_->width = width;
    state_->height = height;
    state_->format = AVPixelFormat(format);
    state_->bt709 = bt709;
    for (int i = 0; i < bandThreads; ++i)
        state_->converters.push_back(std::make_unique<SerialQueue>("kivo.encode.band"));
}

VideoConverter::~VideoConverter() = default;

bool VideoConverter::State::makeBands(const VideoFrame& frame) {
    bands.clear();
    // Bands only when the size stays: scaling needs rows across band edges.
    int count = frame.width == width && frame.height == height ? int(converters.size()) + 1 : 1;
    int rowsPerBand = (height / count) & ~1;
    for (int i = 0; i < count; ++i) {
        Band band;
        band.top = i * rowsPerBand;
        band.rows = i == count - 1 ? height - band.top : rowsPerBand;
        int sourceRows = count == 1 ? frame.height : band.rows;
        const bool yuv = frame.format == VideoFrame::Format::yuv420;
        band.sws.reset(sws_getContext(frame.width, sourceRows, yuv ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA, width,
                                      band.rows, format, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!band.sws) return false;
        // 4:2:0 pictures come in BT.709 limited range.
        sws_setColorspaceDetails(band.sws.get(), sws_getCoefficients(yuv ? SWS_CS_ITU709 : SWS_CS_DEFAULT), yuv ? 0 : 1,
                                 sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT), 0, 0, 1 << 16, 1 << 16);
        bands.push_back(std::move(band));
    }
    bandsFor[0] = frame.width;
    bandsFor[1] = frame.height;
    bandsFormat = frame.format;
    return true;
}

void VideoConverter::State::convertBand(Band& band, const VideoFrame& frame, AVFrame* picture) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    const uint8_t* source[3] = {bands.size() == 1 ? frame.pixels.get() : frame.row(band.top), nullptr, nullptr};
    int stride[3] = {frame.bytesPerRow, 0, 0};
    if (frame.format == VideoFrame::Format::yuv420) {
        const ptrdiff_t chromaTop = bands.size() == 1 ? 0 : band.top / 2;  // band tops are even
        for (int p = 0; p < 2; ++p) {
            source[p + 1] = frame.chroma[p] + chromaTop * frame.chromaBytesPerRow[p];
            stride[p + 1] = frame.chromaBytesPerRow[p];
        }
    }
    uint8_t* planes[4] = {};
    for (int p = 0; p < 4 && picture->data[p]; ++p) {
        bool chroma = p == 1 || p == 2;
        int top = chroma ? band.top >> described->log2_chroma_h : band.top;
        planes[p] = picture->data[p] + ptrdiff_t(top) * picture->linesize[p];
    }
    int sourceRows = bands.size() == 1 ? frame.height : band.rows;
    sws_scale(band.sws.get(), source, stride, 0, sourceRows, planes, picture->linesize);
}

bool VideoConverter::convert(const VideoFrame& frame, AVFrame* picture) {
    State& s = *state_;
    if ((s.bands.empty() || s.bandsFor[0] != frame.width || s.bandsFor[1] != frame.height ||
         s.bandsFormat != frame.format) &&
        !s.makeBands(frame))
        return false;
    if (s.bands.size() == 1) {
        s.convertBand(s.bands[0], frame, picture);
        return true;
    }
    std::latch done(ptrdiff_t(s.bands.size() - 1));
    for (size_t i = 1; i < s.bands.size(); ++i)
        s.converters[i - 1]->post([&s, i, &frame, picture, &done] {
            s.convertBand(s.bands[i], frame, picture);
            done.count_down();
        });
    s.convertBand(s.bands[0], frame, picture);
    done.wait();
    return true;
}

}  // namespace kivo
