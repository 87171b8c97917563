#include "platform/media/VideoConverter.h"

#include <latch>
#include <vector>

#include "platform/SerialQueue.h"
#include "platform/media/Ffmpeg.h"
#include "platform/media/Yuv420Converter.h"

namespace kivo {

namespace {

// Marks a picture whose planes are a frame's own memory (see lend()).
int kLentTag = 0;

// The holder of a lent frame's memory, released when the encoder lets go.
void releaseLent(void* opaque, uint8_t*) {
    delete static_cast<std::shared_ptr<uint8_t[]>*>(opaque);
}

}  // namespace

struct VideoConverter::State {
    struct Band {
        int top = 0, rows = 0;
        ffmpeg::Sws sws;  // null when the band is converted by hand
        // By hand: 1 3 3 1 chroma rows, as swscale's bilinear path gives them.
        Yuv420Converter byHand{Yuv420Converter::Chroma::rows1331};
    };

    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool bt709 = true;
    bool sharp = false;
    std::vector<Band> bands;
    int bandsFor[2] = {0, 0};  // the source size the bands were made for
    VideoFrame::Format bandsFormat = VideoFrame::Format::bgra;

    // Declared last: joined first, while the bands they convert live.
    std::vector<std::unique_ptr<SerialQueue>> converters;

    bool makeBands(const VideoFrame& frame);
    void convertBand(Band& band, const VideoFrame& frame, AVFrame* picture);
    bool lend(const VideoFrame& frame, AVFrame* picture);
    bool reclaim(AVFrame* picture);
};

VideoConverter::VideoConverter(int width, int height, int format, bool bt709, int bandThreads, bool sharp)
    : state_(std::make_unique<State>()) {
    state_->sharp = sharp;
    state_->width = width;
    state_->height = height;
    state_->format = AVPixelFormat(format);
    state_->bt709 = bt709;
    for (int i = 0; i < bandThreads; ++i) state_->converters.push_back(std::make_unique<SerialQueue>("kivo.enc.band"));
}

VideoConverter::~VideoConverter() = default;

bool VideoConverter::State::makeBands(const VideoFrame& frame) {
    bands.clear();
    const bool sameSize = frame.width == width && frame.height == height;
    // A BGRA picture of the encoder's size bound for BT.709 4:2:0 is
    // converted by hand; anything scaled or in another format by swscale.
    const bool byHand = sameSize && bt709 && format == AV_PIX_FMT_YUV420P && frame.format == VideoFrame::Format::bgra;
    // Bands only when the size stays: scaling needs rows across band edges.
    int count = sameSize ? int(converters.size()) + 1 : 1;
    int rowsPerBand = (height / count) & ~1;
    bands = std::vector<Band>(size_t(count));
    for (int i = 0; i < count; ++i) {
        Band& band = bands[size_t(i)];
        band.top = i * rowsPerBand;
        band.rows = i == count - 1 ? height - band.top : rowsPerBand;
        if (!byHand) {
            int sourceRows = count == 1 ? frame.height : band.rows;
            const bool yuv = frame.format == VideoFrame::Format::yuv420;
            // Bicubic keeps the edges of text that a smaller copy shrinks;
            // without scaling the filter makes no difference.
            const int filter = sharp && !sameSize ? SWS_BICUBIC : SWS_BILINEAR;
            band.sws.reset(sws_getContext(frame.width, sourceRows, yuv ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA, width,
                                          band.rows, format, filter, nullptr, nullptr, nullptr));
            if (!band.sws) {
                bands.clear();
                return false;
            }
            // 4:2:0 pictures come in BT.709 limited range.
            sws_setColorspaceDetails(band.sws.get(), sws_getCoefficients(yuv ? SWS_CS_ITU709 : SWS_CS_DEFAULT),
                                     yuv ? 0 : 1, sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT), 0, 0,
                                     1 << 16, 1 << 16);
        }
    }
    bandsFor[0] = frame.width;
    bandsFor[1] = frame.height;
    bandsFormat = frame.format;
    return true;
}

void VideoConverter::State::convertBand(Band& band, const VideoFrame& frame, AVFrame* picture) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    uint8_t* planes[4] = {};
    for (int p = 0; p < 4 && picture->data[p]; ++p) {
        bool chroma = p == 1 || p == 2;
        int top = chroma ? band.top >> described->log2_chroma_h : band.top;
        planes[p] = picture->data[p] + ptrdiff_t(top) * picture->linesize[p];
    }
    if (!band.sws) {
        band.byHand.convert(frame.pixels.get(), frame.bytesPerRow, width, height, band.top, band.rows, planes,
                            picture->linesize);
        return;
    }
    const uint8_t* source[3] = {bands.size() == 1 ? frame.pixels.get() : frame.row(band.top), nullptr, nullptr};
    int stride[3] = {frame.bytesPerRow, 0, 0};
    if (frame.format == VideoFrame::Format::yuv420) {
        const ptrdiff_t chromaTop = bands.size() == 1 ? 0 : band.top / 2;  // band tops are even
        for (int p = 0; p < 2; ++p) {
            source[p + 1] = frame.chroma[p] + chromaTop * frame.chromaBytesPerRow[p];
            stride[p + 1] = frame.chromaBytesPerRow[p];
        }
    }
    int sourceRows = bands.size() == 1 ? frame.height : band.rows;
    sws_scale(band.sws.get(), source, stride, 0, sourceRows, planes, picture->linesize);
}

// A 4:2:0 frame already of the encoder's size, matrix and format needs no
// conversion: the picture takes the frame's planes as they are, holding the
// frame's memory until the encoder lets go of it.
bool VideoConverter::State::lend(const VideoFrame& frame, AVFrame* picture) {
    if (frame.format != VideoFrame::Format::yuv420 || frame.width != width || frame.height != height || !bt709 ||
        format != AV_PIX_FMT_YUV420P || picture->format != AV_PIX_FMT_YUV420P)
        return false;
    auto* holder = new std::shared_ptr<uint8_t[]>(frame.pixels);
    AVBufferRef* buffer =
        av_buffer_create(frame.pixels.get(), size_t(frame.bytesPerRow) * size_t(frame.height), releaseLent, holder, 0);
    if (!buffer) {
        delete holder;
        return false;
    }
    for (AVBufferRef*& b : picture->buf) av_buffer_unref(&b);
    picture->buf[0] = buffer;
    picture->data[0] = frame.pixels.get();
    picture->linesize[0] = frame.bytesPerRow;
    for (int p = 0; p < 2; ++p) {
        picture->data[p + 1] = frame.chroma[p];
        picture->linesize[p + 1] = frame.chromaBytesPerRow[p];
    }
    picture->extended_data = picture->data;
    picture->opaque = &kLentTag;
    return true;
}

// A picture that holds a lent frame's memory gets buffers of its own before
// anything is written into it: others may still show that frame.
bool VideoConverter::State::reclaim(AVFrame* picture) {
    if (picture->opaque != &kLentTag) return true;
    const int pictureFormat = picture->format, w = picture->width, h = picture->height;
    av_frame_unref(picture);
    picture->format = pictureFormat;
    picture->width = w;
    picture->height = h;
    return av_frame_get_buffer(picture, 0) >= 0;
}

bool VideoConverter::convert(const VideoFrame& frame, AVFrame* picture) {
    State& s = *state_;
    if (s.lend(frame, picture)) return true;
    if (!s.reclaim(picture)) return false;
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
