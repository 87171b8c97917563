/*
 * Runs FFmpeg's send and receive cycle as a pull: each call of next() first asks the decoder for a
 * frame and reads packets only when it wants more input. inputDone_ and decoderDone_ carry the
 * state between calls: once input ends, the decoder is drained, and only then does next() return
 * false. The timestamps gathered on the way are compared with the stream's index to decide whether
 * the movie ended early. After the input is moved, restart() must come before the next pull.
 */
#include "platform/media/DecodeLoop.h"

#include <algorithm>

namespace kivo {

DecodeLoop::DecodeLoop(AVFormatContext* input, AVStream* stream, AVCodecContext* codec, LogScope log,
                       std::string movieName)
    : input_(input), stream_(stream), codec_(codec), log_(log), movieName_(std::move(movieName)) {}

void DecodeLoop::notePacket(const AVPacket& p) {
    if (p.dts != AV_NOPTS_VALUE) lastDts_ = p.dts;
    // A sample cut by the end of the file is read, but is not whole.
    if (p.flags & AV_PKT_FLAG_CORRUPT) return;
    int64_t at = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
    if (at == AV_NOPTS_VALUE) return;
    // Packets come in decoding order, so with reordered pictures a later packet may end sooner:
    // after ends of 4 s and then 3 s, readUntil_ stays at 4 s.
    MediaTime until = ffmpeg::toMediaTime(at + std::max<int64_t>(p.duration, 0), stream_->time_base);
    if (until.isValid() && (!readUntil_.isValid() || until > readUntil_)) readUntil_ = until;
}

bool DecodeLoop::samplesLeft(int result) const {
    int count = avformat_index_get_entries_count(stream_);
    const AVIndexEntry* last = count > 0 ? avformat_index_get_entry(stream_, count - 1) : nullptr;
    // With the last index entry at 9000, a newest dts of 6000 leaves samples unread; 9000 or more
    // counts as read to the end, even if `result` is an error.
    bool readAll = last && lastDts_ != AV_NOPTS_VALUE && lastDts_ >= last->timestamp;
    // Without an index only an error tells; a movie whose index was read to
    // its last entry ended for real, whatever came after.
    return !readAll && (last || result != AVERROR_EOF);
}

MediaTime DecodeLoop::firstMissingSample() const {
    int64_t size = avio_size(input_->pb);
    if (size <= 0) return MediaTime::invalid();
    int count = avformat_index_get_entries_count(stream_);
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(stream_, i);
        // In a file of 1000 bytes, a sample of 200 bytes at position 900 would end at 1100, so it
        // is the first one missing.
        if (e && e->pos + e->size > size) return ffmpeg::toMediaTime(e->timestamp, stream_->time_base);
    }
    return MediaTime::invalid();
}

void DecodeLoop::markEndedEarly(MediaTime stoppedAt, const std::string& why) {
    if (endedEarly_) return;
    MediaTime missing = firstMissingSample();
    if (missing.isValid() && (!stoppedAt.isValid() || missing < stoppedAt)) stoppedAt = missing;
    // Only the first call sets this. The earlier time wins: stopped at 5 s with a sample missing
    // from 4.2 s gives 4.2 s. With neither known, the requested start stands in.
    endedEarly_ = stoppedAt.isValid() ? stoppedAt : readFrom_;
    log_.warning(movieName_ + " ended early at " + std::to_string(endedEarly_->seconds()) + " s (" + why + ")");
}

void DecodeLoop::flush() {
    int result = avcodec_send_packet(codec_, nullptr);
    // AVERROR_EOF means the decoder was already told of the end, so repeating the flush is
    // harmless.
    if (result < 0 && result != AVERROR_EOF) {
        log_.warning("decoder not flushed (" + ffmpeg::errorText(result) + ")");
        decoderDone_ = true;
    }
}

bool DecodeLoop::next() {
    while (!decoderDone_) {
        int result = avcodec_receive_frame(codec_, frame_.get());
        if (result == 0) {
            int64_t pts = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
            MediaTime t = ffmpeg::toMediaTime(pts, stream_->time_base);
            if (t.isValid() && (!decodedUntil_.isValid() || t > decodedUntil_)) decodedUntil_ = t;
            return true;
        }
        if (result == AVERROR_EOF) {
            decoderDone_ = true;
            break;
        }
        if (result != AVERROR(EAGAIN)) {
            log_.warning("decoding stopped (" + ffmpeg::errorText(result) + ")");
            decoderDone_ = true;
            // Samples the decoder will never see are lost, not ended.
            if (!inputDone_ || samplesLeft(AVERROR_EOF)) markEndedEarly(decodedUntil_, "decoding stopped");
            break;
        }
        if (inputDone_) {
            flush();
            continue;
        }
        // The decoder has just asked for input, so a failed send below means a bad packet, not a
        // full decoder.
        result = av_read_frame(input_, packet_.get());
        if (result < 0) {
            if (result != AVERROR_EOF) log_.warning("reading stopped (" + ffmpeg::errorText(result) + ")");
            inputDone_ = true;
            if (samplesLeft(result)) markEndedEarly(readUntil_, ffmpeg::errorText(result));
            flush();
            continue;
        }
        if (packet_->stream_index == stream_->index) {
            notePacket(*packet_);
            if (check_ && check_(*packet_) == PacketUse::endInput) {
                inputDone_ = true;
                flush();
            } else if (int sent = avcodec_send_packet(codec_, packet_.get()); sent < 0) {
                // A damaged sample costs its own picture or sound only.
                log_.warning("sample skipped (" + ffmpeg::errorText(sent) + ")");
            }
        }
        // Each packet read holds a reference, including those of other streams, which are dropped
        // here undecoded.
        av_packet_unref(packet_.get());
    }
    return false;
}

void DecodeLoop::restart(MediaTime from, bool flushDecoder) {
    // A decoder that was drained accepts packets again only after this call.
    if (flushDecoder) avcodec_flush_buffers(codec_);
    av_frame_unref(frame_.get());
    av_packet_unref(packet_.get());
    inputDone_ = false;
    decoderDone_ = false;
    // Cleared so that a position reached before the move can't pass for having read to the last
    // index entry. readUntil_, decodedUntil_ and endedEarly_ carry over.
    lastDts_ = AV_NOPTS_VALUE;
    readFrom_ = from;
}

}  // namespace kivo
