#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/PlayerItem.h"

namespace kivo::test {

// A player item made in memory: `frames` small pictures at `fps`, the frame
// number written into the first pixel (blue: low byte, green: high byte),
// and a quiet tone. Reading a picture can be made slow on purpose. Its
// readers move on seek() as a decoder kept open would; it counts the readers
// made.
class SyntheticItem : public PlayerItem {
public:
    SyntheticItem(int frames, int fps, int width = 32, int height = 18,
                  std::chrono::milliseconds pictureCost = std::chrono::milliseconds(0))
        : frames_(frames), fps_(fps), width_(width), height_(height), cost_(pictureCost) {}

    MediaTime duration() const override { return {frames_, fps_}; }
    std::unique_ptr<PlayerItemReader> makeReader(MediaTime start, Stream stream) const override {
        if (stream == Stream::video) ++videoReaders_;
        return std::make_unique<Reader>(*this, firstFrame(start), stream, start);
    }
    // Picture readers made so far.
    int videoReaders() const { return videoReaders_; }

    static int frameNumber(const VideoFrame& frame) {
        if (!frame.isValid()) return -1;
        return frame.row(0)[0] | (frame.row(0)[1] << 8);
    }

private:
    int firstFrame(MediaTime start) const {
        int first = int(start.convertScale(fps_).value);  // rounded to nearest; correct below
        while (first > 0 && MediaTime(first, fps_) > start) --first;
        while (MediaTime(first + 1, fps_) <= start) ++first;
        return std::min(first, frames_ - 1);
    }

    class Reader : public PlayerItemReader {
    public:
        Reader(const SyntheticItem& item, int first, Stream stream, MediaTime start)
            : item_(item), next_(first), stream_(stream), audioAt_(start.convertScale(48000).value) {}
        std::optional<VideoFrame> nextVideoFrame() override {
            if (stream_ != Stream::video || next_ >= item_.frames_) return std::nullopt;
            if (item_.cost_.count() > 0) std::this_thread::sleep_for(item_.cost_);  // a costly decode
            VideoFrame f = VideoFrame::allocate(item_.width_, item_.height_);
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) {
                    uint8_t* p = f.row(y) + 4 * x;
                    p[0] = 200, p[1] = 40, p[2] = 40, p[3] = 255;
                }
            f.row(0)[0] = uint8_t(next_ & 0xff);
            f.row(0)[1] = uint8_t(next_ >> 8);
            f.time = MediaTime(next_, item_.fps_);
            ++next_;
            return f;
        }
        std::optional<AudioBuffer> nextAudio() override {
            int64_t end = MediaTime(item_.frames_, item_.fps_).convertScale(48000).value;
            if (stream_ != Stream::audio || audioAt_ >= end) return std::nullopt;
            AudioBuffer b;
            int64_t n = std::min<int64_t>(960, end - audioAt_);
            b.samples.assign(std::size_t(n * 2), 0.0f);
            b.time = MediaTime(audioAt_, 48000);
            audioAt_ += n;
            return b;
        }
        bool seek(MediaTime start) override {
            next_ = item_.firstFrame(start);
            audioAt_ = start.convertScale(48000).value;
            return true;
        }

    private:
        const SyntheticItem& item_;
        int next_;
        Stream stream_;
        int64_t audioAt_;
    };

    int frames_, fps_, width_, height_;
    std::chrono::milliseconds cost_;
    mutable std::atomic<int> videoReaders_ = 0;
};

}  // namespace kivo::test
