#pragma once

// Internal to this folder: only its .cpp files include this header (it
// brings FFmpeg's).

#include <functional>
#include <optional>
#include <string>

#include "platform/MediaTime.h"
#include "platform/ScopedLog.h"
#include "platform/media/Ffmpeg.h"

namespace kivo {

// The one loop that feeds a decoder from one track of an open movie and
// takes its pictures or sound out: packets read and sent, the end of input
// handed to the decoder, what it still holds drained. On the way it tells a
// file that stops before its index promises (cut short, a read or decoding
// error part-way) from the real end. Borrows the input, stream and decoder;
// one thread at a time.
class DecodeLoop {
public:
    // What becomes of a packet of the track before it reaches the decoder.
    enum class PacketUse { send, endInput };
    using PacketCheck = std::function<PacketUse(const AVPacket& packet)>;

    // log is the reader's ("track reader"), movieName the file.
    DecodeLoop(AVFormatContext* input, AVStream* stream, AVCodecContext* codec, LogScope log, std::string movieName);
    DecodeLoop(const DecodeLoop&) = delete;
    DecodeLoop& operator=(const DecodeLoop&) = delete;

    // Asked for every packet of the track before it is sent; without one
    // every packet is sent.
    void setPacketCheck(PacketCheck check) { check_ = std::move(check); }

    // The next decoded frame in frame() (times may be missing); false once
    // the decoder has given everything it will.
    bool next();
    AVFrame* frame() const { return frame_.get(); }

    // After the input was moved (av_seek_frame): reading starts again from
    // there. flushDecoder drops what the decoder holds; without it the
    // decoder goes on with the packets to come (it must start afresh at a
    // key frame by itself). `from` is where the reading was asked to begin.
    void restart(MediaTime from, bool flushDecoder);
    // Where the reading was asked to begin (the start of a reader's range):
    // the time given for a file cut short before any of its samples.
    void setReadFrom(MediaTime from) { readFrom_ = from; }

    bool inputDone() const { return inputDone_; }
    bool decoderDone() const { return decoderDone_; }
    // The decoding time of the newest packet of the track read since the
    // last restart (stream time base); AV_NOPTS_VALUE before one.
    int64_t lastDts() const { return lastDts_; }
    // Set once reading stopped before the last sample the index lists: the
    // movie time up to which the track was read. Stays once set.
    std::optional<MediaTime> endedEarly() const { return endedEarly_; }

private:
    void notePacket(const AVPacket& p);
    // The input ended with `result`: whether the index still lists samples
    // of the track that were not read, or a read error left it unknown.
    bool samplesLeft(int result) const;
    // The time of the first sample the index places past the end of the file.
    MediaTime firstMissingSample() const;
    void markEndedEarly(MediaTime stoppedAt, const std::string& why);
    // The end of input: a decoder that refuses it has nothing more to give.
    void flush();

    AVFormatContext* input_;
    AVStream* stream_;
    AVCodecContext* codec_;
    const LogScope log_;
    const std::string movieName_;
    PacketCheck check_;
    ffmpeg::Packet packet_ = ffmpeg::makePacket();
    ffmpeg::Frame frame_ = ffmpeg::makeFrame();
    bool inputDone_ = false;
    bool decoderDone_ = false;
    MediaTime readFrom_ = MediaTime::zero();

    // How far reading got, to tell a cut-short file from the real end.
    int64_t lastDts_ = AV_NOPTS_VALUE;  // of the newest packet of the track read
    MediaTime readUntil_;               // end of the latest whole packet read; invalid before one
    MediaTime decodedUntil_;            // time of the newest decoded frame; invalid before one
    std::optional<MediaTime> endedEarly_;
};

}  // namespace kivo
