#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "platform/PlayerItem.h"

namespace kivo {

// What the editor needs of a media player. Main thread only; callbacks come
// on the main thread.
class Player {
public:
    using ObserverID = int;
    virtual ~Player() = default;

    // Replaces the item (or clears it with nullptr); the player keeps its rate.
    virtual void replaceItem(std::shared_ptr<const PlayerItem> item) = 0;
    virtual std::shared_ptr<const PlayerItem> currentItem() const = 0;

    virtual void play() = 0;  // at the default rate, 1
    virtual void pause() = 0;
    virtual double rate() const = 0;  // 0 while paused
    virtual void setRate(double rate) = 0;

    // Seconds of the item; 0 without an item.
    virtual double currentTime() const = 0;
    // Exact seek. The task ends with true once the asked frame is shown, with
    // false when a later seek or a new item superseded it.
    virtual QCoro::Task<bool> seek(double seconds) = 0;
    // The pictures from the current time on are made afresh (the look of the
    // frames changed); the playback position stays.
    virtual void refreshFrames() = 0;

    // Called with the current time every interval while the time moves, and
    // after every seek and jump.
    virtual ObserverID addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> observer) = 0;
    virtual void removeTimeObserver(ObserverID id) = 0;
};

}  // namespace kivo
