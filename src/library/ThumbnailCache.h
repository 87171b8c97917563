#pragma once

#include <QImage>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kivo {

class SerialQueue;

// The pictures and durations the library's cards show, kept on disk so that
// a large library opens fast. An entry is keyed by the movie's path, size and
// modification time, so a trimmed or replaced file gets a fresh one. The
// reads run on the cache's own queue ("kivo.thumbnails"), one at a time.
class ThumbnailCache {
public:
    struct Entry {
        std::optional<QImage> image;    // a frame at 0.5 s within 320 x 200
        std::optional<double> seconds;  // the movie's duration
    };

    explicit ThumbnailCache(std::filesystem::path folder);
    ~ThumbnailCache();

    // Main thread. Reads (or makes) the entry on the queue and hands it to
    // `done` on the main thread. A request whose `wanted` flag is false by
    // the time its turn comes does no work and calls nothing, so a card that
    // scrolled away costs nothing.
    void request(std::filesystem::path movie, std::shared_ptr<const std::atomic<bool>> wanted,
                 std::function<void(Entry)> done);

    // Blocking, any thread: the entry from the cache, or made and stored.
    // A movie that can't be read gives an empty entry (logged), never stored.
    Entry load(const std::filesystem::path& movie) const;

    // The cache file's name for a movie's identity: hex of a hash over path,
    // size and modification time, with ".jpg".
    static std::string fileName(const std::filesystem::path& movie, int64_t bytes, int64_t modifiedNs);

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace kivo
