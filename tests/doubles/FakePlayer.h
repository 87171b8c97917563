#pragma once

#include <map>
#include <vector>

#include "platform/Player.h"

namespace kivo::test {

// A player without media: seeks land at once, time moves only when a test
// says so, and every call is counted.
class FakePlayer : public Player {
public:
    void replaceItem(std::shared_ptr<const PlayerItem> item) override;
    std::shared_ptr<const PlayerItem> currentItem() const override { return item_; }
    void play() override { rate_ = 1; }
    void pause() override { rate_ = 0; }
    double rate() const override { return rate_; }
    void setRate(double rate) override { rate_ = rate; }
    double currentTime() const override { return time_; }
    QCoro::Task<bool> seek(double seconds) override;
    void refreshFrames() override { ++refreshes; }
    ObserverID addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> observer) override;
    void removeTimeObserver(ObserverID id) override;

    // Moves the time and tells the observers, as playback would.
    void advanceTo(double seconds);

    int refreshes = 0;
    int replacements = 0;
    std::vector<double> seeks;
    std::size_t observerCount() const { return observers_.size(); }

private:
    std::shared_ptr<const PlayerItem> item_;
    double rate_ = 0;
    double time_ = 0;
    int nextID_ = 1;
    std::map<ObserverID, std::function<void(double)>> observers_;
};

}  // namespace kivo::test
