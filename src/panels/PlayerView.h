#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "panels/TrimBar.h"
#include "platform/media/MediaPlayer.h"

class QShortcut;

namespace kivo {

class PlayerItem;
class PlayerWidget;
class SerialQueue;

// The library detail's player: one movie, our player widget with its
// controls, and the trim bar. The movie plays as it is at first; when it has
// two or more sound tracks, an item that plays the picture with every sound
// track mixed takes its place once built. Playback never starts by itself,
// and the player pauses when the view goes. Opening files runs on the
// view's own worker; the window never waits. Main thread.
class PlayerView : public QWidget {
    Q_OBJECT
public:
    PlayerView(std::filesystem::path movie, MediaPlayer::Options options, QWidget* parent = nullptr);
    ~PlayerView() override;

    // Blocking, any thread: the movie's picture with all its sound tracks
    // over the whole duration; nothing when it has fewer than two sound
    // tracks, no picture, or can't be read (the plain item then stays).
    static std::shared_ptr<const PlayerItem> mixedItem(const std::filesystem::path& movie);

    const std::filesystem::path& movie() const { return movie_; }
    MediaPlayer& player() { return player_; }
    PlayerWidget* playerWidget() const { return widget_; }
    TrimBar* trimBar() const { return trimBar_; }
    bool hasItem() const { return player_.currentItem() != nullptr; }
    bool playsMixedItem() const { return mixed_; }

    // Shows the trim bar on the whole movie. While it shows, playback stays
    // inside the chosen range; Return or Trim confirms and hands the range to
    // `done`, Escape or Cancel ends with nothing. False (and nothing shown)
    // without an item to trim.
    bool beginTrimming(std::function<void(std::optional<TrimBar::Range>)> done);
    bool trimming() const { return bool(trimDone_); }

signals:
    // The plain item is in place (or couldn't be opened: failed true).
    void itemReady(bool failed);
    void mixedItemReady();

private:
    void endTrimming(std::optional<TrimBar::Range> range);
    void keepInRange(double t);

    std::filesystem::path movie_;
    MediaPlayer player_;
    PlayerWidget* widget_;
    TrimBar* trimBar_;
    bool mixed_ = false;
    std::function<void(std::optional<TrimBar::Range>)> trimDone_;
    MediaPlayer::ObserverID rangeObserver_ = 0;
    std::vector<QShortcut*> trimKeys_;  // Return, Enter, Escape; on only while trimming
    // Declared last: joined first, while the members its posts check exist.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<SerialQueue> opener_;
};

}  // namespace kivo
