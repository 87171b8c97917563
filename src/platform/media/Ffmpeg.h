#pragma once

// Small shared helpers over FFmpeg for the media classes of this folder. Only
// .cpp files of src/platform/media include this header.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <memory>
#include <string>

#include "platform/MediaTime.h"

namespace kivo::ffmpeg {

struct InputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrDeleter {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
// An output context together with its file: closing frees both.
struct OutputDeleter {
    void operator()(AVFormatContext* c) const;
};

using Input = std::unique_ptr<AVFormatContext, InputDeleter>;
using Output = std::unique_ptr<AVFormatContext, OutputDeleter>;
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Sws = std::unique_ptr<SwsContext, SwsDeleter>;
using Swr = std::unique_ptr<SwrContext, SwrDeleter>;

Frame makeFrame();
Packet makePacket();

// Lowers FFmpeg's own logging to errors; called before any use.
void quietLogs();

// The library's text for an error code ("No such file or directory").
std::string errorText(int code);

// Whether openInput decodes the first packets to learn the streams' facts:
// always, or only when the container's header leaves one unknown.
enum class Probe { always, whenNeeded };

// Opens a movie and reads its stream facts. Throws MediaError naming the file.
// A complete QuickTime/MP4 header (sizes, sound layout, times and the sample
// index of every stream) is taken as it is: decoding the first frames of
// every stream to learn again what it says costs more than the rest of the
// opening. Only the pixel and sample formats then stay unknown until decoding.
Input openInput(const std::filesystem::path& path, Probe probe = Probe::whenNeeded);

// Whether the header of an opened movie tells all that the readers use (see
// openInput): each stream's codec, its size or its rate and channels, its
// start, its length and its sample index.
bool headerComplete(const AVFormatContext& input);

// Opens a decoder for one stream; threads as the library chooses, or that
// many. Throws MediaError.
Codec openDecoder(const AVStream* stream, int threads = 0);

MediaTime toMediaTime(int64_t ts, AVRational timeBase);
// Rounded to the nearest tick of timeBase.
int64_t fromMediaTime(MediaTime time, AVRational timeBase);

// Clockwise quarter turns for display, in degrees (0, 90, 180 or 270), from
// the stream's display matrix; 0 without one.
int rotationDegrees(const AVStream* stream);
// Stores a display matrix that turns the picture clockwise by degrees.
void setRotationDegrees(AVStream* stream, int degrees);

}  // namespace kivo::ffmpeg
