/*
 * Keeps time as a plain number that seek() and advanceTo() set, telling the observers before
 * either returns.
 */
#include "doubles/FakePlayer.h"

namespace kivo::test {

void FakePlayer::replaceItem(std::shared_ptr<const PlayerItem> item) {
    item_ = std::move(item);
    ++replacements;
}

QCoro::Task<bool> FakePlayer::seek(double seconds) {
    seeks.push_back(seconds);
    advanceTo(seconds);
    co_return true;
}

Player::ObserverID FakePlayer::addPeriodicTimeObserver(double, std::function<void(double)> observer) {
    observers_[nextID_] = std::move(observer);
    return nextID_++;
}

void FakePlayer::removeTimeObserver(ObserverID id) {
    observers_.erase(id);
}

void FakePlayer::advanceTo(double seconds) {
    time_ = seconds;
    // Observers may add or remove observers while being told; the copy keeps this loop valid,
    // though one removed midway is still called.
    auto copy = observers_;
    for (auto& [id, observer] : copy) observer(seconds);
}

}  // namespace kivo::test
