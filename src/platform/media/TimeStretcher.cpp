/*
 * Feeds 48 kHz stereo float sound through an FFmpeg filter graph that changes its tempo. The
 * constructor builds and configures the whole graph, so a bad tempo or a setup failure throws
 * before any sound is taken. After that, push() hands blocks in, finish() marks the end and pull()
 * drains whatever is ready; all three share one state object. Output lags input, so the tail is
 * complete only after a pull() that follows finish().
 */
#include "platform/media/TimeStretcher.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <cstring>
#include <string>

#include "platform/ScopedLog.h"
#include "platform/media/Ffmpeg.h"
#include "platform/media/MediaAsset.h"

namespace kivo {

namespace {
constexpr LogScope stretcherLog("time stretcher");
}  // namespace

namespace {
struct GraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
}  // namespace

struct TimeStretcher::State {
    std::unique_ptr<AVFilterGraph, GraphDeleter> graph;
    // Both filter contexts belong to the graph and are freed with it.
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    ffmpeg::Frame frame = ffmpeg::makeFrame();
    int64_t pts = 0;
    bool finished = false;
};

TimeStretcher::TimeStretcher(double tempo) : state_(std::make_unique<State>()) {
    // Written as a negation so that NaN is refused too.
    if (!(tempo > 0)) throw MediaError("The speed of the sound couldn't be changed.");
    State& s = *state_;
    auto fail = [](int code) {
        return MediaError("The speed of the sound couldn't be changed (" + ffmpeg::errorText(code) + ").");
    };
    s.graph.reset(avfilter_graph_alloc());
    if (!s.graph) throw fail(AVERROR(ENOMEM));
    // Each atempo stage takes 0.5 … 100: split slower tempos into halves.
    std::string chain;
    // A tempo of 0.2 becomes 0.4, then 0.8, giving the stages 0.5, 0.5 and 0.8, whose product is
    // 0.2 again.
    double rest = tempo;
    while (rest < 0.5) {
        chain += "atempo=0.5,";
        rest /= 0.5;
    }
    chain += "atempo=" + std::to_string(rest);
    int result = avfilter_graph_create_filter(
        &s.source, avfilter_get_by_name("abuffer"), "in",
        "sample_rate=48000:sample_fmt=flt:channel_layout=stereo:time_base=1/48000", nullptr, s.graph.get());
    if (result < 0) throw fail(result);
    result = avfilter_graph_create_filter(&s.sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                          s.graph.get());
    if (result < 0) throw fail(result);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    // Named from the chain's point of view: the source's open output feeds the chain's "in", and
    // the chain's "out" feeds the sink.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = s.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = s.sink;
    result = avfilter_graph_parse_ptr(s.graph.get(), chain.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (result < 0) throw fail(result);
    const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE};
    // pull() reads one plane of interleaved floats, so the sink must accept no other sample
    // format.
    av_opt_set_int_list(s.sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    result = avfilter_graph_config(s.graph.get(), nullptr);
    if (result < 0) throw fail(result);
}

TimeStretcher::~TimeStretcher() = default;

void TimeStretcher::push(const float* samples, int frames) {
    State& s = *state_;
    if (s.finished || frames <= 0) return;
    ffmpeg::Frame in = ffmpeg::makeFrame();
    in->format = AV_SAMPLE_FMT_FLT;
    in->sample_rate = 48000;
    av_channel_layout_default(&in->ch_layout, 2);
    in->nb_samples = frames;
    // The time base is 1/48000, so one tick is one frame: blocks of 1024 and 512 frames are
    // stamped 0 and 1024.
    in->pts = s.pts;
    s.pts += frames;
    if (av_frame_get_buffer(in.get(), 0) < 0) throw MediaError("The speed of the sound couldn't be changed.");
    std::memcpy(in->data[0], samples, size_t(frames) * 2 * sizeof(float));
    int result = av_buffersrc_add_frame_flags(s.source, in.get(), 0);
    if (result < 0) throw MediaError("The speed of the sound couldn't be changed (" + ffmpeg::errorText(result) + ").");
}

void TimeStretcher::finish() {
    State& s = *state_;
    if (s.finished) return;
    // Set before the flush, so later push() and finish() calls do nothing even if the flush fails.
    s.finished = true;
    if (av_buffersrc_add_frame_flags(s.source, nullptr, 0) < 0)
        stretcherLog.warning("the end of the sound was not taken");
}

void TimeStretcher::pull(std::vector<float>& out) {
    State& s = *state_;
    // A negative result ends the loop, be it a need for more input or the end of the stream.
    while (av_buffersink_get_frame(s.sink, s.frame.get()) >= 0) {
        const float* data = reinterpret_cast<const float*>(s.frame->data[0]);
        out.insert(out.end(), data, data + size_t(s.frame->nb_samples) * 2);
        av_frame_unref(s.frame.get());
    }
}

}  // namespace kivo
