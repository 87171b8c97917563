#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "doubles/SyntheticItem.h"

namespace kivo::test {

// A SyntheticItem whose pictures wait behind a gate: a test sees the player
// while a new picture is on its way, for as long as it likes, then opens
// the gate. Sound is not held. A player waiting at a closed gate can't be
// destroyed: open it first (GatedItem::Opener does on the way out).
class GatedItem : public PlayerItem {
public:
    GatedItem(int frames, int fps, int width = 32, int height = 18)
        : inner_(frames, fps, width, height), gate_(std::make_shared<Gate>()) {}

    MediaTime duration() const override { return inner_.duration(); }
    std::unique_ptr<PlayerItemReader> makeReader(MediaTime start, Stream stream) const override {
        return std::make_unique<Reader>(inner_.makeReader(start, stream), gate_);
    }

    struct Opener {
        GatedItem& item;
        ~Opener() { item.open(); }
    };

    // A reader asked for a picture and waits.
    bool asked() const { return gate_->asked; }
    void open() {
        std::lock_guard lock(gate_->mutex);
        gate_->open = true;
        gate_->changed.notify_all();
    }
    // Later readers wait again (one already past the gate goes on).
    void close() {
        std::lock_guard lock(gate_->mutex);
        gate_->open = false;
        gate_->asked = false;
    }

private:
    struct Gate {
        std::mutex mutex;  // guards open
        std::condition_variable changed;
        bool open = false;
        std::atomic<bool> asked = false;
    };
    class Reader : public PlayerItemReader {
    public:
        Reader(std::unique_ptr<PlayerItemReader> inner, std::shared_ptr<Gate> gate)
            : inner_(std::move(inner)), gate_(std::move(gate)) {}
        std::optional<VideoFrame> nextVideoFrame() override {
            std::unique_lock lock(gate_->mutex);
            gate_->asked = true;
            gate_->changed.wait(lock, [&] { return gate_->open; });
            lock.unlock();
            return inner_->nextVideoFrame();
        }
        std::optional<AudioBuffer> nextAudio() override { return inner_->nextAudio(); }

    private:
        std::unique_ptr<PlayerItemReader> inner_;
        std::shared_ptr<Gate> gate_;
    };

    SyntheticItem inner_;
    std::shared_ptr<Gate> gate_;
};

}  // namespace kivo::test
