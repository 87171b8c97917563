/*
 * Plays one movie and lets the user choose a range of it. A worker opens the plain item and posts
 * it to the main thread, then builds the mixed item and posts that as a replacement which keeps
 * position, playback and any trim in progress. Each post first checks the alive_ token, since the
 * view may be gone by then. Trimming runs from beginTrimming to endTrimming, and the stored
 * callback doubles as the mark that it is going on; in between, a time observer keeps playback
 * inside the range.
 */
#include "panels/PlayerView.h"

#include <QShortcut>
#include <QVBoxLayout>

#include "panels/PlayerWidget.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "platform/media/CompositionItem.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieItem.h"

namespace fs = std::filesystem;

namespace kivo {

// Copies the first picture track and each sound track into a composition of their own tracks, all
// starting at zero. A movie with two sound tracks gives three: one picture, two sound.
std::shared_ptr<const PlayerItem> PlayerView::mixedItem(const fs::path& movie) {
    try {
        const MediaAsset asset = MediaAsset::open(movie);
        const auto audio = asset.tracks(MediaTrack::Kind::audio);
        if (audio.size() < 2) return nullptr;
        const auto video = asset.firstTrack(MediaTrack::Kind::video);
        if (!video) return nullptr;
        const MediaTime duration = asset.duration();
        // An unknown or zero length would leave nothing to insert.
        if (!duration.isValid() || duration <= MediaTime::zero()) return nullptr;
        const TimeRange whole(MediaTime::zero(), duration);

        Composition composition;
        // A track that can't be inserted is logged and skipped, so it doesn't cost the others
        // their place.
        auto insert = [&](CompositionTrack& track, int sourceTrackID) {
            try {
                track.insert(movie, sourceTrackID, whole, MediaTime::zero());
            } catch (const std::exception& e) {
                Log::warning("mixed player item: " + std::string(e.what()));
            }
        };
        insert(composition.addTrack(MediaTrack::Kind::video), video->trackID);
        for (const MediaTrack& t : audio) insert(composition.addTrack(MediaTrack::Kind::audio), t.trackID);

        // Rounded to whole frames: 29.97 becomes 30. A movie that states no rate gets 30 too.
        const int fps = video->nominalFrameRate > 0 ? int(std::lround(video->nominalFrameRate)) : 30;
        // The same pictures as the plain item, at their stored size.
        VideoComposition pictures = VideoComposition::passthrough(composition, fps, video->width, video->height);
        pictures.sourceTrackIDForFrameTiming = 1;
        return std::make_shared<CompositionItem>(std::move(composition), std::move(pictures), AudioMix{});
    } catch (const std::exception& e) {
        Log::warning("no mixed player item for " + movie.filename().string() + ": " + e.what());
        return nullptr;
    }
}

PlayerView::PlayerView(fs::path movie, MediaPlayer::Options options, QWidget* parent)
    : QWidget(parent),
      movie_(std::move(movie)),
      player_(std::move(options)),
      opener_(std::make_unique<SerialQueue>("kivo.play.open")) {
    setObjectName("playerView");
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    widget_ = new PlayerWidget(player_);
    trimBar_ = new TrimBar;
    trimBar_->hide();
    column->addWidget(widget_, 1);
    column->addWidget(trimBar_);

    connect(trimBar_, &TrimBar::confirmed, this, [this](TrimBar::Range r) { endTrimming(r); });
    connect(trimBar_, &TrimBar::cancelled, this, [this] { endTrimming(std::nullopt); });
    connect(trimBar_, &TrimBar::rangeChanged, this, [this](TrimBar::Range r, bool start) {
        // Show the frame at the handle that moved.
        player_.pause();
        auto seeking = player_.seek(start ? r.start : r.end);
    });

    // Return and Escape anywhere in the window while the trim bar shows.
    for (auto [key, confirm] : {std::pair{Qt::Key_Return, true}, {Qt::Key_Enter, true}, {Qt::Key_Escape, false}}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        // Off until a trim begins, so Return and Escape keep their usual effect in the window.
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this,
                [this, confirm = confirm] { endTrimming(confirm ? std::optional(trimBar_->range()) : std::nullopt); });
        trimKeys_.push_back(shortcut);
    }

