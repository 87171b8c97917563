/*
 * Writes encoded packets into a movie file with libavformat. The constructor picks the container
 * from the file's extension, streams are added before open() writes the header, then write() takes
 * packets until finish() or cancel() closes the file. Setup failures throw, while writing, cutting
 * and finishing return the reason, or nothing on success. Those calls and cancel() share one
 * mutex, as packets, cuts and closing touch the same output.
 */
#include "platform/media/MovieMuxer.h"

#include <atomic>
#include <mutex>

#include "platform/DurableFiles.h"
#include "platform/RecorderError.h"
#include "platform/ScopedLog.h"
#include "platform/media/Ffmpeg.h"

namespace kivo {

namespace {
constexpr LogScope muxerLog("movie writer");
}  // namespace

struct MovieMuxer::State {
    explicit State(const MovieWriter::Settings& s) : settings(s) {}
    const MovieWriter::Settings& settings;  // the writer's, which outlives the muxer

    std::mutex mutex;  // guards output and its streams, cancelled
    ffmpeg::Output output;
    bool cancelled = false;
    // Atomic because cutFromNextPacket() sets it without taking the mutex.
    std::atomic<bool> cutting{false};  // every packet closes a fragment of its own

    std::optional<std::string> cut();  // under mutex
};

// Closes the current fragment and pushes it to the file. It must not lock the mutex itself, as its
// callers hold it already. Other layouts, a cancelled muxer and a file not open count as success
// with nothing done.
std::optional<std::string> MovieMuxer::State::cut() {
    if (cancelled || settings.layout != MovieWriter::Layout::fragmented || !output || !output->pb) return std::nullopt;
    AVFormatContext* raw = output.get();
    // The packets waiting for another track's, then the fragment they join.
    int result = av_interleaved_write_frame(raw, nullptr);
    // Without a packet this flushes the muxer's own buffer, which ends the fragment. It has to
    // come second, or packets still queued for interleaving would miss it.
    if (result >= 0) result = av_write_frame(raw, nullptr);
    if (result >= 0) {
        avio_flush(raw->pb);
        // avio_flush() returns nothing, so a failed write shows only here.
        if (raw->pb->error < 0) result = raw->pb->error;
    }
    if (result < 0) return "the movie couldn't be written (" + ffmpeg::errorText(result) + ")";
    return std::nullopt;
}

MovieMuxer::MovieMuxer(const MovieWriter::Settings& settings) : state_(std::make_unique<State>(settings)) {
    AVFormatContext* raw = nullptr;
    int result = avformat_alloc_output_context2(&raw, nullptr, nullptr, settings.url.c_str());
    if (result < 0 || !raw)
        throw RecorderError::writerFailed("unknown movie type " + settings.url.extension().string());
    state_->output.reset(raw);
}

MovieMuxer::~MovieMuxer() = default;

AVStream* MovieMuxer::addStream() {
    // The stream belongs to the output context and is freed with it.
    AVStream* stream = avformat_new_stream(state_->output.get(), nullptr);
    if (!stream) throw std::bad_alloc();
    return stream;
}

// Such containers keep the codec's headers in the file header instead of the packets, so an
// encoder has to know before it is opened.
bool MovieMuxer::wantsGlobalHeaders() const {
    return state_->output->oformat->flags & AVFMT_GLOBALHEADER;
}

void MovieMuxer::open() {
    const MovieWriter::Settings& settings = state_->settings;
    AVFormatContext* raw = state_->output.get();
    int result = avio_open(&raw->pb, settings.url.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) throw RecorderError::writerFailed(ffmpeg::errorText(result));
    AVDictionary* options = nullptr;
    switch (settings.layout) {
        case MovieWriter::Layout::fragmented:
            av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof+write_colr", 0);
            // Without pictures there are no picture key frames to cut at, so fragments are cut by
            // time, in microseconds: an interval of 2 s gives 2000000.
            if (!settings.hasVideo) {
                auto micros = int64_t(settings.maxKeyFrameIntervalSeconds * 1e6);
                av_dict_set_int(&options, "frag_duration", micros, 0);
            } else if (settings.fragmentSeconds > 0) {
                av_dict_set_int(&options, "frag_duration", int64_t(settings.fragmentSeconds * 1e6), 0);
            }
            // A track whose packets lag (sound held up on a loaded
            // machine) must not keep the others in memory for the
            // muxer's default ten seconds: each fragment carries its own
            // tracks' times, so they need no closer interleaving.
            raw->max_interleave_delta = AV_TIME_BASE / 4;
            // Every finished fragment reaches the file at once.
            raw->flags |= AVFMT_FLAG_FLUSH_PACKETS;
            break;
        case MovieWriter::Layout::fastStart:
            // The index is moved to the front when the trailer is written, so finishing takes a
            // second pass over the file.
            av_dict_set(&options, "movflags", "+faststart+write_colr", 0);
            break;
        case MovieWriter::Layout::plain:
            av_dict_set(&options, "movflags", "+write_colr", 0);
            break;
    }
    result = avformat_write_header(raw, &options);
    // Freed before the result is checked, because the throw would leak it; the header call leaves
    // unused options in it.
    av_dict_free(&options);
    if (result < 0)
        throw RecorderError::writerFailed("the movie header couldn't be written (" + ffmpeg::errorText(result) + ")");
}

std::optional<std::string> MovieMuxer::write(AVPacket* packet) {
    std::lock_guard lock(state_->mutex);
    // Packets that arrive after a cancel are dropped without an error, as the file is already
    // closed.
    if (state_->cancelled) return std::nullopt;
    AVFormatContext* raw = state_->output.get();
    // Worked out before the write, which takes over the packet's contents and leaves it blank.
    const bool picture = packet->stream_index >= 0 && unsigned(packet->stream_index) < raw->nb_streams &&
                         raw->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    int result = av_interleaved_write_frame(raw, packet);
    if (result < 0) return "the movie couldn't be written (" + ffmpeg::errorText(result) + ")";
    // With fragmentEachPicture alone, a sound packet waits for the next picture's cut; while
    // cutting is set, sound packets cut too.
    if (state_->cutting.load() || (picture && state_->settings.fragmentEachPicture)) return state_->cut();
    return std::nullopt;
}

// Doesn't wait for a write in progress, and closes nothing itself: the cut comes with a packet.
void MovieMuxer::cutFromNextPacket() {
    if (state_->settings.layout == MovieWriter::Layout::fragmented) state_->cutting = true;
}

// Closes the fragment right now; with keepCutting each later packet closes one too.
std::optional<std::string> MovieMuxer::cutFragment(bool keepCutting) {
    std::lock_guard lock(state_->mutex);
    if (keepCutting) state_->cutting = true;
    return state_->cut();
}

std::optional<std::string> MovieMuxer::finish() {
    std::lock_guard lock(state_->mutex);
    // Has to come before the close, since it still writes queued packets and the index.
    int code = av_write_trailer(state_->output.get());
    if (code < 0) return "the movie couldn't be closed (" + ffmpeg::errorText(code) + ")";
    // Closing writes out what is still buffered, so its failure means an incomplete file.
    if (avio_closep(&state_->output->pb) < 0) return "the movie couldn't be closed";
    const std::filesystem::path& url = state_->settings.url;
    // A failed sync is only logged: the movie is complete and finish() still succeeds.
    if (state_->settings.syncAtFinish && !DurableFiles::syncToDisk(url))
        muxerLog.warning(url.filename().string() + " not synced to disk");
    return std::nullopt;
}

void MovieMuxer::cancel() {
    // Waits for a write or cut in progress, so the file is never closed under it. Closing also
    // clears pb, which makes a second cancel harmless; the file itself stays on disk.
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    if (state_->output && state_->output->pb) avio_closep(&state_->output->pb);
}

}  // namespace kivo