    // The task takes a weak token and its own copy of the path, so neither keeps the view alive.
    std::weak_ptr<bool> alive = alive_;
    opener_->post([this, alive, path = movie_] {
        std::shared_ptr<const PlayerItem> plain;
        try {
            plain = MovieItem::open(path);
        } catch (const std::exception& e) {
            Log::error("can't play " + path.filename().string() + ": " + e.what());
        }
        // Posted even when opening failed, so that itemReady always reports an outcome. It goes
        // out before the mixed item is built, and the movie can be played meanwhile.
        MainThread::post([this, alive, plain] {
            // Checked on the main thread, where the view is also destroyed, so the view can't
            // vanish between this check and the lines below.
            if (alive.expired()) return;
            if (plain) player_.replaceItem(plain);
            emit itemReady(!plain);
        });
        if (!plain) return;
        auto mixed = mixedItem(path);
        if (!mixed) return;
        MainThread::post([this, alive, mixed] {
            if (alive.expired()) return;
            // Swapped in where the plain item stands, playing or not.
            const double at = player_.currentTime();
            // Read before the swap, while the player still holds the plain item.
            const bool playing = player_.rate() != 0;
            player_.replaceItem(mixed);
            mixed_ = true;
            if (at > 0) auto seeking = player_.seek(at);
            if (playing) player_.play();
            if (trimming()) {
                // The handles stay where the user put them (within the new
                // length); an untouched range still covers the whole movie.
                const TrimBar::Range chosen = trimBar_->range();
                // Must be worked out before reset, which puts the bar on the new length. With an
                // old length of 10.0 and a new one of 10.02, an untouched 0 to 10.0 becomes 0 to
                // 10.02, while a chosen 2 to 7 is put back.
                const bool whole = chosen.start <= 0 && chosen.end >= trimBar_->duration();
                trimBar_->reset(player_.duration());
                if (!whole) trimBar_->setRange(chosen);
                trimBar_->setPlayhead(at);
            }
            emit mixedItemReady();
        });
    });
}

// A trim still open at this point ends without a call to its callback.
PlayerView::~PlayerView() {
    player_.pause();
    delete widget_;  // it borrows the player, which goes before the children would
    // The observer's callback uses this view and its trim bar, so it goes while both still exist.
    if (rangeObserver_) player_.removeTimeObserver(rangeObserver_);
    alive_.reset();
    opener_.reset();  // joins; what it posts after this sees alive expired
}

// `done` must not be empty: trimming() would stay false, and endTrimming would return early with
// the bar still showing.
bool PlayerView::beginTrimming(std::function<void(std::optional<TrimBar::Range>)> done) {
    if (!hasItem() || trimming() || player_.duration() <= 0) return false;
    trimDone_ = std::move(done);
    trimBar_->reset(player_.duration());
    trimBar_->setPlayhead(player_.currentTime());
    trimBar_->show();
    for (QShortcut* s : trimKeys_) s->setEnabled(true);
    // Steps of 1/60 second, about 17 ms, set how closely the end of the range is kept.
    rangeObserver_ = player_.addPeriodicTimeObserver(1.0 / 60, [this](double t) { keepInRange(t); });
    return true;
}

void PlayerView::keepInRange(double t) {
    trimBar_->setPlayhead(t);
    const TrimBar::Range r = trimBar_->range();
    // Only playback is held to the range. Dragging the end handle pauses and seeks to the end;
    // without this return the test below would send that frame back to the start.
    if (player_.rate() == 0) return;
    // The slack of 0.05 seconds keeps a seek that lands just short of the start from causing
    // another: with a start of 2.0, 1.97 passes and 1.90 seeks.
    if (t < r.start - 0.05) {
        auto seeking = player_.seek(r.start);
    } else if (t >= r.end) {
        // The end of the range ends playback; the next play starts it over.
        player_.pause();
        auto seeking = player_.seek(r.start);
    }
}

void PlayerView::endTrimming(std::optional<TrimBar::Range> range) {
    if (!trimming()) return;
    auto done = std::move(trimDone_);
    // A moved-from function may still hold something; the explicit null is what makes trimming()
    // false.
    trimDone_ = nullptr;
    if (rangeObserver_) player_.removeTimeObserver(rangeObserver_);
    rangeObserver_ = 0;
    trimBar_->hide();
    for (QShortcut* s : trimKeys_) s->setEnabled(false);
    // Called last, with the bar, keys and observer already put back, so the callback can begin
    // another trim.
    done(range);
}

}  // namespace kivo
